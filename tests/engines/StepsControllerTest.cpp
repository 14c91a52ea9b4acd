/*
 * Checks how StepsController carries values between a property tree, the host's parameter slots
 * and a StepsProc node. The fixture writes the default properties and adds the node to the graph
 * first, and each test then attaches the controller, which delivers every key once and reports
 * each delivery through a callback. From there tree edits go straight to the node, while host
 * writes reach the node first and the tree later, on the timer. The last test does the same for a
 * preview without graph or host.
 */
#include "ControllerTestSupport.h"
#include "TestEngine.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "engines/StepsController.h"

#include <gtest/gtest.h>

#include <limits>

using plkv::StepsController;
using plkv::StepsProc;
using PK = plkv::ProcessorKeySet;
using StK = plkv::StepsKeys;

namespace
{
/** The values the product writes before attaching. */
void writeStepsDefaults (juce::ValueTree& t)
{
    // Plain doubles, as the tree stores them. The knee of 0 lies below the lower end of its range,
    // 0.001 dB, so attaching with these values also exercises the clamp.
    t.setProperty (StK::steps_n, 3.0, nullptr);
    t.setProperty (StK::stepsslope, 0.0, nullptr);
    t.setProperty (StK::stepsskew, 0.4, nullptr);
    t.setProperty (PK::clippostknee, 0.0, nullptr);
}

struct StepsControllerTest : public ::testing::Test, plkv::test::ControllerRig<StepsController>
{
    StepsControllerTest() : ControllerRig (StK::steps) {}

    int changes = 0;

    void SetUp() override
    {
        // The defaults have to be in the tree and the node in place before attach, which reads the
        // one and writes to the other.
        writeStepsDefaults (product.subtree);
        controller.node = new StepsProc (&graph);
        ASSERT_NE (graph.addNode (controller.node, 102), nullptr);
    }

    void attach (plkv::PluginProcessor* processor)
    {
        controller.attachToData (product.subtree, processor, [this] { ++changes; });
    }

    /** The classic output saturator's knee point once the node has taken the stage's knee. */
    double outputKnee()
    {
        // prepareToPlay takes a pending knee at once instead of ramping to it, so the value read
        // is the final one. The call re-prepares the node each time.
        node().prepareToPlay (44100.0, 256);
        return node().outputStage.classic.getFunction().knee[0].current;
    }
};
} // namespace

TEST_F (StepsControllerTest, HostSlotsCarryTheEngineNamesAndRanges)
{
    attach (&product);

    plkv::test::expectSlotsBound (product, controller.bindings, 43, {
        { 43, "Steps 2^n", "Step2n", &plkv::pr::stepsExponent },
        { 44, "Steps Slope", "StepSlp", &plkv::pr::stepsSlope },
        { 45, "Steps Skew", "StepSkew", &plkv::pr::stepsSkew },
        { 46, "Steps Clip Knee", "StepClpK", &plkv::pr::knee },
    });
}

TEST_F (StepsControllerTest, AttachDeliversEveryKeyOnceAndTheKneeBelowTheRangeClampsToItsLowerEnd)
{
    attach (&product);
    // One call per key: exponent, slope, skew and knee. The two knee writes further down bring the
    // total to 6.
    EXPECT_EQ (changes, 4);

    EXPECT_EQ (target (StepsProc::levelExponent), 3.0f);
    EXPECT_EQ (target (StepsProc::slope), 0.0f);
    EXPECT_EQ (target (StepsProc::skew), 0.4f);
    EXPECT_EQ (outputKnee(), plkv::kneePointFromDb (0.001f));
    EXPECT_GT (outputKnee(), 0.9998);

    product.subtree.setProperty (PK::clippostknee, 100.0, nullptr);
    // At 100 dB the knee point is exactly 0, so the saturator bends from the origin.
    EXPECT_EQ (outputKnee(), 0.0);
    product.subtree.setProperty (PK::clippostknee, 24.0, nullptr);
    EXPECT_EQ (outputKnee(), plkv::kneePointFromDb (24.0f));
    EXPECT_EQ (changes, 6);
}

