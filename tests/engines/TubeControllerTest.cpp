/*
 * Writes values into a property tree or a host slot and checks what arrives at the TubeProc node
 * behind a TubeController. In the fixture the defaults go into the tree first, then the node goes
 * into a graph, and a test calls attach when it is ready, because attaching delivers the tree's
 * values at once. The two callbacks append their names to a log, so their order can be compared as
 * well as their number. The output type a test requests comes into use only when the node is
 * prepared or follows a curve. The last test runs the controller without a processor or graph, as
 * a preview does.
 */
#include "ControllerTestSupport.h"
#include "TestEngine.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "engines/TubeController.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using plkv::TubeController;
using plkv::TubeProc;
using PK = plkv::ProcessorKeySet;
using TK = plkv::TubeKeys;
namespace saturatorType = plkv::saturatorType;

namespace
{
/** The values the product writes before attaching. */
void writeDefaults (juce::ValueTree& t)
{
    // These values must be finite and known, since the tests compare the node against 50, 25 and
    // type 0 right after attaching.
    t.setProperty (TK::tubedistortion, 50.0, nullptr);
    t.setProperty (TK::tubefloor, 25.0, nullptr);
    t.setProperty (PK::clippostenabled, 0, nullptr);
    t.setProperty (PK::clippostknee, static_cast<double> (plkv::pr::knee.minimum), nullptr);
}

/** A controller over a node in a (not rendering) graph, as the product holds it. */
struct TubeControllerTest : public ::testing::Test, plkv::test::ControllerRig<TubeController>
{
    TubeControllerTest() : ControllerRig (TK::tube) {}

    // Names of the callbacks in the order they were raised. Tests clear it after attaching when
    // they count later changes only.
    std::vector<std::string> callbackLog;

    void SetUp() override
    {
        writeDefaults (product.subtree);
        // Adding the node to the graph hands it over: the controller keeps a plain pointer and
        // must not delete it. The id 100 is how a later test finds the node again.
        controller.node = new TubeProc (&graph);
        ASSERT_NE (graph.addNode (controller.node, 100), nullptr);
    }

    void attach (plkv::PluginProcessor* processor)
    {
        // A null processor leaves the host slots out, so only the tree drives the node.
        controller.attachToData (product.subtree, processor,
                                 [this] { callbackLog.push_back ("onChange"); },
                                 [this] { callbackLog.push_back ("onChange2"); });
    }

    /** The output stage's classic saturator after taking the stage's knee. */
    double classicKnee()
    {
        // This changes the node: afterwards the requested type is classic and the stage is
        // prepared. A test that checks the requested type must do so before this call or set the
        // type again after it.
        node().outputStage.setRequestedType (saturatorType::classic);
        node().prepareToPlay (44100.0, 256);
        return node().outputStage.classic.getFunction().knee[0].current;
    }
};
} // namespace

//==============================================================================
TEST_F (TubeControllerTest, HostSlotsCarryTheEngineNamesAndRanges)
{
    attach (&product);

    // The four bindings take consecutive slots from 31 on, in the same order in which attaching
    // delivers the keys.
    plkv::test::expectSlotsBound (product, controller.bindings, 31, {
        { 31, "Tube Distortion", "TubeDist", &plkv::pr::percent },
        { 32, "Tube Floor", "TubeFlr", &plkv::pr::percent },
        { 33, "Tube Clip", "TubeClip", &plkv::pr::clipFunction },
        { 34, "Tube Clip Knee", "TubeClKn", &plkv::pr::knee },
    });

    // With names cut to 8 characters the two percent parameters must still be told apart.
    EXPECT_NE (product.hostParams[31]->getName (8), product.hostParams[32]->getName (8));
}

