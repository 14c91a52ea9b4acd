#pragma once

#include <benchmark/benchmark.h>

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

} // namespace benchSupport
