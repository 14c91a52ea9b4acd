#include "GraphTestHelpers.h"
#include "graph/GraphRenderingOps.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>

using plkv::test::ConstantSource;
using plkv::test::MidiRecorder;
using plkv::test::OwnerProcessor;
using plkv::test::ScaleNode;
using plkv::test::SumNode;
using Graph = AudioProcessorGraphTS;

namespace
{
struct RenderSettings
{
    double sampleRate;
    int blockSize;
};

void PrintTo (const RenderSettings& s, std::ostream* os)
{
    *os << s.sampleRate << " Hz, " << s.blockSize << " samples";
}

// Sample rates and block sizes every rendering property must hold for, including single-sample
// and odd blocks.
const RenderSettings renderSettings[] = {
    { 44100.0, 1 }, { 44100.0, 512 }, { 48000.0, 37 }, { 88200.0, 64 }, { 96000.0, 511 }, { 192000.0, 1024 },
};

struct RenderFixture : ::testing::TestWithParam<RenderSettings>
{
    OwnerProcessor owner { true };
    Graph graph { owner, 1024, 44100.0 };
    juce::MidiBuffer midi;

    int blockSize() const { return GetParam().blockSize; }

    void prepare() { plkv::test::prepareGraph (graph, GetParam().sampleRate, blockSize()); }

    template <typename NodeType, typename... Args>
    NodeType* add (Graph::NodeID id, Args&&... args)
    {
        auto* p = new NodeType (&graph, std::forward<Args> (args)...);
        EXPECT_NE (graph.addNode (p, id), nullptr);
        return p;
    }

    /** Renders `input` (4 channels: main L/R, side-chain L/R) in blocks of the prepared size and
        returns the rendered buffer's first two channels. */
    juce::AudioBuffer<double> render (const juce::AudioBuffer<double>& input)
    {
        const int total = input.getNumSamples();
        juce::AudioBuffer<double> out (2, total);
        juce::AudioBuffer<double> block (4, blockSize());

        for (int start = 0; start < total; start += blockSize())
        {
            const int n = std::min (blockSize(), total - start);
            block.setSize (4, n, false, false, true);

            for (int ch = 0; ch < 4; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);

            graph.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }

        return out;
    }

    static juce::AudioBuffer<double> ramps (int numSamples)
    {
        juce::AudioBuffer<double> in (4, numSamples);

        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < numSamples; ++i)
                in.setSample (ch, i, (ch + 1) * 0.001 * (i + 1));

        return in;
    }
};
} // namespace

TEST_P (RenderFixture, DirectConnectionCopiesInputToOutputWithoutLatency)
{
    graph.addConnection (1, 0, 2, 0);
    prepare();

    const auto in = ramps (3000);
    const auto out = render (in);

    EXPECT_EQ (graph.getLatencySamples(), 0);

    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), 0.0) << i;
    }
}

TEST_P (RenderFixture, TwoSourcesIntoOneInputAreSummed)
{
    add<ScaleNode> (10, 1.0);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (1, 2, 10, 0);
    graph.addConnection (10, 0, 2, 0);
    graph.addConnection (1, 1, 2, 1);
    graph.addConnection (1, 3, 2, 1);
    prepare();

    const auto in = ramps (2000);
    const auto out = render (in);

    for (int i = 0; i < 2000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i) + in.getSample (2, i)) << i;
        ASSERT_EQ (out.getSample (1, i), in.getSample (1, i) + in.getSample (3, i)) << i;
    }
}

TEST_P (RenderFixture, SourceFeedingTwoInPlaceNodesIsCopiedBeforeTheFirstChangesIt)
{
    add<ScaleNode> (10, 2.0);
    add<ScaleNode> (11, 3.0);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (1, 0, 11, 0);
    graph.addConnection (10, 0, 2, 0);
    graph.addConnection (11, 0, 2, 1);
    prepare();

    const auto in = ramps (1500);
    const auto out = render (in);

    for (int i = 0; i < 1500; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 2.0 * in.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), 3.0 * in.getSample (0, i)) << i;
    }
}

