// Every filter type with each of its parameters at, just inside and near the ends of its range,
// at 44.1, 48 and 96 kHz: the digital image against the analog network it stands for, and a quiet
// sine through the running filter against that network's own largest gain.

#include "FilterTestSupport.h"

#include "core/RangeTable.h"
#include "filters/FilterFactory.h"
#include "filters/ToneStackFilter.h"
#include "filters/VariFilter.h"
#include "filters/VariSlopePassFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using plkv::Filter;
using plkv::test::digitalPowerAt;
using plkv::test::prototypePowerAt;
using plkv::test::ToneStackCircuit;

namespace
{
constexpr double rates[] = { 44100.0, 48000.0, 96000.0 };
constexpr int firstToneStack = 9;

/** One band setting as the band node writes it into the filter's parameter block. */
struct Setting
{
    double hz = 1000.0, gainDb = 0.0, bandwidth = 1.0, poles = 2.0, slope = 12.0;
    double bass = 0.5, middle = 0.5, treble = 0.5;
};

std::string describe (const Filter& f, const Setting& s)
{
    std::ostringstream text;
    text.precision (9);
    text << f.getName() << " at " << f.sampleRate << " Hz: ";

    if (f.hasCapability (Filter::capToneControls))
        text << "bass " << s.bass << ", middle " << s.middle << ", treble " << s.treble << ", gain " << s.gainDb;
    else
        text << s.hz << " Hz, gain " << s.gainDb << ", bw " << s.bandwidth << ", poles " << s.poles << ", slope " << s.slope;

    return text.str();
}

/** A live filter as the band node makes one: the prototype's clone, the block written, designed
    and reset at the rate. */
std::unique_ptr<Filter> makeBand (const plkv::FilterFactory& factory, int type, const Setting& s, double rate)
{
    auto f = factory.create (type);
    f->frequency = s.hz;
    f->gainDb = s.gainDb;
    f->q = static_cast<double> (0.71f);
    f->bandwidth = s.bandwidth;
    f->slope = s.slope;
    f->bass = s.bass;
    f->middle = s.middle;
    f->treble = s.treble;
    f->setPoles (s.poles);
    f->setNumChannels (1);
    f->setSampleRate (rate); // designs and resets
    return f;
}

/** The largest distance of a prototype root from the origin, in cycles per sample. */
template <int C>
double largestRootRadius (const plkv::ZpkSectionList<C>& list)
{
    const auto radius = [] (double r1, double r2, bool complex)
    {
        if (complex)
            return std::hypot (r1, r2);

        return std::max (std::isinf (r1) ? 0.0 : std::abs (r1), std::isinf (r2) ? 0.0 : std::abs (r2));
    };

    double largest = 0.0;

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        const auto& s = list.sections[static_cast<size_t> (k)];
        largest = std::max ({ largest, radius (s.p1, s.p2, s.polesComplex), radius (s.z1, s.z2, s.zerosComplex) });
    }

    return largest;
}

/** Whether the matched design promises to follow its network: every prototype root of the
    classic types and "low pass vs" below 0.45 of the sample rate (roots near or above the Nyquist
    frequency are only approximated); the tone stacks always. */
bool designHolds (const Filter& f)
{
    if (const auto* classic = dynamic_cast<const plkv::VariFilter*> (&f))
        return largestRootRadius (classic->getAnalogSections()) <= 0.45;

    if (const auto* vs = dynamic_cast<const plkv::VariSlopePassFilter<0>*> (&f))
        return largestRootRadius (vs->getAnalogSections()) <= 0.45;

    return true;
}

std::vector<double> logGrid (double from, double to, int points)
{
    std::vector<double> grid;
    const double step = std::pow (to / from, 1.0 / static_cast<double> (points - 1));

    for (double hz = from; grid.size() < static_cast<size_t> (points); hz *= step)
        grid.push_back (hz);

    grid.back() = to;
    return grid;
}

double toDb (double power) { return power > 1e-30 ? 10.0 * std::log10 (power) : -300.0; }

/*  The checks of one designed filter against the power response of its network:
    - on a log grid from 30 Hz to 10 kHz, where the design holds and the network is above
      −100 dB, the digital image within 1 dB of the network (and never above it by more than
      1 dB where the network is below −100 dB);
    - a −40 dBFS sine at the digital image's loudest frequency (up to 0.499 fs) and at 10 kHz,
      faded in over its first quarter, run through processBlock: its peak never more than 1 dB above
      the network's own largest gain would make it.
*/
class SweepChecker
{
public:
    /** Sines of `length` samples, the first quarter a fade-in; levels searched for their largest
        value on log grids of `gridSteps` steps per octave (fewer for broad curves). */
    SweepChecker (int length, double gridSteps)
        : sineLength (length), fadeLength (length / 4), stepsPerOctave (gridSteps), fade (raisedCosine (fadeLength))
    {
    }

