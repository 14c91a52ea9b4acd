/*
 * Checks how edits to a ValueTree of wavefold settings reach an audio node, and how host parameter
 * slots are bound to the breakpoints in that tree. A test changes the tree first if it needs
 * another starting point, calls attach(), then compares the node's targets and count, the slots
 * from 47 on and the log of the two callbacks. Clearing the log after attach() separates the
 * callbacks of attaching from those of the edit under test. Mode and count are only requested
 * through the controller; the node takes them into use when it is prepared.
 */
#include "ControllerTestSupport.h"
#include "TestEngine.h"

#include "core/HostParam.h"
#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "engines/WavefoldController.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using plkv::WavefoldController;
using plkv::WavefoldProc;
using PK = plkv::ProcessorKeySet;
using plkv::test::breakpoint;

namespace
{
/** A processor with the product's 112 slots and the product's default "wavefold" subtree. */
struct WavefoldProduct : plkv::test::SlotProduct
{
    // The defaults are in place before a test body starts, so a test may add, change or drop
    // breakpoints ahead of attach().
    WavefoldProduct() : SlotProduct (PK::wavefold) { plkv::test::writeWavefoldDefaults (subtree); }

    // Looked up anew on each call. A ValueTree is a handle to shared data, so edits through the
    // result change the product's own list; once the list is removed, the result is an invalid
    // tree without children.
    juce::ValueTree list() const { return subtree.getChildWithName (PK::breakpointlist); }
};

/** A controller over a node in a (not rendering) graph, as the product holds it. */
struct WavefoldControllerTest : public ::testing::Test, plkv::test::ControllerRig<WavefoldController, WavefoldProduct>
{
    std::vector<std::string> callbackLog;

    // Puts the node into the graph but attaches nothing yet. A failed ASSERT in SetUp keeps the
    // test body from running, so the tests can use node() without a check.
    void SetUp() override
    {
        auto* node = controller.createProcessor (&graph);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (graph.addNode (node, 104), nullptr);
    }

    void attach (bool withProcessor = true)
    {
        // Has to be set before attachToData, because the slots are already bound when that call
        // returns.
        controller.processor = withProcessor ? &product : nullptr;
        controller.attachToData (product.subtree,
                                 [this] { callbackLog.push_back ("onChange"); },
                                 [this] { callbackLog.push_back ("onChange2"); });
    }

    plkv::HostParam& slot (int index) { return *product.hostParams[static_cast<size_t> (index)]; }

    /** Slots 47 + 2i and 48 + 2i carry breakpoint i's names and follow child (or no tree). */
    void expectSlotsOf (int i, const juce::ValueTree& child)
    {
        // Slots count from zero and names from one: i = 2 means slots 51 and 52, named "Wavefold
        // X3" and "Wavefold Y3".
        const auto n = juce::String (i + 1);
        auto& x = slot (47 + 2 * i);
        auto& y = slot (48 + 2 * i);
        EXPECT_EQ (x.getName (1024), "Wavefold X" + n);
        // With a one-digit number the short name has exactly 8 characters, so it just fits the
        // requested length for all eight breakpoints.
        EXPECT_EQ (x.getName (8), "WvefldX" + n);
        EXPECT_EQ (y.getName (1024), "Wavefold Y" + n);
        EXPECT_EQ (y.getName (8), "WvefldY" + n);
        // Compares addresses: the slot has to point at the shared range object itself, not at an
        // equal copy.
        EXPECT_EQ (x.range(), &plkv::pr::wavefoldX);
        EXPECT_EQ (y.range(), &plkv::pr::wavefoldY);
        // ValueTree equality means the same underlying node, not equal contents, so a slot bound
        // to a different breakpoint with the same coordinates fails here. Two invalid trees
        // compare equal, which covers the empty slots.
        EXPECT_EQ (x.tree(), child) << "slot " << 47 + 2 * i;
        EXPECT_EQ (y.tree(), child) << "slot " << 48 + 2 * i;
        EXPECT_EQ (x.key(), PK::xp);
        EXPECT_EQ (y.key(), PK::yp);

        if (! child.isValid())
        {
            EXPECT_EQ (x.value.load(), 0.0f);
            EXPECT_EQ (y.value.load(), 0.0f);
        }
    }
};
} // namespace