TEST_P (RenderFixture, LatencyNodeBesideADirectPathDelaysTheDirectPath)
{
    constexpr int latency = 100;
    add<ScaleNode> (10, 1.0, 1, latency);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 2, 0);
    graph.addConnection (1, 1, 2, 1);  // direct
    graph.addConnection (1, 1, 2, 0);  // direct, mixed with the latent path
    prepare();

    EXPECT_EQ (graph.getLatencySamples(), latency);

    auto in = ramps (1000);
    const auto out = render (in);

    for (int i = 0; i < 1000; ++i)
    {
        const double direct = i >= latency ? in.getSample (1, i - latency) : 0.0;
        const double latent = i >= latency ? in.getSample (0, i - latency) : 0.0;
        ASSERT_EQ (out.getSample (1, i), direct) << i;
        ASSERT_DOUBLE_EQ (out.getSample (0, i), latent + direct) << i;
    }

    // A rebuild that keeps the connections goes on where the running sequence's alignment left
    // off: the samples it held back come out first, no silence in between. A tap that joins
    // changes nothing either.
    add<SumNode> (11, 1);
    graph.addConnection (1, 1, 11, 0);
    graph.applyPendingRebuild();

    const auto again = render (in);

    for (int i = 0; i < 1000; ++i)
    {
        const int from = i - latency;
        const double direct = from >= 0 ? in.getSample (1, from) : in.getSample (1, 1000 + from);
        const double latent = from >= 0 ? in.getSample (0, from) : in.getSample (0, 1000 + from);
        ASSERT_EQ (again.getSample (1, i), direct) << i;
        ASSERT_DOUBLE_EQ (again.getSample (0, i), latent + direct) << i;
    }
}

// Before a plain rewiring while audio runs, the owner asks what it would change: a new latency,
// or an audible connection that stays but would be held back by another number of samples (its
// alignment would restart from zeros). Either goes behind a fade; a display tap's delay may change.
TEST (GraphRendering, TrialTellsWhichRewiringsChangeARunningConnectionsDelay)
{
    OwnerProcessor owner { true };
    Graph graph { owner, 64, 48000.0 };

    // 10 (latency 50) and the direct input meet in 14, which feeds the output's second channel:
    // the direct input is held back by 50 there. Sink 16 sees the input and 10 the same way.
    graph.addNode (new ScaleNode (&graph, 1.0, 1, 50), 10);
    graph.addNode (new ScaleNode (&graph, 1.0, 1, 80), 12);
    graph.addNode (new ScaleNode (&graph, 1.0, 1, 10), 13);
    graph.addNode (new SumNode (&graph, 1), 14);
    graph.addNode (new SumNode (&graph, 1), 15);
    graph.addNode (new SumNode (&graph, 1), 16);
    graph.addConnection (1, 0, 2, 0);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 14, 0);
    graph.addConnection (1, 1, 14, 0);
    graph.addConnection (14, 0, 2, 1);
    graph.addConnection (10, 0, 16, 0);
    graph.addConnection (1, 1, 16, 0);
    plkv::test::prepareGraph (graph, 48000.0, 64);

    struct Case
    {
        const char* what;
        std::vector<std::array<int, 4>> added;
        int latency;
        bool changesDelays;
    };

    const Case cases[] = {
        { "nothing added", {}, 50, false },
        { "a tap of the direct input", { { 1, 1, 15, 0 } }, 50, false },
        { "a tap behind the latency", { { 10, 0, 15, 0 } }, 50, false },
        { "a shorter latency into 14: newly delayed by 40", { { 1, 0, 13, 0 }, { 13, 0, 14, 0 } }, 50, false },
        { "a longer latency into the sink: only its picture moves", { { 1, 0, 12, 0 }, { 12, 0, 16, 0 } }, 50, false },
        { "a longer latency into 14: its inputs move", { { 1, 0, 12, 0 }, { 12, 0, 14, 0 } }, 80, true },
        { "a longer latency into the output", { { 1, 0, 12, 0 }, { 12, 0, 2, 0 } }, 80, true },
    };

    juce::AudioBuffer<double> block (4, 64);
    juce::MidiBuffer midi;

    for (int round = 0; round < 2; ++round)
    {
        for (const auto& c : cases)
        {
            const auto set = graph.connectionSetOf ([&] (auto&& connect)
            {
                for (const auto& k : graph.getConnections())
                    connect (k.sourceNodeId, k.sourceChannelIndex, k.destNodeId, k.destChannelIndex);

                for (const auto& a : c.added)
                    connect (static_cast<Graph::NodeID> (a[0]), a[1], static_cast<Graph::NodeID> (a[2]), a[3]);
            });

            const auto trial = graph.trialWithConnections (set);
            EXPECT_EQ (trial.latency, c.latency) << c.what;
            EXPECT_EQ (trial.changesRunningDelays, c.changesDelays) << c.what << (round == 0 ? ", handed over" : ", running");
        }

        // The second round asks about the sequence the audio thread runs.
        block.clear();
        graph.processBlock (block, midi);
    }
}

