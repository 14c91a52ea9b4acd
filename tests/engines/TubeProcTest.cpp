/*
 * Runs TubeProc nodes on constant signals and compares the output with a curve computed directly
 * from the shaper's coefficients. A test sets quality and parameters on a rig, prepares it and
 * then runs it. Values set before preparing hold from the first sample, while later ones ramp in.
 * Most comparisons use naive quality, where the output follows the curve without delay. The
 * aliasing tests at the end compare the qualities with each other instead.
 */
#include "EngineSpectrum.h"
#include "NodeRig.h"

#include "engines/TubeProc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using plkv::TubeProc;
using plkv::TubeShaper;
using plkv::test::decibels;
using plkv::test::markConnected;
using plkv::test::measureAliasing;
using plkv::test::nonFiniteValues;
using plkv::test::qualityName;
using plkv::test::rms;
using plkv::test::sine;
namespace quality = plkv::renderQuality;
namespace saturatorType = plkv::saturatorType;
using Tube = plkv::nonlinearFunctions::TubeBaseFnc;

namespace
{
using TubeRig = plkv::test::NodeRig<TubeProc>;

// Tests that must hold with and without antialiasing loop over this list, so a new quality has to
// be added here to be covered.
constexpr int allQualities[] = { quality::naive, quality::high, quality::higher, quality::max };

// Sets the targets only. Before prepare they become the starting values; on a running node they
// start a ramp.
void setCurve (TubeProc& node, double distortion, double floor)
{
    node.setParameter (TubeProc::distortion, distortion);
    node.setParameter (TubeProc::floorAmount, floor);
}

/** The static curve for a distortion and floor. */
double curve (double distortion, double floor, double x)
{
    // The input is scaled by k and shifted by u, and the result is shifted by o and divided by k.
    // The division undoes the input gain, so k changes how soon the curve bends but not the slope
    // taken at a given point of the tube function. The shift o cancels the function's value at u,
    // which keeps silence at zero.
    const auto c = TubeShaper<1>::coefficientsFor (distortion, floor);
    return (Tube::evaluate (c.k * x + c.u) + c.o) / c.k;
}
} // namespace

//==============================================================================
TEST (TubeProcTest, NodeHasTwoModulatableParametersAndNoStageAfterConstruction)
{
    TubeRig rig;
    auto& n = rig.engine;

    static_assert (TubeProc::distortion == 0 && TubeProc::floorAmount == 1);
    // Each pair is the change for one full unit of modulation and the value after construction, so
    // a fresh node runs the curve for 50 and 25.
    plkv::test::expectModulatedParameters (n, { { 100.0f, 50.0f }, { 100.0f, 25.0f } });
    EXPECT_EQ (n.outputStage.getRequestedType(), saturatorType::off);
    // The node's own shaper counts as one stage even while the output stage is off.
    EXPECT_EQ (n.getAntialiasingStageCount(), 1);
}

TEST (TubeProcTest, ConstantInputAtNaiveQualityFollowsTheCurveOfEachCase)
{
    struct Case
    {
        double d, f;
    };

    for (const auto& c : { Case { 50.0, 25.0 }, Case { 40.0, 25.0 }, Case { 0.0, 0.0 }, Case { 100.0, 100.0 } })
    {
        for (const double x : { -0.8, -0.05, 0.3, 0.9 })
        {
            TubeRig rig;
            rig.setQuality (quality::naive);
            setCurve (rig.engine, c.d, c.f);
            rig.prepare();

            const auto out = rig.runConstant (x, 64);
            // The first sample is compared, not a settled one: after prepare there must be no ramp
            // left, and naive quality adds no delay. The tolerance grows with results above 1,
            // where rounding errors grow too.
            const double expected = curve (c.d, c.f, x);
            EXPECT_NEAR (out[0].front(), expected, 1.0e-12 * std::max (1.0, std::abs (expected))) << c.d << "/" << c.f << " x " << x;
            EXPECT_EQ (out[1].back(), out[0].back());
        }
    }
}

TEST (TubeProcTest, SilenceStaysWithin1e15OfZeroFromTheFirstSampleAtEveryQuality)
{
    for (const int q : allQualities)
    {
        for (const bool linear : { false, true })
        {
            // A shifted curve gives a constant offset unless o cancels it exactly, and that has to
            // hold for both ends of the range and for values in between such as 23 and 71.
            for (const auto& [d, f] : { std::pair { 50.0, 25.0 }, std::pair { 0.0, 0.0 }, std::pair { 100.0, 100.0 }, std::pair { 23.0, 71.0 } })
            {
                TubeRig rig;
                rig.setQuality (q, linear);
                setCurve (rig.engine, d, f);
                rig.prepare();

                const auto out = rig.runConstant (0.0, 2048, 256);

                // Starts at sample 0, so a start-up transient in a filter or an antialiasing state
                // would fail as well.
                for (size_t i = 0; i < out[0].size(); ++i)
                    ASSERT_LE (std::abs (out[0][i]), 1.0e-15) << qualityName (q) << " linear " << linear << " D " << d << " F " << f << " sample " << i;
            }
        }
    }
}