    template <typename NetworkPower>
    void check (Filter& f, const Setting& s, NetworkPower networkPower)
    {
        const auto where = describe (f, s);
        const double rate = f.sampleRate;

        if (designHolds (f))
        {
            for (const double hz : grid)
            {
                const double network = toDb (networkPower (hz));
                const double digital = toDb (digitalPowerAt (f, hz));

                if (network > -100.0)
                    ASSERT_NEAR (digital, network, 1.0) << where << ", at " << hz << " Hz";
                else
                    ASSERT_LE (digital, -99.0) << where << ", at " << hz << " Hz";
            }
        }

        // The network's largest gain wherever it lies: a resonance just above the Nyquist
        // frequency is folded below it, not made louder.
        const double largest = peakOf (networkPower, 1.0, 200000.0, 0.5 * stepsPerOctave).second;
        const double loudestHz = peakOf ([&f] (double hz) { return digitalPowerAt (f, hz); }, 20.0, 0.499 * rate, stepsPerOctave).first;

        const double ceiling = amplitude * std::sqrt (largest) * std::pow (10.0, 1.0 / 20.0) + 1e-12;

        for (const double hz : { loudestHz, 10000.0 })
        {
            f.reset();
            const double peak = sinePeak (f, hz);
            ASSERT_LE (peak, ceiling) << where << ": a −40 dBFS sine at " << hz << " Hz comes out at "
                                      << 20.0 * std::log10 (peak) << " dBFS, the network allows "
                                      << 20.0 * std::log10 (ceiling) << " dBFS";
        }
    }

private:
    static constexpr double amplitude = 0.01; // −40 dBFS
    const int sineLength, fadeLength;
    const double stepsPerOctave;

    /** (frequency, power) of the largest power over [from, to]: the best of a log grid with
        stepsPerOctave steps per octave, refined by golden-section search between its neighbours. */
    template <typename Power>
    static std::pair<double, double> peakOf (Power power, double from, double to, double stepsPerOctave)
    {
        const auto grid = logGrid (from, to, static_cast<int> (stepsPerOctave * std::log2 (to / from)) + 2);
        size_t best = 0;
        std::vector<double> values;

        for (const double hz : grid)
            values.push_back (power (hz));

        for (size_t i = 1; i < values.size(); ++i)
            if (values[i] > values[best])
                best = i;

        double lo = std::log (grid[best > 0 ? best - 1 : 0]), hi = std::log (grid[std::min (best + 1, grid.size() - 1)]);
        const double ratio = 0.6180339887498949;

        for (int step = 0; step < 60; ++step)
        {
            const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);

            if (power (std::exp (a)) > power (std::exp (b)))
                hi = b;
            else
                lo = a;
        }

        const double refined = std::exp (0.5 * (lo + hi));
        return power (refined) > values[best] ? std::make_pair (refined, power (refined)) : std::make_pair (grid[best], values[best]);
    }

    double sinePeak (Filter& f, double hz)
    {
        buffer.setSize (1, sineLength, false, false, true);
        auto* x = buffer.getWritePointer (0);

        // sin (w i) by the recurrence s[i] = 2 cos (w) s[i − 1] − s[i − 2].
        const double w = 2.0 * 3.141592653589793 * hz / f.sampleRate;
        const double k = 2.0 * std::cos (w);
        double previous = -std::sin (w), current = 0.0;

        for (int i = 0; i < sineLength; ++i)
        {
            x[i] = amplitude * fade[static_cast<size_t> (std::min (i, fadeLength))] * current;
            const double next = k * current - previous;
            previous = current;
            current = next;
        }

        f.processBlock (buffer);

        double peak = 0.0;

        for (int i = 0; i < sineLength; ++i)
            peak = std::max (peak, std::abs (x[i]));

        return peak;
    }

    static std::vector<double> raisedCosine (int length)
    {
        std::vector<double> ramp;

        for (int i = 0; i <= length; ++i)
            ramp.push_back (0.5 - 0.5 * std::cos (3.141592653589793 * i / length));

        return ramp;
    }

    const std::vector<double> fade;
    const std::vector<double> grid = logGrid (30.0, 10000.0, 40);
    juce::AudioBuffer<double> buffer;
};
} // namespace

