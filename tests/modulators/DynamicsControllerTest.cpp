/*
 * Drives a band's controller from three sides (its value tree, the host slots and the shown page)
 * and reads the effect back from the follower node or the tree. The fixture first hands each
 * controller a node living in a graph. setUpBand() then writes the defaults with initData(), links
 * tree and node with attachToData() and puts the tree under the processor's state. Tests may
 * change a tree before that setup to see what it overwrites. Calls of the rewiring function are
 * logged in order in one list shared by both bands.
 */
#include "core/Keys.h"
#include "core/PluginProcessor.h"
#include "core/RangeTable.h"
#include "modulators/DynamicsController.h"
#include "support/GraphOwner.h"

#include "graph/AudioProcessorGraphTS.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using plkv::DynamicsController;
using plkv::EnvFollowerProc;
using GK = plkv::GlobalKeySet;
using DK = plkv::DynamicsKeys;
using PK = plkv::ProcessorKeySet;
using P = plkv::EnvFollowerProc::Parameter;

namespace
{
/** A processor with the product's 112 unbound slots and the trees the product's setup builds. */
class SlotProduct : public plkv::PluginProcessor
{
public:
    SlotProduct() : plkv::PluginProcessor (112)
    {
        params = state.getOrCreateChildWithName (GK::params, nullptr);
        // Page 2 belongs to neither band (theirs are 1 and 4), so setup starts with both nodes
        // hidden.
        params.setProperty (PK::visibleenvlfotab, 2, nullptr);
    }

    // Stops the timer while this object is still whole, so that no callback runs into members or a
    // base already being destroyed.
    ~SlotProduct() override { stopTimer(); }

    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    juce::ValueTree params;
};

/** Both bands as the product sets them up: controller, node in the graph, tree under the root. */
struct DynamicsControllerTest : public ::testing::Test
{
    // Has to stay the first member: members are destroyed in reverse order, so JUCE's message
    // thread setup outlives the processor, graph and trees.
    juce::ScopedJuceInitialiser_GUI juce;
    SlotProduct product;
    // Declared before the graph, which is constructed with a reference to it.
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 1024, 44100.0 };
    DynamicsController controllers[2];
    juce::ValueTree trees[2] { juce::ValueTree (DK::dynamics), juce::ValueTree (DK::dynamics2) };
    // One letter per call of a band's rewiring function, in call order: "A" for band 0, "B" for
    // band 1.
    std::vector<std::string> reroutes;

    // Gives the bands nodes 120 and 121. The node must be in place before setUpBand(), because
    // attaching sends the tree's values to it. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        for (int band = 0; band < 2; ++band)
        {
            auto* node = new EnvFollowerProc (&graph);
            ASSERT_NE (graph.addNode (node, static_cast<AudioProcessorGraphTS::NodeID> (120 + band)), nullptr);
            controllers[band].node = node;
        }
    }

    // The order matters: attachToData() sends what the tree holds at that moment, so without
    // initData() before it the node would receive zeros for the missing keys. The callback
    // captures the fixture and may only run while the fixture exists.
    void setUpBand (int band)
    {
        auto& c = controllers[band];
        c.initData (band, trees[band], &product);
        c.attachToData (trees[band], [this, band] { reroutes.push_back (band == 0 ? "A" : "B"); }, product.params);
        product.state.appendChild (trees[band], nullptr);
    }

    void setUpBoth()
    {
        setUpBand (0);
        setUpBand (1);
    }

    EnvFollowerProc& node (int band) { return *controllers[band].node; }

    // Runs the node directly, without the graph, on 64 equal samples in channel 0 and silence in
    // channel 1. The peak of such a block is the absolute value of level.
    void renderBlock (int band, double level)
    {
        juce::AudioBuffer<double> buffer (2, 64);
        buffer.clear();

        for (int i = 0; i < 64; ++i)
            buffer.setSample (0, i, level);

        juce::MidiBuffer midi;
        node (band).processBlock (buffer, midi);
    }
};
} // namespace

