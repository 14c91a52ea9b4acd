// The product processor as a host runs it: per block with each engine at each quality (at its
// defaults, and with bands, rules and dynamics all on), the rewiring work, and the timer's
// periodic update with an editor open.

#include "processor/TornelAudioProcessor.h"
#include "BenchSupport.h"

#include "core/Keys.h"
#include "modulators/DynamicsController.h"
#include "processor/GraphNodeIds.h"
#include "processor/LFOController.h"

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

juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    // Never destroyed: shutting JUCE down from a static destructor runs after objects it still
    // refers to are gone, and the process ends right after the benchmarks anyway.
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    return *runtime;
}

void addRule (TornelAudioProcessor& proc, int source, int target, double amount)
{
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, source, nullptr);
    rule.setProperty (GK::target, target, nullptr);
    rule.setProperty (GK::amp, amount, nullptr);
    proc.cableListBinding.tree.appendChild (rule, nullptr);
}

/** Everything on: three bands (input low shelf, shaper-in peak, output high pass), both LFOs on
    rules (the engine's first parameter, band B's frequency) and dynamics A on a rule onto the
    engine with 5 ms of lookahead. */
void setUpHeavy (TornelAudioProcessor& proc, int shaperType)
{
    using namespace GraphNodeIds;
    const int engineNode = engineNodeForShaperType (shaperType);
    auto filters = proc.state.getChildWithName (GK::filters);
    const int types[] = { 5, 2, 1 };
    const int positions[] = { FilterPosition::input, FilterPosition::shaperIn, FilterPosition::output };
    const double freqs[] = { 200.0, 2500.0, 40.0 };
    const double gains[] = { 4.0, -6.0, 0.0 };

    for (int k = 0; k < 3; ++k)
    {
        auto band = filters.getChild (k);
        band.setProperty (GK::enabled, true, nullptr);
        band.setProperty (GK::type, types[k], nullptr);
        band.setProperty (GK::position, positions[k], nullptr);
        band.setProperty (GK::freq, freqs[k], nullptr);
        band.setProperty (GK::gain, gains[k], nullptr);
    }

    auto lfos = proc.state.getChildWithName (plkv::LfoKeys::lfolist);
    lfos.getChild (0).setProperty (GK::freq, 3.0, nullptr);
    lfos.getChild (1).setProperty (GK::freq, 0.7, nullptr);
    addRule (proc, GraphEndpoint::make (lfoA, 0), GraphEndpoint::make (engineNode, 2), 30.0);
    addRule (proc, GraphEndpoint::make (lfoB, 0), GraphEndpoint::make (filterBandA + 1, 2), 40.0);

    proc.state.getChildWithName (plkv::DynamicsKeys::dynamics).setProperty (GK::lookahead, 5.0, nullptr);
    addRule (proc, GraphEndpoint::make (envFollowerA, 0), GraphEndpoint::make (engineNode, 2), -20.0);
}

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
            setUpHeavy (proc, shaperType);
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

    for (auto _ : state)
    {
        product.block();
        benchmark::DoNotOptimize (product.buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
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

/** productBlock with everything on (setUpHeavy), blocks of 512, for the saturation and the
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

                for (auto _ : state)
                {
                    product.block();
                    benchmark::DoNotOptimize (product.buffer.getReadPointer (0));
                    benchmark::ClobberMemory();
                }

                benchSupport::reportPerSample (state, 512);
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
