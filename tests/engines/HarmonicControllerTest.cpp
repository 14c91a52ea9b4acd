/*
 * Writes the keys of a harmonic engine's value tree and checks what its controller passes on to
 * the node. A level ends up as a parameter target, while phases, saturator types and knees are
 * held as requests that a node in a graph takes up when it is prepared or processes. Phase and
 * type changes run onChange and then onChange2; level and knee changes run onChange2 alone. Most
 * tests share a fixture that owns the tree, graph, controller and log: they adjust the tree,
 * attach, clear the log, then make the change under test. The last test uses a controller whose
 * node belongs to no graph.
 */
#include "ControllerTestSupport.h"
#include "TestEngine.h"

#include "core/Keys.h"
#include "engines/HarmonicController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using plkv::HarmonicController;
using plkv::HarmonicKeys;
using plkv::HarmonicProc;
using PK = plkv::ProcessorKeySet;
namespace saturatorType = plkv::saturatorType;

namespace
{
/** A harmonic node that logs what reaches its set-parameter operation. */
class LoggingHarmonicProc : public HarmonicProc
{
public:
    LoggingHarmonicProc (plkv::NodeConnectionGraph* g, std::vector<std::string>& l) : HarmonicProc (g), log (l) {}

    // Indices 0 to 7 are the levels and 8 to 15 the phases. Types and knees go to the stages
    // directly, so they leave no "set" entry.
    void setParameter (int index, double value) override
    {
        // Logged ahead of the base call, so the entry precedes the callbacks that follow the
        // delivery.
        log.push_back ("set " + std::to_string (index));
        HarmonicProc::setParameter (index, value);
    }

    // Refers to the log the callbacks write to as well, so that deliveries and callbacks form one
    // sequence. It must outlive the node.
    std::vector<std::string>& log;
};

/** The subtree as the product writes it before attaching. */
void writeDefaults (juce::ValueTree& t)
{
    for (int i = 0; i < 8; ++i)
    {
        // Only the first harmonic sounds: it stands at 0 dB and the other seven at the bottom of
        // the level range, -80.
        t.setProperty (HarmonicKeys::levels()[static_cast<size_t> (i)], i == 0 ? 0.0 : -80.0, nullptr);
        t.setProperty (HarmonicKeys::phases()[static_cast<size_t> (i)], false, nullptr);
    }

    t.setProperty (PK::clippreenabled, 0, nullptr);
    // The float value widened to double, which is not quite the double 0.001.
    t.setProperty (PK::clippreknee, static_cast<double> (0.001f), nullptr);
    t.setProperty (PK::clippostenabled, 0, nullptr);
    t.setProperty (PK::clippostknee, static_cast<double> (0.001f), nullptr);
}

/** A controller over a node in a (not rendering) graph, as the product holds it; the callbacks
    log "onChange" and "onChange2". */
struct HarmonicControllerTest : public ::testing::Test
{
    HarmonicControllerTest() { writeDefaults (subtree); }

    // ASSERT_NE returns from the enclosing function, which must be void, so this work cannot move
    // into the constructor.
    void SetUp() override
    {
        auto* node = controller.createProcessor (&graph);
        ASSERT_NE (node, nullptr);
        ASSERT_NE (graph.addNode (node, 103), nullptr);
    }

    // Left to each test rather than done in SetUp, so that a test can first change or remove keys
    // and see what the initial delivery makes of them.
    void attach()
    {
        controller.attachToData (subtree, [this] { log.push_back ("onChange"); }, [this] { log.push_back ("onChange2"); });
    }

    HarmonicProc& node() { return *controller.node; }
    float target (int index) { return node().getModulatedParameter (index).getLatestTarget(); }

    /** Knee point of the classic saturator of a stage (in use or not), once the stage has
        taken it up. */
    static double kneePointOf (plkv::SaturatorStage& stage)
    {
        // This alters the stage as well as reading it: preparing and resetting come first so that
        // current holds the published knee and not an earlier one. It reads the classic saturator
        // whatever type is requested.
        stage.prepare (2);
        stage.classic.reset (true);
        return stage.classic.getFunction().knee[0].current;
    }

    // Order matters from here on: members are destroyed in reverse, so the controller goes while
    // the tree and graph still exist, the graph goes before the owner it was built with, and JUCE
    // shuts down last.
    juce::ScopedJuceInitialiser_GUI juce;
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, 1024, 44100.0 };
    juce::ValueTree subtree { HarmonicKeys::harmonic };
    HarmonicController controller;
    std::vector<std::string> log;
};
} // namespace