//==============================================================================
TEST_F (DynamicsControllerTest, InitDataOverwritesTheTreeWithTheBandDefaults)
{
    // Both values differ from the defaults (-20 and false), so the checks below tell overwriting
    // from merely filling in missing keys.
    trees[0].setProperty (GK::threshold, 5.0, nullptr);
    trees[0].setProperty (GK::sidechain, true, nullptr);
    setUpBoth();

    for (const auto& t : trees)
    {
        EXPECT_EQ (t[DK::dynamode], juce::var (1));
        // A var holding 1.0 would also compare equal to 1, so the stored type is checked
        // separately.
        EXPECT_TRUE (t[DK::dynamode].isInt());
        EXPECT_EQ (static_cast<double> (t[DK::windowtime]), 20.0);
        EXPECT_EQ (static_cast<double> (t[GK::attack]), 0.0);
        EXPECT_EQ (static_cast<double> (t[GK::release]), 100.0);
        EXPECT_EQ (static_cast<double> (t[GK::threshold]), -20.0);
        EXPECT_EQ (static_cast<double> (t[GK::softknee]), 10.0);
        EXPECT_EQ (static_cast<double> (t[GK::amp]), 1.0);
        EXPECT_EQ (static_cast<double> (t[GK::lookahead]), 0.0);
        // A missing property also converts to false; only the type check shows that the switch was
        // really written.
        EXPECT_TRUE (t[GK::sidechain].isBool());
        EXPECT_FALSE (static_cast<bool> (t[GK::sidechain]));
        EXPECT_FALSE (static_cast<bool> (t[GK::sidechainlisten]));
        EXPECT_EQ (static_cast<double> (t[GK::range]), static_cast<double> (plkv::pr::dynamicsRange.maximum));
        // Pins the table's maximum itself. The line above alone would still pass if table and
        // default moved together.
        EXPECT_EQ (static_cast<double> (t[GK::range]), 60.0);
    }
}

TEST_F (DynamicsControllerTest, BandABindsHostSlots67To74WithTheirNamesRangesAndDefaults)
{
    setUpBoth();

    // What the host should see of one slot; defaultValue is in the parameter's own unit, not
    // normalised to 0..1.
    struct Slot
    {
        int index;
        const char* name;
        const char* shortName;
        const plkv::ParameterRange* range;
        float defaultValue;
    };

    const Slot slots[] = {
        { 67, "Dynamics Mode", "DynaMode", &plkv::pr::dynamicsMode, 1.0f },
        { 68, "Dynamics Threshold", "DynaThrs", &plkv::pr::dynamicsThreshold, -20.0f },
        { 69, "Dynamics Window", "DynaWin", &plkv::pr::dynamicsWindow, 20.0f },
        { 70, "Dynamics Attack", "DynaAtk", &plkv::pr::dynamicsAttack, 0.0f },
        { 71, "Dynamics Release", "DynaRel", &plkv::pr::dynamicsRelease, 100.0f },
        { 72, "Dynamics Softknee", "DynaSftK", &plkv::pr::dynamicsSoftKnee, 10.0f },
        { 73, "Dynamics Amp", "DynaAmp", &plkv::pr::dynamicsAmp, 1.0f },
        { 74, "Dynamics Lookahead", "DynLkahd", &plkv::pr::dynamicsLookahead, 0.0f },
    };

    for (const auto& s : slots)
    {
        // The length limit selects the name: 1024 characters give the long one, 8 the short one,
        // and no short name here exceeds 8.
        auto* p = product.hostParams[static_cast<size_t> (s.index)];
        EXPECT_EQ (p->getName (1024), s.name) << s.index;
        EXPECT_EQ (p->getName (8), s.shortName) << s.index;
        // Compares addresses: the slot has to refer to the shared range object, not to an equal
        // copy.
        EXPECT_EQ (p->range(), s.range) << s.index;
        // The host default is normalised, so it is converted back first. The tolerance covers
        // float rounding on the way there and back.
        EXPECT_NEAR (s.range->convertFrom0to1 (p->getDefaultValue()), s.defaultValue, 1.0e-4) << s.index;
    }

    // The binding order of the table, and nothing bound beside it (band B has no slots).
    const int order[] = { 67, 69, 70, 71, 68, 72, 73, 74 };

    // The binding order is not the index order: threshold, slot 68, comes fifth, after release at
    // 71.
    for (size_t i = 0; i < std::size (order); ++i)
        EXPECT_EQ (DynamicsController::hostSlotTable()[i].index, order[i]);

    // Slots 66 and 75 border the bound run 67 to 74 and must keep the name of an unbound slot.
    EXPECT_TRUE (product.hostParams[66]->getName (1024).startsWith ("reserve"));
    EXPECT_TRUE (product.hostParams[75]->getName (1024).startsWith ("reserve"));
}

TEST_F (DynamicsControllerTest, BandBAloneBindsNoHostSlot)
{
    // Leaves band A out, so any slot that lost its "reserve" name could only have been bound by
    // band B.
    setUpBand (1);

    for (int index = 67; index <= 74; ++index)
        EXPECT_TRUE (product.hostParams[static_cast<size_t> (index)]->getName (1024).startsWith ("reserve")) << index;
}

