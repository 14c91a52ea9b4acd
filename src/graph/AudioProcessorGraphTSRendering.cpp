// Rendering: preparing and releasing the nodes, running the sequence for a block, the node
// operation that calls a processor, and the graph's I/O processors.

#include "graph/AudioProcessorGraphTS.h"

#include "graph/BufferUtils.h"
#include "graph/GraphRenderingOps.h"

#include <algorithm>

//==============================================================================
namespace GraphRenderingOps
{
// The pointer arrays have one entry more than there are channels. perform fills only the first
// totalChannels, so the last entry stays null and the arrays are not empty even for a node without
// audio channels.
ProcessBufferOp::ProcessBufferOp (AudioProcessorGraphTS::Node::Ptr nodeToProcess, std::vector<int> channels, int midiBuffer,
                                  int inputLatencyInSequence, int outputLatencyInSequence, ConnectionMasks masks)
    : node (std::move (nodeToProcess)),
      processor (node->getProcessor()),
      audioChannelsToUse (std::move (channels)),
      totalChannels (static_cast<int> (audioChannelsToUse.size())),
      midiBufferToUse (midiBuffer),
      inputLatency (inputLatencyInSequence),
      outputLatency (outputLatencyInSequence),
      connectionMasks (masks),
      floatPointers (audioChannelsToUse.size() + 1, nullptr),
      doublePointers (audioChannelsToUse.size() + 1, nullptr)
{
}

// Runs the node in place: the view's channels are the scratch channels listed in
// audioChannelsToUse, so what the processor writes is at once in the scratch buffer for later
// operations.
template <typename T>
void ProcessBufferOp::perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples)
{
    // The null pointer is never dereferenced; its type alone selects the float or double overload.
    auto** pointers = pointersFor (static_cast<T*> (nullptr));

    for (int i = 0; i < totalChannels; ++i)
        pointers[i] = scratch.getWritePointer (audioChannelsToUse[static_cast<size_t> (i)]);

    // The processor writes through the view, which has its own clear flag. Were the scratch still
    // flagged as cleared, a later clear() on it would do nothing and leave old samples behind.
    scratch.setNotClear();

    auto& view = viewFor (static_cast<T*> (nullptr));
    plkv::setBufferToReferTo (view, pointers, totalChannels, 0, numSamples);

    // A suspended node, or one whose lock another thread holds (the graph itself never does),
    // is silent for the block rather than waited for.
    const juce::ScopedTryLock sl (processor->getCallbackLock());

    if (! sl.isLocked() || processor->isSuspended())
    {
        // Only the audio is silenced here; the MIDI buffer keeps the events it already held.
        for (int i = 0; i < totalChannels; ++i)
            juce::FloatVectorOperations::clear (pointers[i], numSamples);

        return;
    }

    // These values must be in place before the processor is called, because it may read them
    // inside its block: DCKillerProc, for one, returns at once when numConnectedInputs is below 1.
    if (auto* nodeProcessor = node->getNodeProcessor())
    {
        nodeProcessor->sequenceInputLatency = inputLatency;
        nodeProcessor->sequenceOutputLatency = outputLatency;
        // Relaxed order is enough, as the masks and counts are plain values that publish no other
        // data.
        nodeProcessor->connectedInputs.store (connectionMasks.inputs, std::memory_order_relaxed);
        nodeProcessor->connectedOutputs.store (connectionMasks.outputs, std::memory_order_relaxed);
        nodeProcessor->numConnectedInputs.store (connectionMasks.numInputs, std::memory_order_relaxed);
        nodeProcessor->numConnectedOutputs.store (connectionMasks.numOutputs, std::memory_order_relaxed);
    }

    callProcessor (view, *midi.getUnchecked (midiBufferToUse));
}

void ProcessBufferOp::callProcessor (juce::AudioBuffer<float>& view, juce::MidiBuffer& midi)
{
    processor->processBlock (view, midi);
}

// A double-precision node gets the view itself. For any other node the samples are narrowed to
// float, processed, and widened back into the view; the MIDI buffer is passed directly in both
// cases.
void ProcessBufferOp::callProcessor (juce::AudioBuffer<double>& view, juce::MidiBuffer& midi)
{
    if (processor->isUsingDoublePrecision())
    {
        processor->processBlock (view, midi);
        return;
    }

    // A single-precision node inside a double-precision run works on a converted copy.
    conversionBuffer.makeCopyOf (view, true);
    processor->processBlock (conversionBuffer, midi);

    // The processor changed only the converted copy, so without this step its output would never
    // reach the scratch buffer.
    for (int ch = 0; ch < view.getNumChannels(); ++ch)
    {
        auto* dst = view.getWritePointer (ch);
        const auto* src = conversionBuffer.getReadPointer (ch);

        for (int i = 0; i < view.getNumSamples(); ++i)
            dst[i] = static_cast<double> (src[i]);
    }
}