TEST_F (TubeControllerTest, AttachDeliversEveryKeyOnceInSlotOrder)
{
    attach (&product);

    // Four keys give five entries: distortion, floor and knee raise onChange2 alone, while the
    // clip type in third place raises onChange first and then onChange2.
    const std::vector<std::string> expected { "onChange2", "onChange2", "onChange", "onChange2", "onChange2" };
    EXPECT_EQ (callbackLog, expected);

    EXPECT_EQ (target (TubeProc::distortion), 50.0f);
    EXPECT_EQ (target (TubeProc::floorAmount), 25.0f);
    // The type is read before classicKnee, which would replace it with classic.
    EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::off);
    // The default knee is the range's minimum, which arrives as 0.001 dB and puts the knee point
    // between 0.9998 and 1, just under full scale.
    EXPECT_EQ (classicKnee(), plkv::kneePointFromDb (0.001f));
    EXPECT_LT (classicKnee(), 1.0);
    EXPECT_GT (classicKnee(), 0.9998);
}

TEST_F (TubeControllerTest, ClipTypeIsTruncatedAndStoredAsItComes)
{
    attach (nullptr);
    callbackLog.clear();

    // Truncation goes toward zero, so 2.9 gives 2 and -0.5 gives 0. The unknown code 8 is kept,
    // and 1.0e12 stops at the largest int, because a plain cast of a value that an int can't hold
    // is undefined.
    const std::pair<double, int> types[] = { { 2.9, saturatorType::tape }, { -0.5, saturatorType::off }, { 5.0, saturatorType::clip },
                                             { 8.0, 8 }, { 1.0e12, std::numeric_limits<int>::max() } };

    for (const auto& [value, expected] : types)
    {
        product.subtree.setProperty (PK::clippostenabled, value, nullptr);
        EXPECT_EQ (node().outputStage.getRequestedType(), expected) << value;
        EXPECT_EQ (node().outputStage.getTypeInUse(), saturatorType::off) << value; // until prepared
    }

    // Each of the five writes differs from the value before it. A ValueTree does not notify its
    // listeners when a property is set to the value it already has, so a repeated value would
    // lower the counts.
    EXPECT_EQ (std::count (callbackLog.begin(), callbackLog.end(), "onChange"), 5);
    EXPECT_EQ (std::count (callbackLog.begin(), callbackLog.end(), "onChange2"), 5);
    EXPECT_EQ (node().getAntialiasingStageCount(), 2); // any non-zero code counts as a stage
}

TEST_F (TubeControllerTest, KneeIsClampedToTheKneeRangeAndItsTopMeansNoKnee)
{
    attach (nullptr);

    // The range ends at 100 dB, where the knee point is 0. So 250 acts as 100, while -3 and 0 both
    // act as 0.001 dB.
    const std::pair<double, double> knees[] = {
        { 100.0, 0.0 }, { 250.0, 0.0 }, { 6.0, plkv::kneePointFromDb (6.0f) },
        { -3.0, plkv::kneePointFromDb (0.001f) }, { 0.0, plkv::kneePointFromDb (0.001f) },
    };

    for (const auto& [dB, point] : knees)
    {
        product.subtree.setProperty (PK::clippostknee, dB, nullptr);
        EXPECT_EQ (classicKnee(), point) << dB;
    }
}

TEST_F (TubeControllerTest, HostWriteReachesTheNodeOnTheHostThreadBeforeTheTreeChanges)
{
    attach (&product);
    auto* slot = product.hostParams[31];
    const float normalised = plkv::pr::percent.convertTo0to1 (80.0f);
    // The 80 goes through the normalised float and back, so the exact comparison below allows for
    // the rounding on that path.
    const float expected = plkv::pr::percent.convertFrom0to1 (normalised);

    plkv::test::hostWriteFromOtherThread (*slot, normalised);

    // The node already has the new target while the tree still holds 50. The tree catches up only
    // in timerCallback below.
    EXPECT_EQ (target (TubeProc::distortion), expected);
    EXPECT_EQ (static_cast<double> (product.subtree.getProperty (TK::tubedistortion)), 50.0);

    // a clip type set by the host also reaches the node and asks for the rebuild at once
    callbackLog.clear();
    plkv::test::hostWriteFromOtherThread (*product.hostParams[33], plkv::pr::clipFunction.convertTo0to1 (3.0f));
    EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::dist);
    EXPECT_EQ (callbackLog.front(), "onChange");

    // Carries the waiting host values into the tree. The percentage has been through float, hence
    // the tolerance, while type 3 comes out exact.
    product.timerCallback();
    EXPECT_NEAR (static_cast<double> (product.subtree.getProperty (TK::tubedistortion)), 80.0, 1.0e-4);
    EXPECT_EQ (static_cast<int> (product.subtree.getProperty (PK::clippostenabled)), 3);
}

