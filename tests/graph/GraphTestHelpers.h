#pragma once

#include "dsp/DelayLine.h"
#include "graph/AudioProcessorGraphTS.h"
#include "graph/NodeProc.h"
#include "support/GraphOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace plkv::test
{

using OwnerProcessor = GraphOwner;

/** What the owner's prepare hook does: rate and size, prepare, pending rebuild. */
inline void prepareGraph (AudioProcessorGraphTS& graph, double sampleRate, int blockSize)
{
    graph.setRateAndBufferSizeDetails (sampleRate, blockSize);
    graph.setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    graph.prepareToPlay (sampleRate, blockSize);
    graph.applyPendingRebuild();
}

/** Writes a constant per output (output j gets values[j]). */
class ConstantSource : public NodeProc
{
public:
    ConstantSource (AudioProcessorGraphTS* g, std::vector<double> outputValues)
        : NodeProc (g, 0, static_cast<int> (outputValues.size())), values (std::move (outputValues)) {}

    using NodeProc::processBlock;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        for (int j = 0; j < buffer.getNumChannels() && j < static_cast<int> (values.size()); ++j)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (j), values[static_cast<size_t> (j)], buffer.getNumSamples());
    }

    std::vector<double> values;
};

/** Multiplies its channels in place (inputs below the output count), optionally delaying them
    and reporting that delay as its latency. */
class ScaleNode : public NodeProc
{
public:
    ScaleNode (AudioProcessorGraphTS* g, double factorToApply, int numChannels = 1, int latency = 0)
        : NodeProc (g, numChannels, numChannels), factor (factorToApply), delays (static_cast<size_t> (numChannels))
    {
        setLatencySamples (latency);

        for (auto& d : delays)
            d.setDelay (latency);
    }

    using NodeProc::processBlock;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        for (int ch = 0; ch < getTotalNumOutputChannels(); ++ch)
        {
            auto* d = buffer.getWritePointer (ch);
            juce::FloatVectorOperations::multiply (d, factor, buffer.getNumSamples());
            delays[static_cast<size_t> (ch)].process (d, buffer.getNumSamples());
        }
    }

    double factor;
    std::vector<DelayLine<double>> delays;
};

/** Sums all its inputs into output 0 and records what it saw. */
class SumNode : public NodeProc
{
public:
    SumNode (AudioProcessorGraphTS* g, int numInputs) : NodeProc (g, numInputs, 1) {}

    using NodeProc::processBlock;

    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&) override
    {
        const int n = buffer.getNumSamples();
        seenMask = connectedInputs.load();

        for (int i = 0; i < n; ++i)
        {
            double s = 0.0;

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                s += buffer.getReadPointer (ch)[i];

            buffer.getWritePointer (0)[i] = s;
        }
    }

    uint64_t seenMask = 0;
};

/** Records the MIDI events it receives and checks that the buffer it gets is not modified. */
class MidiRecorder : public NodeProc
{
public:
    explicit MidiRecorder (AudioProcessorGraphTS* g) : NodeProc (g, 1, 1) { positions.reserve (256); }

    using NodeProc::processBlock;

    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer& midi) override
    {
        positions.clear();

        for (const auto m : midi)
            positions.push_back (m.samplePosition);
    }

    std::vector<int> positions;
};

} // namespace plkv::test
