#pragma once

#include "dsp/Sse2.h"

#include <cmath>

namespace plkv
{

/*  Complementary error function, the log-log clipper's own approximation.

    For z >= 0: t = 2 / (2 + z) and erfc (z) = t * exp (P (t) / Q (t) - z^2); negative arguments use
    erfc (z) = 2 - erfc (-z). Accurate to 2e-14 relative on -6 <= z <= 6; underflows to 0 (and 2)
    far out; NaN in gives NaN out. One exponential per call, no other library function.

    P and Q are evaluated by Estrin's scheme (short dependency chains); erfcApproxPair gives two
    values with the same operations, the rational part two lanes at a time.
*/
namespace erfcDetail
{
    inline constexpr double p[] = { -1.2655121234846691, 2.2821129951270867, -5.371457225955411, 6.079403390269969,
                                    -5.662741490539009,  4.345183500825429,  -1.4196908168410314, 1.0127017705976966 };

    inline constexpr double q[] = { 1.0,                -1.0131179080280195,  3.740256004390545,   -2.082740459295072,
                                    3.802598061032803,  -0.8444205654719371,  1.2328871935765702,  -0.013128406267726012,
                                    0.09100220307546479, -0.006768768608178738 };

    // P (t) / Q (t) for t = 2 / (2 + |z|)
    inline double ratio (double t) noexcept
    {
        const double t2 = t * t;
        const double t4 = t2 * t2;

        const double num = ((p[0] + p[1] * t) + (p[2] + p[3] * t) * t2) + ((p[4] + p[5] * t) + (p[6] + p[7] * t) * t2) * t4;
        const double den = (((q[0] + q[1] * t) + (q[2] + q[3] * t) * t2) + ((q[4] + q[5] * t) + (q[6] + q[7] * t) * t2) * t4)
                         + (q[8] + q[9] * t) * (t4 * t4);

        return num / den;
    }

    inline double finish (double z, double t, double exponent) noexcept
    {
        const double r = t * std::exp (exponent);
        return z < 0.0 ? 2.0 - r : r;
    }
} // namespace erfcDetail

inline double erfcApprox (double z) noexcept
{
    const double a = std::abs (z);
    const double t = 2.0 / (2.0 + a);
    return erfcDetail::finish (z, t, erfcDetail::ratio (t) - a * a);
}

/** erfcApprox of two arguments at once (bit-identical to two calls). */
#if defined(__GNUC__) || defined(__clang__)
__attribute__ ((always_inline))
#endif
inline void erfcApproxPair (double z0, double z1, double& out0, double& out1) noexcept
{
#if PLKV_SSE2
    using namespace erfcDetail;

    const __m128d a = _mm_andnot_pd (_mm_set1_pd (-0.0), _mm_set_pd (z1, z0));
    const __m128d t = _mm_div_pd (_mm_set1_pd (2.0), _mm_add_pd (_mm_set1_pd (2.0), a));
    const __m128d t2 = _mm_mul_pd (t, t);
    const __m128d t4 = _mm_mul_pd (t2, t2);

    auto lin = [t] (double c0, double c1) noexcept { return _mm_add_pd (_mm_set1_pd (c0), _mm_mul_pd (_mm_set1_pd (c1), t)); };
    auto madd = [] (__m128d x, __m128d y, __m128d m) noexcept { return _mm_add_pd (x, _mm_mul_pd (y, m)); };

    const __m128d num = madd (madd (lin (p[0], p[1]), lin (p[2], p[3]), t2), madd (lin (p[4], p[5]), lin (p[6], p[7]), t2), t4);
    const __m128d den = madd (madd (madd (lin (q[0], q[1]), lin (q[2], q[3]), t2), madd (lin (q[4], q[5]), lin (q[6], q[7]), t2), t4),
                              lin (q[8], q[9]), _mm_mul_pd (t4, t4));
    const __m128d e = _mm_sub_pd (_mm_div_pd (num, den), _mm_mul_pd (a, a));

    alignas (16) double exponents[2], ts[2];
    _mm_store_pd (exponents, e);
    _mm_store_pd (ts, t);
    out0 = finish (z0, ts[0], exponents[0]);
    out1 = finish (z1, ts[1], exponents[1]);
#else
    out0 = erfcApprox (z0);
    out1 = erfcApprox (z1);
#endif
}

} // namespace plkv
