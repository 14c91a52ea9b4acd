// How long a routing change keeps the product off its processed path: from the change of the
// shaper engine to the processed path being back in full (fade to the dry path, the rewiring,
// the fade back), in real time and offline. The time per iteration is that span; the counters
// give it in audio time and the fully dry audio between the two fades.

#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "engines/ShaperEngineNode.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using PK = plkv::ProcessorKeySet;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using benchSupport::juceRuntime;

/** The product on the saturation engine, prepared for stereo blocks of 512 at 48 kHz, a 997 Hz
    sine at -6 dBFS flowing; blocks render on whichever thread calls block(). */
struct Product
{
    explicit Product (bool offline) : buffer (4, blockSize)
    {
        proc.setNonRealtime (offline);
        setEngine (plkv::shaperType::saturation);
        proc.state.getChildWithName ("saturation").setProperty ("drive", 18.0, nullptr);
        proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
        proc.prepareToPlay (sampleRate, blockSize);
    }

    /** As the editor writes it: under the processor's tree lock. */
    void setEngine (int type)
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (proc);
        proc.params.setProperty (PK::shapertype, type, nullptr);
    }

    /** One block; returns the number of its samples that are exactly the dry path (the input
        delayed by the latency). */
    int block()
    {
        const int latency = proc.getLatencySamples();

        for (int i = 0; i < blockSize; ++i)
        {
            const double x = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * static_cast<double> (position + i) / sampleRate);
            input[static_cast<size_t> ((position + i) % historySize)] = x;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        buffer.clear (2, 0, blockSize);
        buffer.clear (3, 0, blockSize);
        proc.processBlock (buffer, midi);

        int dry = 0;

        for (int i = 0; i < blockSize; ++i)
        {
            const auto at = position + i - latency;

            if (at >= 0 && std::abs (buffer.getSample (0, i) - input[static_cast<size_t> (at % historySize)]) < 1.0e-12)
                ++dry;
        }

        position += blockSize;
        return dry;
    }

    bool processedPathIsBack() const
    {
        return ! proc.rewirePending() && ! proc.bypassStage.internalBypass.load() && proc.bypassStage.gain.load() == 1.0
            && proc.bypassStage.fadeRemaining.load() == 0.0;
    }

    static constexpr int64_t historySize = 1 << 16;

    TornelAudioProcessor proc;
    juce::AudioBuffer<double> buffer;
    juce::MidiBuffer midi;
    std::vector<double> input = std::vector<double> (static_cast<size_t> (historySize), 0.0);
    int64_t position = 0;
};

void report (benchmark::State& state, double audioSeconds, double drySamples, int changes)
{
    state.counters["audio_ms_to_back"] = benchmark::Counter (1000.0 * audioSeconds / changes);
    state.counters["dry_ms"] = benchmark::Counter (1000.0 * drySamples / sampleRate / changes);
}

/** Offline: the rendering thread renders as fast as it can and does the rewiring itself. */
void routingChangeOffline (benchmark::State& state)
{
    juceRuntime();
    Product product (true);

    for (int i = 0; i < 8; ++i)
        product.block();

    double audioSeconds = 0.0, drySamples = 0.0;
    int changes = 0, type = plkv::shaperType::tube;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        product.setEngine (type);
        type = type == plkv::shaperType::tube ? plkv::shaperType::saturation : plkv::shaperType::tube;
        int blocks = 0;

        do
        {
            drySamples += product.block();
            ++blocks;
        } while (! product.processedPathIsBack() && blocks < 1000);

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        audioSeconds += blocks * blockSize / sampleRate;
        ++changes;
    }

    report (state, audioSeconds, drySamples, changes);
}

/** Real time: an audio thread renders each block at its moment (48 kHz, blocks of 512) while
    this thread, standing in for the editor, changes the engine; the rewiring thread does the
    rest. */
void routingChangeRealTime (benchmark::State& state)
{
    juceRuntime();
    Product product (false);

    std::atomic<bool> running { true };
    std::atomic<int64_t> drySamples { 0 }, blocksRendered { 0 };

    std::thread audio ([&]
    {
        const auto start = Clock::now();

        for (int64_t b = 0; running.load(); ++b)
        {
            std::this_thread::sleep_until (start + std::chrono::duration<double> (static_cast<double> (b * blockSize) / sampleRate));
            drySamples += product.block();
            ++blocksRendered;
        }
    });

    while (blocksRendered.load() < 8)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    double audioSeconds = 0.0;
    int changes = 0, type = plkv::shaperType::tube;
    const auto dryBefore = drySamples.load();

    for (auto _ : state)
    {
        const auto blocksBefore = blocksRendered.load();
        const auto start = Clock::now();
        product.setEngine (type);
        type = type == plkv::shaperType::tube ? plkv::shaperType::saturation : plkv::shaperType::tube;

        // Once a block has started the change, until the processed path is back in full.
        while (blocksRendered.load() < blocksBefore + 2 || ! product.processedPathIsBack())
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        audioSeconds += static_cast<double> (blocksRendered.load() - blocksBefore) * blockSize / sampleRate;
        ++changes;
    }

    running = false;
    audio.join();
    report (state, audioSeconds, static_cast<double> (drySamples.load() - dryBefore), changes);
}

BENCHMARK (routingChangeOffline)->UseManualTime()->Iterations (50)->Unit (benchmark::kMillisecond);
BENCHMARK (routingChangeRealTime)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace
