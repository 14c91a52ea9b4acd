// The block loops (chunked, vectorised antiderivatives) against a plain per-sample transcription
// of the ramp and ADAA algorithms that uses only the function objects' scalar forms. Both must
// agree to the last bit, in every mode, through ramps, odd block sizes and fallback paths.

#include "dsp/LogLogClipper.h"
#include "dsp/SoftKneeSaturator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

/** Reaches the processor's state to run the reference loop on it. */
template <class Proc>
struct Probe : Proc
{
    using History = typename Proc::ChannelHistory;

    // Runs one block in two stretches: first the ramp, one step of rampStep samples at a time,
    // then what is left with the coefficients the ramp ended on. All channels finish a step before
    // the next one starts, because they share the function object and the gain. A mode other than
    // 0, 1, 2 and 24 returns first and leaves the audio, the pending ramp and the flag untouched.
    void referenceProcess (int mode, double* const* channels, int numCh, int numSamples, int rampStep, bool* rampRan)
    {
        if (mode != 0 && mode != 1 && mode != 2 && mode != 24)
            return;

        if (this->rampPending)
        {
            this->rampPending = false;
            this->startRamp();
        }

        // With 100 steps of 4 left and 37 samples this is 37. The loop then takes ten steps, the
        // last for a single sample, so a step is used up even when the block ends inside it. idx
        // stops at 40 and is clamped to 37 for the second stretch.
        const long rampSamples = std::min<long> (numSamples, static_cast<long> (rampStep) * this->remainingSteps);
        int idx = 0;
        bool any = false;

        for (; idx < rampSamples; idx += rampStep)
        {
            this->function.advanceRamps();
            this->function.updateCoefficients();
            --this->remainingSteps;
            this->inputGain.advance();

            // The stored antiderivatives belong to the coefficients before this step, so they are
            // taken again at the old inputs with the new ones. Otherwise the next difference
            // quotient would subtract values of two different curves and divide the gap by a small
            // distance, which can click. Mode 0 uses no stored values.
            for (auto& h : this->history)
            {
                if (mode == 1)
                    h.f1x1 = this->function.antiderivative (h.x1);
                else if (mode == 2 || mode == 24)
                    refresh (h, mode == 24);
            }

            for (int ch = 0; ch < numCh; ++ch)
                for (int i = idx; i < std::min (idx + rampStep, numSamples); ++i)
                    channels[ch][i] = sample (mode, channels[ch][i], this->history[ch]);

            any = true;
        }

        if (any)
            *rampRan = true;

        for (int ch = 0; ch < numCh; ++ch)
            for (int i = std::min (idx, numSamples); i < numSamples; ++i)
                channels[ch][i] = sample (mode, channels[ch][i], this->history[ch]);
    }

    // Mean of the first antiderivative between a and b, used where the quotient of second
    // antiderivatives is ill-conditioned. Mode 24 takes the midpoint alone, mode 2 Simpson's rule:
    // for x * x from 0 to 2 they give 1 and 8 / 6, the latter exact.
    double meanF1 (double a, double b, bool mid) const
    {
        const auto& f = this->function;
        if (mid)
            return f.antiderivative ((a + b) * 0.5);
        return (f.antiderivative (a) + 4.0 * f.antiderivative ((a + b) * 0.5) + f.antiderivative (b)) * 0.16666666666666666;
    }

    // Rebuilds f2x1 and d1 for the last two inputs after a coefficient change. d1 also needs the
    // second antiderivative at x2, which the history does not hold, so it is evaluated here.
    void refresh (History& h, bool mid) const
    {
        const auto& f = this->function;
        h.f2x1 = f.antiderivative2 (h.x1);
        const double a = f.antiderivative2 (h.x2);

        if (std::abs (h.x1 - h.x2) > 1e-5 && std::abs (h.f2x1 - a) > std::abs (h.f2x1 * 1e-5))
            h.d1 = (h.f2x1 - a) / (h.x1 - h.x2);
        else
            h.d1 = meanF1 (h.x1, h.x2, mid);
    }