TEST_P (RenderFixture, FeedbackConnectionReadsSilence)
{
    // 10 sums its inputs; 11 passes 10's output back into 10's second input. 11 comes first in
    // the order, so its input from 10 is the feedback edge.
    add<SumNode> (10, 2);
    add<ScaleNode> (11, 1.0);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 11, 0);
    graph.addConnection (11, 0, 10, 1);
    graph.addConnection (10, 0, 2, 0);
    prepare();

    juce::AudioBuffer<double> in (4, 800);
    in.clear();

    for (int i = 0; i < 800; ++i)
        in.setSample (0, i, 1.0);

    const auto out = render (in);

    for (int i = 0; i < 800; ++i)
        ASSERT_EQ (out.getSample (0, i), 1.0) << i;
}

TEST_P (RenderFixture, EveryNodeSeesTheHostMidiAndTheHostBufferComesOutEmpty)
{
    auto* first = add<MidiRecorder> (10);
    auto* chained = add<MidiRecorder> (11);
    auto* unconnected = add<MidiRecorder> (12);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 11, 0);
    graph.addConnection (11, 0, 2, 0);
    prepare();

    juce::AudioBuffer<double> block (4, blockSize());
    block.clear();
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (2, 0), blockSize() - 1);

    graph.processBlock (block, midi);

    const std::vector<int> expected { 0, blockSize() - 1 };

    for (auto* r : { first, chained, unconnected })
        EXPECT_EQ (r->positions, expected);

    EXPECT_TRUE (midi.isEmpty());
}

TEST_P (RenderFixture, UnconnectedInputsReadZeros)
{
    // Input 0 of a 3-in/1-out sum node is a cleared channel, inputs 1 and 2 the zero channel.
    add<ConstantSource> (9, std::vector<double> { 0.25 });
    add<SumNode> (10, 3);
    graph.addConnection (10, 0, 2, 0);
    graph.addConnection (9, 0, 2, 1);
    prepare();

    juce::AudioBuffer<double> in (4, 300);
    in.clear();
    const auto out = render (in);

    for (int i = 0; i < 300; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.0);
        ASSERT_EQ (out.getSample (1, i), 0.25);
    }
}

TEST_P (RenderFixture, RenderingAllocatesNothing)
{
    add<ScaleNode> (10, 2.0, 1, 7);
    add<ScaleNode> (11, 3.0);
    add<SumNode> (12, 3);
    add<MidiRecorder> (13);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (1, 0, 11, 0);
    graph.addConnection (10, 0, 12, 0);
    graph.addConnection (11, 0, 12, 1);
    graph.addConnection (1, 1, 12, 2);
    graph.addConnection (12, 0, 2, 0);
    graph.addConnection (1, 1, 13, 0);
    graph.addConnection (13, 0, 2, 1);
    prepare();

    juce::AudioBuffer<double> block (4, blockSize());
    block.clear();
    midi.ensureSize (1024);

    plkv::test::ScopedAllocationCounter counter;

    for (int b = 0; b < 8; ++b)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b), 0);
        graph.processBlock (block, midi);
    }

    EXPECT_EQ (counter.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Settings, RenderFixture, ::testing::ValuesIn (renderSettings));

//==============================================================================
TEST (GraphRendering, SinglePrecisionRunGivesTheSameSums)
{
    OwnerProcessor owner { true };
    Graph graph { owner, 256, 44100.0 };
    graph.addNode (new ScaleNode (&graph, 0.5), 10);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (1, 1, 10, 0);
    graph.addConnection (10, 0, 2, 1);
    graph.setRateAndBufferSizeDetails (44100.0, 256);
    graph.prepareToPlay (44100.0, 256);

    juce::AudioBuffer<float> block (4, 256);
    juce::MidiBuffer midi;

    for (int i = 0; i < 256; ++i)
    {
        block.setSample (0, i, 0.25f);
        block.setSample (1, i, 0.5f);
    }

    graph.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 10), 0.0f);
    // Node processors render in double precision only: in a single-precision run the node leaves
    // its channel as it came, the graph still mixes.
    EXPECT_EQ (block.getSample (1, 10), 0.75f);
    EXPECT_EQ (block.getSample (2, 10), 0.0f); // host channels the output node does not write
}

