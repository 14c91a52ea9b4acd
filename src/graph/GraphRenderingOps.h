#pragma once

#include "dsp/DelayLine.h"
#include "graph/AudioProcessorGraphTS.h"

#include <vector>

/** The operations of a compiled rendering sequence. Each runs once per block on the graph's
    scratch channels (one juce::AudioBuffer of each precision) and MIDI scratch buffers; none
    allocates while running, except the conversion buffer of a single-precision node in a
    double-precision run when the block shape changes. */
namespace GraphRenderingOps
{

class AudioGraphRenderingOpBase
{
public:
    AudioGraphRenderingOpBase() noexcept = default;
    virtual ~AudioGraphRenderingOpBase() = default;

    virtual void run (juce::AudioBuffer<float>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples) = 0;
    virtual void run (juce::AudioBuffer<double>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples) = 0;

    JUCE_LEAK_DETECTOR (AudioGraphRenderingOpBase)
};

/** Routes both precisions to the child's perform template. */
template <class Child>
class AudioGraphRenderingOp : public AudioGraphRenderingOpBase
{
public:
    void run (juce::AudioBuffer<float>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples) override
    {
        static_cast<Child*> (this)->perform (scratch, midi, numSamples);
    }

    void run (juce::AudioBuffer<double>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples) override
    {
        static_cast<Child*> (this)->perform (scratch, midi, numSamples);
    }
};

//==============================================================================
class ClearChannelOp final : public AudioGraphRenderingOp<ClearChannelOp>
{
public:
    explicit ClearChannelOp (int channelToClear) noexcept : channel (channelToClear) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>&, int numSamples)
    {
        if (! scratch.hasBeenCleared() && numSamples > 0)
            juce::FloatVectorOperations::clear (scratch.getWritePointer (channel), numSamples);
    }

    const int channel;
};

/** Copies (add false) or adds (add true) one scratch channel onto another. */
template <bool add>
class ChannelToChannelOp final : public AudioGraphRenderingOp<ChannelToChannelOp<add>>
{
public:
    ChannelToChannelOp (int source, int dest) noexcept : sourceChannel (source), destChannel (dest) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>&, int numSamples)
    {
        if (numSamples <= 0 || scratch.hasBeenCleared())
            return;

        if constexpr (add)
            juce::FloatVectorOperations::add (scratch.getWritePointer (destChannel), scratch.getReadPointer (sourceChannel), numSamples);
        else
            juce::FloatVectorOperations::copy (scratch.getWritePointer (destChannel), scratch.getReadPointer (sourceChannel), numSamples);
    }

    const int sourceChannel, destChannel;
};

using CopyChannelOp = ChannelToChannelOp<false>;
using AddChannelOp = ChannelToChannelOp<true>;

class GainChannelOp final : public AudioGraphRenderingOp<GainChannelOp>
{
public:
    GainChannelOp (int channelToScale, double gainFactor) noexcept : channel (channelToScale), gain (gainFactor) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>&, int numSamples)
    {
        if (numSamples > 0 && ! scratch.hasBeenCleared())
            juce::FloatVectorOperations::multiply (scratch.getWritePointer (channel), static_cast<T> (gain), numSamples);
    }

    const int channel;
    const double gain;
};

/** Copies (add false) or adds (add true) one scratch channel, scaled by a gain, onto another. */
template <bool add>
class ChannelToChannelWithGainOp final : public AudioGraphRenderingOp<ChannelToChannelWithGainOp<add>>
{
public:
    ChannelToChannelWithGainOp (int source, int dest, double gainFactor) noexcept
        : sourceChannel (source), destChannel (dest), gain (gainFactor) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>&, int numSamples)
    {
        scratch.setNotClear();
        const auto g = static_cast<T> (gain);
        const T* src = scratch.getReadPointer (sourceChannel);
        T* dst = scratch.getWritePointer (destChannel);

        for (int i = 0; i < numSamples; ++i)
        {
            if constexpr (add)
                dst[i] += src[i] * g;
            else
                dst[i] = src[i] * g;
        }
    }

    const int sourceChannel, destChannel;
    const double gain;
};

using CopyWithGainChannelOp = ChannelToChannelWithGainOp<false>;
using AddWithGainChannelOp = ChannelToChannelWithGainOp<true>;

/** Delays a channel by a whole number of samples: the one connection it lines up, held back by
    `connection.delay` samples. Zeros come out first, unless the line goes on from the same
    connection's line of the sequence that ran before (continueFrom, when the audio thread takes
    this sequence up). One line per precision (a graph renders in one precision). Storage is made
    with the op, on the building thread. */
