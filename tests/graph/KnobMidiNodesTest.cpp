/*
 * Drives the knob and MIDI source nodes directly, without rendering a graph, and checks the
 * samples and state they leave. connectOutputs sets the masks by hand, since the nodes leave
 * unconnected outputs unwritten. Knob values go in through setKnobValue and are picked up by the
 * next processBlock, while controllers, pitch bend and program changes arrive in the shared MIDI
 * buffer. A program change waits in the node after the block until it is taken or dispatched.
 */
#include "GraphTestHelpers.h"
#include "core/Keys.h"
#include "graph/KnobProc.h"
#include "graph/MidiProc.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

using plkv::KnobProc;
using plkv::MidiProc;
using plkv::test::OwnerProcessor;
using Graph = AudioProcessorGraphTS;
using GK = plkv::GlobalKeySet;

namespace
{
// Bit j connects output j, and the count is derived from the same mask so that the two cannot
// disagree.
void connectOutputs (plkv::NodeProc& node, uint64_t outputs)
{
    node.pendingOutputs = node.connectedOutputs = outputs;
    node.numConnectedOutputs = __builtin_popcountll (outputs);
}

struct SourceNodeFixture : ::testing::Test
{
    OwnerProcessor owner { true };
    Graph graph { owner, 1024, 48000.0 };
    juce::MidiBuffer midi;
};
} // namespace

//==============================================================================
TEST_F (SourceNodeFixture, KnobGlidesToItsValueOverOneHundredMilliseconds)
{
    KnobProc knobs (&graph);
    EXPECT_EQ (knobs.getName(), "Knobs");
    // At 48000 Hz a glide of 0.1 s is 4800 samples; the 12 blocks of 512 below give 6144, enough
    // to see it end and hold.
    knobs.prepareToPlay (48000.0, 512);
    connectOutputs (knobs, 0b101);

    knobs.setKnobValue (0, 1.0);
    knobs.setKnobValue (1, 1.0);  // output not connected: does not advance
    knobs.setKnobValue (2, 0.5);

    juce::AudioBuffer<double> buffer (3, 512);
    std::vector<double> knobA;

    for (int b = 0; b < 12; ++b)
    {
        buffer.clear();
        knobs.processBlock (buffer, midi);
        knobA.insert (knobA.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }

    // The first sample has already taken one step, so index i holds (i + 1) / 4800 and index 2399
    // is half way. The end is compared exactly: the glide must land on the target itself, not on a
    // rounded sum.
    EXPECT_NEAR (knobA[0], 1.0 / 4800.0, 1e-15);
    EXPECT_NEAR (knobA[2399], 0.5, 1e-12);
    EXPECT_LT (knobA[4798], 1.0);
    EXPECT_EQ (knobA[4799], 1.0);   // the 4800th sample
    EXPECT_EQ (knobA[6000], 1.0);
    EXPECT_EQ (buffer.getSample (2, 511), 0.5);
    EXPECT_EQ (buffer.getSample (1, 100), 0.0);
    EXPECT_EQ (knobs.getKnobRamp (1).remaining, 4800.0);
    EXPECT_EQ (knobs.getKnobRamp (1).current, 0.0);
}

TEST_F (SourceNodeFixture, KnobValuesBeforePreparationGlideOverTheConstructionLength)
{
    KnobProc knobs (&graph);
    knobs.setKnobValue (0, 2.0);
    knobs.setKnobValue (7, 1.0);                  // no such knob
    knobs.setKnobValue (1, std::nan (""));        // refused
    knobs.prepareToPlay (48000.0, 512);
    connectOutputs (knobs, 0b111);

    juce::AudioBuffer<double> buffer (3, 512);
    knobs.processBlock (buffer, midi);
    // A value set before preparation has arrived by sample 255, far sooner than the 4800 samples a
    // later change takes at this rate.
    EXPECT_EQ (buffer.getSample (0, 255), 2.0);
    EXPECT_EQ (buffer.getSample (1, 511), 0.0);

    // Same value again: nothing restarts.
    knobs.setKnobValue (0, 2.0);
    knobs.processBlock (buffer, midi);
    EXPECT_EQ (knobs.getKnobRamp (0).remaining, 0.0);
}

TEST_F (SourceNodeFixture, KnobSetFromAnotherThreadStartsOneWholeGlide)
{
    KnobProc knobs (&graph);
    knobs.prepareToPlay (48000.0, 64);
    connectOutputs (knobs, 0b1);
    juce::AudioBuffer<double> buffer (3, 64);
    knobs.processBlock (buffer, midi);

    std::thread writer ([&] { knobs.setKnobValue (0, 3.0); });
    writer.join();

    knobs.processBlock (buffer, midi);
    const auto& ramp = knobs.getKnobRamp (0);
    EXPECT_EQ (ramp.target, 3.0);
    EXPECT_DOUBLE_EQ (ramp.increment, 3.0 / 4800.0);
    // The block that starts the glide also renders it, so 64 of the 4800 samples are already
    // spent.
    EXPECT_EQ (ramp.remaining, 4800.0 - 64.0);
}

TEST_F (SourceNodeFixture, KnobWithFewerThanThreeChannelsWritesNothing)
{
    KnobProc knobs (&graph);
    knobs.prepareToPlay (48000.0, 64);
    connectOutputs (knobs, 0b1);
    knobs.setKnobValue (0, 1.0);

    // One channel short of the three knobs: even knob 0, which is connected and has a channel,
    // stays silent.
    juce::AudioBuffer<double> buffer (2, 64);
    buffer.clear();
    knobs.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 63), 0.0);
}

