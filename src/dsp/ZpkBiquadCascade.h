#pragma once

#include "dsp/ZpkSection.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace plkv
{

/** A cascade of direct-form-I biquads for one or two channels, designed from a digital
    ZpkSectionList, whose coefficients glide linearly to every new design over a ramp.

    Capacity: 1 section for N = 1, otherwise 2N sections. All storage is inside the object
    (64-byte aligned); nothing allocates after construction, and process() neither allocates,
    locks nor branches on the data.

    One owner, one thread at a time: setSections(), reset() and process() must never overlap.

    Layout: the list is held in reverse, so list entry j fills record (count − 1 − j) and process()
    runs records 0, 1, … in order: the list's last section filters first. tick() runs them the
    other way round (the list's first section first), which for a fixed design gives the same
    output up to rounding. Every record keeps its current coefficients (what processing uses), the
    per-sample increment of the running ramp and the target (the last design). Per sample,
    y = (b0·x + (b2·x2 − a2·y2)) + (b1·x1 − a1·y1).
*/
template <int N>
class ZpkBiquadCascade
{
public:
    static_assert (N >= 1);

    static constexpr int capacity = N == 1 ? 1 : 2 * N;
    static constexpr int maxChannels = 2;
    static constexpr int defaultRampLength = 32;

    ZpkBiquadCascade() = default;

    //==============================================================================
    /** Loads a digital design into records firstIndex … firstIndex + count − 1 and starts a ramp
        of the full ramp length towards it from the coefficients each record holds now (so a
        design loaded mid-ramp ramps on from where the ramp stood). Call reset() afterwards when
        the design must apply at once.

        A record that was not in use before starts from the identity with the signal history of
        the section before it, which is what it has been all along (a pass-through), so extending
        a cascade does not click. A list larger than the room left is cut short (a caller error).
    */
    template <int C>
    void setSections (const ZpkSectionList<C>& list, int firstIndex = 0) noexcept
    {
        // Sections beyond the capacity are cut off.
        firstIndex = std::clamp (firstIndex, 0, capacity);
        const int n = std::clamp (static_cast<int> (list.count), 0, std::min (C, capacity - firstIndex));
        const int newCount = firstIndex + n;

        for (int r = std::max (count, 0); r < newCount; ++r)
            startAsPassThrough (r);

        for (int j = 0; j < n; ++j)
        {
            auto& rec = records[static_cast<size_t> (firstIndex + n - 1 - j)];
            rec.target = coefficientsOf (list.sections[static_cast<size_t> (j)]);
            rec.increment = { (rec.target.a1 - rec.current.a1) * inverseRampLength,
                              (rec.target.a2 - rec.current.a2) * inverseRampLength,
                              (rec.target.b0 - rec.current.b0) * inverseRampLength,
                              (rec.target.b1 - rec.current.b1) * inverseRampLength,
                              (rec.target.b2 - rec.current.b2) * inverseRampLength };
        }

        count = newCount;
        rampRemaining = rampLength;
    }

    /** Ends any ramp: the records in use jump to their targets and the history of the first
        numChannels channels (at most 2) is cleared. */
    void reset (int numChannels) noexcept
    {
        rampRemaining = 0;

        if (count <= 0)
            return;

        numChannels = std::clamp (numChannels, 0, maxChannels);

        for (int r = 0; r < count; ++r)
        {
            records[static_cast<size_t> (r)].current = records[static_cast<size_t> (r)].target;

            for (int ch = 0; ch < numChannels; ++ch)
                history[static_cast<size_t> (ch)][static_cast<size_t> (r)] = {};
        }
    }

    /** Holds no design any more: no record in use, no ramp, so the cascade passes its input. */
    void clear() noexcept
    {
        count = 0;
        rampRemaining = 0;
    }

    /** Starts the first record of every channel as if the channel's first sample had been
        present forever at its input (x1 = x2 = that sample, y1 = y2 = 0), so that a section with
        its zero at DC outputs 0 for a constant input from the first sample on. Coefficients and
        ramp stay. */
    template <typename Sample>
    void primeState (const Sample* const* channels, int numChannels) noexcept
    {
        numChannels = std::clamp (numChannels, 0, maxChannels);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = static_cast<double> (channels[ch][0]);
            history[static_cast<size_t> (ch)][0] = { x, x, 0.0, 0.0 };
        }
    }

    /** Filters numSamples samples of numChannels (1 or 2) channels in place. Float samples are
        computed in double precision. Both channels follow one coefficient trajectory, and a
        stereo call gives exactly what two mono calls on twin cascades give. */
    template <typename Sample>
    void process (Sample* const* channels, int numSamples, int numChannels) noexcept
    {
        static_assert (std::is_floating_point_v<Sample>);

        if (numSamples <= 0)
            return;

        jassert (numChannels >= 0 && numChannels <= maxChannels);
        numChannels = std::clamp (numChannels, 0, maxChannels);

        const int rampSamples = rampRemaining > 0 ? std::min (numSamples, rampRemaining) : 0;

        for (int r = 0; r < count; ++r)
        {
            if (rampSamples > 0)
                runRamp (r, channels, numChannels, rampSamples);

            if (rampSamples < numSamples)
                runSteady (r, channels, numChannels, rampSamples, numSamples - rampSamples);
        }

        rampRemaining -= rampSamples;
    }

    /** One sample of one channel (0 or 1) through the records in use, from the last to the first,
        with the current coefficients. The ramp is not advanced: a caller running sample by sample
        ticks every channel once, then calls advanceRamp() once, which follows the coefficient
        sequence of process(). */
    template <typename Sample>
    Sample tick (int channel, Sample x) noexcept
    {
        static_assert (std::is_floating_point_v<Sample>);
        jassert (channel >= 0 && channel < maxChannels);
        auto& h = history[static_cast<size_t> (std::clamp (channel, 0, maxChannels - 1))];
        auto v = static_cast<double> (x);

        for (int r = count - 1; r >= 0; --r)
            v = tickSection (records[static_cast<size_t> (r)].current, h[static_cast<size_t> (r)], v);

        return static_cast<Sample> (v);
    }

    /** Multiplies numPoints complex values (re, im) in place by the response H(e^jw) of the design
        the cascade holds or ramps to (the targets), at the points given by cos w and sin w.
        Evaluated in double precision; for sin w ≤ 0.02 cos w is recomputed as √(1 − sin² w),
        which is far more exact near DC than a single-precision cosine. */
    void digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int numPoints) const noexcept
    {
        for (int i = 0; i < numPoints; ++i)
        {
            const double s = static_cast<double> (sinW[i]);
            double c = static_cast<double> (cosW[i]);

            if (s <= 0.02 && c > 0.0)
                c = std::sqrt (1.0 - s * s);

            // e^-jw and e^-j2w
            const double c2 = c * c - s * s;
            const double s2 = 2.0 * c * s;
            double hr = static_cast<double> (re[i]);
            double hi = static_cast<double> (im[i]);

            for (int r = 0; r < count; ++r)
            {
                const auto& t = records[static_cast<size_t> (r)].target;
                const double nr = t.b0 + t.b1 * c + t.b2 * c2;
                const double ni = -(t.b1 * s + t.b2 * s2);
                const double dr = 1.0 + t.a1 * c + t.a2 * c2;
                const double di = -(t.a1 * s + t.a2 * s2);
                const double dd = dr * dr + di * di;

                // h · n / d
                const double qr = (nr * dr + ni * di) / dd;
                const double qi = (ni * dr - nr * di) / dd;
                const double newR = hr * qr - hi * qi;
                hi = hr * qi + hi * qr;
                hr = newR;
            }

            re[i] = static_cast<float> (hr);
            im[i] = static_cast<float> (hi);
        }
    }

    /** Designs the cascade from an analog prototype list (order = analog.count): every section in
        use becomes its matched section and its correction (ZpkSection::matchedToDigital); the
        matched sections come first in the digital list, then the corrections, so the cascade holds
        2 × (order + 1) / 2 sections and ramps to them from where it stands.

        A design that cannot run (a non-finite coefficient, a pole on or outside the unit circle)
        is refused: nothing is loaded, the targets and any running ramp stay, and the result is
        false. Allocation-free. */
    template <int C>
    bool designFromAnalog (const ZpkSectionList<C>& analog) noexcept
    {
        ZpkSectionList<2 * C> digital;
        const int n = std::min (analog.numAnalogSections(), capacity / 2);
        jassert (n == analog.numAnalogSections()); // the cascade must hold twice the prototype

        for (int k = 0; k < n; ++k)
            analog.sections[static_cast<size_t> (k)].matchedToDigital (digital.sections[static_cast<size_t> (k)],
                                                                       digital.sections[static_cast<size_t> (n + k)]);

        digital.count = 2 * n;

        if (! isRunnableDesign (digital))
            return false;

        setSections (digital);
        return true;
    }

    /** True when every section in use of a digital list gives finite biquad coefficients and
        keeps its poles inside the unit circle. */
    template <int C>
    static bool isRunnableDesign (const ZpkSectionList<C>& list) noexcept
    {
        double zero = 0.0;

        for (int j = 0; j < std::min (static_cast<int> (list.count), C); ++j)
        {
            const auto& s = list.sections[static_cast<size_t> (j)];
            const auto c = coefficientsOf (s);
            zero += 0.0 * c.a1 + 0.0 * c.a2 + 0.0 * c.b0 + 0.0 * c.b1 + 0.0 * c.b2;

            const bool inside = s.polesComplex ? s.p1 * s.p1 + s.p2 * s.p2 < 1.0 : std::abs (s.p1) < 1.0 && std::abs (s.p2) < 1.0;

            if (! inside)
                return false;
        }

        return zero == 0.0; // 0 × (NaN or ±∞) is NaN
    }

    /** True when the current coefficients of the records in use and the memory of both channels
        are finite. A false answer means the filter can only output NaN until reset(). */
    bool isFinite() const noexcept
    {
        double zero = 0.0;

        for (int r = 0; r < count; ++r)
        {
            const auto& c = records[static_cast<size_t> (r)].current;
            zero += 0.0 * c.a1 + 0.0 * c.a2 + 0.0 * c.b0 + 0.0 * c.b1 + 0.0 * c.b2;

            for (const auto& channel : history)
            {
                const auto& h = channel[static_cast<size_t> (r)];
                zero += 0.0 * h.x1 + 0.0 * h.x2 + 0.0 * h.y1 + 0.0 * h.y2;
            }
        }

        return zero == 0.0;
    }

    /** Advances a running ramp by one sample without filtering; returns the samples left. */
    int advanceRamp() noexcept
    {
        if (rampRemaining > 0)
        {
            for (int r = 0; r < count; ++r)
                step (records[static_cast<size_t> (r)]);

            --rampRemaining;
        }

        return rampRemaining;
    }

    /** Ramp length in samples for the next setSections() (at least 1). A running ramp keeps
        its increments and its remaining count. */
    void setRampLength (int samples) noexcept
    {
        rampLength = std::max (1, samples);
        inverseRampLength = 1.0 / static_cast<double> (rampLength);
    }

    /** Takes over another cascade's design: its section count and the targets of those sections.
        The current coefficients, increments, ramp and memory stay as they are. */
    void copyDesignFrom (const ZpkBiquadCascade& other) noexcept
    {
        count = other.count;

        for (int r = 0; r < count; ++r)
            records[static_cast<size_t> (r)].target = other.records[static_cast<size_t> (r)].target;
    }

    //==============================================================================
    int getNumSections() const noexcept { return count; }
    int getRampRemaining() const noexcept { return rampRemaining; }
    int getRampLength() const noexcept { return rampLength; }

    /** The coefficients record r uses now, and the design it ramps to (0 ≤ r < capacity). */
    const BiquadCoefficients& getCurrent (int r) const noexcept { return records[static_cast<size_t> (r)].current; }
    const BiquadCoefficients& getTarget (int r) const noexcept { return records[static_cast<size_t> (r)].target; }

    /** The signal memory of one record: inputs and outputs one and two samples back. */
    struct History
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    /** Record r's memory of a channel (0 or 1), for an owner that runs a section in a form of
        its own between calls of process() (0 ≤ r < capacity). */
    History& getHistory (int channel, int r) noexcept { return history[static_cast<size_t> (channel)][static_cast<size_t> (r)]; }
    const History& getHistory (int channel, int r) const noexcept { return history[static_cast<size_t> (channel)][static_cast<size_t> (r)]; }

    /** Biquad coefficients of a digital section: a pair gives (c1, c2) of 1 + c1 z⁻¹ + c2 z⁻². */
    static BiquadCoefficients coefficientsOf (const ZpkSection& s) noexcept
    {
        double a1, a2, c1, c2;
        polynomialOf (s.p1, s.p2, s.polesComplex, a1, a2);
        polynomialOf (s.z1, s.z2, s.zerosComplex, c1, c2);
        return { a1, a2, s.gain, s.gain * c1, s.gain * c2 };
    }