//==============================================================================
TEST_F (WavefoldControllerTest, AttachToTheProductDefaultsSendsTwoBreakpointsTheModeAndTheKnee)
{
    attach();

    EXPECT_EQ (node().getBreakpointCount(), 2);
    // Targets 0 to 7 hold x and 8 to 15 hold y, so breakpoint 1 is the pair 1 and 9.
    EXPECT_EQ (target (0), 0.25f);
    EXPECT_EQ (target (1), 1.0f);
    EXPECT_EQ (target (8), 0.25f);
    EXPECT_EQ (target (9), 1.0f);
    EXPECT_EQ (target (2), WavefoldProc::defaultValue (2)) << "positions without a breakpoint keep their values";
    EXPECT_FALSE (node().getRequestedMode());

    // Attaching sends list, mode and knee but logs only three entries. Changed one by one, as in
    // the tests below, the list and the mode log a pair each and the knee one entry, five in all.
    const std::vector<std::string> expected { "onChange", "onChange2", "onChange2" };
    EXPECT_EQ (callbackLog, expected);

    expectSlotsOf (0, product.list().getChild (0));
    expectSlotsOf (1, product.list().getChild (1));

    for (int i = 2; i < 8; ++i)
        expectSlotsOf (i, {});

    EXPECT_EQ (slot (47).value.load(), 0.25f);
    // Slot 50 is the y of breakpoint 1. Its value reads 1.0, the number in the tree, whereas
    // setValue takes a position from 0 to 1.
    EXPECT_EQ (slot (50).value.load(), 1.0f);

    // "clippostknee" 0 is clamped to 0.001 dB: a knee point just below 1 in every output saturator.
    node().prepareToPlay (44100.0, 256);
    const double k = plkv::kneePointFromDb (0.001f);
    ASSERT_LT (k, 1.0);
    auto& stage = node().outputStage;

    // The saturators out of use hold it pending: a copy brought to its targets shows it.
    auto standing = [] (auto saturator)
    {
        // The saturator is a by-value parameter, so the reset moves only the copy to its targets
        // and leaves the node's ramps as they are.
        saturator.reset (true);
        return saturator.getFunction();
    };

    for (int side = 0; side < 2; ++side)
    {
        // The classic saturator is the type in use and already stands at its target after
        // prepareToPlay, so it is read without the detour.
        EXPECT_EQ (stage.classic.getFunction().knee[side].current, k);
        EXPECT_EQ (standing (stage.tape).knee[side].current, k);
        EXPECT_EQ (standing (stage.dist).knee[side].current, k);
        EXPECT_EQ (standing (stage.hyper).knee[side].current, k);
        EXPECT_EQ (standing (stage.clip).ratio[side].current, k);
    }

    // The polygon y = x.
    EXPECT_NEAR (node().evaluatePolygon (0.6), 0.6, 1.0e-15);
    EXPECT_NEAR (node().evaluatePolygon (-0.1), -0.1, 1.0e-15);
}

TEST_F (WavefoldControllerTest, SlotsOfAbsentBreakpointsChangeNoTreeWhenTheHostWritesThem)
{
    attach();

    // Slot 53 = 47 + 2 * 3 is the x of breakpoint 3, and the list holds only breakpoints 0 and 1.
    auto& empty = slot (53);
    empty.setValue (0.9f);
    product.timerCallback();

    EXPECT_EQ (product.list().getNumChildren(), 2);
    EXPECT_EQ (node().getBreakpointCount(), 2);
    EXPECT_EQ (target (3), WavefoldProc::defaultValue (3));

    // A bound one reaches the node at once, on the host's thread, and the tree with the push.
    slot (48).setValue (plkv::pr::wavefoldY.convertTo0to1 (-1.5f));
    EXPECT_NEAR (target (8), -1.5f, 1.0e-6f);
    // The tree still has the old 0.25 here, because the host's write waits for timerCallback
    // before it gets into the tree.
    EXPECT_NEAR (static_cast<double> (product.list().getChild (0).getProperty (PK::yp)), 0.25, 1.0e-6);
    product.timerCallback();
    EXPECT_NEAR (static_cast<double> (product.list().getChild (0).getProperty (PK::yp)), -1.5, 1.0e-6);
    // The push changes the tree property, and such a change is sent to the node as well. This
    // second delivery must not move the target off -1.5.
    EXPECT_NEAR (target (8), -1.5f, 1.0e-6f);
}

