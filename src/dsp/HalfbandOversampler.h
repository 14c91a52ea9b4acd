#pragma once

#include "dsp/HalfbandOversamplerCoefficients.h"
#include "dsp/Sse2.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace plkv
{

/** Latency in base-rate samples that a shaper engine reports for its oversampling, indexed by
    [linear phase][factor - 2]; entries for factors 3, 5, 6 and 7 are 0.

    Linear phase: the round trip of the chain (119, 126, 129) plus what every engine keeps at the
    oversampled rate between its chains (antialiased stages and alignment line: 2, 1, 1) plus the
    centre delay of the linear-phase compensation FIR (24 at 2x, 20 at 4x and 8x).
    Minimum phase: nominal figures (the IIR round trip delays low frequencies by about 3.6, 4.8
    and 5.3 samples); the dry path reports the same figure and runs the same chain, so the two
    paths stay aligned where they meet.

    Use halfbandLatency() to look a factor up: it answers 0 for factors outside 2..8.
*/
inline constexpr int halfbandLatencyTable[2][7] = {
    { 6, 0, 6, 0, 0, 0, 7 },
    { 145, 0, 147, 0, 0, 0, 150 }
};

/** The halfbandLatencyTable entry for a factor, 0 for any factor outside 2..8 (such as 1). */
constexpr int halfbandLatency (bool linearPhase, int factor) noexcept
{
    return (factor < 2 || factor > 8) ? 0 : halfbandLatencyTable[linearPhase ? 1 : 0][factor - 2];
}

namespace halfband
{

//==============================================================================
/*  Two interchangeable kernel sets. A Pair holds the two allpass branches side by side (branch A
    in lane 0, branch B in lane 1); a Quad holds four FIR taps. The vector set must produce the
    same bits as the scalar one: same operations per lane, and Quad sums are always reduced as
    (q0 + q2) + (q1 + q3).
*/
struct ScalarKernels
{
    struct Pair
    {
        double lane0, lane1;
    };

    static Pair splat (double x) noexcept { return { x, x }; }
    static Pair make (double lane0, double lane1) noexcept { return { lane0, lane1 }; }
    static Pair load (const double* p) noexcept { return { p[0], p[1] }; }
    static Pair loadSwapped (const double* p) noexcept { return { p[1], p[0] }; }
    static void store (double* p, Pair x) noexcept { p[0] = x.lane0; p[1] = x.lane1; }
    static Pair add (Pair a, Pair b) noexcept { return { a.lane0 + b.lane0, a.lane1 + b.lane1 }; }
    static Pair sub (Pair a, Pair b) noexcept { return { a.lane0 - b.lane0, a.lane1 - b.lane1 }; }
    static Pair mul (Pair a, Pair b) noexcept { return { a.lane0 * b.lane0, a.lane1 * b.lane1 }; }
    static double first (Pair x) noexcept { return x.lane0; }
    static double second (Pair x) noexcept { return x.lane1; }

    struct Quad
    {
        float v[4];
    };

    static Quad zero() noexcept { return { { 0.0f, 0.0f, 0.0f, 0.0f } }; }
    static Quad load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }

    static Quad add (Quad a, Quad b) noexcept
    {
        return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
    }

    static Quad mul (Quad a, Quad b) noexcept
    {
        return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
    }

    static void store (float* p, Quad q) noexcept { std::copy (q.v, q.v + 4, p); }
    static float sum (Quad q) noexcept { return (q.v[0] + q.v[2]) + (q.v[1] + q.v[3]); }
    static Quad sum4 (Quad a, Quad b, Quad c, Quad d) noexcept { return { { sum (a), sum (b), sum (c), sum (d) } }; }
};

#if PLKV_SSE2
struct Sse2Kernels
{
    using Pair = __m128d;

    static Pair splat (double x) noexcept { return _mm_set1_pd (x); }
    static Pair make (double lane0, double lane1) noexcept { return _mm_set_pd (lane1, lane0); }
    static Pair load (const double* p) noexcept { return _mm_loadu_pd (p); }

    static Pair loadSwapped (const double* p) noexcept
    {
        const auto x = _mm_loadu_pd (p);
        return _mm_shuffle_pd (x, x, 1);
    }

    static void store (double* p, Pair x) noexcept { _mm_storeu_pd (p, x); }
    static Pair add (Pair a, Pair b) noexcept { return _mm_add_pd (a, b); }
    static Pair sub (Pair a, Pair b) noexcept { return _mm_sub_pd (a, b); }
    static Pair mul (Pair a, Pair b) noexcept { return _mm_mul_pd (a, b); }
    static double first (Pair x) noexcept { return _mm_cvtsd_f64 (x); }
    static double second (Pair x) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x)); }

    using Quad = __m128;

    static Quad zero() noexcept { return _mm_setzero_ps(); }
    static Quad load (const float* p) noexcept { return _mm_loadu_ps (p); }

    static Quad add (Quad a, Quad b) noexcept { return _mm_add_ps (a, b); }
    static Quad mul (Quad a, Quad b) noexcept { return _mm_mul_ps (a, b); }

    static void store (float* p, Quad q) noexcept { _mm_storeu_ps (p, q); }

    static float sum (Quad q) noexcept
    {
        const auto halves = _mm_add_ps (q, _mm_movehl_ps (q, q)); // (q0 + q2, q1 + q3, ..)
        return _mm_cvtss_f32 (_mm_add_ss (halves, _mm_shuffle_ps (halves, halves, 1)));
    }

    /** (sum (a), sum (b), sum (c), sum (d)) through a transpose. */
    static Quad sum4 (Quad a, Quad b, Quad c, Quad d) noexcept
    {
        const auto ab = _mm_add_ps (_mm_unpacklo_ps (a, b), _mm_unpackhi_ps (a, b)); // (a0+a2, b0+b2, a1+a3, b1+b3)
        const auto cd = _mm_add_ps (_mm_unpacklo_ps (c, d), _mm_unpackhi_ps (c, d));
        return _mm_add_ps (_mm_movelh_ps (ab, cd), _mm_movehl_ps (cd, ab));
    }
};