private:
    struct Record
    {
        BiquadCoefficients current, increment, target;
    };

    static void polynomialOf (double r1, double r2, bool complex, double& c1, double& c2) noexcept
    {
        if (complex)
        {
            c1 = -2.0 * r1;
            c2 = r1 * r1 + r2 * r2;
        }
        else
        {
            c1 = -(r1 + r2);
            c2 = r1 * r2;
        }
    }

    /** One ramp step: c += increment, coefficient by coefficient. */
    static void addIncrement (BiquadCoefficients& c, const BiquadCoefficients& inc) noexcept
    {
        c.a1 += inc.a1;
        c.a2 += inc.a2;
        c.b0 += inc.b0;
        c.b1 += inc.b1;
        c.b2 += inc.b2;
    }

    static void step (Record& rec) noexcept { addIncrement (rec.current, rec.increment); }

    // One expression for every path, so that mono, stereo, ramping and steady agree to the bit.
    // Each delay's input and output terms are paired first: a section whose poles equal its zeros
    // (b1 = a1, b2 = a2, gain 1) then passes the signal exactly instead of accumulating rounding
    // through its poles. The y1 term comes last, which keeps the recursion's critical path short.
    static double tickSection (const BiquadCoefficients& c, History& h, double x) noexcept
    {
        const double y = (c.b0 * x + (c.b2 * h.x2 - c.a2 * h.y2)) + (c.b1 * h.x1 - c.a1 * h.y1);
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    void startAsPassThrough (int r) noexcept
    {
        auto& rec = records[static_cast<size_t> (r)];
        rec.current = {};

        for (int ch = 0; ch < maxChannels; ++ch)
        {
            auto& h = history[static_cast<size_t> (ch)];
            // As a pass-through, its inputs and outputs were the outputs of the record before it.
            const History before = r > 0 ? h[static_cast<size_t> (r - 1)] : History {};
            h[static_cast<size_t> (r)] = r > 0 ? History { before.y1, before.y2, before.y1, before.y2 } : History {};
        }
    }

    template <typename Sample>
    void runRamp (int r, Sample* const* channels, int numChannels, int numSamples) noexcept
    {
        auto& rec = records[static_cast<size_t> (r)];
        auto c = rec.current;
        const auto inc = rec.increment;

        const auto advance = [&c, &inc] { addIncrement (c, inc); };

        if (numChannels == 2)
        {
            Sample* const left = channels[0];
            Sample* const right = channels[1];
            auto h0 = history[0][static_cast<size_t> (r)];
            auto h1 = history[1][static_cast<size_t> (r)];

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = static_cast<Sample> (tickSection (c, h0, static_cast<double> (left[i])));
                right[i] = static_cast<Sample> (tickSection (c, h1, static_cast<double> (right[i])));
                advance();
            }

            history[0][static_cast<size_t> (r)] = h0;
            history[1][static_cast<size_t> (r)] = h1;
        }
        else if (numChannels == 1)
        {
            Sample* const data = channels[0];
            auto h0 = history[0][static_cast<size_t> (r)];

            for (int i = 0; i < numSamples; ++i)
            {
                data[i] = static_cast<Sample> (tickSection (c, h0, static_cast<double> (data[i])));
                advance();
            }

            history[0][static_cast<size_t> (r)] = h0;
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                advance();
        }

        rec.current = c;
    }

    template <typename Sample>
    void runSteady (int r, Sample* const* channels, int numChannels, int start, int numSamples) noexcept
    {
        const auto c = records[static_cast<size_t> (r)].current;

        if (numChannels == 2)
        {
            Sample* const left = channels[0] + start;
            Sample* const right = channels[1] + start;
            auto h0 = history[0][static_cast<size_t> (r)];
            auto h1 = history[1][static_cast<size_t> (r)];

            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = static_cast<Sample> (tickSection (c, h0, static_cast<double> (left[i])));
                right[i] = static_cast<Sample> (tickSection (c, h1, static_cast<double> (right[i])));
            }

            history[0][static_cast<size_t> (r)] = h0;
            history[1][static_cast<size_t> (r)] = h1;
        }
        else if (numChannels == 1)
        {
            Sample* const data = channels[0] + start;
            auto h0 = history[0][static_cast<size_t> (r)];

            for (int i = 0; i < numSamples; ++i)
                data[i] = static_cast<Sample> (tickSection (c, h0, static_cast<double> (data[i])));

            history[0][static_cast<size_t> (r)] = h0;
        }
    }

    int32_t count = 0;
    int32_t rampRemaining = 0;
    int32_t rampLength = defaultRampLength;
    double inverseRampLength = 1.0 / defaultRampLength;

    alignas (64) std::array<Record, static_cast<size_t> (capacity)> records {};
    alignas (64) std::array<std::array<History, static_cast<size_t> (capacity)>, maxChannels> history {};
};

} // namespace plkv
