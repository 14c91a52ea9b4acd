#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include "filters/VariFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

using plkv::Filter;
using plkv::VariFilter;
using plkv::test::reportedDb;
using plkv::test::reportedDbAt;
using plkv::test::runFilter;

namespace
{
constexpr double variNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/** The eight classic types in menu order. */
std::unique_ptr<VariFilter> makeClassic (int type)
{
    switch (type)
    {
        case 0: return std::make_unique<plkv::VariFilterLowpass>();
        case 1: return std::make_unique<plkv::VariFilterHighpass>();
        case 2: return std::make_unique<plkv::VariFilterPeak>();
        case 3: return std::make_unique<plkv::VariFilterBandstop>();
        case 4: return std::make_unique<plkv::VariFilterBandpass>();
        case 5: return std::make_unique<plkv::VariFilterLowshelf>();
        case 6: return std::make_unique<plkv::VariFilterHighshelf>();
        default: return std::make_unique<plkv::VariFilterTiltshelfMx>();
    }
}

/** A classic filter designed at once (no ramp) from the given block values. */
std::unique_ptr<VariFilter> designed (int type, double poles, double hz, double gainDb, double bandwidth = 1.0, double rate = 44100.0)
{
    auto f = makeClassic (type);
    f->frequency = hz;
    f->gainDb = gainDb;
    f->bandwidth = bandwidth;
    f->setPoles (poles);
    f->setNumChannels (2);
    f->setSampleRate (rate);
    return f;
}

/** The largest distance of a prototype root from the origin, in cycles per sample. */
double largestRootRadius (const VariFilter& f)
{
    const auto radius = [] (double r1, double r2, bool complex)
    {
        if (complex)
            return std::hypot (r1, r2);

        return std::max (std::isinf (r1) ? 0.0 : std::abs (r1), std::isinf (r2) ? 0.0 : std::abs (r2));
    };

    double largest = 0.0;
    const auto& list = f.getAnalogSections();

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        const auto& s = list.sections[static_cast<size_t> (k)];
        largest = std::max ({ largest, radius (s.p1, s.p2, s.polesComplex), radius (s.z1, s.z2, s.zerosComplex) });
    }

    return largest;
}

/** The prototype's level at a frequency, without the display's snap to the frequency. */
double prototypeDb (const VariFilter& f, double hz)
{
    return Filter::powerToDb (f.getAnalogSections().analogMagnitudeSquared (hz / f.sampleRate));
}
} // namespace