using NativeKernels = Sse2Kernels;
#else
using NativeKernels = ScalarKernels;
#endif

//==============================================================================
/** Placeholder for the stages that a lower factor does not have. */
struct NoStage
{
    void reset() noexcept {}
};

/** One polyphase IIR halfband stage: two branches of first-order allpass sections
    (a + z^-1) / (1 + a z^-1) at the stage's lower rate. Seen from the higher rate the stage is
    0.5 (A(z^2) + z^-1 B(z^2)).

    Coefficients and states are stored in their sorted order, which interleaves the branches:
    entry 2j belongs to section j of branch A, entry 2j + 1 to section j of branch B, so one
    two-lane load fetches a section of each.
*/
template <int NumCoeffs>
struct AllpassStage
{
    static_assert (NumCoeffs > 0 && NumCoeffs % 2 == 0, "both branches need the same section count");
    static constexpr auto size = static_cast<size_t> (NumCoeffs);

    alignas (16) double coeffs[size] {};
    alignas (16) double states[size] {};

    void setCoefficients (const double (&c)[size]) noexcept { std::copy (c, c + NumCoeffs, coeffs); }
    void reset() noexcept { std::fill (states, states + NumCoeffs, 0.0); }

    /** This stage alone: n samples to 2n (branch A's output first). */
    template <class K>
    void upsample (const double* in, double* out, int n) noexcept;

    /** This stage alone: 2n samples, in (earlier, later) pairs, to n. */
    template <class K>
    void downsample (const double* in, double* out, int n) noexcept;
};

/** Holds a stage's coefficients and states in registers for the length of one block. */
template <class K, class Stage>
class AllpassRunner;

