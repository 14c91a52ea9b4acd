#pragma once

#include "engines/ShaperEngineNode.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/GraphOwner.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

/** What every shaper engine benchmark shares: a stereo node in a graph at 48 kHz, blocks of 512,
    fed from a looping source, at each render quality. */
namespace engineBench
{

inline constexpr int blockSize = 512;
inline constexpr double sampleRate = 48000.0;

/** A stereo 1 kHz sine of the given amplitude, 48 blocks long. */
inline juce::AudioBuffer<double> stereoSine (double amplitude)
{
    juce::AudioBuffer<double> source (2, blockSize * 48);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

    return source;
}

/** Runs a Node, set up by setup (node) after the quality's settings, on consecutive blocks of
    source: its first channels feed the node's first inputs, the rest of the node's inputs stay
    silent. The audio inputs and the modulation inputs in modulatedInputs are wired, the others
    open. Reports ns per input sample (both channels together). */
template <typename Node, typename Setup>
void runEngine (benchmark::State& state, int quality, bool linearPhase, const juce::AudioBuffer<double>& source,
                uint64_t modulatedInputs, Setup&& setup)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, blockSize, sampleRate);
    graph.isStereo = true;

    auto node = std::make_unique<Node> (&graph);
    node->connectedInputs = 0b11 | modulatedInputs;
    node->connectedOutputs = 0b11;
    node->numConnectedInputs = 2 + __builtin_popcountll (modulatedInputs);
    node->numConnectedOutputs = 2;

    node->applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));
    setup (*node);
    node->prepareToPlay (sampleRate, blockSize);

    constexpr int numChannels = 2 + Node::numParameters;
    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    const int fed = source.getNumChannels();
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < fed; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        for (int ch = fed; ch < numChannels; ++ch)
            buffer.clear (ch, 0, blockSize);

        position = (position + blockSize) % source.getNumSamples();

        node->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** runEngine on a stereo 1 kHz sine of the given amplitude, modulation inputs open. */
template <typename Node, typename Setup>
void runEngine (benchmark::State& state, int quality, bool linearPhase, double amplitude, Setup&& setup)
{
    runEngine<Node> (state, quality, linearPhase, stereoSine (amplitude), 0, std::forward<Setup> (setup));
}

/** Registers run (state, quality, linearPhase, args...) at every render quality, both phases
    where the quality oversamples, as "family/<prefix><setting><suffix>" with the settings
    "naive", "high_minimumPhase", "high_linearPhase" … "max_linearPhase". Returns true, for a
    namespace-scope variable to call it during static initialisation. */
template <typename Run, typename... Args>
bool registerAtEveryQuality (const std::string& family, const std::string& prefix, const std::string& suffix, Run run, Args... args)
{
    namespace q = plkv::renderQuality;

    struct Setting
    {
        const char* name;
        int quality;
        bool linearPhase;
    };

    static constexpr Setting settings[] = {
        { "naive", q::naive, false },
        { "high_minimumPhase", q::high, false },
        { "high_linearPhase", q::high, true },
        { "higher_minimumPhase", q::higher, false },
        { "higher_linearPhase", q::higher, true },
        { "max_minimumPhase", q::max, false },
        { "max_linearPhase", q::max, true },
    };

    for (const auto& s : settings)
        benchmark::RegisterBenchmark ((family + "/" + prefix + s.name + suffix).c_str(),
                                      [run, s, args...] (benchmark::State& state) { run (state, s.quality, s.linearPhase, args...); });

    return true;
}

} // namespace engineBench