//==============================================================================
namespace
{
// Adds a MIDI node with its 13 outputs connected. The node belongs to the derived fixture, so it
// is destroyed before the graph it was built with.
struct MidiFixture : SourceNodeFixture
{
    juce::ValueTree settings { GK::globalparams };
    std::unique_ptr<MidiProc> node;
    juce::AudioBuffer<double> buffer { 13, 256 };

    void SetUp() override
    {
        node = std::make_unique<MidiProc> (&graph, settings);
        // The tests rely on this mapping: controller 1 drives output 0, 2 drives 1, 7 drives 3 and
        // 75 drives 11.
        node->mapStandardControllers();
        connectOutputs (*node, (1u << 13) - 1);
    }

    // Clears the audio first, since unconnected outputs are not written and would show the
    // previous block, and the MIDI afterwards, so that no event is played twice.
    void render (int numSamples = 256)
    {
        buffer.setSize (13, numSamples, false, false, true);
        buffer.clear();
        node->processBlock (buffer, midi);
        midi.clear();
    }
};
} // namespace

TEST_F (MidiFixture, ChannelSettingFiltersEverythingButTheResetControllers)
{
    settings.setProperty (GK::midich, 3, nullptr);
    EXPECT_EQ (node->getMidiChannel(), 3);

    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (4, 1, 127), 0);
    render();
    EXPECT_EQ (node->getOutputValue (3), 1.0);
    EXPECT_EQ (node->getOutputValue (0), 0.0);

    // Channel 9 does not match the setting of 3, yet controller 123 resets the outputs; controller
    // 120 does the same below from channel 16.
    midi.addEvent (juce::MidiMessage::controllerEvent (9, 123, 0), 0);
    render();
    EXPECT_EQ (node->getOutputValue (3), 0.0);

    midi.addEvent (juce::MidiMessage::controllerEvent (3, 7, 64), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (3, 0), 0);
    render();
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 120, 0), 0);
    render();

    for (int j = 0; j < 13; ++j)
        EXPECT_EQ (node->getOutputValue (j), 0.0) << j;

    settings.setProperty (GK::midich, 0, nullptr);
    midi.addEvent (juce::MidiMessage::controllerEvent (16, 7, 127), 0);
    render();
    EXPECT_EQ (node->getOutputValue (3), 1.0);
}