TEST_F (TubeControllerTest, NonFiniteValuesInEveryKeyLeaveTheNodeAsItWas)
{
    // Values other than the defaults, so that a fallback to a default would show as a change.
    product.subtree.setProperty (PK::clippostenabled, 4, nullptr);
    product.subtree.setProperty (PK::clippostknee, 12.0, nullptr);
    attach (nullptr);
    const double kneeBefore = classicKnee();
    // classicKnee has just left the type at classic. Code 4 in the tree stands for hyper, so this
    // brings node and tree back into agreement.
    node().outputStage.setRequestedType (saturatorType::hyper);

    for (const juce::var& bad : plkv::test::nonFiniteTreeValues())
    {
        // Going through the binding table covers keys added later without a change here.
        for (const auto& b : TubeController::bindingTable())
            product.subtree.setProperty (*b.key, bad, nullptr);

        EXPECT_EQ (target (TubeProc::distortion), 50.0f);
        EXPECT_EQ (target (TubeProc::floorAmount), 25.0f);
        EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::hyper);
        EXPECT_EQ (classicKnee(), kneeBefore);
        node().outputStage.setRequestedType (saturatorType::hyper);

        // back to finite values between rounds, so that the next bad value is a change
        writeDefaults (product.subtree);
        product.subtree.setProperty (PK::clippostenabled, 4, nullptr);
        product.subtree.setProperty (PK::clippostknee, 12.0, nullptr);
    }
}

TEST_F (TubeControllerTest, ANodeInAGraphOutlivesItsController)
{
    {
        // Two controllers now point at the same node. When the inner one is destroyed the node has
        // to survive, since the graph still holds it and the fixture's controller still uses it.
        TubeController other;
        other.node = controller.node;
        other.attachToData (product.subtree, nullptr, {}, {});
    }

    // still the graph's, still working
    node().prepareToPlay (44100.0, 64);
    EXPECT_EQ (graph.getNodeForId (100)->getProcessor(), controller.node);
}

//==============================================================================
TEST (TubePreviewControllerTest, PreviewBindsNoSlotFollowsTheTreeAndOwnsItsNode)
{
    // The variable shares its name with the namespace, which is harmless: lookup of a name before
    // :: ignores variables. It must outlive the tree and the controller below, so it is declared
    // first.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ValueTree tree (TK::tube);
    writeDefaults (tree);

    TubeController controller;
    controller.node = new TubeProc (nullptr); // deleted by the controller (the leak detector watches)

    int repaints = 0;
    // The onChange callback is empty although the clip type key raises it, so the controller has
    // to cope with a missing callback. Four keys give four repaints.
    controller.attachToData (tree, nullptr, {}, [&repaints] { ++repaints; });
    EXPECT_EQ (repaints, 4);

    for (const auto& b : controller.bindings)
        EXPECT_EQ (b.hostParam, nullptr);

    tree.setProperty (TK::tubedistortion, 70.0, nullptr);
    tree.setProperty (PK::clippostenabled, saturatorType::clip, nullptr);
    // Four repaints from attaching plus one for each of the two writes.
    EXPECT_EQ (repaints, 6);

    auto* node = controller.node;
    // The node follows itself: its displayed values go into its own shaper and the requested
    // output type comes into use, without prepareToPlay.
    node->followCurveOf (*node);
    EXPECT_EQ (node->shaper.getDistortion(), 70.0);
    EXPECT_EQ (node->outputStage.getTypeInUse(), saturatorType::clip);
    EXPECT_EQ (node->getLatencySamples(), 0);
}
