/*
 * Tests the staircase node StepsProc on its own, without a controller. The tests set exponent,
 * slope and skew through setStairs, prepare the node so that the values arrive in the shaper, and
 * then compare its function or its rendered output with known results. They cover clamping,
 * silence, non-finite values, modulation, mono graphs, the preview curve and allocation. The last
 * two measure aliasing, first across the qualities and then with the antialiasing kernels against
 * plain ones at the same factor.
 */
#include "EngineSpectrum.h"
#include "NodeRig.h"

#include "engines/StepsProc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using plkv::StepsProc;
using plkv::test::markConnected;
using plkv::test::measureAliasing;
using plkv::test::nonFiniteValues;
using plkv::test::qualityName;
using plkv::test::sine;
namespace quality = plkv::renderQuality;
namespace saturatorType = plkv::saturatorType;

namespace
{
using StepsRig = plkv::test::NodeRig<StepsProc>;

constexpr int allQualities[] = { quality::naive, quality::high, quality::higher, quality::max };

/** n, slope and skew as the controller passes them, and an output knee of 0 dB, which keeps the
    classic saturator linear up to the floor. */
void setStairs (StepsProc& node, double n, double slope, double skew)
{
    // These calls only set targets. Tests that read the shaper's function prepare the node
    // afterwards, which brings the values into it.
    node.setParameter (StepsProc::levelExponent, n);
    node.setParameter (StepsProc::slope, slope);
    node.setParameter (StepsProc::skew, skew);
    node.outputStage.setKneeDb (0.001f);
}
} // namespace

//==============================================================================
TEST (StepsProcTest, NodeHasThreeModulatableParametersAndAClassicOutputStage)
{
    StepsRig rig;
    auto& n = rig.engine;

    // level exponent, slope, skew
    plkv::test::expectModulatedParameters (n, { { 24.0f, 3.0f }, { 5.0f, 0.0f }, { 1.0f, 0.5f } });

    EXPECT_EQ (n.outputStage.getRequestedType(), saturatorType::classic);
    // The shaper itself and the classic output stage. The input stage is not requested and does
    // not count.
    EXPECT_EQ (n.getAntialiasingStageCount(), 2);

    rig.prepare();
    EXPECT_EQ (n.outputStage.getTypeInUse(), saturatorType::classic);
    // The default exponent of 3 arrives as 2^3 = 8.
    EXPECT_EQ (n.shaper.getFunction().n.current, 8.0);
}

TEST (StepsProcTest, ValuesAreClampedAndConvertedWhenTheyReachTheShaper)
{
    // The exponent is limited to 0..24 and becomes a power of two, so -2 gives 2^0 = 1 and not
    // 0.25. It is not rounded: 2.5 gives about 5.66. Slope is held within -1..4 and skew just
    // inside 0..1.
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::levelExponent, 3.0), 8.0);
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::levelExponent, 30.0), 16777216.0);
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::levelExponent, -2.0), 1.0);
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::levelExponent, 2.5), std::pow (2.0, 2.5));
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::slope, 7.0), 4.0);
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::slope, -3.0), -1.0);
    // The limits are floats widened to double, and the double 0.001 is a different number, so the
    // cast is needed for an exact match.
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::skew, 0.0), static_cast<double> (0.001f));
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::skew, 2.0), static_cast<double> (0.999f));
    EXPECT_EQ (StepsProc::shaperValue (StepsProc::levelExponent, 1.0e300), 16777216.0);

    StepsRig rig;
    setStairs (rig.engine, 99.0, 9.0, -1.0);
    rig.prepare();
    const auto& f = rig.engine.shaper.getFunction();
    EXPECT_EQ (f.n.current, 16777216.0);
    EXPECT_EQ (f.slope.current, 4.0);
    EXPECT_EQ (f.skew.current, static_cast<double> (0.001f));
}