//==============================================================================
TEST (ClassicFilters, ReportTheLevelsTheirDesignsPromise)
{
    struct Case
    {
        int type;
        double poles, hz, gainDb, bandwidth;
        double at;    // Hz
        double level; // dB
        double tolerance;
    };

    const double octaveBelow = 1000.0 * std::exp2 (-0.5), octaveAbove = 1000.0 * std::exp2 (0.5);

    const Case cases[] = {
        // Butterworth low pass: −3.01 dB at the corner, no resonance at 0 dB gain.
        { 0, 2, 1000, 0, 1, 1000, -3.0103, 1e-4 },
        { 0, 2, 1000, 0, 1, 20, 0.0, 1e-4 },
        { 0, 7, 1000, 0, 1, 1000, -3.0103, 1e-4 },
        { 0, 7, 1000, 0, 1, 2000, -42.1442, 1e-3 }, // 7 × 6.02 dB per octave
        // One pole with a cut: the corner moves down to 10^(−6/20) fc.
        { 0, 1, 1000, -6, 1, 1000 * std::pow (10.0, -6.0 / 20.0), -3.0103, 1e-4 },
        { 0, 0, 1000, 0, 1, 1000, -3.0103, 1e-4 },
        // High pass: mirror images.
        { 1, 2, 1000, 0, 1, 1000, -3.0103, 1e-4 },
        { 1, 2, 1000, 0, 1, 20000, 0.0, 1e-3 },
        { 1, 1, 1000, -6, 1, 1000 * std::pow (10.0, 6.0 / 20.0), -3.0103, 1e-4 },
        // Peak: g at the centre, g/2 at the band edges, 0 dB far away.
        { 2, 2, 1000, 6, 1, 1000, 6.0, 1e-4 },
        { 2, 2, 1000, 6, 1, octaveBelow, 3.0, 1e-4 },
        { 2, 2, 1000, 6, 1, octaveAbove, 3.0, 1e-4 },
        { 2, 4, 1000, -12, 2, 1000, -12.0, 1e-4 },
        { 2, 4, 1000, -12, 2, 10, 0.0, 1e-3 },
        // Band stop: a notch between flat ends, −3.01 dB at the edges.
        { 3, 4, 1000, 0, 1, 20, 0.0, 1e-4 },
        { 3, 4, 1000, 0, 1, octaveBelow, -3.0103, 1e-4 },
        { 3, 4, 1000, 0, 1, octaveAbove, -3.0103, 1e-4 },
        // Band pass: the gain at the centre, 3.01 dB less at the edges; −40 dB means all but silent.
        { 4, 2, 1000, 0, 2, 1000, 0.0, 1e-4 },
        { 4, 2, 1000, 0, 2, 500, -3.0103, 1e-4 },
        { 4, 2, 1000, 0, 2, 2000, -3.0103, 1e-4 },
        { 4, 2, 1000, -40, 2, 1000, -175.0, 1e-3 },
        { 4, 2, 1000, -39.9, 2, 1000, -39.9, 1e-4 },
        // Shelves at 4 poles: the full level at one end, half of it at the corner.
        { 5, 4, 666, 5, 1, 1, 5.0, 1e-4 },
        { 5, 4, 666, 5, 1, 666, 2.5, 1e-4 },
        { 5, 4, 666, 5, 1, 20000, 0.0, 1e-4 },
        { 6, 4, 666, 5, 1, 1, 0.0, 1e-4 },
        { 6, 4, 666, 5, 1, 666, 2.5, 1e-4 },
        { 6, 4, 666, 5, 1, 20000, 5.0, 1e-4 },
        { 7, 4, 1000, 3.01, 1, 1, -3.01, 1e-4 },
        { 7, 4, 1000, 3.01, 1, 1000, 0.0, 1e-4 },
        { 7, 4, 1000, 3.01, 1, 20000, 3.01, 1e-3 },
    };

    for (const auto& c : cases)
    {
        const auto f = designed (c.type, c.poles, c.hz, c.gainDb, c.bandwidth);
        EXPECT_NEAR (prototypeDb (*f, c.at), c.level, c.tolerance)
            << f->getName() << ", " << c.poles << " poles, " << c.hz << " Hz, " << c.gainDb << " dB, at " << c.at << " Hz";
    }
}

TEST (ClassicFilters, ResonanceComesFromTheGain)
{
    // Default gain 6.0206 dB: b = 7.18848 dB, the damping of the pair falls from 0.70711 to 0.30907.
    const auto lp = designed (0, 2, 1000, Filter::defaultGainDb);
    const auto& pole = lp->getAnalogSections().sections[0];
    ASSERT_TRUE (pole.polesComplex);
    EXPECT_NEAR (-pole.p1 / std::hypot (pole.p1, pole.p2), 0.30907, 1e-5);
    EXPECT_NEAR (std::hypot (pole.p1, pole.p2), 1000.0 / 44100.0, 1e-15); // the radius stays

    // One pole: a bell of L = g + 3.01 √(0.025 |g|) dB joins the corner; from 0 dB it is the
    // identity, and the cascade still runs the pair of sections.
    const auto flat = designed (0, 1, 1000, 0);
    EXPECT_TRUE (flat->getAnalogSections().sections[1].isIdentity());
    EXPECT_EQ (flat->getCascade().getNumSections(), 4);

    const auto slight = designed (0, 1, 1000, -0.05);
    EXPECT_FALSE (slight->getAnalogSections().sections[1].isIdentity());
    EXPECT_NEAR (10.0 * std::log10 (slight->getAnalogSections().sections[1].analogMagnitudeSquared (1000.0 / 44100.0)), 0.05643, 1e-4);

    const auto cut = designed (0, 1, 1000, -6);
    EXPECT_TRUE (cut->getAnalogSections().sections[1].isIdentity());

    // A cut on the most damped pair of a longer filter can split it into two real poles.
    const auto soft = designed (0, 4, 1000, -30);
    EXPECT_FALSE (soft->getAnalogSections().sections[1].polesComplex);
    EXPECT_TRUE (soft->getAnalogSections().sections[0].polesComplex);
}