TEST_F (WavefoldControllerTest, RemovingTheFirstOfThreeShiftsTheOthersDownInTheNodeAndTheSlots)
{
    product.list().appendChild (breakpoint (0.6, -0.8), nullptr);
    // Moves the second point from x = 1.0 to 0.4, so the list is (0.25, 0.25), (0.4, 1.0), (0.6,
    // -0.8) and each x tells which breakpoint a target came from.
    product.list().getChild (1).setProperty (PK::xp, 0.4, nullptr);
    attach();
    ASSERT_EQ (node().getBreakpointCount(), 3);
    callbackLog.clear();

    product.list().removeChild (0, nullptr);

    EXPECT_EQ (node().getBreakpointCount(), 2);
    EXPECT_EQ (target (0), 0.4f);
    EXPECT_EQ (target (8), 1.0f);
    EXPECT_EQ (target (1), 0.6f);
    EXPECT_EQ (target (9), -0.8f);
    // Only positions below the new count are sent again. Position 2 therefore still holds 0.6, the
    // same x that now also stands at position 1.
    EXPECT_EQ (target (2), 0.6f) << "the old third position keeps its value, out of use";

    const std::vector<std::string> expected { "onChange", "onChange2" };
    EXPECT_EQ (callbackLog, expected);

    expectSlotsOf (0, product.list().getChild (0));
    expectSlotsOf (1, product.list().getChild (1));
    expectSlotsOf (2, {});
}

TEST_F (WavefoldControllerTest, AddedBreakpointIsSentWithAllOthersAtItsListPosition)
{
    attach();
    callbackLog.clear();

    // Inserting at index 1 pushes the old breakpoint 1 to position 2, so its values have to move
    // from targets 1 and 9 to 2 and 10.
    product.list().addChild (breakpoint (0.5, -0.3), 1, nullptr);

    EXPECT_EQ (node().getBreakpointCount(), 3);
    const float xs[] = { 0.25f, 0.5f, 1.0f };
    const float ys[] = { 0.25f, -0.3f, 1.0f };

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (target (i), xs[i]) << i;
        EXPECT_EQ (target (8 + i), ys[i]) << i;
        expectSlotsOf (i, product.list().getChild (i));
    }

    const std::vector<std::string> expected { "onChange", "onChange2" };
    EXPECT_EQ (callbackLog, expected);

    // Only children of a breakpoint list count.
    callbackLog.clear();
    product.subtree.appendChild (juce::ValueTree ("other"), nullptr);
    // JUCE reports changes in nested trees to listeners of an outer tree, so additions at other
    // depths have to be told apart by their parent.
    product.list().getChild (0).appendChild (juce::ValueTree ("note"), nullptr);
    EXPECT_TRUE (callbackLog.empty());
}

TEST_F (WavefoldControllerTest, UndoAndRedoOfAnAddRebindTheSlots)
{
    attach();
    juce::UndoManager undo;

    // The add and the x change share one transaction, so the single undo() below takes back both.
    undo.beginNewTransaction();
    product.list().appendChild (breakpoint (1.0, -1.0), &undo);
    product.list().getChild (1).setProperty (PK::xp, 0.7, &undo);
    ASSERT_EQ (node().getBreakpointCount(), 3);
    expectSlotsOf (2, product.list().getChild (2));

    undo.undo();
    EXPECT_EQ (node().getBreakpointCount(), 2);
    // The x change is undone too: 0.7 goes back to 1.0 at position 1, while the third breakpoint
    // disappears.
    EXPECT_EQ (target (1), 1.0f);
    expectSlotsOf (2, {});

    undo.redo();
    EXPECT_EQ (node().getBreakpointCount(), 3);
    EXPECT_EQ (target (1), 0.7f);
    EXPECT_EQ (target (10), -1.0f);
    expectSlotsOf (2, product.list().getChild (2));
}