// The template's body is in this file, so both sample types are instantiated here for callers that
// see only the declaration.
template void ProcessBufferOp::perform (juce::AudioBuffer<float>&, const juce::OwnedArray<juce::MidiBuffer>&, int);
template void ProcessBufferOp::perform (juce::AudioBuffer<double>&, const juce::OwnedArray<juce::MidiBuffer>&, int);
} // namespace GraphRenderingOps

//==============================================================================
void AudioProcessorGraphTS::releaseNodesLocked()
{
    // The caller must hold nodeLock. The prepared flag makes a second call harmless: a node
    // already released is skipped.
    for (auto& n : nodes)
    {
        if (n->prepared)
        {
            n->prepared = false;
            n->getProcessor()->releaseResources();
        }
    }
}

// Takes the callback lock before the node lock, the order used throughout this file; the opposite
// order elsewhere could deadlock. The sequences go first, so none is left that would run released
// nodes. prepareToPlay calls this with the callback lock held, which works because the lock is
// re-entrant.
void AudioProcessorGraphTS::releaseAndDiscard()
{
    const juce::ScopedLock sl (getCallbackLock());
    discardSequences();

    const juce::ScopedLock nl (nodeLock);
    releaseNodesLocked();
}

// Both arguments are ignored: the buffers are sized from getBlockSize(), so the block size must
// have been set on the graph before this call.
void AudioProcessorGraphTS::prepareToPlay (double, int)
{
    const juce::ScopedLock sl (getCallbackLock());

    // Room for the owner's buffer (main and side-chain channels), so that blocks of the
    // prepared size never resize the output buffer.
    const int outChannels = std::max ({ 1, getTotalNumOutputChannels(), getTotalNumInputChannels() });
    renderBuffers.floatOutput.setSize (outChannels, getBlockSize());
    renderBuffers.doubleOutput.setSize (outChannels, getBlockSize());
    renderBuffers.currentFloatHost = nullptr;
    renderBuffers.currentDoubleHost = nullptr;
    currentMidiInput = nullptr;
    midiOutput.clear();

    // The sequence built here covers the present wiring: an earlier rebuild request is met.
    // A rewiring that comes in meanwhile (under the node and connection locks) raises it again.
    rebuildPending = false;
    // Nodes are released and the old sequences dropped before the new one is built.
    releaseAndDiscard();
    buildRenderingSequence();
    prepared = true;
}

void AudioProcessorGraphTS::releaseResources()
{
    const juce::ScopedLock sl (getCallbackLock());
    // Cleared first, so that renderBlock's check before its lock already turns new blocks away.
    prepared = false;

    {
        const juce::ScopedLock nl (nodeLock);
        releaseNodesLocked();
    }

    renderBuffers.floatOutput.setSize (1, 1);
    renderBuffers.doubleOutput.setSize (1, 1);
    renderBuffers.currentFloatHost = nullptr;
    renderBuffers.currentDoubleHost = nullptr;
    discardSequences();
    currentMidiInput = nullptr;
    midiOutput.clear();
}

// Waits for both locks, unlike resetNodesFromAudioThread, which takes neither here and goes
// through the running sequence's own node list instead of the graph's.
void AudioProcessorGraphTS::reset()
{
    const juce::ScopedLock sl (getCallbackLock());
    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->reset();
}

void AudioProcessorGraphTS::resetNodesFromAudioThread()
{
    // The same first step as in renderBlock, so the reset reaches the nodes the next block would
    // run. Without a running sequence nothing is reset.
    takeUpHandedOverSequence();

    if (running != nullptr)
        for (auto& n : running->nodes)
            n->getProcessor()->reset();
}

void AudioProcessorGraphTS::setNonRealtime (bool isProcessingNonRealtime) noexcept
{
    const juce::ScopedLock sl (getCallbackLock());
    juce::AudioProcessor::setNonRealtime (isProcessingNonRealtime);

    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->setNonRealtime (isProcessingNonRealtime);
}

// Only the pointer is passed on, so the play head must stay alive for as long as the graph or a
// node may use it.
void AudioProcessorGraphTS::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    const juce::ScopedLock sl (getCallbackLock());
    juce::AudioProcessor::setPlayHead (newPlayHead);

    const juce::ScopedLock nl (nodeLock);

    for (auto& n : nodes)
        n->getProcessor()->setPlayHead (newPlayHead);
}

//==============================================================================
void AudioProcessorGraphTS::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    renderBlock (buffer, midi);
}

void AudioProcessorGraphTS::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    renderBlock (buffer, midi);
}