TEST (ClassicFilters, EvenTypesDesignWithTheNextEvenCount)
{
    for (const int type : { 2, 3, 4 })
    {
        const auto three = designed (type, 3, 1000, 6, 1);
        const auto four = designed (type, 4, 1000, 6, 1);
        EXPECT_EQ (three->getRequestedPoles(), 3);
        EXPECT_EQ (three->poles, 4.0);
        EXPECT_EQ (three->getAnalogSections().count, four->getAnalogSections().count) << three->getName();

        for (const double hz : { 100.0, 800.0, 1000.0, 3000.0 })
            EXPECT_EQ (prototypeDb (*three, hz), prototypeDb (*four, hz)) << three->getName();
    }
}

TEST (ClassicFilters, SnapPutsTheCurveThroughTheCentre)
{
    const std::vector<float> grid { 100.0f, 900.0f, 1100.0f, 2000.0f };
    const auto peak = designed (2, 2, 1000, 6);

    // 900 and 1100 are equally near: the lower one is evaluated at 1000 Hz.
    const auto levels = reportedDb (*peak, grid);
    EXPECT_NEAR (levels[1], 6.0, 1e-4);
    EXPECT_NEAR (levels[2], prototypeDb (*peak, 1100.0), 1e-4);

    for (const double centre : { 100.0, 80.0, 2500.0 })
    {
        const auto edge = designed (2, 2, centre, 6);
        const auto edgeLevels = reportedDb (*edge, grid);

        for (size_t i = 0; i < grid.size(); ++i)
            EXPECT_NEAR (edgeLevels[i], prototypeDb (*edge, grid[i]), 1e-4) << centre;
    }

    // Low and high pass snap only above 6 dB.
    const std::vector<float> near { 900.0f, 1010.0f, 1500.0f };
    EXPECT_NEAR (reportedDb (*designed (0, 2, 1000, 6.0), near)[1], prototypeDb (*designed (0, 2, 1000, 6.0), 1010.0), 1e-4);
    const auto resonant = designed (0, 2, 1000, 12.0);
    EXPECT_NEAR (reportedDb (*resonant, near)[1], prototypeDb (*resonant, 1000.0), 1e-4);
}

TEST (ClassicFilters, ZeroPolesLeaveOnlyTheOnePoleTypesActive)
{
    const auto input = testSignals::noise (512, 5);

    for (int type = 0; type < 8; ++type)
    {
        const auto f = designed (type, 0, 1000, 6);

        if (type < 2)
        {
            EXPECT_EQ (f->getAnalogSections().count, 3) << f->getName();
            EXPECT_NE (runFilter (*f, { input })[0], input) << f->getName();
        }
        else
        {
            EXPECT_EQ (f->getAnalogSections().count, 0) << f->getName();
            EXPECT_EQ (f->getCascade().getNumSections(), 0) << f->getName();
            EXPECT_EQ (runFilter (*f, { input })[0], input) << f->getName();
            EXPECT_EQ (reportedDbAt (*f, 300.0), 0.0f) << f->getName();
        }
    }
}

