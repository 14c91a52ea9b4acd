/*
 * Checks how the graph keeps its nodes and connections, and when a change to them reaches the
 * nodes that render. Tests add processors under chosen ids, wire them by node id and channel, then
 * read back counts, order and the bit masks on the processors. The pending masks follow the wiring
 * calls at once, while the connected ones change when a block takes up a rebuilt sequence. On a
 * prepared graph that path runs from the wiring change through applyPendingRebuild to
 * processBlock, in that order.
 */
#include "GraphTestHelpers.h"

#include <gtest/gtest.h>

using plkv::test::OwnerProcessor;
using plkv::test::ScaleNode;
using plkv::test::SumNode;
using Graph = AudioProcessorGraphTS;

namespace
{
// Members are built in this order and destroyed in reverse, so the owner handed to the graph
// outlives it.
struct GraphFixture : ::testing::Test
{
    OwnerProcessor owner { true };
    Graph graph { owner, 1024, 44100.0 };

    // Returns the typed pointer so that a test can read the processor's own fields; no test
    // deletes it after handing it to the graph. EXPECT is used because a failing ASSERT returns
    // without a value, which a function returning a pointer cannot do.
    template <typename NodeType, typename... Args>
    NodeType* add (Graph::NodeID id, Args&&... args)
    {
        auto* p = new NodeType (&graph, std::forward<Args> (args)...);
        EXPECT_NE (graph.addNode (p, id), nullptr);
        return p;
    }
};
} // namespace

TEST_F (GraphFixture, FreshGraphHoldsItsInputOutputNodesInOrder)
{
    // Stops here on a wrong count, since the lines below dereference three nodes. The position in
    // the list is not the id: index 0 holds id 3.
    ASSERT_EQ (graph.getNumNodes(), 3);
    EXPECT_EQ (graph.getNode (0)->nodeId, 3u);
    EXPECT_EQ (graph.getNode (1)->nodeId, 1u);
    EXPECT_EQ (graph.getNode (2)->nodeId, 2u);
    EXPECT_EQ (graph.getTotalNumInputChannels(), 4);
    EXPECT_EQ (graph.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (graph.isStereo);
    EXPECT_EQ (graph.getName(), "Audio Graph");
    EXPECT_EQ (graph.getNodeForId (2)->getProcessor()->getName(), "Audio Output");
    EXPECT_EQ (graph.getNodeForId (1)->getProcessor()->getName(), "Audio Input");
    EXPECT_EQ (graph.getNodeForId (3)->getProcessor()->getName(), "Midi Input");
    // Seen from inside, the graph's 4 inputs are the outputs of node 1, and its 2 outputs are the
    // inputs of node 2.
    EXPECT_EQ (graph.getNodeForId (1)->getProcessor()->getTotalNumOutputChannels(), 4);
    EXPECT_EQ (graph.getNodeForId (2)->getProcessor()->getTotalNumInputChannels(), 2);
    EXPECT_EQ (graph.transportInfo.bpm, 120.0);
    EXPECT_EQ (graph.blockEndTime, -1.0);
}

TEST (GraphMono, MonoOwnerGivesTwoInputsAndOneOutput)
{
    OwnerProcessor owner { false };
    Graph graph { owner, 1024, 44100.0 };
    EXPECT_FALSE (graph.isStereo);
    EXPECT_EQ (graph.getTotalNumInputChannels(), 2);
    EXPECT_EQ (graph.getTotalNumOutputChannels(), 1);
}

TEST_F (GraphFixture, NodeIdsAreHandedOutAndKept)
{
    auto node = graph.addNode (new ScaleNode (&graph, 1.0));
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->nodeId, 4u);
    EXPECT_EQ (node->getNodeProcessor()->nodeId, 4);

    add<ScaleNode> (200, 1.0);
    EXPECT_EQ (graph.getHighestNodeId(), 200u);

    // A lower id leaves the highest at 200, and the next automatic id is one above that, 201, not
    // one above the last added.
    add<ScaleNode> (150, 1.0);
    EXPECT_EQ (graph.getHighestNodeId(), 200u);
    EXPECT_EQ (graph.addNode (new ScaleNode (&graph, 1.0))->nodeId, 201u);
}