//==============================================================================
TEST (FilterRangeSweep, ClassicTypesAndLowPassVsFollowTheirNetworksAtTheRangeEnds)
{
    const plkv::TornelFilterFactory factory;
    SweepChecker checker (4096, 120.0); // peaks as narrow as 0.01 octave

    const double slopeMin = static_cast<double> (plkv::pr::filterSlope.minimum);
    const double slopeMax = static_cast<double> (plkv::pr::filterSlope.maximum);

    for (int type = 0; type < firstToneStack; ++type)
    {
        const auto& prototype = factory.getPrototype (type);
        const bool bandwidth = prototype.hasCapability (Filter::capBandwidth);
        const bool poles = prototype.hasCapability (Filter::capPoles);
        const bool slope = prototype.hasCapability (Filter::capSlope);

        for (const double rate : rates)
        {
            // The ends of every range in all combinations: near 0 Hz, 1 kHz, near and at the
            // Nyquist frequency, the host range's end (25 kHz) and the band node's (30 kHz).
            const double frequencies[] = { 10.0, 1000.0, 0.45 * rate, 0.499 * rate, 25000.0, 30000.0 };
            const double gains[] = { -40.0, 0.0, 40.0 };
            const auto only = [] (bool has, std::vector<double> values, double otherwise)
            { return has ? values : std::vector<double> { otherwise }; };

            const auto bandwidths = only (bandwidth, { 0.01, 1.0, 8.0 }, 1.0);
            const auto poleCounts = only (poles, { 0.0, 1.0, 2.0, 16.0 }, 2.0);
            const auto slopes = only (slope, { slopeMin, 0.0, 24.0, slopeMax }, 12.0);

            std::vector<Setting> settings;

            for (const double hz : frequencies)
            for (const double gainDb : gains)
            for (const double bw : bandwidths)
            for (const double n : poleCounts)
            for (const double dbPerOctave : slopes)
                settings.push_back ({ hz, gainDb, bw, n, dbPerOctave });

            // Just inside each end, one parameter at a time, the others where they are hardest.
            for (const double hz : { 10.01, 0.4999 * rate, 24999.0 })
                settings.push_back ({ hz, 40.0, bandwidth ? 0.01 : 1.0, poles ? 16.0 : 2.0, slope ? slopeMax : 12.0 });

            for (const double gainDb : { -39.99, 39.99 })
                settings.push_back ({ 0.499 * rate, gainDb, bandwidth ? 0.0101 : 1.0, poles ? 15.0 : 2.0, slope ? slopeMax - 0.01 : 12.0 });

            if (bandwidth)
                for (const double bw : { 0.0101, 7.99 })
                    settings.push_back ({ 10.01, 39.99, bw, 15.0, 12.0 });

            if (slope)
                for (const double dbPerOctave : { slopeMin + 0.01, slopeMax - 0.01 })
                    settings.push_back ({ 10.01, 39.99, 1.0, 2.0, dbPerOctave });

            for (const auto& s : settings)
            {
                const auto f = makeBand (factory, type, s, rate);
                checker.check (*f, s, [&f] (double at) { return prototypePowerAt (*f, at); });

                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

TEST (FilterRangeSweep, ToneStacksFollowTheirCircuitsDownToTheEndsOfEveryControl)
{
    const plkv::TornelFilterFactory factory;
    SweepChecker checker (2048, 24.0); // broad curves whose slowest poles decay within milliseconds

    // From 0 in steps down to 1e-6, the middle, and the same steps below the top.
    const double positions[] = { 0.0, 1e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.1, 0.5, 1.0 - 1e-6, 1.0 };

    for (int type = firstToneStack; type < plkv::TornelFilterFactory::numTypes; ++type)
    {
        for (const double rate : rates)
        for (const double bass : positions)
        for (const double middle : positions)
        for (const double treble : positions)
        {
            Setting s;
            s.bass = bass;
            s.middle = middle;
            s.treble = treble;
            s.gainDb = bass == 0.5 ? (middle < 0.5 ? -40.0 : 40.0) : 0.0;

            const auto f = makeBand (factory, type, s, rate);
            const ToneStackCircuit circuit (type - firstToneStack, bass, middle, treble, s.gainDb);
            checker.check (*f, s, [&circuit] (double at) { return circuit.powerAt (at); });

            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}
