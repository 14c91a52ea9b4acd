#pragma once

#include "dsp/AdaaTables.h"

#include <cmath>

/*  Saturating curves for the soft-knee saturators, and the identity for the ramped gain stage.

    A saturating curve is a stateless type with three static functions of u >= 0:
        g0 (u)   the curve, slope 1 at 0, tending to 1,
        g1 (u)   its antiderivative with g1 (0) = 0,
        g2 (u)   the antiderivative of g1 with g2 (0) = 0.
    The soft knee (SoftKneeSaturator.h) scales and mirrors them.

    Where a closed form would cancel near u = 0 it is written with expm1/log1p, which keeps the
    antiderivatives accurate relative to u there; antialiased kernels difference them.
*/
namespace plkv::nonlinearFunctions
{

/** tanh; antiderivatives ln cosh and its integral come from tables. */
struct TanhFnc
{
    static double g0 (double u) noexcept { return std::tanh (u); }
    static double g1 (double u) noexcept { return antiderivative (u); }
    static double g2 (double u) noexcept { return antiderivative2 (u); }

    /** ln cosh w, any w. */
    static double antiderivative (double w) noexcept { return adaaTables::evalLnCosh (w); }

    /** Integral of ln cosh from 0 to w, any w. */
    static double antiderivative2 (double w) noexcept { return adaaTables::evalLnCoshIntegral (w); }
};

/** Tape: erf (a u) with a = sqrt(pi)/2, so the slope at 0 is 1. */
struct TapeSatFnc
{
    static constexpr double a = 0.886226925452758;
    static constexpr double inverseA = 1.1283791670955126;          // 1/a
    static constexpr double inverseASquared = 1.2732395447351628;   // 1/a^2

    static double g0 (double u) noexcept { return erf (a * u); }
    static double g1 (double u) noexcept { return antiderivative (a * u) * inverseA; }
    static double g2 (double u) noexcept { return antiderivative2 (a * u) * inverseASquared; }

    /** erf w, any w (table; exactly 1 in magnitude from |w| = 6). */
    static double erf (double w) noexcept { return adaaTables::evalErf (w); }

    /** E1 (w) = w erf w + (exp (-w^2) - 1) / sqrt (pi). */
    static double antiderivative (double w) noexcept { return adaaTables::evalErfIntegral (w); }

    /** E2 (w) = (w^2/2 + 1/4) erf w + w exp (-w^2) / (2 sqrt (pi)) - w / sqrt (pi). */
    static double antiderivative2 (double w) noexcept { return adaaTables::evalErfIntegral2 (w); }
};

/** Exponential: 1 - e^-u. */
struct DistortionFnc
{
    static double g0 (double u) noexcept { return -std::expm1 (-u); }

    // e^-u + u - 1
    static double g1 (double u) noexcept { return u + std::expm1 (-u); }

    // u^2/2 - u + 1 - e^-u
    static double g2 (double u) noexcept { return (u * u * 0.5 - u) - std::expm1 (-u); }
};

/** Hyperbola: u / (1 + u). */
struct HyperboloidFnc
{
    static double g0 (double u) noexcept { return u / (1.0 + u); }

    // u - ln (1 + u)
    static double g1 (double u) noexcept { return u - std::log1p (u); }

    // (u/2 + 1) u - (1 + u) ln (1 + u)
    static double g2 (double u) noexcept { return (u * 0.5 + 1.0) * u - (1.0 + u) * std::log1p (u); }
};

/** The identity, for the ramped gain stage: no parameters, nothing to ramp. */
template <typename SampleType>
struct Passthrough
{
    void updateCoefficients() noexcept {}
    void advanceRamps() noexcept {}
    void snapRamps() noexcept {}

    SampleType value (SampleType x) const noexcept { return x; }
    SampleType antiderivative (SampleType x) const noexcept { return x * x * SampleType (0.5); }
    SampleType antiderivative2 (SampleType x) const noexcept { return x * x * x * SampleType (0.16666666666666666); }
};

} // namespace plkv::nonlinearFunctions
