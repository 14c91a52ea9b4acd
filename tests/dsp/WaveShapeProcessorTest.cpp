// The shared block loop: mode dispatch, the ADAA kernels in a linear region and at their
// fallbacks, the ramp rule and reset.

#include "dsp/SoftKneeSaturator.h"
#include "dsp/WaveShapeProcessor.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

using Tanh = SoftSaturatorKnee<2, TanhFnc, 2>;
using GainStage = WaveShapeProcessor<2, Passthrough<double>, 2>;

std::uint64_t bits (double v) { return std::bit_cast<std::uint64_t> (v); }

/** Runs one block on two channels holding the same samples; returns channel 0. */
template <class Proc>
std::vector<double> run (Proc& p, int mode, std::vector<double> samples, int rampStep = 1, bool* rampRan = nullptr)
{
    auto right = samples;
    double* ch[] = { samples.data(), right.data() };
    bool ignored = false;
    p.process (mode, ch, 2, static_cast<int> (samples.size()), rampStep, rampRan != nullptr ? rampRan : &ignored);

    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ (bits (samples[i]), bits (right[i])) << "channels must match at " << i;

    return samples;
}

TEST (WaveShapeProcessor, UnknownModesLeaveTheBlockAndThePendingRampAlone)
{
    for (int mode : { 99, 3, -1, 25, 23 })
    {
        Tanh shaper;
        shaper.setInputGain (3.0);
        std::vector<double> in { 0.9, -2.0, 0.0, 1e-300, 7.5, -0.3 };

        for (bool flag : { false, true })
        {
            bool rampRan = flag;
            const auto out = run (shaper, mode, in, 1, &rampRan);

            for (size_t i = 0; i < in.size(); ++i)
                EXPECT_EQ (bits (out[i]), bits (in[i])) << "mode " << mode;

            EXPECT_EQ (rampRan, flag);
            EXPECT_TRUE (shaper.isRampPending());
            EXPECT_EQ (shaper.getRemainingRampSteps(), 0);
            EXPECT_EQ (shaper.getInputGain().current, 1.0);
        }
    }
}

// Below the knee f (x) = x, F1 = x^2/2 and F2 = x^3/6, so the kernels reduce to averages.
TEST (WaveShapeProcessor, LinearRegionGivesTheAveragesOfEachMode)
{
    struct Case
    {
        int mode;
        int delay; // samples of history the expectation needs
    };

    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 24, 2 } };

    std::vector<double> in;
    for (int i = 0; i < 300; ++i)
        in.push_back (0.4 * std::sin (0.05 * i) + 0.01 * std::cos (1.3 * i)); // below knee point 0.5

    for (size_t i = 1; i < in.size(); ++i)
        ASSERT_GT (std::abs (in[i] - in[i - 1]), 1e-5) << "consecutive inputs must stay apart";

    for (const auto& c : cases)
    {
        Tanh shaper;
        const auto out = run (shaper, c.mode, in);

        for (size_t i = 2; i < in.size(); ++i)
        {
            double expected = in[i];
            if (c.mode == 1)
                expected = (in[i] + in[i - 1]) / 2.0;
            else if (c.mode == 2 || c.mode == 24)
                expected = (in[i] + in[i - 1] + in[i - 2]) / 3.0;

            ASSERT_NEAR (out[i], expected, 1e-9) << "mode " << c.mode << " sample " << i;
        }

        if (c.mode == 0)
        {
            for (size_t i = 0; i < in.size(); ++i)
                EXPECT_EQ (bits (out[i]), bits (in[i]));
        }
    }
}

TEST (WaveShapeProcessor, ConstantInputSettlesOnTheCurveOnceTheHistoryHasFilled)
{
    struct Case
    {
        int mode;
        size_t firstSettled;
    };

    for (const Case c : { Case { 1, 1 }, Case { 2, 2 }, Case { 24, 2 } })
    {
        for (double x : { 0.9, -1.7, 0.2, 12.0 })
        {
            Tanh shaper;
            shaper.reset (true);
            const double expected = shaper.getFunction().value (x);
            const auto out = run (shaper, c.mode, std::vector<double> (8, x));

            for (size_t i = c.firstSettled; i < out.size(); ++i)
                EXPECT_NEAR (out[i], expected, 4e-16 * std::abs (expected)) << "mode " << c.mode << " x " << x << " sample " << i;
        }
    }
}

// Close consecutive inputs: the divided difference of F2 is replaced by Simpson's rule (mode 2)
// or the midpoint value of F1 (mode 24); three close inputs give f of their mean.
TEST (WaveShapeProcessor, FallbacksUseSimpsonMidpointAndMean)
{
    for (int mode : { 2, 24 })
    {
        Tanh shaper;
        shaper.reset (true);
        const auto& f = shaper.getFunction();

        // 1.0 then 1.0 + 8e-6 (within 1e-5): D from the fallback
        run (shaper, mode, { 1.0, 1.0 + 8e-6 });
        const double a = 1.0, b = 1.0 + 8e-6;
        const double simpson = (f.antiderivative (b) + 4.0 * f.antiderivative ((b + a) * 0.5) + f.antiderivative (a)) * 0.16666666666666666;
        const double midpoint = f.antiderivative ((b + a) * 0.5);
        ASSERT_NE (bits (simpson), bits (midpoint));
        EXPECT_EQ (bits (shaper.getHistory (0).d1), bits (mode == 2 ? simpson : midpoint)) << "mode " << mode;

        // the history refreshes after a coefficient change take the same fallbacks
        shaper.refreshAdaaStateMid (0);
        EXPECT_EQ (bits (shaper.getHistory (0).d1), bits (midpoint));
        shaper.refreshAdaaState (0);
        EXPECT_EQ (bits (shaper.getHistory (0).d1), bits (simpson));
        EXPECT_EQ (bits (shaper.getHistory (0).f2x1), bits (f.antiderivative2 (b)));

        // a third input within 2e-6 of the first: h = (x - x2)/2 <= 1e-6
        const double c = 1.0 + 1.5e-6;
        const auto out = run (shaper, mode, { c });
        EXPECT_EQ (bits (out[0]), bits (f.value ((c + b + a) * 0.3333333333333333)));
    }

    // just outside the tolerance the divided difference is used
    Tanh shaper;
    shaper.reset (true);
    const auto& f = shaper.getFunction();
    run (shaper, 2, { 1.0, 1.0 + 3e-5 });
    const double a = 1.0, b = 1.0 + 3e-5;
    EXPECT_EQ (bits (shaper.getHistory (0).d1), bits ((f.antiderivative2 (b) - f.antiderivative2 (a)) / (b - a)));
}

TEST (WaveShapeProcessor, PendingFlagStartsAThousandStepRampEvenWithoutAChange)
{
    Tanh shaper; // construction leaves the flag set, values unchanged
    EXPECT_TRUE (shaper.isRampPending());

    const std::vector<double> block (256, 0.1);
    std::vector<bool> flags;

    for (int b = 0; b < 5; ++b)
    {
        bool ran = false;
        run (shaper, 2, block, 1, &ran);
        flags.push_back (ran);

        if (b == 0)
        {
            EXPECT_FALSE (shaper.isRampPending());
            EXPECT_EQ (shaper.getRemainingRampSteps(), 1000 - 256);
            EXPECT_EQ (shaper.getInputGain().increment, 0.0);
        }
    }

    // steps 1..1000 span the first four blocks (1024 samples); the fifth runs none
    EXPECT_EQ (flags, (std::vector<bool> { true, true, true, true, false }));
    EXPECT_EQ (shaper.getRemainingRampSteps(), 0);
}

TEST (WaveShapeProcessor, RampStepSpacingAndPartialSteps)
{
    struct Case
    {
        int rampStep;
        int samples;
        int stepsRun;
    };

    const Case cases[] = {
        { 0, 300, 0 },    // no ramp step at all; the ramp stays where it is
        { 1, 300, 300 },
        { 4, 1200, 300 }, // oversampled block: one step per base-rate sample
        { 4, 10, 3 },     // the last step covers the two samples left
        { 8, 9000, 1000 } // the ramp ends inside the block
    };

    for (const auto& c : cases)
    {
        GainStage gain;
        gain.setInputGain (2.0);
        std::vector<double> in (static_cast<size_t> (c.samples), 1.0);
        double* ch[] = { in.data() };
        bool ran = false;
        gain.process (ch, 1, c.samples, c.rampStep, &ran);

        EXPECT_EQ (gain.getRemainingRampSteps(), 1000 - c.stepsRun) << "rampStep " << c.rampStep;
        EXPECT_EQ (ran, c.stepsRun > 0);

        if (c.rampStep > 0)
        {
            // every sample of a step carries that step's gain
            double g = 1.0;
            for (int i = 0; i < c.samples; ++i)
            {
                if (i % c.rampStep == 0 && i / c.rampStep < c.stepsRun)
                    g += 0.001;
                ASSERT_EQ (bits (in[static_cast<size_t> (i)]), bits (g)) << "sample " << i;
            }
        }
        else
        {
            EXPECT_EQ (in.front(), 1.0);
            EXPECT_EQ (in.back(), 1.0);
        }
    }
}