/*  The sound follows the drawn curve: the digital cascade's measured response, from an impulse
    through a 65536-point FFT, stays within 0.2 dB of the prototype up to 0.42 fs wherever the
    level is above −100 dB. Corners up to 10 kHz at 44.1, 48 and 96 kHz, for every prototype
    whose roots lie below 0.45 fs: roots near or above the Nyquist frequency fold, and the
    per-section fit trades accuracy there (a steep ±40 dB tilt at 10 kHz and 44.1 kHz still stays
    within 0.35 dB). */
TEST (ClassicFilters, DigitalResponseFollowsThePrototype)
{
    plkv::test::ImpulseAnalyser analyser (65536);
    int compared = 0, skipped = 0;

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int type = 0; type < 8; ++type)
        {
            const bool band = type >= 2 && type <= 4;

            for (const double poles : { 1.0, 2.0, 5.0, 16.0 })
            for (const double hz : { 30.0, 1000.0, 10000.0 })
            for (const double gainDb : { -40.0, -6.0, 24.0 })
            for (const double bandwidth : { 0.3, 1.0, 3.0 })
            {
                if (! band && bandwidth != 1.0)
                    continue;

                const auto f = designed (type, poles, hz, gainDb, bandwidth, rate);

                if (largestRootRadius (*f) > 0.45)
                    continue;

                const auto measured = analyser.measure (*f);

                // A high-Q filter at 30 Hz rings longer than the window.
                if (! measured.decayed)
                {
                    ++skipped;
                    continue;
                }

                ++compared;
                double worst = 0.0, worstAt = 0.0;

                for (size_t k = 1; k < measured.db.size(); ++k)
                {
                    const double at = static_cast<double> (k) * rate / analyser.getLength();

                    if (at > 0.42 * rate)
                        break;

                    const double expected = prototypeDb (*f, at);

                    if (expected < -100.0)
                        continue;

                    if (std::abs (measured.db[k] - expected) > worst)
                    {
                        worst = std::abs (measured.db[k] - expected);
                        worstAt = at;
                    }
                }

                EXPECT_LT (worst, 0.2) << f->getName() << " at " << rate << " Hz: " << poles << " poles, " << hz << " Hz, "
                                       << gainDb << " dB, " << bandwidth << " oct; worst at " << worstAt << " Hz";
            }
        }
    }

    EXPECT_GT (compared, 4 * skipped);
}

TEST (ClassicFilters, ParameterChangesGlideOverThirtyTwoSamples)
{
    const auto f = designed (5, 4, 500, 6);
    runFilter (*f, { testSignals::noise (100, 6) });

    f->gainDb = -6.0;
    f->dirty = true;
    runFilter (*f, { testSignals::noise (10, 7) });
    EXPECT_FALSE (f->dirty);
    EXPECT_EQ (f->getCascade().getRampRemaining(), 22);

    runFilter (*f, { testSignals::noise (22, 8) });
    EXPECT_EQ (f->getCascade().getRampRemaining(), 0);
    EXPECT_NEAR (prototypeDb (*f, 1.0), -6.0, 1e-4);
}

TEST (ClassicFilters, CopyStateTakesTheDesignOfAnotherClassicFilter)
{
    const auto source = designed (2, 6, 2000, -9, 0.5);
    auto target = makeClassic (2);
    target->setNumChannels (1);

    EXPECT_TRUE (target->copyStateFrom (nullptr));
    EXPECT_EQ (target->getAnalogSections().count, 0);

    EXPECT_TRUE (target->copyStateFrom (source.get()));
    EXPECT_EQ (target->getRequestedPoles(), 6);
    EXPECT_EQ (target->getCascade().getNumSections(), source->getCascade().getNumSections());
    for (const double hz : { 500.0, 2000.0, 4000.0 })
        EXPECT_EQ (prototypeDb (*target, hz), prototypeDb (*source, hz));

    // The parameter block is not copied; reset brings the copied design into force.
    EXPECT_EQ (target->frequency, 1000.0);
    target->reset();
    const auto input = testSignals::noise (300, 9);
    EXPECT_EQ (runFilter (*target, { input })[0], runFilter (*source, { input, input })[0]);
}

