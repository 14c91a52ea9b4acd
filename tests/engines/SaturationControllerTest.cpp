/*
 * Drives a saturation controller from both of its sides, the property tree and the host slots, and
 * reads the result back from the node it feeds. The fixture writes defaults into the tree, lets
 * the controller create a node and puts that node in a graph; each test then attaches, with or
 * without a processor, and changes tree or slot values. Two logged callbacks show which keys
 * trigger what and in which order. A node in a graph holds a requested type until it is prepared,
 * while the preview node in the last test has no graph and switches at once.
 */
#include "ControllerTestSupport.h"
#include "TestEngine.h"

#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/SaturationController.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using plkv::SaturationController;
using plkv::SaturationProc;
using GK = plkv::GlobalKeySet;
using SK = plkv::SaturationKeys;
namespace satType = plkv::saturationType;

namespace
{
/** The values the product writes before attaching. */
void writeSaturationDefaults (juce::ValueTree& t)
{
    t.setProperty (GK::type, 1, nullptr);
    t.setProperty (GK::drive, 0.0, nullptr);
    t.setProperty (SK::floorpos, 0.0, nullptr);
    t.setProperty (SK::floorneg, 0.0, nullptr);
    t.setProperty (SK::floorlink, true, nullptr);
    t.setProperty (SK::softkneepos, 100.0, nullptr);
    t.setProperty (SK::softkneeneg, 100.0, nullptr);
    t.setProperty (SK::softkneelink, true, nullptr);
}

/** A controller over a node in a (not rendering) graph, as the product holds it. */
struct SaturationControllerTest : public ::testing::Test, plkv::test::ControllerRig<SaturationController>
{
    // The rig is told the tree's type here; its properties stay unset until SetUp, because
    // attaching delivers whatever the tree then holds.
    SaturationControllerTest() : ControllerRig (SK::saturation) {}

    std::vector<std::string> callbackLog;

    void SetUp() override
    {
        writeSaturationDefaults (product.subtree);
        // The node must exist before a test attaches, since attaching pushes the tree's values
        // into it. A failed assertion here also keeps the test body from running, so no test
        // reaches a null node.
        auto* node = controller.createProcessor (&graph);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (graph.addNode (node, 101), nullptr);
    }

    void attach (plkv::PluginProcessor* processor)
    {
        // Both callbacks append to one log, so their relative order can be checked as well as
        // their number.
        controller.attachToData (product.subtree, processor,
                                 [this] { callbackLog.push_back ("onChange"); },
                                 [this] { callbackLog.push_back ("onChange2"); });
    }
};
} // namespace

//==============================================================================
TEST_F (SaturationControllerTest, HostSlotsCarryTheEngineNamesAndRanges)
{
    attach (&product);

    // Slots 35 to 42 follow one another without a gap. The + and - rows of floor and knee point to
    // the same range object, so the two halves cannot drift apart in scaling.
    plkv::test::expectSlotsBound (product, controller.bindings, 35, {
        { 35, "Saturation Type", "SatType", &plkv::pr::saturationType },
        { 36, "Saturation Drive", "SatDrive", &plkv::pr::saturationDrive },
        { 37, "Saturation Floor +", "SatFlr+", &plkv::pr::saturationFloor },
        { 38, "Saturation Floor -", "SatFlr_", &plkv::pr::saturationFloor },
        { 39, "Saturation Floor Link", "SatFlLnk", &plkv::pr::onOff },
        { 40, "Saturation Knee +", "SatKnee+", &plkv::pr::knee },
        { 41, "Saturation Knee -", "SatKnee-", &plkv::pr::knee },
        { 42, "Saturation Knee Link", "SatKnLnk", &plkv::pr::onOff },
    });
}