TEST (TubeProcTest, ValuesBeyondTheRangeActAsItsEnds)
{
    TubeRig over;
    over.setQuality (quality::naive);
    // 150 is held at 100 and -20 at 0, so the output must be the curve for 100 and 0.
    setCurve (over.engine, 150.0, -20.0);
    over.prepare();

    EXPECT_EQ (over.engine.shaper.getDistortion(), 100.0);
    EXPECT_EQ (over.engine.shaper.getFloor(), 0.0);
    EXPECT_NEAR (over.runConstant (0.4, 64)[0].back(), curve (100.0, 0.0, 0.4), 1.0e-12);

    // modulation by a full unit of +1 on the floor input moves it by 100 and stops at 100
    TubeRig modulated;
    // Input bits 0 and 1 are the audio channels and bit 3 is the floor's modulation input, the
    // channel filled with 1 below. An unconnected input would not modulate.
    markConnected (modulated.engine, 0b11 | (1u << 3), 0b11);
    modulated.setQuality (quality::naive);
    setCurve (modulated.engine, 60.0, 40.0);
    modulated.prepare();

    std::vector<std::vector<double>> in { std::vector<double> (4000, 0.2), std::vector<double> (4000, 0.2) };
    // Adds silent channels up to the number the rig expects and keeps the two audio channels
    // already there.
    in.resize (TubeRig::numChannels, std::vector<double> (4000, 0.0));
    in[3].assign (4000, 1.0);
    const auto out = modulated.run (in);

    // 40 plus one unit of 100 makes 140. The shaper stops at 100, but the display value shows the
    // unlimited sum.
    EXPECT_EQ (modulated.engine.shaper.getFloor(), 100.0);
    EXPECT_NEAR (modulated.engine.getDisplayValue (TubeProc::floorAmount), 140.0, 1.0e-4);
    EXPECT_NEAR (out[0].back(), curve (60.0, 100.0, 0.2), 1.0e-9);
}

TEST (TubeProcTest, NonFiniteValuesLeaveTheShaperAsItWas)
{
    TubeRig rig;
    rig.setQuality (quality::naive);
    setCurve (rig.engine, 65.0, 30.0);
    rig.prepare();

    for (const double bad : nonFiniteValues)
    {
        rig.writeEveryParameter (bad);

        // The output is taken before the second prepare, which would then bring in a bad value
        // still waiting as a target.
        const auto out = rig.runConstant (0.3, 1500);
        rig.prepare();

        EXPECT_EQ (rig.engine.shaper.getDistortion(), 65.0);
        EXPECT_EQ (rig.engine.shaper.getFloor(), 30.0);
        EXPECT_NEAR (out[0].back(), curve (65.0, 30.0, 0.3), 1.0e-12);
    }
}

TEST (TubeProcTest, ParameterChangeRampsOverTheNodeAndShaperRampsWithoutJumps)
{
    TubeRig rig;
    rig.setQuality (quality::naive);
    rig.prepare();
    // Brings the node into steady running, so the change below meets a ramp and not a fresh start.
    rig.runConstant (0.3, 512);

    setCurve (rig.engine, 80.0, 10.0);
    const auto out = rig.runConstant (0.3, 8000);

    for (size_t i = 1; i < out[0].size(); ++i)
        ASSERT_LT (std::abs (out[0][i] - out[0][i - 1]), 0.01) << i;

    // Samples 100 and 3000 differ only if the change is spread out over time. A parameter that
    // jumped at once or never moved would give equal values here.
    EXPECT_NE (out[0][100], out[0][3000]);
    EXPECT_NEAR (out[0].back(), curve (80.0, 10.0, 0.3), 1.0e-9);
}

TEST (TubeProcTest, OutputTypeCountsAsAStageAtOnceAndRunsFromTheNextPreparation)
{
    TubeRig rig;
    rig.setQuality (quality::naive);
    setCurve (rig.engine, 40.0, 0.0);
    rig.prepare();

    rig.engine.outputStage.setRequestedType (saturatorType::clip);
    rig.engine.outputStage.setKneeDb (0.001f);
    // The count follows the requested type, so it rises before the saturator runs. The output at 2
    // stays unclipped until the next prepare and is then held near 1.
    EXPECT_EQ (rig.engine.getAntialiasingStageCount(), 2);

    // the curve at 2 rises well above 1; the clip saturator takes over only once prepared
    const double unclipped = curve (40.0, 0.0, 2.0);
    ASSERT_GT (unclipped, 1.5);
    EXPECT_NEAR (rig.runConstant (2.0, 64)[0].back(), unclipped, 1.0e-12);

    rig.prepare();
    EXPECT_NEAR (rig.runConstant (2.0, 64)[0].back(), 1.0, 1.0e-3);
}