TEST (GraphRendering, ConnectionWithUnitGainEmitsNoGainOperation)
{
    OwnerProcessor owner { true };
    Graph graph { owner, 64, 44100.0 };
    graph.addNode (new ScaleNode (&graph, 1.0), 10);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 2, 0);
    plkv::test::prepareGraph (graph, 44100.0, 64);

    // MIDI clear + MIDI input, input, node, output: nothing else.
    EXPECT_EQ (graph.getNumRenderingOps(), 5);
}

TEST (GraphRendering, SuspendedNodeOutputsZeros)
{
    OwnerProcessor owner { true };
    Graph graph { owner, 64, 44100.0 };
    auto* node = new ScaleNode (&graph, 1.0);
    graph.addNode (node, 10);
    graph.addConnection (1, 0, 10, 0);
    graph.addConnection (10, 0, 2, 0);
    plkv::test::prepareGraph (graph, 44100.0, 64);
    node->suspendProcessing (true);

    juce::AudioBuffer<double> block (4, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, 1.0);

    graph.processBlock (block, midi);
    EXPECT_EQ (block.getSample (0, 5), 0.0);
}

TEST (GraphRendering, DelayOperationDelaysByExactlyItsLength)
{
    GraphRenderingOps::DelayChannelOp op (0, { { 1, 0, 2, 0 }, 3 }, 1.0);
    juce::AudioBuffer<double> scratch (1, 5);
    juce::OwnedArray<juce::MidiBuffer> midi;

    for (int i = 0; i < 5; ++i)
        scratch.setSample (0, i, i + 1.0);

    op.run (scratch, midi, 5);
    const double expected[] = { 0, 0, 0, 1, 2 };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (scratch.getSample (0, i), expected[i]);
}

// The host's buffer comes back holding the graph's output and silence in every channel the output
// does not reach (here the side-chain channels), block after block.
TEST_P (RenderFixture, HostChannelsTheOutputDoesNotReachComeBackSilent)
{
    graph.addConnection (1, 0, 2, 0);
    prepare();

    const auto in = ramps (blockSize());

    for (int k = 0; k < 3; ++k)
    {
        juce::AudioBuffer<double> block (in);
        graph.processBlock (block, midi);

        for (int i = 0; i < blockSize(); ++i)
        {
            ASSERT_EQ (block.getSample (0, i), in.getSample (0, i));

            for (int ch = 1; ch < 4; ++ch)
                ASSERT_EQ (block.getSample (ch, i), 0.0) << "channel " << ch << ", sample " << i;
        }
    }
}

// A node that does nothing without connections is left out of the sequence while it has none,
// and runs again from the rebuild that connects it.
TEST_P (RenderFixture, NodesIdleWithoutConnectionsAreLeftOutWhileUnconnected)
{
    struct CountingNode : ScaleNode
    {
        using ScaleNode::ScaleNode;
        using ScaleNode::processBlock;

        void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& m) override
        {
            ++calls;
            ScaleNode::processBlock (buffer, m);
        }

        bool isIdleWithoutConnections() const noexcept override { return idles; }

        bool idles = true;
        int calls = 0;
    };

    auto* idle = add<CountingNode> (10, 2.0);
    auto* busy = add<CountingNode> (11, 2.0);
    busy->idles = false;
    graph.addConnection (1, 0, 2, 0);
    prepare();

    const auto in = ramps (4 * blockSize());
    render (in);
    EXPECT_EQ (idle->calls, 0);
    EXPECT_EQ (busy->calls, 4) << "a node that may work unconnected still runs";

    graph.addConnection (1, 1, 10, 0);
    graph.addConnection (10, 0, 2, 1);
    graph.applyPendingRebuild();
    const auto out = render (in);
    EXPECT_EQ (idle->calls, 4);
    EXPECT_EQ (out.getSample (1, 2), 2.0 * in.getSample (1, 2));
}
