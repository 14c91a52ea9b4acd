/*
 * Times the real FFT on noise frames of 2048 to 32768 samples, next to a direct DFT as the
 * yardstick. The FFT is run forward into a separate buffer, and forward and back in place.
 * Buffers, tables and the FFT object are made before each loop, so only the transforms and the
 * rescaling are timed.
 */
#include "dsp/RealFft.h"
#include "support/TestSignals.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// The fixed seed makes the frame the same for all three benchmarks at a given n.
plkv::AlignedArray<float> noiseFrame (int n)
{
    const auto d = testSignals::noise (n, 5u);
    plkv::AlignedArray<float> x (n);

    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float> (d[static_cast<size_t> (i)]);

    return x;
}

/** The packed forward transform of the analysers (FFTW, single precision). */
void realFftForward (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    plkv::RealFft fft (n);
    const auto x = noiseFrame (n);
    // A real frame has n / 2 + 1 bins, but the first and last are purely real, so packed they fit
    // into n / 2 complex slots.
    plkv::SplitComplexBuffer out (n / 2);

    for (auto _ : state)
    {
        fft.forward (x.data(), out.view());
        benchmark::DoNotOptimize (out.real());
        benchmark::ClobberMemory();
    }
}

/** Forward then inverse on a split pair in place, as the period detector runs it. */
void realFftRoundTripInPlace (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    plkv::RealFft fft (n);
    const auto x = noiseFrame (n);
    plkv::SplitComplexBuffer data (n / 2);
    plkv::vec::splitInterleaved (x.data(), data.view(), n / 2);

    for (auto _ : state)
    {
        fft.transform (data.view(), plkv::RealFft::forwardDirection);
        fft.transform (data.view(), plkv::RealFft::inverseDirection);
        // Forward and inverse together enlarge the data 2n times, 4096 times for n = 2048. Without
        // this factor the values, reused in place, would overflow float after a few iterations.
        plkv::vec::scale (data.real(), 0.5f / static_cast<float> (n), data.real(), n / 2);
        plkv::vec::scale (data.imag(), 0.5f / static_cast<float> (n), data.imag(), n / 2);
        benchmark::DoNotOptimize (data.real());
        benchmark::ClobberMemory();
    }
}

/** The reference: the plain DFT of the same frame from a table of twiddles, O(n²). */
void naiveDft (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    const auto x = noiseFrame (n);
    std::vector<double> cosTable (static_cast<size_t> (n)), sinTable (static_cast<size_t> (n));

    for (int k = 0; k < n; ++k)
    {
        cosTable[static_cast<size_t> (k)] = std::cos (2.0 * M_PI * k / n);
        sinTable[static_cast<size_t> (k)] = std::sin (2.0 * M_PI * k / n);
    }

    // For real input the bins above n / 2 mirror those below, so they are not computed.
    std::vector<double> re (static_cast<size_t> (n / 2 + 1)), im (re.size());
    // Wraps the table index by a bit mask, which works only if n is a power of two. For n = 2048
    // and m = 3 the index runs 0, 3, ... 2046, then 2049 & 2047 = 1.
    const auto mask = static_cast<size_t> (n - 1);

    for (auto _ : state)
    {
        for (size_t m = 0; m < re.size(); ++m)
        {
            double sr = 0.0, si = 0.0;

            for (size_t k = 0, idx = 0; k < static_cast<size_t> (n); ++k, idx = (idx + m) & mask)
            {
                sr += x[static_cast<int> (k)] * cosTable[idx];
                si -= x[static_cast<int> (k)] * sinTable[idx];
            }

            re[m] = sr;
            im[m] = si;
        }

        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
}
} // namespace

BENCHMARK (realFftForward)->RangeMultiplier (2)->Range (2048, 32768)->Unit (benchmark::kMicrosecond);
BENCHMARK (realFftRoundTripInPlace)->RangeMultiplier (2)->Range (2048, 32768)->Unit (benchmark::kMicrosecond);
// In milliseconds because the work is quadratic: n = 32768 takes 16385 x 32768, about 537 million,
// inner steps.
BENCHMARK (naiveDft)->RangeMultiplier (2)->Range (2048, 32768)->Unit (benchmark::kMillisecond);
