/*
 * Times a linear-phase FIR, two biquad cascades and the design of one DC-removal section, all in
 * isolation from the rest of the product. The filtering benchmarks set their filter up outside the
 * timed loop, then in each iteration restore their buffers from one fixed noise block and filter
 * them in place, so the copy is part of the measured time while the filter's state runs on from
 * block to block. The ramping ones also hand over a different design before each block.
 */
#include "dsp/CompensationFilters.h"
#include "dsp/SectionDesign.h"
#include "dsp/SymmetricFirFilter.h"
#include "dsp/ZpkBiquadCascade.h"
#include "BenchSupport.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr int blockSize = 512;

/** One channel through the linear-phase compensation FIR; ns per sample. */
template <int N>
void compensationFir (benchmark::State& state)
{
    // N counts the distinct coefficients of a symmetric filter, so the taps are 2N - 1: 25 gives
    // 49 and uses table entry 0, 21 gives 41 and uses entry 3. Every N other than 25 falls to
    // entry 3, so a new length needs its own case here.
    const int index = N == 25 ? 0 : 3;
    plkv::SymmetricFirFilter<N> filter;
    filter.setCoefficients (plkv::adaaCompensationFir[static_cast<size_t> (index)].coefficients.data());

    const auto input = testSignals::noise (blockSize, 42);
    auto x = input;

    for (auto _ : state)
    {
        // Without this the filter would be fed its own output again and the signal's level would
        // drift from one iteration to the next.
        std::copy (input.begin(), input.end(), x.begin());
        filter.process (x.data(), blockSize);
        benchmark::DoNotOptimize (x.data());
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The minimum-phase compensation cascade on 1 or 2 channels, steady or ramping through the whole
    block to a new design every block; ns per sample (per channel frame). */
template <int Index, bool ramping>
void compensationCascade (benchmark::State& state)
{
    const int numChannels = static_cast<int> (state.range (0));
    const auto& list = plkv::adaaCompensationSections[Index];
    // Only the first section's gain differs, by a factor of 0.9, which is enough to give each
    // block a new target.
    auto other = list;
    other.sections[0].gain *= 0.9;

    plkv::ZpkBiquadCascade<3> cascade;
    cascade.setSections (list);
    cascade.reset (2);

    if constexpr (ramping)
        cascade.setRampLength (blockSize);

    const auto input = testSignals::noise (blockSize, 42);
    auto l = input, r = input;
    double* channels[] = { l.data(), r.data() };
    bool flip = false;

    for (auto _ : state)
    {
        if constexpr (ramping)
        {
            // The flag flips before it is tested, so the first block moves to the altered list and
            // not to the one already set.
            cascade.setSections ((flip = ! flip) ? other : list);
        }

        std::copy (input.begin(), input.end(), l.begin());
        std::copy (input.begin(), input.end(), r.begin());
        cascade.process (channels, blockSize, numChannels);
        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** The DC-removal section (one biquad) on two channels, gliding to a new cutoff every block. */
void dcKillerRamping (benchmark::State& state)
{
    plkv::ZpkSectionList<1> lists[2];
    lists[0].sections[0] = plkv::dcKillerSection (20.0 / 44100.0);
    lists[1].sections[0] = plkv::dcKillerSection (30.0 / 44100.0);
    lists[0].count = lists[1].count = 1;

    plkv::ZpkBiquadCascade<1> cascade;
    // The ramp is longer than a block: 512 of its 882 samples pass before the next design arrives,
    // so no block reaches a steady state.
    cascade.setRampLength (882);
    cascade.setSections (lists[0]);
    cascade.reset (2);

    const auto input = testSignals::noise (blockSize, 42);
    auto l = input, r = input;
    double* channels[] = { l.data(), r.data() };
    int which = 0;

    for (auto _ : state)
    {
        cascade.setSections (lists[which ^= 1]);
        std::copy (input.begin(), input.end(), l.begin());
        std::copy (input.begin(), input.end(), r.begin());
        cascade.process (channels, blockSize, 2);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }

    benchSupport::reportPerSample (state, blockSize);
}

/** Design cost of the DC-removal section above the matched-Z range (the four-point fit). */
void dcKillerDesign (benchmark::State& state)
{
    double x = 0.04;

    for (auto _ : state)
    {
        // Makes the compiler treat the cutoff as possibly changed, so it can't compute the design
        // once and move it out of the loop.
        benchmark::DoNotOptimize (x);
        auto d = plkv::dcKillerSection (x);
        benchmark::DoNotOptimize (d);
    }
}

} // namespace

BENCHMARK_TEMPLATE (compensationFir, 25)->Name ("CompensationFir/49taps");
BENCHMARK_TEMPLATE (compensationFir, 21)->Name ("CompensationFir/41taps");
BENCHMARK_TEMPLATE (compensationCascade, 2, false)->Name ("CompensationCascade/6sections/steady")->Arg (1)->Arg (2);
BENCHMARK_TEMPLATE (compensationCascade, 2, true)->Name ("CompensationCascade/6sections/ramping")->Arg (1)->Arg (2);
BENCHMARK_TEMPLATE (compensationCascade, 3, false)->Name ("CompensationCascade/3sections/steady")->Arg (2);
BENCHMARK (dcKillerRamping)->Name ("DcKillerSection/stereo/ramping");
BENCHMARK (dcKillerDesign)->Name ("DcKillerSection/design");