class DelayChannelOp final : public AudioGraphRenderingOp<DelayChannelOp>
{
public:
    /** contentGain: the gain already applied to what the line holds. */
    DelayChannelOp (int channelToDelay, AudioProcessorGraphTS::ConnectionDelay delayedConnection, double gainOfContent)
        : channel (channelToDelay), connection (delayedConnection), contentGain (gainOfContent)
    {
        floatLine.setDelay (connection.delay);
        doubleLine.setDelay (connection.delay);
    }

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>&, int numSamples)
    {
        scratch.setNotClear();
        lineFor (static_cast<T*> (nullptr)).process (scratch.getWritePointer (channel), numSamples);
    }

    /** Whether this op delays the same signal as `other` by as much: its line may go on from that one. */
    bool continues (const DelayChannelOp& other) const noexcept
    {
        return connection == other.connection && contentGain == other.contentGain;
    }

    /** Audio thread: goes on where `other`'s lines left off, a copy of both whole rings (no
        allocation). */
    void continueFrom (const DelayChannelOp& other) noexcept
    {
        floatLine.continueFrom (other.floatLine);
        doubleLine.continueFrom (other.doubleLine);
    }

    const int channel;
    const AudioProcessorGraphTS::ConnectionDelay connection;
    const double contentGain;

private:
    plkv::DelayLine<float>& lineFor (float*) noexcept { return floatLine; }
    plkv::DelayLine<double>& lineFor (double*) noexcept { return doubleLine; }

    plkv::DelayLine<float> floatLine;
    plkv::DelayLine<double> doubleLine;
};

//==============================================================================
class ClearMidiBufferOp final : public AudioGraphRenderingOp<ClearMidiBufferOp>
{
public:
    explicit ClearMidiBufferOp (int buffer) noexcept : bufferNum (buffer) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>&, const juce::OwnedArray<juce::MidiBuffer>& midi, int)
    {
        midi.getUnchecked (bufferNum)->clear();
    }

    const int bufferNum;
};

class CopyMidiBufferOp final : public AudioGraphRenderingOp<CopyMidiBufferOp>
{
public:
    CopyMidiBufferOp (int source, int dest) noexcept : sourceBufferNum (source), destBufferNum (dest) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>&, const juce::OwnedArray<juce::MidiBuffer>& midi, int)
    {
        if (sourceBufferNum == destBufferNum)
            return;

        // clear + addEvents keeps the destination's storage (assignment would reallocate)
        auto& dest = *midi.getUnchecked (destBufferNum);
        dest.clear();
        dest.addEvents (*midi.getUnchecked (sourceBufferNum), 0, -1, 0);
    }

    const int sourceBufferNum, destBufferNum;
};

class AddMidiBufferOp final : public AudioGraphRenderingOp<AddMidiBufferOp>
{
public:
    AddMidiBufferOp (int source, int dest) noexcept : sourceBufferNum (source), destBufferNum (dest) {}

    template <typename T>
    void perform (juce::AudioBuffer<T>&, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples)
    {
        midi.getUnchecked (destBufferNum)->addEvents (*midi.getUnchecked (sourceBufferNum), 0, numSamples, 0);
    }

    const int sourceBufferNum, destBufferNum;
};

//==============================================================================
/** The connected channels of a node processor as one compiled sequence wires them. */
struct ConnectionMasks
{
    uint64_t inputs = 0, outputs = 0;
    int numInputs = 0, numOutputs = 0;
};

/** Runs one node on its scratch channels (inputs first, then its extra outputs), holding the
    node processor's own callback lock (tried, never waited for). Right before, it hands a node
    processor the masks and the latencies this sequence was compiled with. */
class ProcessBufferOp final : public AudioGraphRenderingOp<ProcessBufferOp>
{
public:
    /** inputLatency: the samples by which the sequence delays the node's inputs; outputLatency:
        the same for its outputs (its own latency added). */
    ProcessBufferOp (AudioProcessorGraphTS::Node::Ptr nodeToProcess, std::vector<int> channels, int midiBuffer,
                     int inputLatency = 0, int outputLatency = 0, ConnectionMasks masks = {});

    template <typename T>
    void perform (juce::AudioBuffer<T>& scratch, const juce::OwnedArray<juce::MidiBuffer>& midi, int numSamples);

    const AudioProcessorGraphTS::Node::Ptr node;
    juce::AudioProcessor* const processor;
    const std::vector<int> audioChannelsToUse;
    const int totalChannels;
    const int midiBufferToUse;
    const int inputLatency;
    const int outputLatency;
    const ConnectionMasks connectionMasks;

private:
    void callProcessor (juce::AudioBuffer<float>& view, juce::MidiBuffer& midi);
    void callProcessor (juce::AudioBuffer<double>& view, juce::MidiBuffer& midi);

    std::vector<float*> floatPointers;
    std::vector<double*> doublePointers;
    juce::AudioBuffer<float> floatView;
    juce::AudioBuffer<double> doubleView;
    juce::AudioBuffer<float> conversionBuffer;

    float** pointersFor (float*) noexcept { return floatPointers.data(); }
    double** pointersFor (double*) noexcept { return doublePointers.data(); }
    juce::AudioBuffer<float>& viewFor (float*) noexcept { return floatView; }
    juce::AudioBuffer<double>& viewFor (double*) noexcept { return doubleView; }
};

} // namespace GraphRenderingOps