template <class K, int NumCoeffs>
class AllpassRunner<K, AllpassStage<NumCoeffs>>
{
public:
    using Pair = typename K::Pair;

    explicit AllpassRunner (AllpassStage<NumCoeffs>& s) noexcept : stage (s)
    {
        for (int j = 0; j < numPairs; ++j)
        {
            coeff[j] = K::load (stage.coeffs + 2 * j);
            state[j] = K::load (stage.states + 2 * j);
        }
    }

    ~AllpassRunner()
    {
        for (int j = 0; j < numPairs; ++j)
            K::store (stage.states + 2 * j, state[j]);
    }

    AllpassRunner (const AllpassRunner&) = delete;
    AllpassRunner& operator= (const AllpassRunner&) = delete;

    /** Both branches, one input each; returns (branch A, branch B). */
    Pair step (Pair x) noexcept
    {
        for (int j = 0; j < numPairs; ++j)
        {
            const Pair y = K::add (K::mul (coeff[j], x), state[j]);
            state[j] = K::sub (x, K::mul (coeff[j], y));
            x = y;
        }

        return x;
    }

    /** Upward: the same input into both branches; emits A, then B. */
    Pair up (double x) noexcept { return step (K::splat (x)); }

    /** Downward: the later sample into branch A, the earlier one into branch B; 0.5 (A + B). */
    double down (double earlier, double later) noexcept { return half (step (K::make (later, earlier))); }
    double down (const double* pair) noexcept { return half (step (K::loadSwapped (pair))); }

private:
    static constexpr int numPairs = NumCoeffs / 2;
    static constexpr auto pairCount = static_cast<size_t> (numPairs);

    static double half (Pair x) noexcept { return 0.5 * (K::first (x) + K::second (x)); }

    AllpassStage<NumCoeffs>& stage;
    Pair coeff[pairCount];
    Pair state[pairCount];
};

template <class K>
class AllpassRunner<K, NoStage>
{
public:
    explicit AllpassRunner (NoStage&) noexcept {}
};

template <int NumCoeffs>
template <class K>
void AllpassStage<NumCoeffs>::upsample (const double* in, double* out, int n) noexcept
{
    AllpassRunner<K, AllpassStage> run (*this);

    for (int i = 0; i < n; ++i)
        K::store (out + 2 * i, run.up (in[i]));
}

template <int NumCoeffs>
template <class K>
void AllpassStage<NumCoeffs>::downsample (const double* in, double* out, int n) noexcept
{
    AllpassRunner<K, AllpassStage> run (*this);

    for (int i = 0; i < n; ++i)
        out[i] = run.down (in + 2 * i);
}

//==============================================================================
/** The input history of a linear-phase stage, kept twice: oldest first (`line`) and newest first
    (`reversed`), so that both halves of the symmetric filter read with plain vector loads.

    A window of 2N values ends at the newest input; output j of a pass uses the window that ends at
    input j of the pass. Side tap k (outermost first) weighs the sum of the window's k-th oldest
    and k-th newest value: the mirrored taps are folded before the multiplication, four taps per
    vector operation (taps past N are zero), and each output sums its four lanes as
    (l0 + l2) + (l1 + l3).
*/
template <int N, int MaxInputs>
struct FoldedLine
{
    static constexpr int padded = (N + 3) & ~3;
    static constexpr int history = 2 * N - 1; // values kept from one pass to the next
    static constexpr int length = history + MaxInputs;

    alignas (16) float coeffs[static_cast<size_t> (padded)] {};
    alignas (16) float line[static_cast<size_t> (length)] {};
    alignas (16) float reversed[static_cast<size_t> (length)] {};

    void setCoefficients (const float (&c)[static_cast<size_t> (N)]) noexcept { std::copy (c, c + N, coeffs); }

    void reset() noexcept
    {
        std::fill (std::begin (line), std::end (line), 0.0f);
        std::fill (std::begin (reversed), std::end (reversed), 0.0f);
    }