TEST_F (GraphFixture, AddNodeRefusesNullTheGraphItselfAndDuplicates)
{
    EXPECT_EQ (graph.addNode (nullptr), nullptr);
    EXPECT_EQ (graph.addNode (&graph), nullptr);

    auto* p = add<ScaleNode> (10, 1.0);
    const int before = graph.getNumNodes();
    // The processor is already in the graph as node 10, so asking for a free id does not help, and
    // its own id stays as it was.
    EXPECT_EQ (graph.addNode (p, 11), nullptr);
    EXPECT_EQ (graph.getNumNodes(), before);
    EXPECT_EQ (p->nodeId, 10);

    // A refused unique_ptr keeps its processor.
    std::unique_ptr<juce::AudioProcessor> owned;
    EXPECT_EQ (graph.addNode (std::move (owned)), nullptr);
}

TEST_F (GraphFixture, AddNodeWithAnExistingIdReplacesTheNodeAndItsConnections)
{
    add<ScaleNode> (10, 1.0);
    ASSERT_TRUE (graph.addConnection (1, 0, 10, 0));
    ASSERT_TRUE (graph.addConnection (10, 0, 2, 0));

    // Taking over id 10 drops both connections made above, so a caller must wire the replacement
    // again. The node count stays at the three initial nodes plus one.
    auto* replacement = add<ScaleNode> (10, 2.0);
    EXPECT_EQ (graph.getNodeForId (10)->getProcessor(), replacement);
    EXPECT_EQ (graph.getNumConnections(), 0);
    EXPECT_EQ (graph.getNumNodes(), 4);
}

