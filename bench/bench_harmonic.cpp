#include "engines/HarmonicProc.h"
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

/** The harmonic engine with all eight harmonics on (0 dB down to -21 dB, the 5th inverted) and
    both stages "classic" (knee 6 dB; or no stages, to see the polynomial's own share) on a stereo
    1 kHz sine at -6 dBFS, blocks of 512 at 48 kHz, audio inputs wired, modulation inputs open.
    Reports ns per input sample (both channels together). */
void harmonicEngine (benchmark::State& state, int quality, bool linearPhase, bool stages = true)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, blockSize, sampleRate);
    graph.isStereo = true;

    auto node = std::make_unique<plkv::HarmonicProc> (&graph);
    node->connectedInputs = 0b11;
    node->connectedOutputs = 0b11;
    node->numConnectedInputs = 2;
    node->numConnectedOutputs = 2;

    node->applyEngineSettings (plkv::engineSettingsForQuality (quality, linearPhase, false));

    for (int i = 0; i < plkv::HarmonicProc::numHarmonics; ++i)
        node->setParameter (i, -3.0 * i);

    node->setParameter (plkv::HarmonicProc::firstPhaseParameter + 4, 1.0);

    for (auto* stage : { &node->inputStage, &node->outputStage })
    {
        stage->setRequestedType (stages ? plkv::saturatorType::classic : plkv::saturatorType::off);
        stage->setKneeDb (6.0f);
    }

    node->prepareToPlay (sampleRate, blockSize);

    constexpr int numChannels = 2 + plkv::HarmonicProc::numParameters;
    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::AudioBuffer<double> source (2, blockSize * 48);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (ch, i, 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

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

} // namespace

BENCHMARK_CAPTURE (harmonicEngine, naive, plkv::renderQuality::naive, false);
BENCHMARK_CAPTURE (harmonicEngine, high_minimumPhase, plkv::renderQuality::high, false);
BENCHMARK_CAPTURE (harmonicEngine, high_linearPhase, plkv::renderQuality::high, true);
BENCHMARK_CAPTURE (harmonicEngine, higher_minimumPhase, plkv::renderQuality::higher, false);
BENCHMARK_CAPTURE (harmonicEngine, higher_linearPhase, plkv::renderQuality::higher, true);
BENCHMARK_CAPTURE (harmonicEngine, max_minimumPhase, plkv::renderQuality::max, false);
BENCHMARK_CAPTURE (harmonicEngine, max_linearPhase, plkv::renderQuality::max, true);
BENCHMARK_CAPTURE (harmonicEngine, naive_noStages, plkv::renderQuality::naive, false, false);
BENCHMARK_CAPTURE (harmonicEngine, max_minimumPhase_noStages, plkv::renderQuality::max, false, false);