TEST_F (WavefoldControllerTest, CoordinatesReachTheirParameterAndOtherPropertiesNothing)
{
    for (int i = 0; i < 3; ++i)
        product.list().appendChild (breakpoint (0.1 * i, 0.2 * i), nullptr);

    attach();
    callbackLog.clear();

    // Child 3 is the second of the three added points. Its y belongs to parameter 8 + 3 = 11. A
    // coordinate change logs onChange2 alone, unlike an add or remove, which logs both.
    product.list().getChild (3).setProperty (PK::yp, -1.25, nullptr);
    EXPECT_EQ (target (11), -1.25f);
    EXPECT_EQ (callbackLog, std::vector<std::string> { "onChange2" });

    callbackLog.clear();
    product.list().getChild (2).setProperty ("selected", true, nullptr);
    product.list().setProperty ("selected", true, nullptr);
    product.subtree.setProperty ("other", 3, nullptr);
    EXPECT_TRUE (callbackLog.empty());

    // Moving a child within the list is no add or remove.
    product.list().moveChild (0, 3, nullptr);
    EXPECT_TRUE (callbackLog.empty());
    // Child 0 of the list is now the former child 1 with x = 1.0, yet target 0 keeps the 0.25 of
    // the moved one, since a move sends no values.
    EXPECT_EQ (target (0), 0.25f);

    // Non-finite coordinates leave the parameter where it is, but are still announced.
    product.list().getChild (1).setProperty (PK::xp, std::numeric_limits<double>::quiet_NaN(), nullptr);
    product.list().getChild (1).setProperty (PK::yp, std::numeric_limits<double>::infinity(), nullptr);
    // Index 1 is taken from the order after the move, but targets 1 and 9 still hold the 1.0 sent
    // by attach().
    EXPECT_EQ (target (1), 1.0f);
    EXPECT_EQ (target (9), 1.0f);
    EXPECT_EQ (node().getLastValue (1), 1.0);
    EXPECT_EQ (callbackLog.size(), 2u);
}

TEST_F (WavefoldControllerTest, OnlyTheFirstEightBreakpointsAreSentBoundOrHeard)
{
    for (int i = 0; i < 8; ++i)
        product.list().appendChild (breakpoint (0.05 * i, -0.05 * i), nullptr);

    attach();
    // The list has ten children, two defaults and eight added ones; the count stops at the eight
    // positions the node has.
    EXPECT_EQ (node().getBreakpointCount(), 8);
    EXPECT_EQ (target (7), 0.25f); // child 7 is the sixth added one
    expectSlotsOf (7, product.list().getChild (7));

    callbackLog.clear();
    // Children 8 and 9 lie past the last position, so changing them neither moves a target nor
    // calls back.
    product.list().getChild (8).setProperty (PK::xp, 0.9, nullptr);
    product.list().getChild (9).setProperty (PK::yp, 0.9, nullptr);
    EXPECT_TRUE (callbackLog.empty());
    EXPECT_EQ (target (7), 0.25f);
}

TEST_F (WavefoldControllerTest, WithoutABreakpointListTheCountIsZeroAndEverySlotIsEmpty)
{
    product.subtree.removeChild (product.list(), nullptr);
    attach();

    EXPECT_EQ (node().getBreakpointCount(), 0);

    for (int i = 0; i < 8; ++i)
        expectSlotsOf (i, {});

    node().prepareToPlay (44100.0, 64);
    // With no breakpoints the polygon is the identity, compared exactly. The preparation before it
    // is what brings the count of zero into use.
    EXPECT_EQ (node().evaluatePolygon (0.3), 0.3);
}

