#pragma once

// Table evaluators sit in inner loops: the polynomial is always inlined.
#if defined(__GNUC__) || defined(__clang__)
 #define PLKV_ESTRIN_INLINE inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
 #define PLKV_ESTRIN_INLINE __forceinline
#else
 #define PLKV_ESTRIN_INLINE inline
#endif

namespace plkv
{

/*  c[0] + c[1] x + … + c[Terms - 1] x^(Terms - 1) for 12 or 13 coefficients by Estrin's scheme: a
    few levels of independent multiply-adds instead of Horner's chain of dependent ones, so the
    latency per value drops to about a third while the result stays within the tables' accuracy.
    The table generators (tools/table_codegen.py) mirror it operation by operation.
*/
template <int Terms>
PLKV_ESTRIN_INLINE double estrinPolynomial (const double* c, double x) noexcept
{
    static_assert (Terms == 12 || Terms == 13);

    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double x8 = x4 * x4;

    const double q0 = c[0] + c[1] * x;
    const double q1 = c[2] + c[3] * x;
    const double q2 = c[4] + c[5] * x;
    const double q3 = c[6] + c[7] * x;
    const double q4 = c[8] + c[9] * x;
    const double q5 = c[10] + c[11] * x;

    const double r0 = q0 + q1 * x2;
    const double r1 = q2 + q3 * x2;
    const double r2 = q4 + q5 * x2;

    const double s0 = r0 + r1 * x4;

    if constexpr (Terms == 12)
        return s0 + r2 * x8;
    else
        return s0 + (r2 + c[12] * x4) * x8;
}

} // namespace plkv