TEST_F (MidiFixture, PitchBendAndControllerValues)
{
    // Each side of the centre has its own divisor: (4096 - 8192) / 8192 is -0.5, while (12288 -
    // 8192) is divided by 8191, so that 0 and 16383 both reach full scale exactly.
    const std::pair<int, double> bends[] = {
        { 0, -1.0 }, { 8192, 0.0 }, { 16383, 1.0 }, { 4096, -0.5 }, { 12288, 4096.0 / 8191.0 },
    };

    for (const auto& [value, expected] : bends)
    {
        midi.addEvent (juce::MidiMessage::pitchWheel (1, value), 0);
        render();
        EXPECT_EQ (node->getOutputValue (MidiProc::pitchBendOutput), expected) << value;
        EXPECT_EQ (buffer.getSample (MidiProc::pitchBendOutput, 255), expected) << value;
    }

    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 75, 64), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 3, 100), 0);   // unmapped
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);          // ignored
    render();
    EXPECT_EQ (node->getOutputValue (0), 1.0);
    EXPECT_EQ (node->getOutputValue (11), 64.0 / 127.0);

    for (int j = 1; j < 11; ++j)
        EXPECT_EQ (node->getOutputValue (j), 0.0) << j;
}

TEST_F (MidiFixture, ControllerChangesAreSampleAccurateAndHeldAcrossBlocks)
{
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 300); // beyond the block: after its end
    render();

    EXPECT_EQ (buffer.getSample (3, 99), 0.0);
    EXPECT_EQ (buffer.getSample (3, 100), 1.0);
    EXPECT_EQ (buffer.getSample (3, 255), 1.0);

    // No event is queued here: the 0 at position 300 took effect after the last sample of the
    // first block and is held into this one.
    render();
    EXPECT_EQ (buffer.getSample (3, 0), 0.0);
}

TEST_F (MidiFixture, UnconnectedOutputIsNotWrittenButItsValueFollows)
{
    connectOutputs (*node, 0b1);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 127), 10);
    render();

    EXPECT_EQ (buffer.getSample (1, 200), 0.0);
    EXPECT_EQ (node->getOutputValue (1), 1.0);

    // Nothing connected at all: values and program changes are still taken in.
    connectOutputs (*node, 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, 0), 0);
    midi.addEvent (juce::MidiMessage::programChange (1, 4), 1);
    render();
    EXPECT_EQ (node->getOutputValue (1), 0.0);
    EXPECT_EQ (node->takePendingProgramChange(), 4);
}

TEST_F (MidiFixture, ProgramChangesOfABlockBecomeOneRequestWithTheLast)
{
    juce::ValueTree root (GK::plugindata);
    root.appendChild (juce::ValueTree (GK::guievents), nullptr);

    midi.addEvent (juce::MidiMessage::programChange (1, 5), 3);
    midi.addEvent (juce::MidiMessage::programChange (1, 9), 200);
    render();

    // Dispatching takes the request and adds one child holding 9, the later of the two; the second
    // call finds nothing waiting.
    EXPECT_TRUE (node->dispatchProgramChange (root));
    EXPECT_FALSE (node->dispatchProgramChange (root)); // nothing new

    const auto events = root.getChildWithName (GK::guievents);
    ASSERT_EQ (events.getNumChildren(), 1);
    EXPECT_EQ (events.getChild (0).getType(), GK::midipresetchange);
    EXPECT_EQ (static_cast<int> (events.getChild (0).getProperty (GK::val)), 9);

    // No "guievents": dropped.
    midi.addEvent (juce::MidiMessage::programChange (1, 2), 0);
    render();
    juce::ValueTree bare (GK::plugindata);
    EXPECT_FALSE (node->dispatchProgramChange (bare));
    // -1 means nothing is waiting: the failed dispatch used up the request too.
    EXPECT_EQ (node->takePendingProgramChange(), -1);
}

TEST_F (MidiFixture, ProgramChangeOnTheAudioThreadAllocatesNothing)
{
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::programChange (1, 7), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 5);
    buffer.clear();

    std::thread audio ([&] {
        // Counted on this thread only.
        plkv::test::ScopedAllocationCounter counter;
        // Called directly, so the buffer resizing in render stays out of the count, as does the
        // launch of the thread, which comes before the counter exists.
        node->processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    });
    audio.join();

    EXPECT_EQ (node->takePendingProgramChange(), 7);
}
