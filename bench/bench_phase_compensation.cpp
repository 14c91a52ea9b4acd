#include "graph/DCKillerProc.h"
#include "graph/PhaseCompensationProc.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

void fillNoise (juce::AudioBuffer<double>& buffer)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, dist (rng));
}

/** The dry-path node on a stereo block; args: factor, stage count, block size. */
void phaseCompensationBlock (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const int stages = static_cast<int> (state.range (1));
    const int blockSize = static_cast<int> (state.range (2));

    plkv::PhaseCompensationProc node (nullptr);
    node.numConnectedInputs = 2;
    node.numConnectedOutputs = 2;
    node.configure (factor, stages, false);
    node.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<double> source (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillNoise (source);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        node.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The DC killer on a stereo block; args: factor (the rate is factor x 48 kHz, as for an
    engine's instance), block size at that rate, and whether the on/off fade is running. */
void dcKillerBlock (benchmark::State& state)
{
    const int factor = static_cast<int> (state.range (0));
    const int blockSize = static_cast<int> (state.range (1));
    const bool fading = state.range (2) != 0;

    plkv::DCKillerProc node (nullptr);
    node.setCutoff (5.0);
    node.prepareToPlay (factor * sampleRate, blockSize);

    juce::AudioBuffer<double> source (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillNoise (source);

    double nextCutoff = 0.0;

    for (auto _ : state)
    {
        if (fading && node.fadeRemaining <= 0.0)
        {
            state.PauseTiming();
            node.setCutoff (nextCutoff);
            nextCutoff = nextCutoff == 0.0 ? 5.0 : 0.0;
            state.ResumeTiming();
        }

        buffer.makeCopyOf (source, true);
        node.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}
} // namespace

BENCHMARK (phaseCompensationBlock)
    ->ArgNames ({ "factor", "S", "block" })
    ->Args ({ 2, 1, 512 })
    ->Args ({ 2, 3, 512 })
    ->Args ({ 4, 2, 512 })
    ->Args ({ 8, 3, 512 })
    ->Args ({ 8, 3, 32 })
    ->Args ({ 2, 1, 1 });

BENCHMARK (dcKillerBlock)
    ->ArgNames ({ "factor", "block", "fading" })
    ->Args ({ 1, 512, 0 })
    ->Args ({ 1, 512, 1 })
    ->Args ({ 8, 4096, 0 })
    ->Args ({ 8, 4096, 1 })
    ->Args ({ 1, 1, 0 });
