#include "graph/AudioProcessorGraphTS.h"
#include "modulators/FrequencyAnalyzer.h"
#include "modulators/SignalCapture.h"
#include "modulators/WavelengthDetector.h"
#include "support/GraphOwner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 48000.0;

/** A graph, a node wired on its first `numInputs` inputs, and a stereo-ish test signal. */
template <typename Node>
struct Rig
{
    explicit Rig (int numInputs, int numChannels)
        : buffer (numChannels, blockSize)
    {
        node = std::make_unique<Node> (&graph);
        node->prepareToPlay (sampleRate, blockSize);
        node->connectedInputs = (uint64_t { 1 } << numInputs) - 1;
        node->numConnectedInputs = numInputs;
        fill();
    }

    void fill()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5 * std::sin (0.05 * static_cast<double> (sample + i) + ch));
    }

    /** One block of the prepared signal (refilled only by timeBlocks, outside the timing). */
    void block()
    {
        graph.runningTime = static_cast<double> (sample) / sampleRate;
        node->processBlock (buffer, midi);
        sample += blockSize;
    }

    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph { owner, blockSize, sampleRate };
    std::unique_ptr<Node> node;
    juce::AudioBuffer<double> buffer;
    juce::MidiBuffer midi;
    long long sample = 0;
};

/** Times every block (manual time, so the mean is per block) and reports the worst one. */
template <typename RigType>
void timeBlocks (benchmark::State& state, RigType& rig)
{
    double worst = 0.0;

    for (auto _ : state)
    {
        rig.fill();
        const auto start = std::chrono::steady_clock::now();
        rig.graph.runningTime = static_cast<double> (rig.sample) / sampleRate;
        rig.node->processBlock (rig.buffer, rig.midi);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rig.sample += blockSize;
        worst = std::max (worst, seconds);
        state.SetIterationTime (seconds);
    }

    state.counters["worst_us"] = worst * 1.0e6;
}

/** The analyser node per 512-sample block at FFT length 4096 << range(0); mean and worst. */
void analyserBlock (benchmark::State& state)
{
    Rig<plkv::FrequencyAnalyzerProc> rig (2, 2);
    rig.node->analyzer->fftSize = 4096 << state.range (0);
    timeBlocks (state, rig);
}

/** Only the blocks in which the analyser makes a spectrum (the rest run untimed). */
void analyserSpectrumBlock (benchmark::State& state)
{
    Rig<plkv::FrequencyAnalyzerProc> rig (2, 2);
    rig.node->analyzer->fftSize = 4096 << state.range (0);
    rig.block();
    auto& engine = *rig.node->analyzer->engines[0];

    for (auto _ : state)
    {
        state.PauseTiming();

        while (engine.samplesSinceSpectrum + blockSize < engine.hopSize)
            rig.block();

        state.ResumeTiming();
        rig.block();
    }
}

/** The oscilloscope capture with all four stores fed from input pairs. */
void signalDisplayBlock (benchmark::State& state)
{
    Rig<plkv::SignalDisplayProc> rig (8, 8);
    timeBlocks (state, rig);
}

/** The period detector node per block; mean and worst. */
void wavelengthBlock (benchmark::State& state)
{
    Rig<plkv::WavelengthDetectProc> rig (2, 2);
    timeBlocks (state, rig);
}

/** Only the blocks in which the period detector runs a detection. */
void wavelengthDetectionBlock (benchmark::State& state)
{
    Rig<plkv::WavelengthDetectProc> rig (2, 2);
    auto& detector = rig.node->detector;

    for (auto _ : state)
    {
        state.PauseTiming();

        while (detector.samplesSinceDetection + blockSize < detector.hop)
            rig.block();

        state.ResumeTiming();
        rig.block();
    }
}
} // namespace

BENCHMARK (analyserBlock)->DenseRange (0, 3)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (analyserSpectrumBlock)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond);
BENCHMARK (signalDisplayBlock)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (wavelengthBlock)->UseManualTime()->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (wavelengthDetectionBlock)->Unit (benchmark::kMicrosecond);
