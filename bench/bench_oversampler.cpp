/*
 * Times a halfband oversampler's round trip, up to 2, 4 or 8 times the rate and back, in minimum
 * and linear phase, and a delay line on its own. Input is noise from a fixed seed, so every run
 * processes the same samples. Objects and buffers are set up before the timed loop, and results
 * are reported per base-rate sample, which lets different factors be compared directly.
 */
#include "dsp/DelayLine.h"
#include "dsp/HalfbandOversampler.h"
#include "BenchSupport.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

/** Up then down for one block of base-rate samples; reports ns per base-rate sample. */
template <int F, class Kernels, bool linearPhase>
void roundTrip (benchmark::State& state)
{
    // One instance serves all iterations, so its construction is not timed.
    auto core = std::make_unique<plkv::halfband::OversamplerCore<F, Kernels>>();
    const auto in = testSignals::noise (blockSize, 42);
    // The high-rate buffer holds F samples for each input sample: 4096 at 8x for a block of 512.
    std::vector<double> high (blockSize * F), out (blockSize);

    for (auto _ : state)
    {
        // Decided at compile time, so no branch on the phase type is timed.
        if constexpr (linearPhase)
        {
            core->upsampleLinearPhase (in.data(), high.data(), blockSize);
            // Reads what the upsampler has just written; both calls take the length in base-rate
            // samples.
            core->downsampleLinearPhase (high.data(), out.data(), blockSize);
        }
        else
        {
            core->upsampleMinimumPhase (in.data(), high.data(), blockSize);
            core->downsampleMinimumPhase (high.data(), out.data(), blockSize);
        }

        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

using plkv::halfband::NativeKernels;
using plkv::halfband::ScalarKernels;

BENCHMARK_TEMPLATE (roundTrip, 2, NativeKernels, false)->Name ("HalfbandRoundTrip/2x/minimumPhase");
BENCHMARK_TEMPLATE (roundTrip, 4, NativeKernels, false)->Name ("HalfbandRoundTrip/4x/minimumPhase");
BENCHMARK_TEMPLATE (roundTrip, 8, NativeKernels, false)->Name ("HalfbandRoundTrip/8x/minimumPhase");
BENCHMARK_TEMPLATE (roundTrip, 2, NativeKernels, true)->Name ("HalfbandRoundTrip/2x/linearPhase");
BENCHMARK_TEMPLATE (roundTrip, 4, NativeKernels, true)->Name ("HalfbandRoundTrip/4x/linearPhase");
BENCHMARK_TEMPLATE (roundTrip, 8, NativeKernels, true)->Name ("HalfbandRoundTrip/8x/linearPhase");

// The portable kernels, for comparison with the vector build.
BENCHMARK_TEMPLATE (roundTrip, 8, ScalarKernels, false)->Name ("HalfbandRoundTrip/8x/minimumPhase/scalar");
BENCHMARK_TEMPLATE (roundTrip, 8, ScalarKernels, true)->Name ("HalfbandRoundTrip/8x/linearPhase/scalar");

// Works in place: each iteration's output is the next one's input, so no copying is timed.
void delayLine (benchmark::State& state)
{
    plkv::DelayLine<double> line;
    line.setDelay (static_cast<int> (state.range (0)));
    auto block = testSignals::noise (blockSize, 42);

    for (auto _ : state)
    {
        line.process (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        benchmark::ClobberMemory();
    }

    // Rate and invert together give elapsed time divided by samples: 1000 iterations in 1 ms are
    // 512,000 samples, about 1.95 ns each.
    state.counters["time/sample"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One delay shorter than the block of 512 and one spanning more than nine blocks.
BENCHMARK (delayLine)->Name ("DelayLine/double")->Arg (150)->Arg (4800);

} // namespace
