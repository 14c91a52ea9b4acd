#pragma once

#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"

#include "engines/ShaperEngineNode.h"
#include "graph/AudioProcessorGraphTS.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// The rig every engine test feeds its node through, and the signals and checks they share.
namespace plkv::test
{

/** Marks channels as the graph's wiring and rebuild would. */
inline void markConnected (NodeProc& node, uint64_t inputs, uint64_t outputs)
{
    node.pendingInputs = inputs;
    node.connectedInputs = inputs;
    node.pendingOutputs = outputs;
    node.connectedOutputs = outputs;
    node.numConnectedInputs = __builtin_popcountll (inputs);
    node.numConnectedOutputs = __builtin_popcountll (outputs);
}

/** A modulatable parameter as a node configures it. */
struct ExpectedParameter
{
    float amount;
    float target;
};

/** The node's channels (the audio pair plus one modulation input per parameter in, the audio pair
    out) and its modulatable parameters in order: each on its own input after the audio pair, with
    the expected modulation amount and default target, ramping over 0.05 s. */
inline void expectModulatedParameters (const ShaperEngineProc& node, const std::vector<ExpectedParameter>& expected)
{
    const int count = static_cast<int> (expected.size());
    EXPECT_EQ (node.getTotalNumInputChannels(), 2 + count);
    EXPECT_EQ (node.getTotalNumOutputChannels(), 2);
    ASSERT_EQ (node.getNumModulatedParameters(), count);

    for (int i = 0; i < count; ++i)
    {
        const auto& p = node.getModulatedParameter (i);
        EXPECT_EQ (p.modulationChannel, 2 + i) << i;
        EXPECT_EQ (p.amount, expected[static_cast<size_t> (i)].amount) << i;
        EXPECT_EQ (p.target, expected[static_cast<size_t> (i)].target) << i;
        EXPECT_EQ (p.rampTime, static_cast<double> (0.05f)) << i;
    }
}

/** An engine node in a graph that does not render: the test feeds it block by block. Audio inputs
    and outputs are marked connected; modulation inputs only when asked. */
template <typename Node>
struct NodeRig
{
    /** The audio pair, then one modulation input per modulatable parameter. */
    static constexpr int numChannels = 2 + Node::numParameters;

    explicit NodeRig (bool stereo = true, double rate = 44100.0)
        : owner (stereo), graph (owner, 1024, rate), sampleRate (rate)
    {
        graph.isStereo = stereo;
        markConnected (engine, 0b11, 0b11);
    }

    void setQuality (int quality, bool linearPhase = false, bool delta = false)
    {
        engine.applyEngineSettings (engineSettingsForQuality (quality, linearPhase, delta));
    }

    void prepare (int blockSize = 512) { engine.prepareToPlay (sampleRate, blockSize); }

    /** Runs channels (audio pair first, then modulation inputs; missing ones are silent) through
        the node in blocks, cycling through blockSizes; returns them processed. */
    std::vector<std::vector<double>> run (std::vector<std::vector<double>> channels, std::vector<int> blockSizes = { 512 })
    {
        const auto length = channels.at (0).size();
        channels.resize (numChannels, std::vector<double> (length, 0.0));
        const int total = static_cast<int> (length);
        juce::AudioBuffer<double> buffer (numChannels, std::max (1, *std::max_element (blockSizes.begin(), blockSizes.end())));
        size_t which = 0;

        for (int start = 0; start < total;)
        {
            const int n = std::min (blockSizes[which++ % blockSizes.size()], total - start);
            buffer.setSize (numChannels, n, false, false, true);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (channels[static_cast<size_t> (ch)].begin() + start, n, buffer.getWritePointer (ch));

            engine.processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin() + start);

            start += n;
        }

        return channels;
    }

    std::vector<std::vector<double>> run (std::vector<std::vector<double>> channels, int blockSize)
    {
        return run (std::move (channels), std::vector<int> { blockSize });
    }

