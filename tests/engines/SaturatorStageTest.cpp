/*
 * Exercises a stage that holds five saturators and runs at most one of them. A requested type
 * takes effect at prepare, while a knee point is passed on at the next block: the running
 * saturator ramps to it and the idle ones keep it pending. Two free functions, which turn decibels
 * into knee points and arbitrary numbers into types, are tested first because the stage depends on
 * clean inputs.
 */
#include "engines/SaturatorStage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using plkv::SaturatorStage;
using plkv::kneePointFromDb;
using plkv::saturatorTypeFromValue;
namespace saturatorType = plkv::saturatorType;

namespace
{
constexpr int mode2 = 2;
// Shaped samples are compared in this mode, since the other one would shift them by one sample.
constexpr int naive = 0;

/** Runs one channel through the stage (ramp step 1) and returns it. */
std::vector<double> run (SaturatorStage& stage, std::vector<double> x, bool clip = true)
{
    // The vector is a copy that the stage overwrites in place and that is then returned. One
    // channel is processed, so the second pointer can be null.
    double* channels[2] = { x.data(), nullptr };
    stage.process (channels, 1, static_cast<int> (x.size()), 1, clip);
    return x;
}
} // namespace

TEST (KneeMappingTest, DecibelsBecomeKneePoints)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // 6 dB gives 10^(-0.3), about 0.5012. At 100 dB and above, and for NaN, the result is exactly
    // 0, the gentlest bend.
    const std::tuple<float, double, double> cases[] = {
        { 0.001f, 0.99988490, 5e-9 },
        { 6.0f, 0.5011871, 5e-8 },
        { 12.0f, 0.2511886, 5e-7 },
        { 20.0f, 0.0999999, 5e-8 },
        { 100.0f, 0.0, 0.0 },
        { 150.0f, 0.0, 0.0 },     // above the range: clamped to its upper bound
        { nan, 0.0, 0.0 },
        { 0.0f, 0.99988490, 5e-9 }, // below the range: clamped to 0.001 dB
        { -40.0f, 0.99988490, 5e-9 },
    };

    for (const auto& [db, expected, tolerance] : cases)
        EXPECT_NEAR (kneePointFromDb (db), expected, tolerance) << db;

    // The single-precision evaluation gives this exact double (the clip saturator's floor).
    EXPECT_EQ (kneePointFromDb (48.0f), 0.003981069196015596);

    // Bounds may come in either order.
    EXPECT_EQ (kneePointFromDb (6.0f, 100.0f, 0.001f), kneePointFromDb (6.0f));
    // The upper bound means 0 wherever it lies: 60 dB would otherwise give 0.001.
    EXPECT_EQ (kneePointFromDb (60.0f, 0.001f, 60.0f), 0.0);
}

TEST (KneeMappingTest, StaysCloseToTheExactPowerOfTen)
{
    // Stops short of 100 dB, where the result is exactly 0 and the ratio to the true power would
    // fail.
    for (float db = 0.001f; db < 100.0f; db += 0.37f)
    {
        const double exact = std::pow (10.0, -static_cast<double> (db) / 20.0);
        EXPECT_NEAR (kneePointFromDb (db) / exact, 1.0, 2e-6) << db;
    }
}

TEST (SaturatorTypeTest, AnyValueBecomesAnIntWithoutUndefinedConversion)
{
    const double inf = std::numeric_limits<double>::infinity();

    // Fractions are cut towards zero, NaN becomes 0, and infinities or huge values stop at the int
    // limits, where a plain cast would be undefined. 6 is passed through although no saturator has
    // that number.
    const std::pair<double, int> cases[] = {
        { 0.0, 0 }, { 1.0, 1 }, { 5.0, 5 }, { 2.7, 2 }, { -0.5, 0 }, { 6.0, 6 },
        { std::nan (""), 0 }, { inf, INT_MAX }, { -inf, INT_MIN }, { 1.0e300, INT_MAX }, { -1.0e300, INT_MIN },
    };

    for (const auto& [value, type] : cases)
        EXPECT_EQ (saturatorTypeFromValue (value), type) << value;
}