//==============================================================================
TEST_F (HarmonicControllerTest, AttachDeliversTheKeysInOrderWithTenOnChangesAndTwentyOnChange2s)
{
    // A logging node in the controller's place shows when each level and phase arrives.
    LoggingHarmonicProc logging (nullptr, log);
    // The node made in SetUp stays in the graph; only the controller's pointer moves to the local
    // one.
    controller.node = &logging;
    subtree.setProperty (PK::clippreenabled, saturatorType::dist, nullptr);
    subtree.setProperty (PK::clippostenabled, saturatorType::clip, nullptr);

    // onChange2 appends the requested input and output types as digits. "30" means input dist and
    // output still off, which shows that a type is stored before its onChange2 runs and that input
    // keys come before output keys.
    controller.attachToData (subtree,
                             [this] { log.push_back ("onChange"); },
                             [this] { log.push_back ("onChange2 " + std::to_string (controller.node->inputStage.getRequestedType())
                                                      + std::to_string (controller.node->outputStage.getRequestedType())); });

    std::vector<std::string> expected;

    for (int i = 0; i < 8; ++i)
    {
        for (const auto* s : { "set ", "onChange2 00", "set ", "onChange", "onChange2 00" })
            expected.push_back (s);

        // The five entries just added end the list, so size - 5 is the level's "set " and size - 3
        // the phase's. For i = 2 they become "set 2" and "set 10".
        expected[expected.size() - 5] += std::to_string (i);
        expected[expected.size() - 3] += std::to_string (8 + i);
    }

    // input type, input knee, output type, output knee
    for (const auto* s : { "onChange", "onChange2 30", "onChange2 30", "onChange", "onChange2 35", "onChange2 35" })
        expected.push_back (s);

    EXPECT_EQ (log, expected);
    EXPECT_EQ (std::count (log.begin(), log.end(), "onChange"), 10);
    // The logging node dies with this test body, before the fixture's controller does, so the
    // controller must not keep pointing at it.
    controller.node = nullptr;
}

TEST_F (HarmonicControllerTest, AttachLeavesTheNodeHoldingEveryValueOfTheSubtree)
{
    // 25 and -90 lie outside the level range and must arrive as 20 and -80.
    const double levels[] = { -3.0, 6.0, -80.0, 25.0, -12.0, 0.0, -40.0, -90.0 };

    for (int i = 0; i < 8; ++i)
    {
        subtree.setProperty (HarmonicKeys::levels()[static_cast<size_t> (i)], levels[i], nullptr);
        // Inverts indices 1, 4 and 7.
        subtree.setProperty (HarmonicKeys::phases()[static_cast<size_t> (i)], i % 3 == 1, nullptr);
    }

    subtree.setProperty (PK::clippreenabled, saturatorType::tape, nullptr);
    subtree.setProperty (PK::clippreknee, 6.0, nullptr);
    subtree.setProperty (PK::clippostenabled, saturatorType::hyper, nullptr);
    subtree.setProperty (PK::clippostknee, 20.0, nullptr);
    attach();

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (target (i), static_cast<float> (std::clamp (levels[i], -80.0, 20.0))) << i;
        EXPECT_EQ (node().getRequestedPhase (i), i % 3 == 1) << i;
        EXPECT_FALSE (node().isPhaseInverted (i)) << "a node in a graph waits for preparation";
    }

    EXPECT_EQ (node().inputStage.getRequestedType(), saturatorType::tape);
    EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::hyper);
    // The shaper itself counts as one stage, plus one for each saturator that is not off.
    EXPECT_EQ (node().getAntialiasingStageCount(), 3);

    node().prepareToPlay (44100.0, 256);
    EXPECT_EQ (node().inputStage.getTypeInUse(), saturatorType::tape);
    // A knee of k dB gives the point 10^(-k/20): 6 dB gives 0.501187, and the 20 dB below gives
    // 0.1.
    EXPECT_NEAR (node().inputStage.tape.getFunction().knee[0].current, 0.501187, 1.0e-6);
    EXPECT_NEAR (node().outputStage.hyper.getFunction().knee[1].current, 0.1, 1.0e-6);
    EXPECT_TRUE (node().isPhaseInverted (4));
    // Index 1 is inverted, so its weight carries the minus sign.
    EXPECT_LT (node().shaper.getWeight (1), 0.0);
}

TEST_F (HarmonicControllerTest, LaterChangesRunOnlyTheirOwnCallbacks)
{
    attach();
    log.clear();

    subtree.setProperty (HarmonicKeys::levels()[3], -6.0, nullptr);
    EXPECT_EQ (log, std::vector<std::string> ({ "onChange2" }));
    EXPECT_EQ (target (3), -6.0f);

    log.clear();
    subtree.setProperty (HarmonicKeys::phases()[2], 0.5, nullptr); // any value but 0 inverts
    EXPECT_EQ (log, std::vector<std::string> ({ "onChange", "onChange2" }));
    EXPECT_TRUE (node().getRequestedPhase (2));

    // A type value that truncates to the type held still asks for the rebuild.
    subtree.setProperty (PK::clippostenabled, saturatorType::dist, nullptr);
    log.clear();
    subtree.setProperty (PK::clippostenabled, 3.5, nullptr);
    EXPECT_EQ (log, std::vector<std::string> ({ "onChange", "onChange2" }));
    EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::dist);

    log.clear();
    subtree.setProperty (PK::clippreknee, 12.0, nullptr);
    EXPECT_EQ (log, std::vector<std::string> ({ "onChange2" }));
}