    /** The same signal on both audio channels. */
    std::vector<std::vector<double>> runBoth (const std::vector<double>& x, std::vector<int> blockSizes = { 512 })
    {
        return run ({ x, x }, std::move (blockSizes));
    }

    std::vector<std::vector<double>> runBoth (const std::vector<double>& x, int blockSize) { return runBoth (x, std::vector<int> { blockSize }); }

    /** A constant on both audio channels. */
    std::vector<std::vector<double>> runConstant (double value, int length, std::vector<int> blockSizes = { 512 })
    {
        return runBoth (std::vector<double> (static_cast<size_t> (length), value), std::move (blockSizes));
    }

    std::vector<std::vector<double>> runConstant (double value, int length, int blockSize)
    {
        return runConstant (value, length, std::vector<int> { blockSize });
    }

    /** Writes value to every parameter both as the controller does (set-parameter) and as a
        change point does (apply). */
    void writeEveryParameter (double value)
    {
        for (int i = 0; i < Node::numParameters; ++i)
        {
            engine.setParameter (i, value);
            engine.applyParameter (i, value);
        }
    }

    GraphOwner owner;
    AudioProcessorGraphTS graph;
    double sampleRate;
    Node engine { &graph };
    juce::MidiBuffer midi;
};

inline const char* qualityName (int q)
{
    switch (q)
    {
        case renderQuality::higher: return "higher";
        case renderQuality::high: return "high";
        case renderQuality::naive: return "naive";
        case renderQuality::max: return "max";
        default: return "?";
    }
}

/** What "nan" and "inf" in a preset or from a host become. */
inline const double nonFiniteValues[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity() };

/** A sine of the given amplitude, frequency and length at a sample rate. */
inline std::vector<double> sine (double amplitude, double frequency, double sampleRate, int length)
{
    std::vector<double> x (static_cast<size_t> (length));

    for (int i = 0; i < length; ++i)
        x[static_cast<size_t> (i)] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);

    return x;
}

/** A level ratio in dB. */
inline double decibels (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

/** Root mean square of x[from .. to). */
inline double rms (const std::vector<double>& x, size_t from, size_t to)
{
    double sum = 0.0;

    for (size_t i = from; i < to; ++i)
        sum += x[i] * x[i];

    return std::sqrt (sum / static_cast<double> (to - from));
}

/** The engines' real-time check: a fresh rig per quality ("naive", "high", "max" with linear
    phase) with every input wired and delta mode on, set up by setUp and prepared for blocks of
    512, runs 200 blocks of sines (audioLevel on the audio pair, modulationLevel on the modulation
    inputs), change (engine, block) before each. No block may allocate. */
template <typename Rig>
void expectBlocksAllocateNothing (const std::function<void (Rig&)>& setUp,
                                  const std::function<void (decltype (Rig::engine)&, int block)>& change,
                                  double audioLevel = 0.3, double modulationLevel = 0.3, const std::string& context = {})
{
    for (const int q : { renderQuality::naive, renderQuality::high, renderQuality::max })
    {
        Rig rig;
        markConnected (rig.engine, ~0ull >> (64 - Rig::numChannels), 0b11);
        rig.setQuality (q, q == renderQuality::max, true);
        setUp (rig);
        rig.prepare (512);

        juce::AudioBuffer<double> buffer (Rig::numChannels, 512);

        for (int ch = 0; ch < Rig::numChannels; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, (ch < 2 ? audioLevel : modulationLevel) * std::sin (0.01 * (i + 97 * ch)));

        ScopedAllocationCounter counter;

        for (int b = 0; b < 200; ++b)
        {
            change (rig.engine, b);
            rig.engine.processBlock (buffer, rig.midi);
        }

        EXPECT_EQ (counter.count(), 0u) << qualityName (q) << context;
    }
}

} // namespace plkv::test
