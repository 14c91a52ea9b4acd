#include "engines/StepsProc.h"
#include "engines/TubeProc.h"
#include "graph/AudioProcessorGraphTS.h"
#include "support/GraphOwner.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

/** Runs an engine node stereo on a 1 kHz sine of the given amplitude, blocks of 512 at 48 kHz,
    audio inputs wired, modulation inputs open. Reports ns per input sample (both channels). */
template <typename Node, typename Setup>
void runEngine (benchmark::State& state, int quality, bool linearPhase, double amplitude, Setup&& setup)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, blockSize, sampleRate);
    graph.isStereo = true;

    auto node = std::make_unique<Node> (&graph);
    node->connectedInputs = 0b11;
    node->connectedOutputs = 0b11;
    node->numConnectedInputs = 2;
    node->numConnectedOutputs = 2;

    node->applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));
    setup (*node);
    node->prepareToPlay (sampleRate, blockSize);

    constexpr int numChannels = 2 + Node::numParameters;
    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::AudioBuffer<double> source (2, blockSize * 48);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

    int position = 0;

    for (auto _ : state)
    {
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        position = (position + blockSize) % source.getNumSamples();

        node->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The tube engine at its defaults (D 50, F 25) on a -6 dBFS sine. */
void tubeDefaults (benchmark::State& state, int quality, bool linearPhase)
{
    runEngine<plkv::TubeProc> (state, quality, linearPhase, 0.5, [] (plkv::TubeProc&) {});
}

/** The tube engine at D 100 on a sine of 1e-6: the arguments hardly move, so the antialiased
    kernels take their fallbacks (the costliest path). */
void tubeD100Tiny (benchmark::State& state, int quality, bool linearPhase)
{
    runEngine<plkv::TubeProc> (state, quality, linearPhase, 1.0e-6, [] (plkv::TubeProc& n) { n.setParameter (plkv::TubeProc::distortion, 100.0); });
}

/** The steps engine (slope 0) on a -6 dBFS sine at level exponent n and skew. */
void stepsEngine (benchmark::State& state, int quality, bool linearPhase, double n, double skew)
{
    runEngine<plkv::StepsProc> (state, quality, linearPhase, 0.5, [n, skew] (plkv::StepsProc& node)
    {
        node.setParameter (plkv::StepsProc::levelExponent, n);
        node.setParameter (plkv::StepsProc::skew, skew);
    });
}

namespace q = plkv::renderQuality;

} // namespace

#define TORNEL_QUALITIES(fn) \
    BENCHMARK_CAPTURE (fn, naive, q::naive, false); \
    BENCHMARK_CAPTURE (fn, high_minimumPhase, q::high, false); \
    BENCHMARK_CAPTURE (fn, high_linearPhase, q::high, true); \
    BENCHMARK_CAPTURE (fn, higher_minimumPhase, q::higher, false); \
    BENCHMARK_CAPTURE (fn, higher_linearPhase, q::higher, true); \
    BENCHMARK_CAPTURE (fn, max_minimumPhase, q::max, false); \
    BENCHMARK_CAPTURE (fn, max_linearPhase, q::max, true);

TORNEL_QUALITIES (tubeDefaults)
TORNEL_QUALITIES (tubeD100Tiny)

#define TORNEL_STEPS(name, n, skew) \
    BENCHMARK_CAPTURE (stepsEngine, name##_naive, q::naive, false, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_high_minimumPhase, q::high, false, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_high_linearPhase, q::high, true, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_higher_minimumPhase, q::higher, false, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_higher_linearPhase, q::higher, true, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_max_minimumPhase, q::max, false, n, skew); \
    BENCHMARK_CAPTURE (stepsEngine, name##_max_linearPhase, q::max, true, n, skew);

TORNEL_STEPS (n3_skew03, 3.0, 0.3)
TORNEL_STEPS (n3_skew07, 3.0, 0.7)
TORNEL_STEPS (n24_skew03, 24.0, 0.3)
TORNEL_STEPS (n24_skew07, 24.0, 0.7)