TEST_F (DynamicsControllerTest, EveryKeyReachesItsNodeParameterUnchanged)
{
    setUpBoth();

    // The rows are in the same order as the defaults below, since both arrays are read with one
    // index.
    const std::pair<const juce::Identifier*, int> keys[] = {
        { &DK::dynamode, P::mode }, { &DK::windowtime, P::window }, { &GK::attack, P::attack }, { &GK::release, P::release },
        { &GK::threshold, P::threshold }, { &GK::softknee, P::knee }, { &GK::amp, P::amp }, { &GK::lookahead, P::lookahead },
        { &GK::range, P::range },
    };

    // At registration the defaults arrived.
    const double defaults[] = { 1.0, 20.0, 0.0, 100.0, -20.0, 10.0, 1.0, 0.0, 60.0 };

    for (size_t i = 0; i < std::size (keys); ++i)
        for (int band = 0; band < 2; ++band)
            EXPECT_EQ (node (band).getParameterValue (keys[i].second), defaults[i]) << keys[i].first->toString();

    // Each key gets its own value, from 4.25 for the mode to 14.25 for the range, so two swapped
    // keys would show. A mode of 4.25 also proves that nothing is rounded or limited on the way to
    // the node.
    double v = 3.0;

    for (const auto& [key, index] : keys)
    {
        v += 1.25;
        trees[1].setProperty (*key, v, nullptr);
        EXPECT_EQ (node (1).getParameterValue (index), v) << key->toString();
    }

    // A value the node cannot use stays out of it.
    trees[1].setProperty (GK::threshold, "nan", nullptr);
    trees[1].setProperty (GK::threshold, std::numeric_limits<double>::infinity(), nullptr);
    // Threshold is the fifth key, so it still holds 3 + 5 * 1.25 = 9.25 from the loop.
    EXPECT_EQ (node (1).getParameterValue (P::threshold), 3.0 + 5 * 1.25);
}

TEST_F (DynamicsControllerTest, AHostChangeOfSlot68MovesBandAOnly)
{
    setUpBoth();

    auto* slot = product.hostParams[68];
    // Host parameters work in 0..1, so -30 dB has to be normalised with the slot's own range.
    const float normalised = plkv::pr::dynamicsThreshold.convertTo0to1 (-30.0f);
    // setValue() by itself informs no listener, hence the explicit message. The timer callback is
    // then called by hand to carry the change into the tree without a running message loop.
    slot->setValue (normalised);
    slot->sendValueChangedMessageToListeners (normalised);
    product.timerCallback();

    // Band A's value went through float normalisation and gets a tolerance; band B was not touched
    // and must match exactly.
    EXPECT_NEAR (static_cast<double> (trees[0][GK::threshold]), -30.0, 1.0e-4);
    EXPECT_NEAR (node (0).getParameterValue (P::threshold), -30.0, 1.0e-4);
    EXPECT_EQ (static_cast<double> (trees[1][GK::threshold]), -20.0);
    EXPECT_EQ (node (1).getParameterValue (P::threshold), -20.0);
}

TEST_F (DynamicsControllerTest, SideChainSwitchesAskForARewiringOncePerChange)
{
    setUpBoth();

    // Once for each switch at setup.
    EXPECT_EQ (reroutes, (std::vector<std::string> { "A", "A", "B", "B" }));
    // Drops the setup calls, so the list below counts only the writes that follow.
    reroutes.clear();

    trees[0].setProperty (GK::sidechain, true, nullptr);
    // ValueTree informs its listeners only when a property really changes, so this write makes no
    // call.
    trees[0].setProperty (GK::sidechain, true, nullptr); // no change
    trees[1].setProperty (GK::sidechainlisten, true, nullptr);
    trees[0].setProperty (GK::sidechain, false, nullptr);
    trees[0].setProperty (GK::threshold, -3.0, nullptr);

    // Five writes give three calls: the repeated value and the threshold, which is no switch, add
    // none.
    EXPECT_EQ (reroutes, (std::vector<std::string> { "A", "B", "A" }));

    // Without a function the switch is still safe.
    controllers[0].reroute = nullptr;
    // The value does change here, so this is a point where the function would be called; the log
    // has to stay at three entries.
    trees[0].setProperty (GK::sidechain, true, nullptr);
    EXPECT_EQ (reroutes.size(), 3u);
}