    /** Stores input j (< MaxInputs) of the coming pass. */
    void put (int j, float v) noexcept
    {
        line[history + j] = v;
        reversed[length - 1 - history - j] = v;
    }

    /** The input `age` places before input j of the pass (age < 2N). */
    float at (int j, int age) const noexcept { return line[history + j - age]; }

    template <class K>
    float sum (int j) const noexcept
    {
        const float* oldest = line + j;
        const float* newest = reversed + (length - 1 - history - j);
        auto acc = K::zero();

        for (int k = 0; k < padded; k += 4)
            acc = K::add (acc, K::mul (K::load (coeffs + k), K::add (K::load (newest + k), K::load (oldest + k))));

        return K::sum (acc);
    }

    /** sum() of outputs j .. j + 3; four accumulators hide the adder latency. */
    template <class K>
    typename K::Quad sums4 (int j) const noexcept
    {
        const float* oldest = line + j;
        const float* newest = reversed + (length - 1 - history - j);
        auto acc0 = K::zero();
        auto acc1 = K::zero();
        auto acc2 = K::zero();
        auto acc3 = K::zero();

        for (int k = 0; k < padded; k += 4)
        {
            const auto taps = K::load (coeffs + k);
            const float* o = oldest + k;
            const float* n = newest + k;
            acc0 = K::add (acc0, K::mul (taps, K::add (K::load (n), K::load (o))));
            acc1 = K::add (acc1, K::mul (taps, K::add (K::load (n - 1), K::load (o + 1))));
            acc2 = K::add (acc2, K::mul (taps, K::add (K::load (n - 2), K::load (o + 2))));
            acc3 = K::add (acc3, K::mul (taps, K::add (K::load (n - 3), K::load (o + 3))));
        }

        return K::sum4 (acc0, acc1, acc2, acc3);
    }

    /** fn (j, sum (j)) for j = 0 .. m - 1 in order, four outputs at a time through sums4. */
    template <class K, class Fn>
    void forEachSum (int m, Fn&& fn) const noexcept
    {
        int j = 0;

        for (; j + 4 <= m; j += 4)
        {
            alignas (16) float sums[4];
            K::store (sums, sums4<K> (j));

            for (int i = 0; i < 4; ++i)
                fn (j + i, sums[i]);
        }

        for (; j < m; ++j)
            fn (j, sum<K> (j));
    }

    /** After a pass of m inputs: keep the newest `history` values for the next pass. */
    void advance (int m) noexcept
    {
        const auto bytes = sizeof (float) * static_cast<size_t> (history);
        std::memmove (line, line + m, bytes);
        std::memmove (reversed + (length - history), reversed + (length - history - m), bytes);
    }
};

/** Upward linear-phase halfband stage with N side taps: 4N - 1 taps at the output rate (centre
    0.5, the side taps at odd distances), delay 2N - 1 output samples. Its inputs are stored
    doubled (2u) so that the interpolated signal keeps unity gain.
*/
template <int N, int MaxInputs>
struct FirUpStage
{
    FoldedLine<N, MaxInputs> taps;

    void setCoefficients (const float (&c)[static_cast<size_t> (N)]) noexcept { taps.setCoefficients (c); }
    void reset() noexcept { taps.reset(); }

    /** Input j (< MaxInputs) of the coming pass, already doubled. */
    void put (int j, float v) noexcept { taps.put (j, v); }

    /** Emits 2m outputs through sink (index, value) in order. */
    template <class K, class Sink>
    void process (int m, Sink&& sink) noexcept
    {
        taps.template forEachSum<K> (m, [this, &sink] (int j, float side)
        {
            sink (2 * j, side);
            sink (2 * j + 1, 0.5f * taps.at (j, N - 1)); // centre: the input N - 1 samples ago
        });

        taps.advance (m);
    }
};

