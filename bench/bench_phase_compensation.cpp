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

/** The dry-path node with both channels connected, configured and prepared at 48 kHz. */
void prepareDryPath (plkv::PhaseCompensationProc& node, int factor, int stages, int blockSize)
{
    node.numConnectedInputs = 2;
    node.numConnectedOutputs = 2;
    node.configure (factor, stages, false);
    node.prepareToPlay (sampleRate, blockSize);
}

/** Times node.processBlock on a fresh copy of one stereo block of noise per iteration, after
    `beforeBlock()` (which may pause the timing); reports per sample. */
template <typename Node, typename BeforeBlock>
void timeNoiseBlocks (benchmark::State& state, Node& node, int blockSize, BeforeBlock&& beforeBlock)
{
    juce::AudioBuffer<double> source (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillNoise (source);

    for (auto _ : state)
    {
        beforeBlock();
        buffer.makeCopyOf (source, true);
        node.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The dry-path node on a stereo block; args: factor, stage count, block size. */
void phaseCompensationBlock (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (2));
    plkv::PhaseCompensationProc node (nullptr);
    prepareDryPath (node, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), blockSize);
    timeNoiseBlocks (state, node, blockSize, [] {});
}

/** Stands in for the mixer: the dry path is heard or not as the benchmark says. */
struct Listener : plkv::DryPathConsumer
{
    bool ignoresDryPath() const noexcept override { return ignoring; }
    bool ignoring = true;
};

/** The dry-path node while its output is not heard (it keeps its input history only); args:
    factor, stage count. */
void phaseCompensationIdleBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    plkv::PhaseCompensationProc node (nullptr);
    Listener mixer;
    node.setConsumer (&mixer);
    prepareDryPath (node, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), blockSize);
    timeNoiseBlocks (state, node, blockSize, [] {});
}

/** The first heard block after a pause, the catch-up included; args: factor, stage count and
    the pause in blocks of 512: up to four blocks the filters replay the pause from where they
    stopped, after a longer one they start from rest over the last catchUpLength samples. */
void phaseCompensationResume (benchmark::State& state)
{
    constexpr int blockSize = 512;
    const int pauseBlocks = static_cast<int> (state.range (2));
    plkv::PhaseCompensationProc node (nullptr);
    Listener mixer;
    node.setConsumer (&mixer);
    prepareDryPath (node, static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), blockSize);

    juce::AudioBuffer<double> source (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    fillNoise (source);

    for (auto _ : state)
    {
        state.PauseTiming();
        mixer.ignoring = true;

        for (int b = 0; b < pauseBlocks; ++b)
        {
            buffer.makeCopyOf (source, true);
            node.processBlock (buffer, midi);
        }

        mixer.ignoring = false;
        buffer.makeCopyOf (source, true);
        state.ResumeTiming();

        node.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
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

    double nextCutoff = 0.0;

    timeNoiseBlocks (state, node, blockSize, [&]
    {
        if (fading && node.fadeRemaining <= 0.0)
        {
            state.PauseTiming();
            node.setCutoff (nextCutoff);
            nextCutoff = nextCutoff == 0.0 ? 5.0 : 0.0;
            state.ResumeTiming();
        }
    });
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

BENCHMARK (phaseCompensationIdleBlock)->ArgNames ({ "factor", "S" })->Args ({ 2, 1 })->Args ({ 8, 3 });

BENCHMARK (phaseCompensationResume)
    ->ArgNames ({ "factor", "S", "pause" })
    ->Args ({ 2, 1, 1 })
    ->Args ({ 2, 1, 4 })
    ->Args ({ 2, 1, 40 })
    ->Args ({ 8, 3, 1 })
    ->Args ({ 8, 3, 4 })
    ->Args ({ 8, 3, 40 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (dcKillerBlock)
    ->ArgNames ({ "factor", "block", "fading" })
    ->Args ({ 1, 512, 0 })
    ->Args ({ 1, 512, 1 })
    ->Args ({ 8, 4096, 0 })
    ->Args ({ 8, 4096, 1 })
    ->Args ({ 1, 1, 0 });