TEST (TubeProcTest, DeltaModeAtNaiveLeavesTheDepartureFromTheStraightInput)
{
    TubeRig rig;
    rig.setQuality (quality::naive, false, true);
    rig.prepare();

    // With the third argument of setQuality on, the input is subtracted from the output. Naive
    // quality has no delay, so the difference at 0.5 is just the curve minus 0.5.
    const auto out = rig.runConstant (0.5, 64);
    EXPECT_NEAR (out[0].back(), curve (50.0, 25.0, 0.5) - 0.5, 1.0e-12);
}

TEST (TubeProcTest, MonoGraphShapesChannelZeroOnly)
{
    TubeRig rig (false);
    rig.setQuality (quality::naive);
    rig.prepare();

    const auto out = rig.runConstant (0.5, 256);
    EXPECT_NEAR (out[0].back(), curve (50.0, 25.0, 0.5), 1.0e-12);
    // Channel 1 keeps its input value, so the node must not clear or copy into it.
    EXPECT_EQ (out[1].back(), 0.5);
}

TEST (TubeProcTest, PreviewFollowsTheDisplayedValuesOfTheNodeInTheGraph)
{
    TubeRig rig;
    setCurve (rig.engine, 72.0, 12.0);
    rig.prepare();
    rig.runConstant (0.1, 256);

    TubeProc preview (nullptr);
    preview.outputStage.setRequestedType (saturatorType::hyper);
    // A knee of 100 dB puts the knee point at 0, so the hyper saturator bends the whole range and
    // the simple formula below applies from zero on.
    preview.outputStage.setKneeDb (100.0f);
    // Replaces prepare for the preview: it takes the displayed values of the other node and brings
    // the preview's own output type into use.
    preview.followCurveOf (rig.engine);

    EXPECT_EQ (preview.getLatencySamples(), 0);
    EXPECT_EQ (rig.engine.getDisplayValue (TubeProc::distortion), 72.0);
    EXPECT_EQ (preview.shaper.getDistortion(), 72.0);
    EXPECT_EQ (preview.shaper.getFloor(), 12.0);

    for (const double x : { -0.6, 0.0, 0.25, 0.9 })
    {
        const double y = curve (72.0, 12.0, x);
        // This is y / (1 + |y|) for both signs: 1 becomes 0.5 and -1 becomes -0.5, and the
        // denominator never falls below 1.
        EXPECT_NEAR (preview.evaluate (x), y >= 0.0 ? y / (1.0 + y) : y / (1.0 - y), 1.0e-12) << x;
    }
}

TEST (TubeProcTest, BlocksWithModulationAndParameterChangesAllocateNothing)
{
    plkv::test::expectBlocksAllocateNothing<TubeRig> (
        [] (TubeRig& rig) { rig.engine.outputStage.setRequestedType (saturatorType::tape); },
        [] (TubeProc& node, int b)
        {
            // Even b changes the distortion and odd b the floor, so b = 7 sets the floor to 3.5.
            // The knee moves as well, through 0 to 39 dB.
            node.setParameter (b % TubeProc::numParameters, 0.5 * b);
            node.outputStage.setKneeDb (static_cast<float> (b % 40));
        });
}

//==============================================================================
TEST (TubeAliasingTest, HardestSettingHasHighQualityAtLeast20dBBelowNaive)
{
    auto worst = measureAliasing<TubeRig> ("tube D100/F100", 0.5, [] (TubeRig& rig) { setCurve (rig.engine, 100.0, 100.0); });

    for (const bool linear : { false, true })
    {
        const double naive = worst[{ quality::naive, linear }];
        // The key is built with make_pair because a macro argument is split at commas that are not
        // inside round brackets. Braces or square brackets would not protect the comma here.
        EXPECT_LT (worst[std::make_pair (quality::high, linear)], naive - 20.0) << "linear " << linear;
        EXPECT_LT (worst[std::make_pair (quality::higher, linear)], naive - 20.0) << "linear " << linear;
        EXPECT_LT (worst[std::make_pair (quality::max, linear)], naive - 20.0) << "linear " << linear;
    }
}

// The hardest curve aliases at every factor, a middle one at 2x (from 4x on its aliases lie near
// the floor); the default curve (distortion 50, floor 25) is too smooth to alias at this tone.
TEST (TubeAliasingTest, KernelsTakeTheAliasesFarBelowThePlainKernelsAtTheSameFactor)
{
    // Each case lists the qualities it is checked at: the hardest curve at three, the middle one
    // at high only.
    plkv::test::expectKernelsLowerTheAliases<TubeRig> (
        { { "tube D100/F100", 0.5, 3715, [] (TubeRig& rig) { setCurve (rig.engine, 100.0, 100.0); }, { quality::high, quality::higher, quality::max } },
          { "tube D70/F50", 0.5, 3715, [] (TubeRig& rig) { setCurve (rig.engine, 70.0, 50.0); }, { quality::high } } },
        10.0);
}