/** Downward linear-phase halfband stage with N side taps: the earlier sample of each input pair
    goes through the side taps, the later one through the centre tap (N pairs late, gain 0.5).
    Delay 2N - 1 input samples.
*/
template <int N, int MaxPairs>
struct FirDownStage
{
    FoldedLine<N, MaxPairs> taps;
    alignas (16) float later[static_cast<size_t> (N + MaxPairs)] {};

    void setCoefficients (const float (&c)[static_cast<size_t> (N)]) noexcept { taps.setCoefficients (c); }

    void reset() noexcept
    {
        taps.reset();
        std::fill (std::begin (later), std::end (later), 0.0f);
    }

    /** Input pair j (< MaxPairs) of the coming pass. */
    void putEarlier (int j, float v) noexcept { taps.put (j, v); }
    void putLater (int j, float v) noexcept { later[N + j] = v; }

    /** Emits m outputs through sink (index, value) for the m pairs put before. */
    template <class K, class Sink>
    void process (int m, Sink&& sink) noexcept
    {
        taps.template forEachSum<K> (m, [this, &sink] (int j, float side) { sink (j, side + 0.5f * later[j]); });
        taps.advance (m);
        std::memmove (later, later + m, sizeof (float) * static_cast<size_t> (N));
    }
};

//==============================================================================
/** The resampler behind plkv::HalfbandOversampler<F>, with its kernel set as a parameter so that
    the vector build can be checked against the scalar one.

    A cascade of log2 (F) halfband stages, each in a minimum-phase form (polyphase IIR, double
    precision) and a linear-phase form (symmetric FIR, single precision). Separate states for the
    upward and the downward chain: one object serves one channel of one processing path.

    Block operations: n base-rate samples; upward reads n and writes F * n, downward reads F * n
    and writes n. Input and output must not overlap. n <= 0 does nothing. Realtime safe: no
    allocation, no locks.
*/
template <int F, class K>
class alignas (64) OversamplerCore
{
public:
    static_assert (F == 2 || F == 4 || F == 8, "halfband oversampling supports 2x, 4x and 8x");

    static constexpr int factor = F;

    /** Delay of the linear-phase up/down round trip in base-rate samples (59.5 each way for the
        first stage, 3.25 + 3.75 for the second, 1.625 + 1.375 for the third). */
    static constexpr int linearPhaseRoundTripLatency = F == 2 ? 119 : (F == 4 ? 126 : 129);

    /** Base-rate samples per inner pass of the linear-phase chains (sizes the stage lines). */
    static constexpr int chunk = 64;

    OversamplerCore() noexcept
    {
        apUp1.setCoefficients (allpass10);
        apDown1.setCoefficients (allpass10);
        firUp1.setCoefficients (halfband60);
        firDown1.setCoefficients (halfband60);

        if constexpr (F >= 4)
        {
            apUp2.setCoefficients (allpass4a);
            apDown2.setCoefficients (allpass4a);
            firUp2.setCoefficients (halfband7);
            firDown2.setCoefficients (halfband8);
        }

        if constexpr (F >= 8)
        {
            apUp3.setCoefficients (allpass4b);
            apDown3.setCoefficients (allpass4b);
            firUp3.setCoefficients (halfband7);
            firDown3.setCoefficients (halfband6);
        }
    }

    /** Clears every state and line of both chains; coefficients stay. */
    void reset() noexcept
    {
        apUp1.reset();
        apUp2.reset();
        apUp3.reset();
        firUp1.reset();
        firUp2.reset();
        firUp3.reset();
        apDown1.reset();
        apDown2.reset();
        apDown3.reset();
        firDown1.reset();
        firDown2.reset();
        firDown3.reset();
    }

