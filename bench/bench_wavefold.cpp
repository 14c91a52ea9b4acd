#include "engines/WavefoldProc.h"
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
constexpr int numChannels = 2 + plkv::WavefoldProc::numParameters;

/** The wavefold engine with the folding polygon (0.5, 1), (1, -1), symmetric, on a stereo 1 kHz
    sine at 0 dBFS, blocks of 512 at 48 kHz, audio inputs wired. With `gliding`, both
    breakpoints' x and y are modulated by a 0.3 Hz sine on their modulation inputs, so the
    polygon glides all the time (a new change point every control step, the tables rebuilt
    every input sample); otherwise the modulation inputs are open. Reports ns per input sample
    (both channels together). */
void wavefoldEngine (benchmark::State& state, int quality, bool linearPhase, bool gliding)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, blockSize, sampleRate);
    graph.isStereo = true;

    auto node = std::make_unique<plkv::WavefoldProc> (&graph);
    const uint64_t modulated = gliding ? (1u << 2) | (1u << 3) | (1u << 10) | (1u << 11) : 0u;
    node->connectedInputs = 0b11 | modulated;
    node->connectedOutputs = 0b11;
    node->numConnectedInputs = 2 + __builtin_popcountll (modulated);
    node->numConnectedOutputs = 2;

    node->applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));
    node->setParameter (0, 0.5);
    node->setParameter (1, 1.0);
    node->setParameter (8, 1.0);
    node->setParameter (9, -1.0);
    node->setBreakpointCount (2);
    node->outputStage.setKneeDb (plkv::kneeRangeLowerDb);
    node->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::AudioBuffer<double> source (numChannels, blockSize * 480);
    juce::MidiBuffer midi;
    source.clear();

    for (int i = 0; i < source.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double tone = std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t);
        const double slow = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.3 * t);
        source.setSample (0, i, tone);
        source.setSample (1, i, tone);

        for (const int ch : { 2, 3, 10, 11 })
            source.setSample (ch, i, slow);
    }

    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, blockSize);

        position = (position + blockSize) % source.getNumSamples();

        node->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

} // namespace

BENCHMARK_CAPTURE (wavefoldEngine, naive, plkv::renderQuality::naive, false, false);
BENCHMARK_CAPTURE (wavefoldEngine, high_minimumPhase, plkv::renderQuality::high, false, false);
BENCHMARK_CAPTURE (wavefoldEngine, high_linearPhase, plkv::renderQuality::high, true, false);
BENCHMARK_CAPTURE (wavefoldEngine, higher_minimumPhase, plkv::renderQuality::higher, false, false);
BENCHMARK_CAPTURE (wavefoldEngine, higher_linearPhase, plkv::renderQuality::higher, true, false);
BENCHMARK_CAPTURE (wavefoldEngine, max_minimumPhase, plkv::renderQuality::max, false, false);
BENCHMARK_CAPTURE (wavefoldEngine, max_linearPhase, plkv::renderQuality::max, true, false);
BENCHMARK_CAPTURE (wavefoldEngine, naive_gliding, plkv::renderQuality::naive, false, true);
BENCHMARK_CAPTURE (wavefoldEngine, high_minimumPhase_gliding, plkv::renderQuality::high, false, true);
BENCHMARK_CAPTURE (wavefoldEngine, high_linearPhase_gliding, plkv::renderQuality::high, true, true);
BENCHMARK_CAPTURE (wavefoldEngine, higher_minimumPhase_gliding, plkv::renderQuality::higher, false, true);
BENCHMARK_CAPTURE (wavefoldEngine, higher_linearPhase_gliding, plkv::renderQuality::higher, true, true);
BENCHMARK_CAPTURE (wavefoldEngine, max_minimumPhase_gliding, plkv::renderQuality::max, false, true);
BENCHMARK_CAPTURE (wavefoldEngine, max_linearPhase_gliding, plkv::renderQuality::max, true, true);