//==============================================================================
TEST_F (WavefoldControllerTest, ModeValuesOfTheSameTruthChangeNothingButStillNotify)
{
    attach();
    callbackLog.clear();

    const std::pair<juce::var, bool> values[] = { { 1, true }, { 2, true }, { 0.0, false }, { juce::var(), false }, { -0.5, true }, { "1", true } };

    for (const auto& [value, expected] : values)
    {
        // setProperty notifies only if the new value differs from the stored one. Each entry must
        // therefore differ from the one before it, or the total of 14 below would not be reached.
        product.subtree.setProperty (PK::asym, value, nullptr);
        EXPECT_EQ (node().getRequestedMode(), expected) << value.toString();
    }

    product.subtree.setProperty (PK::asym, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_TRUE (node().getRequestedMode()) << "a NaN keeps the mode";

    // Six table values and the NaN make seven changes with two entries each. The step from 1 to 2
    // counts although the mode stays true.
    ASSERT_EQ (callbackLog.size(), 14u);

    for (size_t i = 0; i < callbackLog.size(); ++i)
        EXPECT_EQ (callbackLog[i], i % 2 == 0 ? "onChange" : "onChange2") << i;

    // The node in a graph switches only when prepared.
    EXPECT_FALSE (node().isFreeModeActive());
    node().prepareToPlay (44100.0, 64);
    EXPECT_TRUE (node().isFreeModeActive());
}

TEST_F (WavefoldControllerTest, KneeMapsToTheKneePointAndSameKneePointsRestartNoRamp)
{
    // The ends of the range are exact. 100 dB gives 0.0 rather than 10^(-100/20) = 0.00001, larger
    // values are held at that end, and NaN lands there too.
    EXPECT_EQ (WavefoldController::kneePointOf (100.0), 0.0);
    EXPECT_EQ (WavefoldController::kneePointOf (250.0), 0.0);
    EXPECT_EQ (WavefoldController::kneePointOf (std::numeric_limits<double>::quiet_NaN()), 0.0);
    // 10^(-20/20) = 0.1; the tolerance leaves room for single precision.
    EXPECT_NEAR (WavefoldController::kneePointOf (20.0), 0.1, 1.0e-6);
    EXPECT_EQ (WavefoldController::kneePointOf (0.0), WavefoldController::kneePointOf (0.0005));
    // Values below the range, even one far too large for a float, come out as 0.001 dB.
    EXPECT_EQ (WavefoldController::kneePointOf (-1.0e300), WavefoldController::kneePointOf (0.001));

    attach();
    plkv::test::markConnected (node(), 0b11, 0b11);
    node().prepareToPlay (44100.0, 64);

    // Two audio channels, then one modulation channel per parameter.
    juce::AudioBuffer<double> buffer (2 + WavefoldProc::numParameters, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    auto& classic = node().outputStage.classic;

    callbackLog.clear();
    // 0.0005 differs from the stored 0, so the change is announced, but both are raised to 0.001
    // dB. The knee point is the same and no ramp may start.
    product.subtree.setProperty (PK::clippostknee, 0.0005, nullptr);
    node().processBlock (buffer, midi);
    EXPECT_EQ (classic.getRemainingRampSteps(), 0);
    EXPECT_EQ (callbackLog, std::vector<std::string> { "onChange2" });

    product.subtree.setProperty (PK::clippostknee, 20.0, nullptr);
    node().processBlock (buffer, midi);
    // The ramp outlasts this block of 64 samples, so the next line looks at the target and not at
    // the current value.
    EXPECT_GT (classic.getRemainingRampSteps(), 0);
    EXPECT_NEAR (classic.getFunction().knee[0].target, 0.1, 1.0e-6);

    product.subtree.setProperty (PK::clippostknee, 100.0, nullptr);
    node().processBlock (buffer, midi);
    EXPECT_EQ (classic.getFunction().knee[1].target, 0.0);
}

//==============================================================================
TEST_F (WavefoldControllerTest, ProductInstanceRebindsUnderTheSameNamesAndTheEditorsBindsNothing)
{
    attach();

    // Each round appends a new tree object. The slots must let go of the previous one and follow
    // the new one under unchanged names.
    for (int round = 0; round < 3; ++round)
    {
        product.list().appendChild (breakpoint (0.9, 0.1 * round), nullptr);
        expectSlotsOf (2, product.list().getChild (2));
        product.list().removeChild (2, nullptr);
        expectSlotsOf (2, {});
    }

    // The editor's preview controller: same subtree, own node, no host slots.
    WavefoldProduct other;
    WavefoldController preview;
    ASSERT_NE (preview.createProcessor (nullptr), nullptr);
    EXPECT_FALSE (preview.node->hasGraph());

    int repaints = 0;
    // The first callback is an empty function and no processor is set, so attaching and the later
    // add have to work without either.
    preview.attachToData (other.subtree, {}, [&repaints] { ++repaints; });
    // Two calls, the same number of onChange2 entries as in the log of the product's attach.
    EXPECT_EQ (repaints, 2);
    EXPECT_TRUE (other.hostParams[47]->getName (1024).startsWith ("reserve"));

    other.list().appendChild (breakpoint (0.9, 0.1), nullptr);
    EXPECT_EQ (repaints, 3);
    EXPECT_EQ (preview.node->getBreakpointCount(), 3);
    // Slot 51 would carry X of the third breakpoint; it stays a reserve slot even after that
    // breakpoint is added.
    EXPECT_TRUE (other.hostParams[51]->getName (1024).startsWith ("reserve"));

    // The preview takes the count over when it is prepared (it has no graph to do it).
    preview.node->prepareToPlay (1000.0, 128);
    EXPECT_EQ (preview.node->getCountInUse(), 3);
}