TEST (StepsProcTest, ConstantInputAtNaiveQualityLandsOnTheStaircase)
{
    struct Case
    {
        double n, slope, skew, x, y;
    };

    // In the first two rows the levels lie 2/8 = 0.25 apart: 0.3 is 1.2 steps and lands on 0.25,
    // while -0.375 is exactly halfway and goes outwards to -0.5. With exponent 0 only one level is
    // left, so 0.9 gives 0. A slope of 1 turns the stairs into the straight line, whatever the
    // skew.
    const Case cases[] = {
        { 3.0, 0.0, 0.5, 0.3, 0.25 },
        { 3.0, 0.0, 0.5, -0.375, -0.5 },
        { 0.0, 0.0, 0.5, 0.9, 0.0 },
        { 3.0, 1.0, 0.4, 0.437, 0.437 },
        { 3.0, 0.0, 0.7, 0.8, 0.7 },
        { 3.0, 0.0, 0.3, 0.04, 0.0 },
    };

    for (const auto& c : cases)
    {
        StepsRig rig;
        rig.setQuality (quality::naive);
        setStairs (rig.engine, c.n, c.slope, c.skew);
        rig.prepare();

        const auto out = rig.runConstant (c.x, 64);
        // The first sample already has to match, since naive quality has no latency and values set
        // before the first block do not ramp.
        EXPECT_NEAR (out[0].front(), c.y, 1.0e-5) << "n " << c.n << " slope " << c.slope << " skew " << c.skew << " x " << c.x;
        EXPECT_NEAR (out[0].back(), rig.engine.evaluate (c.x), 1.0e-15);
    }
}

TEST (StepsProcTest, SilenceGivesExactZerosAtEveryQuality)
{
    for (const int q : allQualities)
    {
        for (const bool linear : { false, true })
        {
            StepsRig rig;
            rig.setQuality (q, linear);
            setStairs (rig.engine, 3.0, 0.0, 0.4);
            rig.prepare();

            const auto out = rig.runConstant (0.0, 1024, 256);

            // Exact zeros are required, from the first sample on. Neither the uneven skew nor the
            // filters and kernels of the higher qualities may add an offset or rounding noise to
            // silence.
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ (out[0][i], 0.0) << qualityName (q) << " " << i;
        }
    }
}

TEST (StepsProcTest, NonFiniteValuesLeaveTheShaperAsItWas)
{
    StepsRig rig;
    rig.setQuality (quality::naive);
    setStairs (rig.engine, 4.0, 0.25, 0.6);
    rig.prepare();

    for (const double bad : nonFiniteValues)
    {
        rig.writeEveryParameter (bad);

        // The block gives a bad value the chance to spread into the signal. The prepare after it
        // would bring any target that had been accepted into the shaper, where the checks below
        // would see it.
        const auto out = rig.runConstant (0.3, 1500);
        rig.prepare();

        const auto& f = rig.engine.shaper.getFunction();
        EXPECT_EQ (f.n.current, 16.0);
        EXPECT_EQ (f.slope.current, 0.25);
        EXPECT_EQ (f.skew.current, static_cast<double> (0.6f));
        EXPECT_TRUE (std::isfinite (out[0].back()));
        EXPECT_GT (out[0].back(), 0.1);
    }
}

TEST (StepsProcTest, ModulationOfTheExponentIsClampedAtTheRangeEnd)
{
    StepsRig rig;
    // Bits 0 and 1 are the main inputs and bit 2 is the modulation input of the exponent, the
    // first parameter.
    markConnected (rig.engine, 0b11 | (1u << 2), 0b11);
    rig.setQuality (quality::naive);
    setStairs (rig.engine, 3.0, 0.0, 0.5);
    rig.prepare();

    std::vector<std::vector<double>> in { std::vector<double> (3000, 0.3), std::vector<double> (3000, 0.3) };
    in.resize (StepsRig::numChannels, std::vector<double> (3000, 0.0));
    in[2].assign (3000, 1.0); // +24
    const auto out = rig.run (in);

    // The display value shows the plain sum 3 + 24 = 27. Only the shaper's value is limited to
    // exponent 24.
    EXPECT_NEAR (rig.engine.getDisplayValue (StepsProc::levelExponent), 27.0, 1.0e-4);
    EXPECT_EQ (rig.engine.shaper.getPendingN(), 16777216.0);
    // The steps are 2 / 2^24, about 0.00000012 wide, so the error stays well below the tolerance.
    EXPECT_NEAR (out[0].back(), 0.3, 1.0e-6); // 2^24 steps: practically the line
}