//==============================================================================
TEST (SaturatorStageTest, TypesWithoutSaturatorLeaveTheSignalAloneButCountAsStage)
{
    for (const int type : { saturatorType::off, 6, -1, INT_MAX, INT_MIN })
    {
        SaturatorStage stage;
        stage.setRequestedType (type);
        stage.prepare (mode2);

        EXPECT_FALSE (stage.isRunning());
        // Any type other than 0 counts, even one that shapes nothing.
        EXPECT_EQ (stage.addsAntialiasingStage(), type != 0) << type;
        // The 20.0 survives although clipping is on by default in this helper, so the clip to ten
        // is tied to a running saturator.
        EXPECT_EQ (run (stage, { 20.0, -20.0, 0.5 }), (std::vector<double> { 20.0, -20.0, 0.5 })) << type;
        EXPECT_EQ (stage.evaluate (20.0), 20.0);
    }
}

TEST (SaturatorStageTest, EveryTypeLimitsTowardsTheFloor)
{
    for (int type = saturatorType::classic; type <= saturatorType::clip; ++type)
    {
        SaturatorStage stage;
        stage.setRequestedType (type);
        stage.setKneePoint (0.5);
        stage.prepare (naive);

        const auto y = run (stage, { 0.1, 0.4, 3.0, -3.0 });
        EXPECT_DOUBLE_EQ (y[0], 0.1) << type; // y = x below the knee point
        // The clip saturator is not quite straight below its knee, so it gets a wider tolerance
        // here.
        EXPECT_NEAR (y[1], 0.4, type == saturatorType::clip ? 0.02 : 1e-12) << type;
        EXPECT_GT (y[2], 0.75) << type;
        EXPECT_LE (y[2], 1.0) << type;
        // Exact, because one knee point serves both halves.
        EXPECT_EQ (y[3], -y[2]) << type;
    }
}

TEST (SaturatorStageTest, OutputStageClipsToTenBeforeSaturating)
{
    // hyper bending from the origin: 20 gives 20 / 21 unclipped, 10 / 11 after the clip
    SaturatorStage stage (saturatorType::hyper);
    stage.setKneePoint (0.0);
    stage.prepare (naive);

    EXPECT_NEAR (run (stage, { 20.0 }, true)[0], 10.0 / 11.0, 1e-12);
    EXPECT_NEAR (run (stage, { 20.0 }, false)[0], 20.0 / 21.0, 1e-12);
}

TEST (SaturatorStageTest, RequestedTypeGoesIntoUseAtPrepare)
{
    SaturatorStage stage;
    stage.prepare (naive);

    stage.setRequestedType (saturatorType::dist);
    // This answers for the requested type, while processing below still uses the old one. The two
    // agree again after prepare.
    EXPECT_TRUE (stage.addsAntialiasingStage());
    EXPECT_EQ (stage.getTypeInUse(), saturatorType::off);
    EXPECT_EQ (run (stage, { 20.0 })[0], 20.0);

    stage.prepare (naive);
    EXPECT_EQ (stage.getTypeInUse(), saturatorType::dist);
    EXPECT_LE (run (stage, { 20.0 })[0], 1.0);
}

TEST (SaturatorStageTest, KneeWrittenTwiceBeforeABlockRampsOnceToTheLastValue)
{
    SaturatorStage stage (saturatorType::classic);
    stage.prepare (mode2);

    stage.setKneePoint (0.3);
    stage.setKneePoint (0.6);
    run (stage, { 0.0 });

    const auto& s = stage.classic;
    // A ramp takes 1000 steps and one sample has used one of them. Starting from the knee of 0.5
    // the first step covers a thousandth of the way to 0.6, giving 0.5001; a ramp begun by the
    // first write would have headed for 0.3.
    EXPECT_EQ (s.getRemainingRampSteps(), 999);
    EXPECT_EQ (s.getFunction().knee[0].target, 0.6);
    EXPECT_EQ (s.getFunction().knee[1].target, 0.6);
    EXPECT_NEAR (s.getFunction().knee[0].current, 0.5 + 0.1 * 0.001, 1e-15);

    // All five saturators hold the new knee point, the idle ones as a pending ramp.
    EXPECT_TRUE (stage.tape.isRampPending());
    EXPECT_EQ (stage.clip.getPendingKneeRatio (0), 0.6);
}