    void upsampleMinimumPhase (const double* in, double* out, int n) noexcept
    {
        if (n <= 0 || ! checkPointers (in, out))
            return;

        AllpassRunner<K, decltype (apUp1)> s1 (apUp1);
        AllpassRunner<K, decltype (apUp2)> s2 (apUp2);
        AllpassRunner<K, decltype (apUp3)> s3 (apUp3);

        for (int i = 0; i < n; ++i)
        {
            const auto x = s1.up (in[i]);
            double* o = out + F * i;

            if constexpr (F == 2)
            {
                K::store (o, x);
            }
            else
            {
                const auto y0 = s2.up (K::first (x));
                const auto y1 = s2.up (K::second (x));

                if constexpr (F == 4)
                {
                    K::store (o, y0);
                    K::store (o + 2, y1);
                }
                else
                {
                    K::store (o, s3.up (K::first (y0)));
                    K::store (o + 2, s3.up (K::second (y0)));
                    K::store (o + 4, s3.up (K::first (y1)));
                    K::store (o + 6, s3.up (K::second (y1)));
                }
            }
        }
    }

    void downsampleMinimumPhase (const double* in, double* out, int n) noexcept
    {
        if (n <= 0 || ! checkPointers (in, out))
            return;

        AllpassRunner<K, decltype (apDown1)> s1 (apDown1);
        AllpassRunner<K, decltype (apDown2)> s2 (apDown2);
        AllpassRunner<K, decltype (apDown3)> s3 (apDown3);

        for (int i = 0; i < n; ++i)
        {
            const double* x = in + F * i;

            if constexpr (F == 2)
            {
                out[i] = s1.down (x);
            }
            else if constexpr (F == 4)
            {
                const double a = s2.down (x);
                const double b = s2.down (x + 2);
                out[i] = s1.down (a, b);
            }
            else
            {
                const double a = s3.down (x);
                const double b = s3.down (x + 2);
                const double c = s3.down (x + 4);
                const double d = s3.down (x + 6);
                const double ab = s2.down (a, b);
                const double cd = s2.down (c, d);
                out[i] = s1.down (ab, cd);
            }
        }
    }

    void upsampleLinearPhase (const double* in, double* out, int n) noexcept
    {
        if (n <= 0 || ! checkPointers (in, out))
            return;

        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            double* o = out + F * start;

            for (int j = 0; j < m; ++j)
                firUp1.put (j, 2.0f * static_cast<float> (in[start + j]));

            if constexpr (F == 2)
            {
                firUp1.template process<K> (m, [o] (int idx, float y) { o[idx] = static_cast<double> (y); });
            }
            else
            {
                firUp1.template process<K> (m, [this] (int idx, float y) { firUp2.put (idx, 2.0f * y); });

                if constexpr (F == 4)
                {
                    firUp2.template process<K> (2 * m, [o] (int idx, float y) { o[idx] = static_cast<double> (y); });
                }
                else
                {
                    firUp2.template process<K> (2 * m, [this] (int idx, float y) { firUp3.put (idx, 2.0f * y); });
                    firUp3.template process<K> (4 * m, [o] (int idx, float y) { o[idx] = static_cast<double> (y); });
                }
            }
        }
    }

    void downsampleLinearPhase (const double* in, double* out, int n) noexcept
    {
        if (n <= 0 || ! checkPointers (in, out))
            return;

        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            const double* x = in + F * start;
            double* o = out + start;

            if constexpr (F == 2)
            {
                deinterleave (x, firDown1, m);
            }
            else if constexpr (F == 4)
            {
                deinterleave (x, firDown2, 2 * m);
                firDown2.template process<K> (2 * m, feed (firDown1));
            }
            else
            {
                deinterleave (x, firDown3, 4 * m);
                firDown3.template process<K> (4 * m, feed (firDown2));
                firDown2.template process<K> (2 * m, feed (firDown1));
            }

            firDown1.template process<K> (m, [o] (int idx, float y) { o[idx] = static_cast<double> (y); });
        }
    }

