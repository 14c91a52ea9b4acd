#pragma once

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cstdint>

namespace benchSupport
{

/** Reports samplesPerIteration samples per iteration: items processed, and "time/sample" as the
    time per sample. */
inline void reportPerSample (benchmark::State& state, int samplesPerIteration)
{
    const auto samples = static_cast<int64_t> (state.iterations()) * samplesPerIteration;
    state.SetItemsProcessed (samples);
    state.counters["time/sample"] = benchmark::Counter (static_cast<double> (samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The JUCE runtime (message manager, fonts, desktop) the benchmarks that build processors or
    components need; made on the first call. Never destroyed: shutting JUCE down from a static
    destructor runs after objects it still refers to are gone, and the process ends right after
    the benchmarks anyway. */
inline juce::ScopedJuceInitialiser_GUI& juceRuntime()
{
    static auto* runtime = new juce::ScopedJuceInitialiser_GUI();
    return *runtime;
}

} // namespace benchSupport
