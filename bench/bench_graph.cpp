// Graph overhead per block: a graph shaped like the product's (about 40 nodes: I/O, gains, three
// filter bands, five engines of which one carries latency, dry path, mixer, analysers, display,
// modulation sources and sixteen cables with fan-out and summed modulation inputs) whose nodes do
// no work, so that only the graph's own operations are measured.

#include "graph/AudioProcessorGraphTS.h"
#include "graph/NodeProc.h"
#include "support/GraphOwner.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using BenchOwner = plkv::test::GraphOwner;

/** A node that does nothing but may report a latency. */
class IdleNode : public plkv::NodeProc
{
public:
    IdleNode (AudioProcessorGraphTS* g, int ins, int outs, int latency = 0) : plkv::NodeProc (g, ins, outs)
    {
        setLatencySamples (latency);
    }
};

struct ProductShapedGraph
{
    BenchOwner owner;
    std::unique_ptr<AudioProcessorGraphTS> graph;

    explicit ProductShapedGraph (int blockSize)
    {
        graph = std::make_unique<AudioProcessorGraphTS> (owner, blockSize, 48000.0);
        auto& g = *graph;

        auto add = [&] (AudioProcessorGraphTS::NodeID id, int ins, int outs, int latency = 0)
        { g.addNode (new IdleNode (&g, ins, outs, latency), id); };

        add (130, 3, 2); // input gain
        add (131, 3, 2); // output gain
        add (100, 4, 2, 6); // active engine, minimum-phase latency
        add (101, 7, 2);
        add (102, 5, 2);
        add (103, 10, 2);
        add (104, 18, 2);
        add (110, 4, 1); // LFOs
        add (111, 4, 1);
        add (120, 2, 1); // envelope followers
        add (121, 2, 1);
        add (125, 0, 3); // knobs
        add (132, 2, 2); // DC killer
        add (135, 5, 2); // mixer
        add (136, 2, 2); // dry-path compensation
        add (137, 2, 2); // dynamics junctions
        add (138, 2, 2);
        add (240, 8, 1); // signal display
        add (248, 2, 1); // wavelength detector
        add (250, 2, 1); // analysers
        add (251, 2, 1);
        add (252, 2, 1);
        add (253, 2, 1);
        add (275, 1, 13); // MIDI

        for (int b = 0; b < 3; ++b)
            add (static_cast<AudioProcessorGraphTS::NodeID> (200 + b), 9, 2); // filter bands

        for (int k = 0; k < 16; ++k)
            add (static_cast<AudioProcessorGraphTS::NodeID> (300 + k), 2, 1); // cables

        g.rewire ([&] {
            auto stereo = [&] (AudioProcessorGraphTS::NodeID from, AudioProcessorGraphTS::NodeID to, int toOffset = 0)
            {
                g.addConnection (from, 0, to, toOffset);
                g.addConnection (from, 1, to, toOffset + 1);
            };

            stereo (1, 130);
            stereo (130, 200);
            stereo (200, 201);
            stereo (201, 202);
            stereo (202, 100);   // shaped path
            stereo (202, 136);   // dry path (fan-out)
            stereo (136, 135);
            stereo (100, 135, 2);
            stereo (135, 132);
            stereo (132, 131);
            stereo (131, 2);

            stereo (130, 250);   // analysers before and after
            stereo (131, 251);
            stereo (1, 137);     // dynamics detectors
            stereo (137, 120);
            stereo (1, 138, 0);
            stereo (138, 121);
            stereo (130, 240);   // display input, output, envelopes
            stereo (131, 240, 2);
            g.addConnection (120, 0, 240, 4);
            g.addConnection (121, 0, 240, 5);
            stereo (100, 248);

            // Modulation: sources through cables into modulation inputs; several cables sum
            // into one input.
            const std::pair<AudioProcessorGraphTS::NodeID, int> sources[] = {
                { 110, 0 }, { 111, 0 }, { 120, 0 }, { 121, 0 }, { 125, 0 }, { 125, 1 }, { 275, 0 }, { 275, 12 },
            };
            const std::pair<AudioProcessorGraphTS::NodeID, int> targets[] = {
                { 100, 2 }, { 100, 2 }, { 100, 3 }, { 200, 2 }, { 201, 2 }, { 131, 2 }, { 135, 4 }, { 110, 2 },
            };

            for (int k = 0; k < 8; ++k)
            {
                const auto cable = static_cast<AudioProcessorGraphTS::NodeID> (300 + k);
                g.addConnection (sources[k].first, sources[k].second, cable, 0);
                g.addConnection (cable, 0, targets[k].first, targets[k].second);
            }
        });

        g.setRateAndBufferSizeDetails (48000.0, blockSize);
        g.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
        g.prepareToPlay (48000.0, blockSize);
    }
};

void BM_GraphRenderBlock (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    ProductShapedGraph p (blockSize);
    juce::AudioBuffer<double> buffer (4, blockSize);
    buffer.clear();
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        p.graph->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["nodes"] = p.graph->getNumNodes();
    state.counters["ops"] = p.graph->getNumRenderingOps();
    state.counters["scratch"] = p.graph->getNumScratchChannels();
    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_GraphRenderBlock)->Arg (64)->Arg (512);

// A rewiring on the audio thread followed by the rebuild on the message thread.
void BM_GraphRewireAndRebuild (benchmark::State& state)
{
    ProductShapedGraph p (512);
    auto& g = *p.graph;
    const auto connections = g.getConnections();

    for (auto _ : state)
    {
        g.rewire ([&] {
            for (const auto& c : connections)
                g.addConnection (c.sourceNodeId, c.sourceChannelIndex, c.destNodeId, c.destChannelIndex);
        });
        g.applyPendingRebuild();
    }
}

BENCHMARK (BM_GraphRewireAndRebuild);
} // namespace