    double sample (int mode, double in, History& h) const
    {
        const auto& f = this->function;
        const double x = in * this->inputGain.current;

        if (mode == 0)
            return f.value (x);

        if (mode == 1)
        {
            const double big = f.antiderivative (x);
            double y;
            // Both gaps must be wide enough: a tiny distance magnifies rounding errors, and nearly
            // equal antiderivatives lose their digits when subtracted. An input held at 0.98 makes
            // both gaps zero and yields value (0.98). The strict comparisons send NaN to the
            // fallback too.
            if (std::abs (x - h.x1) > 1e-7 && std::abs (big - h.f1x1) > std::abs (big * 1e-7))
                y = (big - h.f1x1) / (x - h.x1);
            else
                y = f.value ((x + h.x1) * 0.5);
            h.x1 = x;
            h.f1x1 = big;
            return y;
        }

        const double g = f.antiderivative2 (x);
        double d;
        if (std::abs (x - h.x1) > 1e-5 && std::abs (g - h.f2x1) > std::abs (g * 1e-5))
            d = (g - h.f2x1) / (x - h.x1);
        else
            d = meanF1 (x, h.x1, mode == 24);

        // Half the way from x2 to x is the distance between the midpoints of the intervals that d1
        // and d describe. For the identity, whose second antiderivative is x * x * x / 6, the
        // inputs 0, 1, 2 give d1 = 1/6, d = 7/6, half = 1 and y = 1. If x returns to x2, half is 0
        // and the mean of the three inputs is shaped instead.
        const double half = (x - h.x2) * 0.5;
        double y;
        if (std::abs (half) > 1e-6 && std::abs (d - h.d1) > std::abs (d * 1e-6))
            y = (d - h.d1) / half;
        else
            y = f.value ((x + h.x1 + h.x2) * 0.3333333333333333);

        // x2 has to take the old x1 before that is overwritten.
        h.x2 = h.x1;
        h.x1 = x;
        h.f2x1 = g;
        h.d1 = d;
        return y;
    }
};

// Comparing bit patterns tells 0.0 from -0.0, which compare equal as values.
std::uint64_t bits (double v) { return std::bit_cast<std::uint64_t> (v); }

/** A test signal that visits every piece and every fallback: loud and quiet sines, noise,
    held values, exact zeros, steps and tiny wiggles below the tolerances. */
std::vector<double> makeSignal (int n, unsigned seed, double phaseOffset)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    std::vector<double> s (static_cast<size_t> (n));

    for (int i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i);
        double v;

        // Pieces of 97 samples in a cycle of 582; sample 300, for example, falls in piece 3, near
        // silence.
        switch ((i / 97) % 6)
        {
            case 0: v = 3.0 * std::sin (0.031 * t + phaseOffset); break;
            case 1: v = 2.5 * noise (rng); break;
            case 2: v = 0.7; break;                                         // held: fallbacks
            case 3: v = (i % 3 == 0) ? 0.0 : 1e-7 * noise (rng); break;     // near silence
            // Before the gain, neighbours differ by about 1e-6 at most: under the 1e-5 distance of
            // the second-order modes, but often over the 1e-7 of mode 1.
            case 4: v = 1.2 + 2e-6 * std::sin (0.5 * t); break;             // wiggle below tolerance
            default: v = (i % 20 < 10 ? 4.0 : -4.0) + 0.3 * std::sin (0.002 * t); break;
        }

        s[static_cast<size_t> (i)] = v;
    }

    return s;
}

template <class Proc>
void configure (Probe<Proc>& p)
{
    if constexpr (requires { p.setKnees (0.0, 0.0); })
    {
        p.setKnees (0.35, 0.8);
        p.setFloors (1.3, 0.6);
    }
    else
    {
        p.setKneeRatios (0.3, 0.7);
        p.setCeilings (1.1, 0.8);
    }

    p.setInputGain (1.4);
}

template <class Proc>
void changeParameters (Probe<Proc>& p)
{
    if constexpr (requires { p.setKnees (0.0, 0.0); })
    {
        p.setKnees (0.0, 1.0);
        p.setFloors (0.9, 1.5);
    }
    else
    {
        p.setKneeRatios (1.0, 0.01);
        p.setCeilings (1.1, 1.4);
    }

    p.setInputGain (0.8);
}

