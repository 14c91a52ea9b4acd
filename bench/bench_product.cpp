// The product processor as a host runs it: per block with each engine at each quality (at its
// defaults, and with bands, rules and dynamics all on), the rewiring work, and the timer's
// periodic update with an editor open.

#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"
#include "ProductSetUp.h"

#include "core/Keys.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

constexpr double sampleRate = 48000.0;

using benchSupport::juceRuntime;

/** A product at its defaults (or with everything on) with an engine and a quality, prepared for
    stereo blocks of blockSize at 48 kHz, its rewiring done, a stereo 1 kHz sine at -6 dBFS
    flowing. */
struct Product
{
    Product (int shaperType, int quality, int blockSize, bool heavy = false)
        : buffer (4, blockSize), source (2, blockSize * 48)
    {
        proc.params.setProperty (PK::shapertype, shaperType, nullptr);
        proc.params.setProperty (PK::renderquality, quality, nullptr);

        if (heavy)
            productSetUp::setUpHeavy (proc, shaperType);
        proc.setRateAndBufferSizeDetails (sampleRate, blockSize);
        proc.prepareToPlay (sampleRate, blockSize);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (ch, i, 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / sampleRate));

        // A second of audio with the timer: every pending rewiring and rebuild is done.
        for (int i = 0; i < static_cast<int> (sampleRate) / blockSize; ++i)
        {
            block();

            if (i % 4 == 0)
                proc.timerCallback();
        }
    }

    void block()
    {
        const int n = buffer.getNumSamples();

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, position, n);

        buffer.clear (2, 0, n);
        buffer.clear (3, 0, n);
        position = (position + n) % source.getNumSamples();
        proc.processBlock (buffer, midi);
    }

    /** Times block() per iteration; reports per sample. */
    void timeBlocks (benchmark::State& state)
    {
        for (auto _ : state)
        {
            block();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        benchSupport::reportPerSample (state, buffer.getNumSamples());
    }

    TornelAudioProcessor proc;
    juce::AudioBuffer<double> buffer;
    juce::AudioBuffer<double> source;
    juce::MidiBuffer midi;
    int position = 0;
};

/** range(0): "shapertype", range(1): "renderquality", range(2): block size. Time per block and
    per sample frame (both channels together). */
void productBlock (benchmark::State& state)
{
    juceRuntime();
    const int blockSize = static_cast<int> (state.range (2));
    Product product (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), blockSize);

    product.timeBlocks (state);
}

void engineAndQualityArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "engine", "quality", "block" });

    for (const int block : { 64, 512 })
        for (const int engine : { 0, 1, 2, 3, 4 })
            for (const int quality : { 2, 1, 0, 3 }) // naive, high, higher, max
                b->Args ({ engine, quality, block });
}

BENCHMARK (productBlock)->Apply (engineAndQualityArguments);

/** productBlock with everything on (productSetUp::setUpHeavy), blocks of 512, for the saturation and the
    harmonic engine at each quality. */
[[maybe_unused]] const bool heavyRegistered = []
{
    for (const int engine : { 2, 0 })
    {
        for (const int quality : { 2, 1, 0, 3 })
        {
            const auto name = "productBlock/heavy/engine:" + std::to_string (engine) + "/quality:" + std::to_string (quality) + "/block:512";
            benchmark::RegisterBenchmark (name.c_str(), [engine, quality] (benchmark::State& state)
            {
                juceRuntime();
                Product product (engine, quality, 512, true);

                product.timeBlocks (state);
            });
        }
    }

    return true;
}();

/** The plain rewiring as a rule change triggers it: the connection set (what a rewiring on the
    audio thread would cost), then with the render sequence rebuilt (what the message thread does). */
void plainRewire (benchmark::State& state)
{
    juceRuntime();
    Product product (0, 1, 512);
    auto& proc = product.proc;
    const bool withRebuild = state.range (0) != 0;
    const auto routing = proc.readRouting();

    for (auto _ : state)
    {
        proc.rewireConnections (routing);

        if (withRebuild)
            proc.graph->applyPendingRebuild();
    }

    proc.graph->applyPendingRebuild();
}

BENCHMARK (plainRewire)->Arg (0)->Arg (1)->ArgName ("rebuild")->Unit (benchmark::kMicrosecond);

/** The timer's work with an editor open: spectrum tab (range(0) 0) or signal tab (1), audio
    flowing between two ticks (33 ms, not timed). */
void periodicUpdate (benchmark::State& state)
{
    juceRuntime();
    Product product (0, 1, 512);
    auto& proc = product.proc;
    proc.params.setProperty (GK::editorsopen, 1, nullptr);
    proc.params.setProperty (PK::widescopetab, static_cast<int> (state.range (0)), nullptr);
    proc.state.getChildWithName ("signaldisplay").setProperty ("preenabled", true, nullptr);

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int i = 0; i < 3; ++i)
            product.block();

        state.ResumeTiming();
        proc.periodicUpdate();
    }
}

BENCHMARK (periodicUpdate)->Arg (0)->Arg (1)->ArgName ("tab")->Unit (benchmark::kMicrosecond);
} // namespace