TEST (SaturatorStageTest, UnchangedKneeStartsNoRamp)
{
    SaturatorStage stage (saturatorType::tape);
    stage.setKneePoint (0.25);
    stage.prepare (mode2);

    // Equal to the value prepare has already settled, so it must not count as a change.
    stage.setKneePoint (0.25);
    run (stage, { 0.0, 0.1 });
    EXPECT_EQ (stage.tape.getRemainingRampSteps(), 0);
    EXPECT_EQ (stage.tape.getFunction().knee[0].current, 0.25);
}

TEST (SaturatorStageTest, KneePointsOutsideZeroToOneAreLimited)
{
    const std::pair<double, double> cases[] = {
        { std::nan (""), 0.0 }, { -0.5, 0.0 }, { 1.5, 1.0 }, { std::numeric_limits<double>::infinity(), 1.0 }, { 0.3, 0.3 },
    };

    for (const auto& [requested, used] : cases)
    {
        SaturatorStage stage (saturatorType::classic);
        stage.setKneePoint (requested);
        stage.prepare (naive);
        EXPECT_EQ (stage.classic.getFunction().knee[0].current, used) << requested;
        // A knee point of 1 leaves no width between knee and ceiling, the case most likely to
        // divide by zero.
        EXPECT_TRUE (std::isfinite (run (stage, { 3.0 })[0])) << requested;
    }
}

TEST (SaturatorStageTest, ClipSaturatorHonoursKneesUpTo48dB)
{
    SaturatorStage stage (saturatorType::clip);
    stage.setKneeDb (100.0f); // knee point 0
    stage.prepare (mode2);

    // Knee point 0 would make the ratio 0, whose logarithm is infinite, so the ratio stops at the
    // 48 dB value.
    EXPECT_EQ (stage.clip.getFunction().ratio[0].current, 0.003981069196015596);
    EXPECT_EQ (stage.clip.getFunction().ratio[1].current, 0.003981069196015596);
}

TEST (SaturatorStageTest, ModeChangeSettlesEverySaturatorAndKeepsPendingChanges)
{
    SaturatorStage stage (saturatorType::classic);
    stage.prepare (mode2);
    stage.setKneePoint (0.9);
    run (stage, { 0.0, 0.0 }); // classic ramping, the other four pending

    // Changing the mode ends the running ramp at its target, so classic jumps to 0.9. The idle
    // hyper saturator keeps its old 0.5 and its pending change.
    stage.setAntialiasingMode (naive);

    EXPECT_EQ (stage.classic.getRemainingRampSteps(), 0);
    EXPECT_EQ (stage.classic.getFunction().knee[0].current, 0.9);
    EXPECT_TRUE (stage.hyper.isRampPending());
    EXPECT_EQ (stage.hyper.getFunction().knee[0].current, 0.5);

    // The new mode is in force: naive shaping has no one-sample delay.
    EXPECT_EQ (run (stage, { 0.3 })[0], 0.3);
}

TEST (SaturatorStageTest, EvaluateFollowsTheSaturatorInUse)
{
    SaturatorStage stage (saturatorType::classic);
    stage.setKneePoint (0.0);
    stage.prepare (mode2);

    // The static curve has no delay, so the result is the same tanh in a mode that delays
    // processed samples.
    EXPECT_NEAR (stage.evaluate (0.5), std::tanh (0.5), 1e-12);
    EXPECT_NEAR (stage.evaluate (-0.5), -std::tanh (0.5), 1e-12);
}