TEST_F (HarmonicControllerTest, KneesAreClampedToTheKneeRangeAndMappedToKneePoints)
{
    attach();

    const std::pair<double, double> cases[] = {
        { 6.0, 0.50118723362727224 }, { 20.0, 0.1 }, { 60.0, 0.001 },
        { 100.0, 0.0 }, { 150.0, 0.0 },                                             // "∞" and above
        { 0.0, plkv::kneePointFromDb (0.001f) }, { -5.0, plkv::kneePointFromDb (0.001f) }, // "0" and below
    };

    for (const auto& [kneeDb, point] : cases)
    {
        subtree.setProperty (PK::clippreknee, kneeDb, nullptr);
        subtree.setProperty (PK::clippostknee, kneeDb, nullptr);
        // The tolerance scales with the point, so for the knees of 100 and above the point must be
        // exactly 0.
        EXPECT_NEAR (kneePointOf (node().inputStage), point, 2.0e-6 * point) << kneeDb;
        EXPECT_NEAR (kneePointOf (node().outputStage), point, 2.0e-6 * point) << kneeDb;
    }

    EXPECT_LT (plkv::kneePointFromDb (0.001f), 1.0);

    // The knee the stage holds again: no saturator ramps, the repaint still runs.
    subtree.setProperty (PK::clippreknee, 12.0, nullptr);
    // Takes up 12 dB and settles it, so that a ramp pending later could only come from the next
    // write.
    kneePointOf (node().inputStage);
    log.clear();
    // Differs from 12 as a double, so the tree reports a change, but rounds to the same float.
    subtree.setProperty (PK::clippreknee, 12.000000001, nullptr);
    node().inputStage.process (nullptr, 0, 0, 1, false); // takes the published knee up
    EXPECT_FALSE (node().inputStage.classic.isRampPending());
    EXPECT_EQ (log, std::vector<std::string> ({ "onChange2" }));
}

TEST_F (HarmonicControllerTest, TypeCodesAreStoredAsTheyComeAndUnknownOnesRunNoSaturator)
{
    attach();
    subtree.setProperty (PK::clippostenabled, 7, nullptr);
    EXPECT_EQ (node().outputStage.getRequestedType(), 7);
    // The shaper plus the output stage: any code other than off is counted, even though no
    // saturator will run for it.
    EXPECT_EQ (node().getAntialiasingStageCount(), 2); // it still counts as a stage

    node().prepareToPlay (44100.0, 256);
    EXPECT_EQ (node().outputStage.getTypeInUse(), 7);
    EXPECT_FALSE (node().outputStage.isRunning());

    // The fraction is cut off, not rounded: 2.9 becomes 2, which is tape.
    subtree.setProperty (PK::clippostenabled, 2.9, nullptr);
    EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::tape);
}

TEST_F (HarmonicControllerTest, MissingKeysReadAsZero)
{
    subtree.removeProperty (HarmonicKeys::levels()[3], nullptr);
    subtree.removeProperty (PK::clippreknee, nullptr);
    subtree.setProperty (PK::clippreenabled, saturatorType::classic, nullptr);
    attach();

    // A missing level therefore means full level, not the -80 that the defaults write.
    EXPECT_EQ (target (3), 0.0f); // harmonic 4 at 0 dB
    // The missing knee reads as 0 and is raised to the lower limit of 0.001 dB.
    EXPECT_NEAR (kneePointOf (node().inputStage), plkv::kneePointFromDb (0.001f), 1.0e-12);
}