TEST (ClassicFilters, AbsurdParametersNeverReachTheOutput)
{
    struct Change
    {
        const char* what;
        std::function<void (VariFilter&)> apply;
    };

    const Change changes[] = {
        { "poles 100", [] (VariFilter& f) { f.setPoles (100.0); } },
        { "poles -5", [] (VariFilter& f) { f.setPoles (-5.0); } },
        { "poles NaN", [] (VariFilter& f) { f.setPoles (variNaN); } },
        { "frequency NaN", [] (VariFilter& f) { f.frequency = variNaN; } },
        { "frequency inf", [] (VariFilter& f) { f.frequency = inf; } },
        { "frequency 0", [] (VariFilter& f) { f.frequency = 0.0; } },
        { "frequency -1000", [] (VariFilter& f) { f.frequency = -1000.0; } },
        { "frequency 1e300", [] (VariFilter& f) { f.frequency = 1e300; } },
        { "gain NaN", [] (VariFilter& f) { f.gainDb = variNaN; } },
        { "gain -inf", [] (VariFilter& f) { f.gainDb = -inf; } },
        { "gain 1e6", [] (VariFilter& f) { f.gainDb = 1e6; } },
        { "bandwidth NaN", [] (VariFilter& f) { f.bandwidth = variNaN; } },
        { "bandwidth inf", [] (VariFilter& f) { f.bandwidth = inf; } },
        { "bandwidth 0", [] (VariFilter& f) { f.bandwidth = 0.0; } },
    };

    const auto input = testSignals::noise (2048, 10, 0.5);

    for (int type = 0; type < 8; ++type)
    {
        for (const auto& change : changes)
        {
            const auto f = designed (type, 4, 1000, 6, 1);
            runFilter (*f, { input, input });
            const auto levelBefore = reportedDbAt (*f, 300.0);

            change.apply (*f);
            f->dirty = true;
            const auto out = runFilter (*f, { input, input });

            for (const auto& channel : out)
                for (const double y : channel)
                    ASSERT_TRUE (std::isfinite (y)) << f->getName() << ", " << change.what;

            for (const double hz : { 20.0, 300.0, 5000.0 })
                EXPECT_TRUE (std::isfinite (reportedDbAt (*f, hz))) << f->getName() << ", " << change.what;

            // Non-finite values leave the design as it was.
            const std::string what (change.what);
            const bool nonFinite = what.find ("NaN") != std::string::npos || what.find ("inf") != std::string::npos;

            if (nonFinite && what.find ("poles") == std::string::npos)
            {
                EXPECT_EQ (reportedDbAt (*f, 300.0), levelBefore) << f->getName() << ", " << change.what;
            }
        }
    }
}

TEST (ClassicFilters, NonFiniteInputDoesNotOutliveItsBlock)
{
    for (int type = 0; type < 8; ++type)
    {
        const auto f = designed (type, 4, 1000, 6, 1);
        auto input = testSignals::noise (256, 11, 0.5);
        input[100] = variNaN;
        runFilter (*f, { input, input });

        const auto after = runFilter (*f, { testSignals::noise (256, 12, 0.5) });
        for (const double y : after[0])
            ASSERT_TRUE (std::isfinite (y)) << f->getName();
    }
}

TEST (ClassicFilters, DesignProcessAndResponseDoNotAllocate)
{
    juce::AudioBuffer<double> buffer (2, 512);
    buffer.clear();
    std::vector<float> frequencies (400, 1000.0f);

    for (int type = 0; type < 8; ++type)
    {
        auto f = makeClassic (type);
        f->setNumChannels (2);

        plkv::test::ScopedAllocationCounter counter;
        f->setSampleRate (48000.0);
        f->setPoles (16.0);
        f->gainDb = -7.0;
        f->design();
        f->processBlock (buffer);
        f->gainDb = 7.0;
        f->dirty = true;
        f->processBlock (buffer);
        f->magnitudeResponseDb (frequencies);
        EXPECT_EQ (counter.count(), 0u) << f->getName();
    }
}