// Renders one block for either precision. The operations read the host's buffers through
// renderBuffers.host and currentMidiInput, and the results gather in separate output buffers that
// are copied back at the end, so the input stays intact during the whole run.
template <typename FloatType>
void AudioProcessorGraphTS::renderBlock (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    // An unprepared graph leaves the caller's audio and MIDI untouched.
    if (! prepared)
        return;

    const int numSamples = buffer.getNumSamples();

    // Whoever prepares, releases or resets the whole graph holds this lock: the block is silent
    // rather than waiting for it.
    const juce::ScopedTryLock sl (getCallbackLock());

    // prepared is checked again because it may have changed between the first check and getting
    // the lock.
    if (! sl.isLocked() || ! prepared)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    takeUpHandedOverSequence();

    auto* tag = static_cast<FloatType*> (nullptr);
    auto& output = renderBuffers.output (tag);

    // With a scratch buffer of 512 samples, a block of 512 is rendered and one of 513 is silenced.
    if (running == nullptr || numSamples > std::max (1, running->scratch (tag).getNumSamples()))
    {
        // Blocks are never longer than prepared; nothing to render with otherwise.
        jassert (running == nullptr);
        buffer.clear();
        midi.clear();
        return;
    }

    auto& scratch = running->scratch (tag);

    renderBuffers.host (tag) = &buffer;
    // The last argument keeps the existing memory when it is large enough. Old samples may remain,
    // so outputWritten records which channels hold this block's output.
    output.setSize (std::max (1, buffer.getNumChannels()), numSamples, false, false, true);
    renderBuffers.outputWritten = 0;

    currentMidiInput = &midi;
    midiOutput.clear();

    for (auto& op : running->operations)
        op->run (scratch, running->midiScratch, numSamples);

    if (numSamples > 0)
    {
        const auto written = renderBuffers.outputWritten;

        // If written is binary 01 and the host has three channels, channel 0 is copied and
        // channels 1 and 2 are cleared. Channels from 64 up have no bit and are never copied; the
        // i < 64 test also keeps the shift defined.
        for (int i = 0; i < buffer.getNumChannels(); ++i)
        {
            if (i < 64 && ((written >> i) & 1) != 0)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (i), output.getReadPointer (i), numSamples);
            else if (written != 0 || ! buffer.hasBeenCleared())
                juce::FloatVectorOperations::clear (buffer.getWritePointer (i), numSamples);
        }
    }

    // Cleared only after the run, because the MIDI input node reads this same buffer through
    // currentMidiInput.
    midi.clear();
    midi.addEvents (midiOutput, 0, numSamples, 0);

    // Both pointers refer to the caller's buffers, which are only known to be valid during this
    // call.
    currentMidiInput = nullptr;
    renderBuffers.host (tag) = nullptr;
}

//==============================================================================
AudioProcessorGraphTS::AudioGraphIOProcessor::AudioGraphIOProcessor (IODeviceType deviceType) : type (deviceType) {}

AudioProcessorGraphTS::AudioGraphIOProcessor::~AudioGraphIOProcessor() = default;

const juce::String AudioProcessorGraphTS::AudioGraphIOProcessor::getName() const
{
    switch (type)
    {
        case audioInputNode:  return "Audio Input";
        case audioOutputNode: return "Audio Output";
        case midiInputNode:   return "Midi Input";
        case midiOutputNode:  return "Midi Output";
        default:              break;
    }

    return {};
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    // The id is derived from the name, so changing a string in getName also changes the id.
    d.uniqueId = d.name.hashCode();
    d.category = "I/O devices";
    d.pluginFormatName = "Internal";
    d.version = "1.0";
    d.isInstrument = false;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

void AudioProcessorGraphTS::AudioGraphIOProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    process (buffer, midi);
}

template <typename FloatType>
void AudioProcessorGraphTS::AudioGraphIOProcessor::process (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
{
    if (graph == nullptr)
        return;

    auto* tag = static_cast<FloatType*> (nullptr);
    const int numSamples = buffer.getNumSamples();

    switch (type)
    {
        case audioInputNode:
        {
            // The host pointer is set only while renderBlock runs; outside it nothing is copied.
            // Only channels present in both buffers are copied.
            if (auto* host = graph->renderBuffers.host (tag))
            {
                const int n = std::min (buffer.getNumChannels(), host->getNumChannels());

                for (int ch = 0; ch < n; ++ch)
                    buffer.copyFrom (ch, 0, *host, ch, 0, numSamples);
            }

            break;
        }

        case audioOutputNode:
        {
            auto& out = graph->renderBuffers.output (tag);
            auto& written = graph->renderBuffers.outputWritten;
            // The limit of 64 matches the bits in outputWritten.
            const int n = std::min ({ buffer.getNumChannels(), out.getNumChannels(), 64 });

            // The graph's one output node runs once per block; a channel it does not fill is
            // silent in the host's buffer.
            if (numSamples > 0 && ! buffer.hasBeenCleared())
            {
                for (int ch = 0; ch < n; ++ch)
                {
                    juce::FloatVectorOperations::copy (out.getWritePointer (ch), buffer.getReadPointer (ch), numSamples);
                    // Marks the channel for renderBlock's copy back; channel 3, for example, sets
                    // the value 8.
                    written |= juce::uint64 { 1 } << ch;
                }
            }

            break;
        }

        case midiInputNode:
            // Events are added to those already in the node's buffer, and only those positioned
            // inside the block.
            if (graph->currentMidiInput != nullptr)
                midi.addEvents (*graph->currentMidiInput, 0, numSamples, 0);
            break;

        case midiOutputNode:
            // Collected apart from the host's buffer, which renderBlock refills from midiOutput
            // once the run is over.
            graph->midiOutput.addEvents (midi, 0, numSamples, 0);
            break;

        default:
            break;
    }
}