private:
    template <bool present, class Stage>
    using StageIf = std::conditional_t<present, Stage, NoStage>;

    static bool checkPointers (const double* in, const double* out) noexcept
    {
        jassert (in != nullptr && out != nullptr);
        return in != nullptr && out != nullptr;
    }

    template <class Stage>
    static void deinterleave (const double* x, Stage& stage, int pairs) noexcept
    {
        for (int j = 0; j < pairs; ++j)
        {
            stage.putEarlier (j, static_cast<float> (x[2 * j]));
            stage.putLater (j, static_cast<float> (x[2 * j + 1]));
        }
    }

    /** A sink that passes a stage's outputs on as the (earlier, later) input pairs of the next. */
    template <class Stage>
    static auto feed (Stage& next) noexcept
    {
        return [&next] (int idx, float y)
        {
            if ((idx & 1) != 0)
                next.putLater (idx >> 1, y);
            else
                next.putEarlier (idx >> 1, y);
        };
    }

    // Upward chain, stages 1..3
    AllpassStage<10> apUp1;
    [[no_unique_address]] StageIf<(F >= 4), AllpassStage<4>> apUp2;
    [[no_unique_address]] StageIf<(F >= 8), AllpassStage<4>> apUp3;
    FirUpStage<60, chunk> firUp1;
    [[no_unique_address]] StageIf<(F >= 4), FirUpStage<7, 2 * chunk>> firUp2;
    [[no_unique_address]] StageIf<(F >= 8), FirUpStage<7, 4 * chunk>> firUp3;

    // Downward chain, stages 1..3
    AllpassStage<10> apDown1;
    [[no_unique_address]] StageIf<(F >= 4), AllpassStage<4>> apDown2;
    [[no_unique_address]] StageIf<(F >= 8), AllpassStage<4>> apDown3;
    FirDownStage<60, chunk> firDown1;
    [[no_unique_address]] StageIf<(F >= 4), FirDownStage<8, 2 * chunk>> firDown2;
    [[no_unique_address]] StageIf<(F >= 8), FirDownStage<6, 4 * chunk>> firDown3;
};

} // namespace halfband

//==============================================================================
/** Per-channel halfband resampler by F = 2, 4 or 8 for the shaper engines and the dry path.

    Reached through a Holder owned by the caller: create() allocates and fills it (message thread,
    with the owner's construction), destroy() frees it. reset() and the four block operations are
    realtime safe and may run on the audio thread. Every owner creates a 2x, a 4x and an 8x object
    per channel up front and resets them all whenever it is prepared; the factor and path in force
    only choose which one runs (see HalfbandOversamplerBank).

    Paths, chosen per block: minimum phase (IIR, double precision; nominal latency in
    halfbandLatencyTable) and linear phase (FIR, single precision inside; round trip
    linearPhaseRoundTripLatency base-rate samples). A block operation on an empty holder writes
    nothing.
*/
template <int F>
class HalfbandOversampler final : public halfband::OversamplerCore<F, halfband::NativeKernels>
{
    using Core = halfband::OversamplerCore<F, halfband::NativeKernels>;

public:
    class Holder
    {
    public:
        Holder() noexcept = default;
        Holder (Holder&&) noexcept = default;
        Holder& operator= (Holder&&) noexcept = default;

        bool isCreated() const noexcept { return object != nullptr; }
        HalfbandOversampler* get() const noexcept { return object.get(); }

    private:
        friend class HalfbandOversampler;
        std::unique_ptr<HalfbandOversampler> object;
    };

    using Core::downsampleLinearPhase;
    using Core::downsampleMinimumPhase;
    using Core::reset;
    using Core::upsampleLinearPhase;
    using Core::upsampleMinimumPhase;

    /** Allocates a cleared object with every stage's coefficients (replacing any previous one). */
    static void create (Holder& holder) { holder.object = std::make_unique<HalfbandOversampler>(); }

    static void destroy (Holder& holder) noexcept { holder.object.reset(); }

    static void reset (Holder& holder) noexcept
    {
        if (auto* o = holder.get())
            o->reset();
    }