TEST_F (HarmonicControllerTest, NonFiniteValuesLeaveTheNodeAsItWasAndStillRunTheCallbacks)
{
    // Non-default values, so that a bad value treated as 0 or false would show up in the checks
    // below.
    subtree.setProperty (PK::clippreenabled, saturatorType::classic, nullptr);
    subtree.setProperty (PK::clippreknee, 12.0, nullptr);
    subtree.setProperty (HarmonicKeys::phases()[0], true, nullptr);
    attach();
    const double knee = kneePointOf (node().inputStage);

    for (const juce::var& bad : plkv::test::nonFiniteTreeValues())
    {
        log.clear();

        for (int i = 0; i < 8; ++i)
        {
            subtree.setProperty (HarmonicKeys::levels()[static_cast<size_t> (i)], bad, nullptr);
            subtree.setProperty (HarmonicKeys::phases()[static_cast<size_t> (i)], bad, nullptr);
        }

        for (const auto* key : { &PK::clippreenabled, &PK::clippreknee, &PK::clippostenabled, &PK::clippostknee })
            subtree.setProperty (*key, bad, nullptr);

        // Eight levels with one callback, eight phases with two, two types with two and two knees
        // with one: 8 + 16 + 4 + 2 = 30, the same as for finite values.
        EXPECT_EQ (log.size(), 30u);
        EXPECT_EQ (target (0), 0.0f);
        EXPECT_EQ (target (1), -80.0f);
        EXPECT_TRUE (node().getRequestedPhase (0));
        EXPECT_EQ (node().inputStage.getRequestedType(), saturatorType::classic);
        EXPECT_EQ (node().outputStage.getRequestedType(), saturatorType::off);
        EXPECT_EQ (kneePointOf (node().inputStage), knee);

        // Back to finite values between rounds, so that the next bad value is a change.
        writeDefaults (subtree);
        // writeDefaults has just overwritten the three special values, which the checks of the
        // next round expect again.
        subtree.setProperty (PK::clippreenabled, saturatorType::classic, nullptr);
        subtree.setProperty (PK::clippreknee, 12.0, nullptr);
        subtree.setProperty (HarmonicKeys::phases()[0], true, nullptr);
    }
}

TEST_F (HarmonicControllerTest, DestroyedControllerLeavesItsGraphNodeAndHearsNothing)
{
    // A second controller on the fixture's tree and graph; the fixture's own is not attached here,
    // so every call counted comes from this one.
    auto other = std::make_unique<HarmonicController>();
    auto* node = other->createProcessor (&graph);
    ASSERT_NE (graph.addNode (node, 150), nullptr);

    int calls = 0;
    other->attachToData (subtree, [&calls] { ++calls; }, [&calls] { ++calls; });
    EXPECT_EQ (calls, 30);
    other.reset();

    auto graphNode = graph.getNodeForId (150);
    ASSERT_NE (graphNode, nullptr);
    // The graph keeps the node alive after its controller is gone, which also keeps the raw
    // pointer usable below.
    EXPECT_EQ (graphNode->getProcessor(), node);

    subtree.setProperty (HarmonicKeys::levels()[0], -12.0, nullptr);
    EXPECT_EQ (calls, 30);
    // Still the 0 dB delivered on attaching, not the -12 just written.
    EXPECT_EQ (node->getModulatedParameter (0).getLatestTarget(), 0.0f);
}

//==============================================================================
TEST (HarmonicPreviewControllerTest, PreviewNodeTakesPhasesAtOnceAndRepaints)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ValueTree tree (HarmonicKeys::harmonic);
    writeDefaults (tree);

    int repaints = 0;

    {
        HarmonicController controller;
        // Without a graph to hold it, the node is owned by the controller through ownedNode.
        auto* node = controller.createProcessor (nullptr);
        EXPECT_EQ (controller.ownedNode.get(), node);
        EXPECT_FALSE (node->hasGraph());

        // The first callback is empty although phase and type keys would run it, so the controller
        // has to cope with having none. Only the 20 onChange2 calls are counted.
        controller.attachToData (tree, {}, [&repaints] { ++repaints; });
        EXPECT_EQ (repaints, 20);

        tree.setProperty (HarmonicKeys::phases()[1], true, nullptr);
        // No preparation is needed here, unlike for a node in a graph.
        EXPECT_TRUE (node->isPhaseInverted (1));
        EXPECT_EQ (repaints, 21);

        // The tab copies the levels and prepares its node to draw.
        node->setHarmonicLevel (-80.0, 0);
        // Takes the level first and the index second, the reverse of setParameter, and bypasses
        // the tree.
        node->setHarmonicLevel (0.0, 1);
        node->prepareToPlay (1000.0, 128);
        // Only the second harmonic is left, at weight -1. Its Chebyshev polynomial 2x² - 1 is -0.5
        // at x = 0.5, so the result is 0.5. The tight tolerance also requires -80 to mean silence,
        // since a gain of 0.0001 would show.
        EXPECT_NEAR (node->evaluate (0.5), -(2.0 * 0.25 - 1.0), 1.0e-12);
        EXPECT_EQ (node->getLatencySamples(), 0);
    } // the controller deletes its preview node (the leak detector would see it otherwise)

    // The tree outlives the controller, so this write would still reach a listener left behind.
    tree.setProperty (HarmonicKeys::levels()[0], -6.0, nullptr);
    EXPECT_EQ (repaints, 21);
}
