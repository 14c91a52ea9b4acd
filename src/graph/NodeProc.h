#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

class AudioProcessorGraphTS;

namespace plkv
{

/** The graph type every node lives in. */
using NodeConnectionGraph = ::AudioProcessorGraphTS;

/** Base of every processing node: one discrete input bus ("Input", at least one channel) and one
    discrete output bus ("Output"), whose channels carry audio and control signals alike.

    Channel contract, as the graph hands a node its scratch channels:
    - the buffer holds input channels 0..numInputs-1, then the extra outputs numInputs..numOutputs-1;
    - below both counts, input k and output k are one channel: the node writes output k over input k;
    - inputs from numOutputs on are read-only (they may be the graph's shared zero channel);
    - outputs from numInputs on arrive with stale contents and must be written completely;
    - the MIDI buffer holds the host's events of the block and is shared: read it, never change it;
    - bit k of connectedInputs tells whether input k carries a signal in the running sequence;
      an unconnected input reads silence, except on a node none of whose outputs is connected:
      there it holds whatever the channel held, and the node must not read it.

    Derived nodes override processBlock (AudioBuffer<double>&, MidiBuffer&); add
    `using NodeProc::processBlock;` so the single-precision overload stays visible.
*/
template <typename GraphType>
class _NodeProc : public juce::AudioProcessor
{
public:
    _NodeProc (GraphType* graphToUse, int numInputChannels, int numOutputChannels)
        : juce::AudioProcessor (makeBuses (numInputChannels, numOutputChannels)),
          graph (graphToUse)
    {
    }

    ~_NodeProc() override = default;

    const juce::String getName() const override { return "NodeProc"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override {}

    bool supportsDoublePrecisionProcessing() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    /** Asked on the audio thread before the owner takes a queued node out of the graph. */
    virtual bool canBeRemoved() { return true; }

    /** True for a node whose processBlock does nothing at all while none of its channels is
        connected: the graph leaves it out of the rendering sequence meanwhile. */
    virtual bool isIdleWithoutConnections() const noexcept { return false; }

    /** The controllers' way to set the node's parameters (index is the node's own numbering).
        Called on the message thread, and through host bindings also on the host's parameter
        thread: implementations only publish a value that the audio thread picks up. */
#if defined(__clang__)
 // Hides JUCE's deprecated setParameter (int, float) on purpose: nodes are set only through this.
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    virtual void setParameter (int /*index*/, double /*value*/) {}
#if defined(__clang__)
 #pragma clang diagnostic pop
#endif

    /** The graph this node lives in; its run state is read through this pointer. */
    GraphType* graph = nullptr;

    /** Id of the graph node holding this processor; -1 until addNode. */
    int nodeId = -1;

    /** Channel masks and counts of the running rendering sequence. The sequence carries them and
        writes them right before each processBlock of this node (audio thread), so they always
        describe the connections the node is rendered with: a rewiring on another thread changes
        them only with the sequence that it compiles. */
    std::atomic<uint64_t> connectedInputs { 0 };
    std::atomic<uint64_t> connectedOutputs { 0 };
    std::atomic<int> numConnectedInputs { 0 };
    std::atomic<int> numConnectedOutputs { 0 };

    /** Masks and distinct-channel counts being assembled by the wiring (since the last
        removeAllConnections); the next compiled sequence takes them. Guarded by the graph's node
        lock. */
    uint64_t pendingInputs = 0;
    uint64_t pendingOutputs = 0;
    int pendingNumInputs = 0;
    int pendingNumOutputs = 0;

    /** Samples by which the running sequence delays this node's inputs (to line them up) and
        its outputs (with its own latency), written by the graph right before each processBlock.
        Audio thread. */
    int sequenceInputLatency = 0;
    int sequenceOutputLatency = 0;

    bool isInputConnected (int channel) const noexcept
    {
        return channel >= 0 && channel < 64
            && (connectedInputs.load (std::memory_order_relaxed) & (uint64_t { 1 } << channel)) != 0;
    }

    bool isOutputConnected (int channel) const noexcept
    {
        return channel >= 0 && channel < 64
            && (connectedOutputs.load (std::memory_order_relaxed) & (uint64_t { 1 } << channel)) != 0;
    }

private:
    static BusesProperties makeBuses (int numInputChannels, int numOutputChannels)
    {
        return BusesProperties()
            .withInput ("Input", juce::AudioChannelSet::discreteChannels (juce::jmax (1, numInputChannels)), true)
            .withOutput ("Output", juce::AudioChannelSet::discreteChannels (juce::jmax (0, numOutputChannels)), true);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (_NodeProc)
};

using NodeProc = _NodeProc<NodeConnectionGraph>;

} // namespace plkv
