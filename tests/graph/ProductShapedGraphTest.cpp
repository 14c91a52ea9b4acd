/*
 * Renders a constant 1 through a small processor graph and checks the level that comes out, the
 * reported latency and the heap allocations made on the way. SetUp adds the nodes under fixed ids,
 * wires them and only then prepares the graph for the block size of the test parameter. The tests
 * then change parameters, knobs or pending MIDI, and render() carries those changes through the
 * graph block by block. Because the input is constant, a settled output sample can be compared
 * directly with the gain worked out by hand.
 */
#include "GraphTestHelpers.h"
#include "dsp/FastPow2.h"
#include "graph/AudioGainProc.h"
#include "graph/CableGainProc.h"
#include "graph/KnobProc.h"
#include "graph/MidiProc.h"
#include "graph/MixerProc.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using plkv::test::OwnerProcessor;
using plkv::test::ScaleNode;
using Graph = AudioProcessorGraphTS;

namespace
{
// The main path of the product in small: input gain, an engine with latency beside the dry path,
// the mixer, output gain; the knob and MIDI nodes modulate through cables.
struct ProductGraph : ::testing::TestWithParam<int>
{
    static constexpr int engineLatency = 6;

    // Member order matters: the graph is built from the owner, and the nodes below take the
    // graph's address.
    OwnerProcessor owner { true };
    Graph graph { owner, 1024, 48000.0 };
    juce::MidiBuffer midi;

    plkv::AudioGainProc* inputGain = new plkv::AudioGainProc (&graph);
    plkv::AudioGainProc* outputGain = new plkv::AudioGainProc (&graph);
    plkv::NLPassthroughMixerProc* mixer = new plkv::NLPassthroughMixerProc (&graph);
    ScaleNode* engine = new ScaleNode (&graph, 2.0, 2, engineLatency);
    plkv::KnobProc* knobs = new plkv::KnobProc (&graph);
    plkv::MidiProc* midiNode = new plkv::MidiProc (&graph);
    plkv::CableGainProc* knobCable = new plkv::CableGainProc (&graph);
    plkv::CableGainProc* midiCable = new plkv::CableGainProc (&graph);

    void SetUp() override
    {
        midiNode->mapStandardControllers();
        graph.addNode (inputGain, 130);
        graph.addNode (outputGain, 131);
        graph.addNode (mixer, 135);
        graph.addNode (engine, 100);
        graph.addNode (knobs, 125);
        graph.addNode (midiNode, 275);
        graph.addNode (knobCable, 300);
        graph.addNode (midiCable, 301);

        wire();
        plkv::test::prepareGraph (graph, 48000.0, GetParam());
        midi.ensureSize (1024);
    }

    void wire()
    {
        graph.rewire ([&] {
            for (int ch = 0; ch < 2; ++ch)
            {
                graph.addConnection (1, ch, 130, ch);
                graph.addConnection (130, ch, 100, ch);
                graph.addConnection (130, ch, 135, ch);
                // Mixer inputs 0 and 1 carry the direct signal, 2 and 3 the engine's, and 4 the
                // MIDI modulation.
                graph.addConnection (100, ch, 135, 2 + ch);
                graph.addConnection (135, ch, 131, ch);
                graph.addConnection (131, ch, 2, ch);
            }

            graph.addConnection (125, 0, 300, 0);
            graph.addConnection (300, 0, 130, 2);
            graph.addConnection (275, 3, 301, 0);
            graph.addConnection (301, 0, 135, 4);
        });
    }

    /** Renders numSamples of constant 1 and returns the last output sample of channel 0. */
    double render (int numSamples)
    {
        juce::AudioBuffer<double> block (4, GetParam());
        double last = 0.0;

        for (int done = 0; done < numSamples; done += GetParam())
        {
            const int n = std::min (GetParam(), numSamples - done);
            // The last block may be shorter: 9600 samples in blocks of 512 end with one of 384.
            // The final argument lets the buffer keep its storage when it shrinks.
            block.setSize (4, n, false, false, true);

            for (int ch = 0; ch < 4; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 1.0, n);

            graph.processBlock (block, midi);
            // Queued events reach only the first block; without the clear, every later block would
            // replay them.
            midi.clear();
            last = block.getSample (0, n - 1);
        }

        return last;
    }
};
} // namespace

TEST_P (ProductGraph, LatencyModulationAndMidiMeetInTheMix)
{
    EXPECT_EQ (graph.getLatencySamples(), engineLatency);

    mixer->setParameter (0, 0.5);
    midiCable->setParameter (0, 1.0);
    knobCable->setParameter (0, 1.0);

    // 0.5 * direct + 0.5 * 2 * direct
    EXPECT_DOUBLE_EQ (render (9600), 1.5);

    // The sequence hands each node the masks it was compiled with.
    EXPECT_EQ (inputGain->connectedInputs, 0b111u);
    // Five connected inputs set bits 0 to 4; the input gain has three, two audio and one
    // modulation.
    EXPECT_EQ (mixer->connectedInputs, 0b11111u);

    // The knob, through its cable, adds 0.25 * 40 dB at the input gain.
    knobs->setKnobValue (0, 0.25);
    // 10 dB is a factor of about 3.162, so the output is near 4.743. The gain sits before the
    // split and scales both paths alike.
    EXPECT_NEAR (render (24000), 1.5 * plkv::fastPow2 (10.0 * plkv::dbToLog2Factor), 1e-9);
    knobs->setKnobValue (0, 0.0);
    // The result is dropped: this run lets the gain return to 0 dB before the exact comparisons
    // below.
    render (24000);

    // Controller 7 drives the mix to shaped only; all-notes-off brings it back.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    EXPECT_DOUBLE_EQ (render (9600), 2.0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0);
    EXPECT_DOUBLE_EQ (render (9600), 1.5);
}

TEST_P (ProductGraph, RenderingAndRewiringAllocateNothing)
{
    // Warm-up blocks run before the counter exists, so their allocations stay out of the count.
    render (4800);

    plkv::test::ScopedAllocationCounter counter;

    for (int b = 0; b < 200; ++b)
    {
        if (b % 50 == 0)
            wire(); // the owner's rewiring on the audio thread reuses connection storage

        inputGain->setParameter (0, (b % 7) - 3.0);
        mixer->setParameter (0, (b % 3) * 0.5);
        knobs->setKnobValue (1, b * 0.01);
        // The modulo keeps the event inside the block; at block size 1 the position is always 0.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, b % 128), b % GetParam());
        midi.addEvent (juce::MidiMessage::pitchWheel (1, b * 64), 0);
        render (GetParam());
    }

    EXPECT_EQ (counter.count(), 0u);
}

// Size 1 is shorter than the engine's latency, so the delay must carry across blocks, and 37
// leaves a remainder of 17 samples in a 9600-sample run.
INSTANTIATE_TEST_SUITE_P (BlockSizes, ProductGraph, ::testing::Values (1, 37, 64, 512));