TEST (StepsProcTest, MonoGraphShapesChannelZeroOnly)
{
    StepsRig rig (false);
    rig.setQuality (quality::naive);
    setStairs (rig.engine, 3.0, 0.0, 0.5);
    rig.prepare();

    const auto out = rig.runConstant (0.3, 256);
    EXPECT_NEAR (out[0].back(), 0.25, 1.0e-5);
    // Exactly the input, not the 0.25 that the staircase would give.
    EXPECT_EQ (out[1].back(), 0.3);
}

TEST (StepsProcTest, PreviewFollowsTheDisplayedValuesOfTheNodeInTheGraph)
{
    StepsRig rig;
    setStairs (rig.engine, 2.0, 0.5, 0.3);
    rig.prepare();
    // A block is run so that the node in the graph has displayed values for the preview to follow.
    rig.runConstant (0.1, 256);

    StepsProc preview (nullptr);
    preview.outputStage.setKneeDb (0.001f);
    preview.followCurveOf (rig.engine);

    EXPECT_EQ (preview.getLatencySamples(), 0);
    EXPECT_EQ (preview.shaper.getFunction().n.current, 4.0);
    EXPECT_EQ (preview.shaper.getFunction().slope.current, 0.5);

    for (const double x : { -0.6, 0.0, 0.25, 0.9 })
        EXPECT_NEAR (preview.evaluate (x), preview.shaper.getFunction().value (x), 1.0e-5) << x;
}

TEST (StepsProcTest, BlocksWithModulationAndParameterChangesAllocateNothing)
{
    plkv::test::expectBlocksAllocateNothing<StepsRig> (
        [] (StepsRig&) {},
        [] (StepsProc& node, int b) { node.setParameter (b % StepsProc::numParameters, 0.01 * b); });
}

//==============================================================================
TEST (StepsAliasingTest, EveryAntialiasedQualityIsBelowNaiveAndLowerAtEachHigherFactor)
{
    auto worst = measureAliasing<StepsRig> ("steps n 3 skew 0.5", 0.5, [] (StepsRig& rig) { setStairs (rig.engine, 3.0, 0.0, 0.5); });

    for (const bool linear : { false, true })
    {
        // The worst alias level is looked up by quality and phase, and each step up in factor has
        // to beat the one below it, for minimum and linear phase separately.
        const double naive = worst[{ quality::naive, linear }];
        const double high = worst[{ quality::high, linear }];
        const double higher = worst[{ quality::higher, linear }];
        const double max = worst[{ quality::max, linear }];
        EXPECT_LT (high, naive) << "linear " << linear;
        EXPECT_LT (higher, high) << "linear " << linear;
        EXPECT_LT (max, higher) << "linear " << linear;
    }
}

// The staircase jumps at every factor, so oversampling alone leaves loud aliases: at the product's
// default stairs (skew 0.4) and at the table's, the second-order kernels take them far lower.
TEST (StepsAliasingTest, KernelsTakeTheAliasesFarBelowThePlainKernelsAtTheSameFactor)
{
    // Naive is left out: it runs in antialiasing mode 0, so there are no second-order kernels to
    // compare with the plain ones.
    const std::vector<int> antialiased { quality::high, quality::higher, quality::max };

    plkv::test::expectKernelsLowerTheAliases<StepsRig> (
        { { "steps n 3 skew 0.4", 0.5, 3715, [] (StepsRig& rig) { setStairs (rig.engine, 3.0, 0.0, 0.4); }, antialiased },
          { "steps n 3 skew 0.5", 0.5, 3715, [] (StepsRig& rig) { setStairs (rig.engine, 3.0, 0.0, 0.5); }, antialiased } },
        10.0);
}