TEST_F (StepsControllerTest, ValuesOutsideTheRangesReachTheNodeUnchangedAndAreClampedThere)
{
    attach (nullptr);
    product.subtree.setProperty (StK::steps_n, 40.0, nullptr);
    product.subtree.setProperty (StK::stepsskew, 3.0, nullptr);

    EXPECT_EQ (target (StepsProc::levelExponent), 40.0f);
    node().prepareToPlay (44100.0, 256);
    // The exponent is held at 24, and 2^24 = 16777216. The target checked above still reads 40, so
    // the limit is applied on the way to the shaper and not in the controller.
    EXPECT_EQ (node().shaper.getFunction().n.current, 16777216.0);
    EXPECT_EQ (node().shaper.getFunction().skew.current, static_cast<double> (0.999f));
}

TEST_F (StepsControllerTest, HostWriteFromAnotherThreadReachesTheNode)
{
    attach (&product);
    const float normalised = plkv::pr::stepsSlope.convertTo0to1 (1.0f);

    plkv::test::hostWriteFromOtherThread (*product.hostParams[44], normalised);

    // Converted back from the same normalised float, so exact equality holds. The tree still has
    // the old slope: a host write reaches the node at once, and the tree follows only with the
    // timer callback.
    EXPECT_EQ (target (StepsProc::slope), plkv::pr::stepsSlope.convertFrom0to1 (normalised));
    EXPECT_EQ (static_cast<double> (product.subtree.getProperty (StK::stepsslope)), 0.0);

    product.timerCallback();
    EXPECT_NEAR (static_cast<double> (product.subtree.getProperty (StK::stepsslope)), 1.0, 1.0e-6);
}

TEST_F (StepsControllerTest, NonFiniteValuesInEveryKeyLeaveTheNodeAsItWas)
{
    product.subtree.setProperty (PK::clippostknee, 12.0, nullptr);
    attach (nullptr);
    const double kneeBefore = outputKnee();

    for (const juce::var& bad : plkv::test::nonFiniteTreeValues())
    {
        for (const auto& b : StepsController::bindingTable())
            product.subtree.setProperty (*b.key, bad, nullptr);

        EXPECT_EQ (target (StepsProc::levelExponent), 3.0f);
        EXPECT_EQ (target (StepsProc::skew), 0.4f);
        EXPECT_EQ (outputKnee(), kneeBefore);

        // Good values go back in so that each bad value is a real change from the same starting
        // point; a ValueTree does not notify its listeners when a property is set to the value it
        // already has.
        writeStepsDefaults (product.subtree);
        product.subtree.setProperty (PK::clippostknee, 12.0, nullptr);
    }
}

TEST (StepsPreviewControllerTest, PreviewBindsNoSlotAndFollowsTheTree)
{
    // Without the fixture the test has to start JUCE itself. Declared first, the initialiser is
    // destroyed last, after the tree and the controller.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ValueTree tree (StK::steps);
    writeStepsDefaults (tree);

    StepsController controller;
    controller.node = new StepsProc (nullptr); // deleted by the controller (the leak detector watches)

    int refreshes = 0;
    controller.attachToData (tree, nullptr, [&refreshes] { ++refreshes; });
    EXPECT_EQ (refreshes, 4);

    for (const auto& b : controller.bindings)
        EXPECT_EQ (b.hostParam, nullptr);

    tree.setProperty (StK::steps_n, 1.0, nullptr);
    EXPECT_EQ (refreshes, 5);

    auto* node = controller.node;
    // Given itself as the source, the node moves its own values into its shaper without a
    // prepareToPlay. The exponent 1 then shows up as 2^1 = 2.
    node->followCurveOf (*node);
    EXPECT_EQ (node->shaper.getFunction().n.current, 2.0);
    EXPECT_EQ (node->getLatencySamples(), 0);
}