TEST_F (SaturationControllerTest, AttachDeliversEveryKeyOnceWithOnChangeFirst)
{
    // Every value differs from its default, and the + and - values differ from each other, so a
    // key that was skipped or sent to the wrong half shows up in the targets.
    product.subtree.setProperty (GK::type, 3, nullptr);
    product.subtree.setProperty (GK::drive, 12.0, nullptr);
    product.subtree.setProperty (SK::floorpos, 6.0, nullptr);
    product.subtree.setProperty (SK::floorneg, 9.0, nullptr);
    product.subtree.setProperty (SK::floorlink, false, nullptr);
    product.subtree.setProperty (SK::softkneepos, 24.0, nullptr);
    product.subtree.setProperty (SK::softkneeneg, 36.0, nullptr);
    product.subtree.setProperty (SK::softkneelink, false, nullptr);

    attach (&product);

    // Eight keys give eight onChange2 calls, and the type adds one onChange in front: 1 + 8 = 9.
    ASSERT_EQ (callbackLog.size(), 9u);
    EXPECT_EQ (callbackLog[0], "onChange");

    for (size_t i = 1; i < callbackLog.size(); ++i)
        EXPECT_EQ (callbackLog[i], "onChange2") << i;

    EXPECT_EQ (node().getRequestedType(), satType::hyper);
    EXPECT_EQ (node().getTypeInUse(), satType::classic); // a node in a graph waits for preparation
    EXPECT_FALSE (node().getFloorLink());
    EXPECT_FALSE (node().getKneeLink());

    // Indexed by parameter number: drive, floor +, floor -, knee +, knee -. The loop runs to
    // numParameters, so a new parameter needs an entry here or the read goes past the end.
    const float expected[] = { 12.0f, 6.0f, 9.0f, 24.0f, 36.0f };

    for (int i = 0; i < SaturationProc::numParameters; ++i)
        EXPECT_EQ (target (i), expected[i]) << i;
}

TEST_F (SaturationControllerTest, OnChangeRunsAtAttachEvenWhenTheTypeEqualsTheStartingType)
{
    attach (nullptr);
    // Fatal on purpose: front() on an empty log would be undefined.
    ASSERT_FALSE (callbackLog.empty());
    EXPECT_EQ (callbackLog.front(), "onChange");
    EXPECT_EQ (std::count (callbackLog.begin(), callbackLog.end(), "onChange"), 1);
    EXPECT_EQ (std::count (callbackLog.begin(), callbackLog.end(), "onChange2"), 8);
}

TEST_F (SaturationControllerTest, TypeValuesAreTruncatedAndLinkValuesTestedAgainstZero)
{
    attach (nullptr);

    // Truncation goes towards zero, so -0.5 becomes 0 (tape) and -3.2 becomes -3. A whole number
    // without a curve, such as 9, is passed on as it is. Values beyond the int range stop at its
    // ends, because a plain cast of 1.0e12 would be undefined.
    const std::pair<double, int> types[] = {
        { 2.7, satType::dist }, { -0.5, satType::tape }, { 4.0, satType::clip }, { 9.0, 9 }, { -3.2, -3 },
        { 1.0e12, std::numeric_limits<int>::max() }, { -1.0e12, std::numeric_limits<int>::min() },
    };

    for (const auto& [value, expected] : types)
    {
        product.subtree.setProperty (GK::type, value, nullptr);
        EXPECT_EQ (node().getRequestedType(), expected) << value;
        // The type in use stays classic throughout because nothing prepares the node in this test.
        EXPECT_EQ (node().getTypeInUse(), satType::classic) << value;
    }

    // 0.5 must count as on, although truncating it like a type would give 0. The zeros in between
    // make each later write a real change, as the tree sends no notification for an equal value.
    const std::pair<double, bool> links[] = { { 0.5, true }, { 0.0, false }, { -1.0, true }, { 0.0, false } };

    for (const auto& [value, expected] : links)
    {
        product.subtree.setProperty (SK::floorlink, value, nullptr);
        product.subtree.setProperty (SK::softkneelink, value, nullptr);
        EXPECT_EQ (node().getFloorLink(), expected) << value;
        EXPECT_EQ (node().getKneeLink(), expected) << value;
    }
}

TEST_F (SaturationControllerTest, TypeChangeRunsBothCallbacksAndOtherKeysOnlyTheSecond)
{
    attach (nullptr);
    // Drops the nine entries that attaching logged, so only the three writes below are counted.
    callbackLog.clear();

    product.subtree.setProperty (GK::type, 4, nullptr);
    product.subtree.setProperty (GK::drive, 3.0, nullptr);
    product.subtree.setProperty (SK::floorlink, false, nullptr);

    const std::vector<std::string> expected { "onChange", "onChange2", "onChange2", "onChange2" };
    EXPECT_EQ (callbackLog, expected);
}

TEST_F (SaturationControllerTest, TurningTheFloorLinkOffSendsNoFloorValue)
{
    // Written while the floor link is still on, so the negative half keeps using floor +, which is
    // 0 dB or a gain of 1.0. Had the 20 dB been sent when the link went off, the gain would head
    // for 0.1.
    product.subtree.setProperty (SK::floorneg, 20.0, nullptr);
    attach (nullptr);
    node().prepareToPlay (44100.0, 256);

    const double negativeBefore = node().getFloorReadout (1);
    product.subtree.setProperty (SK::floorlink, false, nullptr);

    // No block runs after the switch, so the readout and the curve must both still show the linked
    // value.
    EXPECT_EQ (node().getFloorReadout (1), negativeBefore);
    EXPECT_EQ (node().classic.getFunction().floor[1].current, 1.0);
}