TEST_F (GraphFixture, AddConnectionRefusalRules)
{
    add<ScaleNode> (5, 1.0, 2);     // 2 in, 2 out
    add<SumNode> (275, 3);          // 3 in, 1 out

    struct Case
    {
        const char* what;
        Graph::NodeID src;
        int srcCh;
        Graph::NodeID dst;
        int dstCh;
        bool expected;
    };

    // The rows run in order on one graph, so the duplicate row needs the valid row before it.
    // Channels count from 0: node 5 has outputs 0 and 1, node 275 has inputs 0 to 2, which makes
    // source channel 2 and destination channel 3 the first ones out of range.
    const Case cases[] = {
        { "negative source channel", 5, -1, 275, 0, false },
        { "negative destination channel", 5, 0, 275, -2, false },
        { "same node", 5, 0, 5, 1, false },
        { "MIDI to audio", 1, 4096, 275, 0, false },
        { "audio to MIDI", 5, 0, 3, 4096, false },
        { "missing source", 77, 0, 275, 0, false },
        { "source channel beyond outputs", 5, 2, 275, 0, false },
        { "node processor produces no MIDI", 5, 4096, 2, 4096, false },
        { "missing destination", 5, 0, 78, 0, false },
        { "destination channel beyond inputs", 5, 0, 275, 3, false },
        { "valid", 5, 1, 275, 2, true },
        { "duplicate", 5, 1, 275, 2, false },
        { "input node to output node", 1, 3, 2, 1, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (graph.addConnection (c.src, c.srcCh, c.dst, c.dstCh), c.expected) << c.what;

    EXPECT_EQ (graph.getNumConnections(), 2);
    EXPECT_TRUE (graph.isConnected (5, 1, 275, 2).has_value());
    EXPECT_EQ (graph.isConnected (5, 1, 275, 2)->gain, 1.0);
    EXPECT_FALSE (graph.isConnected (5, 0, 275, 2).has_value());
}

TEST_F (GraphFixture, ConnectionsStaySortedByNodeThenChannel)
{
    add<SumNode> (300, 4);
    add<SumNode> (20, 4);
    add<ScaleNode> (10, 1.0, 2);

    // Added out of order; sorting puts source 1 before 10, destination 20 before 300 and, where
    // all else is equal, destination channel 1 before 3.
    graph.addConnection (10, 1, 300, 0);
    graph.addConnection (10, 0, 300, 3);
    graph.addConnection (1, 2, 300, 1);
    graph.addConnection (10, 0, 20, 2);
    graph.addConnection (10, 0, 300, 1);

    const auto cons = graph.getConnections();
    ASSERT_EQ (cons.size(), 5u);
    const std::vector<std::array<int, 4>> expected {
        { 1, 2, 300, 1 }, { 10, 0, 20, 2 }, { 10, 0, 300, 1 }, { 10, 0, 300, 3 }, { 10, 1, 300, 0 }
    };

    for (size_t i = 0; i < cons.size(); ++i)
    {
        EXPECT_EQ (static_cast<int> (cons[i].sourceNodeId), expected[i][0]);
        EXPECT_EQ (cons[i].sourceChannelIndex, expected[i][1]);
        EXPECT_EQ (static_cast<int> (cons[i].destNodeId), expected[i][2]);
        EXPECT_EQ (cons[i].destChannelIndex, expected[i][3]);
    }
}

TEST_F (GraphFixture, WiringMarksChannelsEvenWhenRefused)
{
    auto* a = add<ScaleNode> (5, 1.0, 2);
    auto* b = add<SumNode> (6, 3);

    EXPECT_TRUE (graph.addConnection (5, 1, 6, 2));
    // Bit n stands for channel n: source channel 1 gives 0b10, destination channel 2 gives 0b100.
    // The connected masks stay 0 because no block has been rendered.
    EXPECT_EQ (a->pendingOutputs, 0b10u);
    EXPECT_EQ (b->pendingInputs, 0b100u);
    EXPECT_EQ (b->pendingNumInputs, 1);
    EXPECT_EQ (b->connectedInputs, 0u);
    EXPECT_EQ (b->numConnectedInputs, 0);

    // Second time refused: masks and counts unchanged.
    EXPECT_FALSE (graph.addConnection (5, 1, 6, 2));
    EXPECT_EQ (a->pendingNumOutputs, 1);
    EXPECT_EQ (b->pendingNumInputs, 1);

    // Refused for a missing destination: the source channel is marked all the same.
    EXPECT_FALSE (graph.addConnection (5, 0, 99, 0));
    EXPECT_EQ (a->pendingOutputs, 0b11u);
    EXPECT_EQ (a->pendingNumOutputs, 2);

    // Refused for a channel beyond the destination's inputs: the bit is still set (channel & 63).
    EXPECT_FALSE (graph.addConnection (5, 0, 6, 65));
    // 65 & 63 is 1, so bit 1 joins bit 2 from the accepted connection.
    EXPECT_EQ (b->pendingInputs, 0b110u);

    // Clears the bits left by refused attempts as well, not just those of the one real connection.
    graph.removeAllConnections();
    EXPECT_EQ (a->pendingOutputs, 0u);
    EXPECT_EQ (b->pendingInputs, 0u);
    EXPECT_EQ (a->pendingNumOutputs, 0);
    EXPECT_EQ (b->pendingNumInputs, 0);
    EXPECT_EQ (graph.getNumConnections(), 0);
}

TEST_F (GraphFixture, RemoveNodeTakesItsConnectionsAndNothingElse)
{
    add<ScaleNode> (5, 1.0);
    add<ScaleNode> (6, 1.0);
    graph.addConnection (1, 0, 5, 0);
    graph.addConnection (5, 0, 6, 0);
    graph.addConnection (1, 1, 6, 0);

    graph.removeNode (999);
    EXPECT_EQ (graph.getNumNodes(), 5);
    EXPECT_EQ (graph.getNumConnections(), 3);

    // Two of the three connections touch node 5, one going in and one coming out; the one from the
    // input node straight to node 6 survives.
    graph.removeNode (5);
    EXPECT_EQ (graph.getNumNodes(), 4);
    EXPECT_EQ (graph.getNumConnections(), 1);
    EXPECT_TRUE (graph.isConnected (1, 1, 6, 0).has_value());

    graph.removeConnection (7);  // out of range: nothing
    EXPECT_EQ (graph.getNumConnections(), 1);
}

TEST_F (GraphFixture, FreshNodeBaseReportsItsDefaults)
{
    // Lives on the stack and is not added to the graph, which is why its id is -1. Asked for 0
    // inputs, it still reports 1.
    plkv::NodeProc node (&graph, 0, 3);
    EXPECT_EQ (node.getTotalNumInputChannels(), 1);
    EXPECT_EQ (node.getTotalNumOutputChannels(), 3);
    EXPECT_EQ (node.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (node.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (node.nodeId, -1);
    EXPECT_EQ (node.connectedInputs, 0u);
    EXPECT_EQ (node.pendingOutputs, 0u);
    EXPECT_EQ (node.getName(), "NodeProc");
    EXPECT_FALSE (node.acceptsMidi());
    EXPECT_FALSE (node.producesMidi());
    EXPECT_FALSE (node.hasEditor());
    EXPECT_EQ (node.getNumPrograms(), 0);
    EXPECT_EQ (node.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (node.canBeRemoved());
    EXPECT_TRUE (node.supportsDoublePrecisionProcessing());
}

//==============================================================================
// Masks and rebuilds

TEST_F (GraphFixture, NodesSeeTheMasksOfTheSequenceTheyRunIn)
{
    auto* a = add<ScaleNode> (5, 1.0);
    // Prepared before wiring, because an unprepared graph does not request a rebuild.
    plkv::test::prepareGraph (graph, 44100.0, 64);
    juce::AudioBuffer<double> block (2, 64);
    juce::MidiBuffer midi;

    auto renderBlock = [&]
    {
        block.clear();
        graph.processBlock (block, midi);
    };

    graph.rewire ([&] {
        graph.addConnection (1, 0, 5, 0);
        graph.addConnection (5, 0, 2, 0);
    });

    EXPECT_TRUE (graph.rebuildPending);
    EXPECT_EQ (a->pendingInputs, 1u);

    // While held, applyPendingRebuild leaves the request standing; once released, the same call
    // carries it out and clears the flag.
    graph.rebuildHeld = true;
    graph.applyPendingRebuild();
    EXPECT_TRUE (graph.rebuildPending);
    graph.rebuildHeld = false;
    graph.applyPendingRebuild();
    EXPECT_FALSE (graph.rebuildPending);

    // Handed over, not yet rendered: the node still has what it last ran with.
    EXPECT_EQ (a->connectedInputs, 0u);
    renderBlock();
    EXPECT_EQ (a->connectedInputs, 1u);
    EXPECT_EQ (a->connectedOutputs, 1u);
    EXPECT_EQ (a->numConnectedInputs, 1);

    // A rewiring and its rebuild change nothing the running sequence reads until a block takes
    // the new sequence up; then the masks change with it.
    graph.rewire ([&] {
        // The callback gives the whole new wiring. The link from 5 to 2 is not repeated, so it is
        // gone and the output mask falls to 0; two sources on input 0 still make a single bit.
        graph.addConnection (1, 0, 5, 0);
        graph.addConnection (1, 1, 5, 0);
    });
    EXPECT_EQ (a->connectedOutputs, 1u);
    graph.applyPendingRebuild();
    EXPECT_EQ (a->connectedOutputs, 1u);
    EXPECT_EQ (a->numConnectedOutputs, 1);
    renderBlock();
    EXPECT_EQ (a->connectedInputs, 1u);
    EXPECT_EQ (a->connectedOutputs, 0u);
    EXPECT_EQ (a->numConnectedOutputs, 0);
}

TEST_F (GraphFixture, ChangesBeforePreparationDoNotRequestARebuild)
{
    add<ScaleNode> (5, 1.0);
    graph.addConnection (1, 0, 5, 0);
    EXPECT_FALSE (graph.rebuildPending);

    plkv::test::prepareGraph (graph, 48000.0, 128);
    EXPECT_TRUE (graph.prepared);
    graph.removeNode (5);
    EXPECT_TRUE (graph.rebuildPending);

    graph.releaseResources();
    EXPECT_FALSE (graph.prepared);
}

TEST_F (GraphFixture, ProcessBlockBeforePreparationLeavesTheBufferAlone)
{
    juce::AudioBuffer<double> buffer (2, 16);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5, 16);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    graph.processBlock (buffer, midi);
    // The last sample of the last channel still holds the fill value, and the note is still
    // queued: an unprepared graph neither clears nor consumes what it is given.
    EXPECT_EQ (buffer.getSample (1, 15), 0.5);
    EXPECT_EQ (midi.getNumEvents(), 1);
}
