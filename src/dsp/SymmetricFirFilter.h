#pragma once

#include "dsp/Sse2.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace plkv
{

/** A linear-phase FIR of 2N − 1 taps with mirror-symmetric coefficients, for one channel, in
    single precision.

    It stores N coefficients, c0 (the outermost pair of taps) … c(N−2) (the pair next to the
    centre) and c(N−1) (the centre tap), and delays by N − 1 samples. Each output folds the two
    inputs that share a coefficient before multiplying, four coefficients per vector operation:
        y = Σ c(k) · (x[n − k] + x[n − (2N − 2 − k)]), k < N − 1,   + c(N−1) · x[n − (N − 1)]
    Lanes are reduced as (l0 + l2) + (l1 + l3), so the vector and scalar builds agree to the bit.

    Used as the linear-phase antialiasing compensation of the shaper engines (N = 25 at 2x,
    21 at 4x and 8x). Nothing allocates; one owner, one thread.
*/
template <int N>
class SymmetricFirFilter
{
public:
    static_assert (N >= 2 && (N - 1) % 4 == 0, "the folded taps are summed four at a time");

    static constexpr int numCoefficients = N;
    static constexpr int numTaps = 2 * N - 1;
    static constexpr int latency = N - 1;

    /** A new filter is a pure delay of N − 1 samples (centre tap 1), so one that runs before it
        is given coefficients keeps its latency and passes the signal rather than silencing it. */
    SymmetricFirFilter() noexcept { coefficients[N - 1] = 1.0f; }

    /** Copies N coefficients (outermost first, centre last). The history is kept. */
    void setCoefficients (const float* newCoefficients) noexcept
    {
        std::copy (newCoefficients, newCoefficients + N, coefficients);
    }

    const float* getCoefficients() const noexcept { return coefficients; }

    /** Forgets the input history: the output restarts from silence. */
    void clear() noexcept
    {
        std::fill (std::begin (line), std::end (line), 0.0f);
        std::fill (std::begin (reversed), std::end (reversed), 0.0f);
    }

    /** Filters numSamples samples in place (computed in single precision). */
    void process (double* samples, int numSamples) noexcept
    {
        while (numSamples > 0)
        {
            const int m = std::min (numSamples, chunk);

            for (int j = 0; j < m; ++j)
            {
                const auto v = static_cast<float> (samples[j]);
                line[history + j] = v;
                reversed[length - 1 - history - j] = v;
            }

            for (int j = 0; j < m; ++j)
                samples[j] = static_cast<double> (output (j));

            // Keep the newest 2N − 2 inputs for the next chunk, in both orders.
            std::memmove (line, line + m, sizeof (float) * static_cast<std::size_t> (history));
            std::memmove (reversed + (length - history), reversed + (length - history - m),
                          sizeof (float) * static_cast<std::size_t> (history));

            samples += m;
            numSamples -= m;
        }
    }

private:
    /*  The input history is kept twice over a window of the last 2N − 2 inputs plus one chunk:
        oldest first (`line`) and newest first (`reversed`), so that both halves of the folded sum
        read forwards with plain vector loads. For output j of a chunk, coefficient k weighs the
        input k samples old, reversed[length − 1 − history − j + k], plus the input 2N − 2 − k
        samples old, line[j + k]; the centre tap weighs line[j + N − 1]. */
    static constexpr int chunk = 64;
    static constexpr int history = 2 * N - 2;
    static constexpr int length = history + chunk;

    float output (int j) const noexcept
    {
        const float* newest = reversed + (length - 1 - history - j);
        const float* oldest = line + j;

#if PLKV_SSE2
        auto acc = _mm_setzero_ps();

        for (int k = 0; k < N - 1; k += 4)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_load_ps (coefficients + k),
                                               _mm_add_ps (_mm_loadu_ps (newest + k), _mm_loadu_ps (oldest + k))));

        const auto halves = _mm_add_ps (acc, _mm_movehl_ps (acc, acc)); // (l0 + l2, l1 + l3, …)
        const float folded = _mm_cvtss_f32 (_mm_add_ss (halves, _mm_shuffle_ps (halves, halves, 1)));
#else
        float lane[4] {};

        for (int k = 0; k < N - 1; k += 4)
            for (int l = 0; l < 4; ++l)
                lane[l] += coefficients[k + l] * (newest[k + l] + oldest[k + l]);

        const float folded = (lane[0] + lane[2]) + (lane[1] + lane[3]);
#endif
        return folded + coefficients[N - 1] * oldest[N - 1];
    }

    alignas (16) float coefficients[static_cast<std::size_t> ((N + 3) & ~3)] {};
    alignas (16) float line[static_cast<std::size_t> (length)] {};
    alignas (16) float reversed[static_cast<std::size_t> (length)] {};
};

} // namespace plkv