    static void upsampleMinimumPhase (Holder& h, const double* in, double* out, int n) noexcept
    {
        if (auto* o = checked (h))
            o->upsampleMinimumPhase (in, out, n);
    }

    static void downsampleMinimumPhase (Holder& h, const double* in, double* out, int n) noexcept
    {
        if (auto* o = checked (h))
            o->downsampleMinimumPhase (in, out, n);
    }

    static void upsampleLinearPhase (Holder& h, const double* in, double* out, int n) noexcept
    {
        if (auto* o = checked (h))
            o->upsampleLinearPhase (in, out, n);
    }

    static void downsampleLinearPhase (Holder& h, const double* in, double* out, int n) noexcept
    {
        if (auto* o = checked (h))
            o->downsampleLinearPhase (in, out, n);
    }

private:
    /** Null before create(): a block operation then writes nothing. */
    static HalfbandOversampler* checked (Holder& h) noexcept { return h.get(); }
};

//==============================================================================
/** The six oversamplers of one owner (a shaper engine or the dry-path node): 2x, 4x and 8x for
    each of two channels, all created with the bank. The factor and path are chosen per call;
    factor 1 copies the block.
*/
class HalfbandOversamplerBank
{
public:
    static constexpr int numChannels = 2;

    /** Allocates all six objects: construct off the audio thread. */
    HalfbandOversamplerBank()
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            HalfbandOversampler<2>::create (x2[ch]);
            HalfbandOversampler<4>::create (x4[ch]);
            HalfbandOversampler<8>::create (x8[ch]);
        }
    }

    /** Clears all six; call from the owner's prepare. */
    void reset() noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            HalfbandOversampler<2>::reset (x2[ch]);
            HalfbandOversampler<4>::reset (x4[ch]);
            HalfbandOversampler<8>::reset (x8[ch]);
        }
    }

    /** n base-rate samples of one channel up to factor * n. Factor 1 copies n samples; any
        factor other than 1, 2, 4 or 8, or a channel outside 0..1, writes nothing. */
    void upsample (int channel, int factor, bool linearPhase, const double* in, double* out, int n) noexcept
    {
        run (channel, factor, in, out, n, [linearPhase, in, out, n] (auto& holder)
        {
            using O = typename std::remove_reference_t<decltype (holder)>::Owner;

            if (linearPhase)
                O::upsampleLinearPhase (holder, in, out, n);
            else
                O::upsampleMinimumPhase (holder, in, out, n);
        });
    }

    /** factor * n samples of one channel down to n base-rate samples; as upsample otherwise. */
    void downsample (int channel, int factor, bool linearPhase, const double* in, double* out, int n) noexcept
    {
        run (channel, factor, in, out, n, [linearPhase, in, out, n] (auto& holder)
        {
            using O = typename std::remove_reference_t<decltype (holder)>::Owner;

            if (linearPhase)
                O::downsampleLinearPhase (holder, in, out, n);
            else
                O::downsampleMinimumPhase (holder, in, out, n);
        });
    }

private:
    template <int F>
    struct Slot : HalfbandOversampler<F>::Holder
    {
        using Owner = HalfbandOversampler<F>;
    };

    template <class Op>
    void run (int channel, int factor, const double* in, double* out, int n, Op&& op) noexcept
    {
        if (n <= 0)
            return;

        if (channel < 0 || channel >= numChannels || in == nullptr || out == nullptr)
            return;

        switch (factor)
        {
            case 1:
                if (in != out)
                    std::memmove (out, in, sizeof (double) * static_cast<size_t> (n));
                break;
            case 2: op (x2[channel]); break;
            case 4: op (x4[channel]); break;
            case 8: op (x8[channel]); break;
            default: break;
        }
    }

    Slot<2> x2[numChannels];
    Slot<4> x4[numChannels];
    Slot<8> x8[numChannels];
};

} // namespace plkv