TEST_F (DynamicsControllerTest, TheShownPageMakesItsBandWorkAndTurnsTheOtherBandsListeningOff)
{
    trees[0].setProperty (GK::sidechainlisten, true, nullptr);
    setUpBoth();

    // Page 2 ("LFO a") at setup: neither band works unconnected, both listen switches are off.
    EXPECT_EQ (controllers[0].getBandPage(), 1);
    EXPECT_EQ (controllers[1].getBandPage(), 4);
    EXPECT_FALSE (node (0).pageVisible.load());
    EXPECT_FALSE (node (1).pageVisible.load());

    // One page value and which band's node should count as shown afterwards.
    struct Step
    {
        juce::var page;
        bool visibleA, visibleB;
    };

    // Pages 0 and 3 belong to neither band. 1.7 shows band A, so the page value is cut to 1 and
    // not rounded to 2. Each page differs from the one before, as an equal value would not be
    // reported.
    const Step steps[] = { { 1, true, false }, { 4, false, true }, { 0, false, false }, { 1.7, true, false }, { 3, false, false } };

    for (const auto& s : steps)
    {
        // Both switches are turned on before every page change, so an off state afterwards can
        // only come from that change.
        trees[0].setProperty (GK::sidechainlisten, true, nullptr);
        trees[1].setProperty (GK::sidechainlisten, true, nullptr);
        product.params.setProperty (PK::visibleenvlfotab, s.page, nullptr);

        EXPECT_EQ (node (0).pageVisible.load(), s.visibleA) << s.page.toString();
        EXPECT_EQ (node (1).pageVisible.load(), s.visibleB) << s.page.toString();
        EXPECT_EQ (static_cast<bool> (trees[0][GK::sidechainlisten]), s.visibleA) << s.page.toString();
        EXPECT_EQ (static_cast<bool> (trees[1][GK::sidechainlisten]), s.visibleB) << s.page.toString();
    }

    // A band whose page stays shown keeps listening when the page value is written again.
    product.params.setProperty (PK::visibleenvlfotab, 4, nullptr);
    trees[1].setProperty (GK::sidechainlisten, true, nullptr);
    // 4.0 equals 4 but is stored as a double instead of an int, which ValueTree treats as a
    // change. The controller is therefore called again although the page stays the same.
    product.params.setProperty (PK::visibleenvlfotab, 4.0, nullptr);
    EXPECT_TRUE (static_cast<bool> (trees[1][GK::sidechainlisten]));

    // NaN matches no page, so the band shown until now has to be hidden.
    product.params.setProperty (PK::visibleenvlfotab, std::numeric_limits<double>::quiet_NaN(), nullptr);
    EXPECT_FALSE (node (1).pageVisible.load());
}

TEST_F (DynamicsControllerTest, TheMeterHoldsTheLargestPeakBetweenReads)
{
    setUpBoth();
    node (0).pageVisible = true; // works unconnected, as with its page shown

    renderBlock (0, 0.25);
    // The largest block peak is a negative sample, so the meter has to read the absolute value,
    // 0.5.
    renderBlock (0, -0.5);
    renderBlock (0, 0.125);
    controllers[0].updateMeter();
    EXPECT_EQ (static_cast<double> (trees[0][GK::insignal]), 0.5);

    // Read again without a block: the same value.
    controllers[0].updateMeter();
    EXPECT_EQ (static_cast<double> (trees[0][GK::insignal]), 0.5);

    // The next block replaces the held value, later ones raise it.
    renderBlock (0, 0.125);
    // Reading the meter re-arms the hold, so the quieter block replaces 0.5 instead of being kept
    // below it.
    controllers[0].updateMeter();
    EXPECT_EQ (static_cast<double> (trees[0][GK::insignal]), 0.125);

    // Band B's node is hidden and unconnected: its meter stays at 0.
    renderBlock (1, 0.9);
    controllers[1].updateMeter();
    EXPECT_EQ (static_cast<double> (trees[1][GK::insignal]), 0.0);
}

TEST_F (DynamicsControllerTest, WithoutANodeTheControllerWritesTheTreeButTouchesNoNode)
{
    DynamicsController lone;
    juce::ValueTree tree (DK::dynamics);
    // Band index 1 is used with the null processor because that band binds no host slots.
    lone.initData (1, tree, nullptr);
    lone.attachToData (tree, nullptr, product.params);
    tree.setProperty (GK::threshold, -7.0, nullptr);
    tree.setProperty (GK::sidechain, true, nullptr);

    lone.updateMeter();
    // The meter value comes from the node, so without one the property is not even created.
    EXPECT_FALSE (tree.hasProperty (GK::insignal));
    EXPECT_EQ (static_cast<double> (tree[GK::threshold]), -7.0);
}

TEST_F (DynamicsControllerTest, AMissingKeyReachesTheNodeAsZeroWhichTheNodeLimits)
{
    auto& c = controllers[0];
    juce::ValueTree bare (DK::dynamics); // attached without initData
    c.attachToData (bare, nullptr, product.params);

    // An absent property converts to 0, which replaces the node's own start values of 20 for the
    // window and 60 for the range.
    EXPECT_EQ (node (0).getParameterValue (P::window), 0.0);
    EXPECT_EQ (node (0).getParameterValue (P::range), 0.0);

    // The mode is set on the node itself, because the missing key left it at 0, the peak mode.
    node (0).setParameter (P::mode, 1.0); // rms with a zero window
    node (0).pageVisible = true;

    juce::AudioBuffer<double> buffer (2, 256);
    buffer.clear();

    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 0.5);

    juce::MidiBuffer midi;
    node (0).processBlock (buffer, midi);

    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << i;
}