TEST (WaveShapeProcessor, GainStageRampsOverAThousandSamplesWithoutAFinalSnap)
{
    GainStage gain;
    gain.setInputGain (0.5);
    std::vector<double> left (1500, 2.0), right (1500, -1.0);
    double* ch[] = { left.data(), right.data() };
    bool ran = false;
    gain.process (ch, 2, 1500, 1, &ran);

    EXPECT_TRUE (ran);
    EXPECT_NEAR (left[0], 2.0 * (1.0 - 0.0005), 1e-15);
    EXPECT_NEAR (left[499], 2.0 * 0.75, 1e-12);
    EXPECT_NEAR (right[999], -0.5, 1e-12);
    EXPECT_EQ (bits (left[1000]), bits (left[1499])); // idle at the value the steps reached
    EXPECT_NEAR (gain.getInputGain().current, 0.5, 1e-12);
}

TEST (WaveShapeProcessor, ARampStartedDuringARampContinuesFromWhereItStood)
{
    GainStage gain;
    gain.setInputGain (2.0);
    std::vector<double> block (400, 1.0);
    double* ch[] = { block.data() };
    bool ran = false;
    gain.process (ch, 1, 400, 1, &ran);

    const double reached = gain.getInputGain().current;
    EXPECT_NEAR (reached, 1.4, 1e-12);

    gain.setInputGain (0.0);
    std::vector<double> next (1, 1.0);
    double* ch2[] = { next.data() };
    gain.process (ch2, 1, 1, 1, &ran);

    EXPECT_EQ (gain.getRemainingRampSteps(), 999);
    EXPECT_EQ (gain.getInputGain().target, 0.0);
    EXPECT_EQ (bits (gain.getInputGain().increment), bits ((0.0 - reached) * 0.001));
    EXPECT_EQ (bits (next[0]), bits (reached + (0.0 - reached) * 0.001));
}

TEST (WaveShapeProcessor, ResetWhilePreparingJumpsToPendingValuesAndClearsHistory)
{
    Tanh shaper;
    run (shaper, 2, { 0.3, 1.9, -2.2 });
    shaper.setInputGain (4.0);
    shaper.setKnees (0.1, 0.2);
    shaper.reset (true);

    EXPECT_FALSE (shaper.isRampPending());
    EXPECT_EQ (shaper.getRemainingRampSteps(), 0);
    EXPECT_EQ (shaper.getInputGain().current, 4.0);
    EXPECT_EQ (shaper.getFunction().knee[0].current, 0.1);
    EXPECT_EQ (shaper.getFunction().knee[1].current, 0.2);
    EXPECT_EQ (shaper.getFunction().kneePoint[0], 0.1);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& h = shaper.getHistory (ch);
        EXPECT_EQ (h.x1, 0.0);
        EXPECT_EQ (h.x2, 0.0);
        EXPECT_EQ (h.f1x1, 0.0);
        EXPECT_EQ (h.f2x1, 0.0);
        EXPECT_EQ (h.d1, 0.0);
    }
}

TEST (WaveShapeProcessor, ResetOnAModeChangeKeepsThePendingRampForTheNextBlock)
{
    Tanh shaper;
    shaper.reset (true);
    shaper.setInputGain (2.0);
    run (shaper, 1, std::vector<double> (100, 0.2)); // ramp running, 900 steps to go
    shaper.setInputGain (3.0);                        // pending
    shaper.reset (false);

    EXPECT_TRUE (shaper.isRampPending());
    EXPECT_EQ (shaper.getRemainingRampSteps(), 0);
    EXPECT_EQ (shaper.getInputGain().current, 2.0); // snapped to the running ramp's target

    run (shaper, 2, std::vector<double> (10, 0.2));
    EXPECT_EQ (shaper.getRemainingRampSteps(), 990);
    EXPECT_EQ (shaper.getInputGain().target, 3.0);
}

TEST (WaveShapeProcessor, OneChannelCallLeavesTheOtherChannelAlone)
{
    Tanh shaper;
    std::vector<double> left (64, 2.0), right (64, 2.0);
    double* ch[] = { left.data(), right.data() };
    bool ran = false;
    shaper.process (2, ch, 1, 64, 1, &ran);

    EXPECT_NE (left[10], 2.0);
    EXPECT_EQ (right[10], 2.0);
    EXPECT_EQ (shaper.getHistory (1).x1, 0.0);
}

} // namespace