TEST_F (SaturationControllerTest, HostWriteReachesTheNodeOnTheHostThreadBeforeTheTreeChanges)
{
    attach (&product);
    auto* slot = product.hostParams[36];
    // The round trip through the normalised range is in single precision and need not return
    // exactly 24. Taking the expected value through the same two conversions allows an exact
    // comparison.
    const float normalised = plkv::pr::saturationDrive.convertTo0to1 (24.0f);
    const float expected = plkv::pr::saturationDrive.convertFrom0to1 (normalised);

    plkv::test::hostWriteFromOtherThread (*slot, normalised);

    // The node already has the new drive while the tree still holds the default 0.0, so the sound
    // does not wait for the tree.
    EXPECT_EQ (target (SaturationProc::drive), expected);
    EXPECT_EQ (static_cast<double> (product.subtree.getProperty (GK::drive)), 0.0);

    // Called by hand in place of the running timer; this is the step that carries the slot's value
    // into the tree. The last check shows that the resulting tree change does not disturb the
    // node's target.
    product.timerCallback();
    EXPECT_NEAR (static_cast<double> (product.subtree.getProperty (GK::drive)), 24.0, 1.0e-4);
    EXPECT_EQ (target (SaturationProc::drive), expected);
}

TEST_F (SaturationControllerTest, NanInEveryKeyLeavesTheNodeAsItWas)
{
    attach (nullptr);
    const int typeBefore = node().getRequestedType();

    for (const juce::var& bad : plkv::test::nonFiniteTreeValues())
    {
        // Walking the binding table covers each bound key, including any added later.
        for (const auto& b : SaturationController::bindingTable())
            product.subtree.setProperty (*b.key, bad, nullptr);

        EXPECT_EQ (node().getRequestedType(), typeBefore);
        EXPECT_TRUE (node().getFloorLink());
        EXPECT_TRUE (node().getKneeLink());
        EXPECT_EQ (target (SaturationProc::drive), 0.0f);
        EXPECT_EQ (target (SaturationProc::kneePositive), 100.0f);

        // Back to finite values between rounds, so that the next bad value is a change.
        writeSaturationDefaults (product.subtree);
    }
}

//==============================================================================
TEST (SaturationPreviewControllerTest, PreviewNodeSwitchesAtOnceAndFollowsTheTree)
{
    // Declared first so that it is destroyed last, after the tree and the controller that rely on
    // it.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ValueTree tree (SK::saturation);
    writeSaturationDefaults (tree);

    SaturationController controller;
    // Without a graph to take the node, the controller keeps ownership itself.
    auto* first = controller.createProcessor (nullptr);
    EXPECT_EQ (controller.ownedNode.get(), first);

    // A second preview replaces the first (the leak detector would see a lost node).
    auto* node = controller.createProcessor (nullptr);
    EXPECT_EQ (controller.ownedNode.get(), node);

    int repaints = 0;
    // The first callback is left empty, so delivering the type must cope with an empty function.
    // The second runs once per key, which gives 8.
    controller.attachToData (tree, nullptr, {}, [&repaints] { ++repaints; });
    EXPECT_EQ (repaints, 8);

    for (const auto& b : controller.bindings)
        EXPECT_EQ (b.hostParam, nullptr);

    // This write also counts as a repaint: 8 from attaching, one for the type and one for the
    // drive below make 10.
    tree.setProperty (GK::type, satType::dist, nullptr);
    EXPECT_EQ (node->getTypeInUse(), satType::dist);

    tree.setProperty (GK::drive, 6.0, nullptr);
    EXPECT_EQ (repaints, 10);

    node->applyParameter (SaturationProc::drive, 6.0);
    node->applyParameter (SaturationProc::kneePositive, 100.0);
    node->prepareToPlay (1000.0, 128);

    // A 100 dB knee bends the curve from the origin and a 0 dB floor puts the ceiling at 1,
    // leaving 1 - exp (-u). A drive of 6 dB is a gain of about 1.995, so u is about 0.998 and the
    // output about 0.631.
    const double u = 0.5 * SaturationProc::driveGain (6.0);
    EXPECT_NEAR (node->evaluate (0.5), 1.0 - std::exp (-u), 1.0e-12);
    EXPECT_EQ (node->getLatencySamples(), 0);
}