template <class Proc>
void expectBlockLoopsMatchReference (int mode, int rampStep, const std::string& name)
{
    SCOPED_TRACE (name + " mode " + std::to_string (mode) + " rampStep " + std::to_string (rampStep));

    Probe<Proc> fast, slow;
    configure (fast);
    configure (slow);
    fast.setRampLength (300);
    slow.setRampLength (300);
    fast.reset (true);
    slow.reset (true);

    constexpr int total = 4000;
    auto left = makeSignal (total, 1, 0.0);
    auto right = makeSignal (total, 2, 1.0);
    auto leftRef = left, rightRef = right;

    // The sizes add up to 550, so 4000 samples take seven full cycles, then 37, 64, 1, 5 and a
    // last block cut to 43.
    const int blockSizes[] = { 37, 64, 1, 5, 128, 250, 63, 2 };
    int pos = 0, b = 0;
    bool fastRan = false, slowRan = false;

    while (pos < total)
    {
        const int n = std::min (blockSizes[b++ % 8], total - pos);

        if (pos > 900 && pos < 1000)
        {
            changeParameters (fast); // a ramp that starts while the first one runs
            changeParameters (slow);
        }

        double* chFast[] = { left.data() + pos, right.data() + pos };
        double* chSlow[] = { leftRef.data() + pos, rightRef.data() + pos };
        fast.process (mode, chFast, 2, n, rampStep, &fastRan);
        slow.referenceProcess (mode, chSlow, 2, n, rampStep, &slowRan);
        pos += n;
    }

    EXPECT_EQ (fastRan, slowRan);
    EXPECT_EQ (fast.getRemainingRampSteps(), slow.getRemainingRampSteps());

    int mismatches = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (bits (left[i]) != bits (leftRef[i]) || bits (right[i]) != bits (rightRef[i]))
        {
            if (++mismatches <= 3)
                ADD_FAILURE() << "sample " << i << ": " << left[i] << " / " << leftRef[i] << ", "
                              << right[i] << " / " << rightRef[i];
        }
    }
    EXPECT_EQ (mismatches, 0);

    // The memory has to match too, as a difference there might surface only in later samples. This
    // also covers fields that a mode leaves alone, such as d1 in mode 1.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& a = fast.getHistory (ch);
        const auto& r = slow.getHistory (ch);
        EXPECT_EQ (bits (a.x1), bits (r.x1));
        EXPECT_EQ (bits (a.x2), bits (r.x2));
        EXPECT_EQ (bits (a.f1x1), bits (r.f1x1));
        EXPECT_EQ (bits (a.f2x1), bits (r.f2x1));
        EXPECT_EQ (bits (a.d1), bits (r.d1));
    }
}

template <class Proc>
void expectAllModes (const std::string& name)
{
    for (int mode : { 0, 1, 2, 24 })
        for (int rampStep : { 1, 4 })
            expectBlockLoopsMatchReference<Proc> (mode, rampStep, name);
}

TEST (WaveShapeBlockLoops, MatchThePerSampleReferenceBitForBit)
{
    expectAllModes<SoftSaturatorKnee<2, TanhFnc, 2>> ("tanh");
    expectAllModes<SoftSaturatorKnee<2, TapeSatFnc, 2>> ("tape");
    expectAllModes<SoftSaturatorKnee<2, DistortionFnc, 2>> ("dist");
    expectAllModes<SoftSaturatorKnee<2, HyperboloidFnc, 2>> ("hyper");
    expectAllModes<ClipLogLog<2, 2>> ("clip");
}

// The clipper's paired erfc against single calls, over the fitted range, the tails, signed
// zeros and non-finite arguments.
TEST (WaveShapeBlockLoops, PairedErfcMatchesSingleCalls)
{
    // Taken two at a time, 0.0 meets -0.0, the infinities meet each other and NaN meets 0.5, which
    // shows whether one argument disturbs the other's result.
    std::vector<double> args { 0.0, -0.0, 1e-300, 6.0, -6.0, 27.0, -40.0, 1e308,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 0.5 };
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> wide (-9.0, 9.0);
    for (int i = 0; i < 4000; ++i)
        args.push_back (wide (rng));

    for (size_t i = 0; i + 1 < args.size(); i += 2)
    {
        double a = 0.0, b = 0.0;
        erfcApproxPair (args[i], args[i + 1], a, b);

        for (const auto& [got, z] : { std::pair { a, args[i] }, std::pair { b, args[i + 1] } })
        {
            const double single = erfcApprox (z);
            // NaN may come with different bits, so here only its being NaN is compared.
            if (std::isnan (single))
                EXPECT_TRUE (std::isnan (got)) << z;
            else
                EXPECT_EQ (bits (got), bits (single)) << z;
        }
    }
}

} // namespace
