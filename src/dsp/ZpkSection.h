#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace plkv
{

/** Direct-form biquad coefficients for y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2 (a0 = 1).
    The defaults are the identity. */
struct BiquadCoefficients
{
    double a1 = 0.0, a2 = 0.0, b0 = 1.0, b1 = 0.0, b2 = 0.0;
};

/** The squared magnitude of an analog section as N(u) / D(u), u = w²: each polynomial as the
    coefficients of u², of u and the constant. The numerator includes the gain². */
struct SquaredMagnitudePolynomials
{
    double n4 = 0.0, n2 = 0.0, n0 = 1.0;
    double d4 = 0.0, d2 = 0.0, d0 = 1.0;
};

//==============================================================================
/** One second-order section in zero/pole/gain form.

    H = gain · (1 − z1·z⁻¹)(1 − z2·z⁻¹) / ((1 − p1·z⁻¹)(1 − p2·z⁻¹)) for a digital section (z-plane
    roots); gain · (s − z1)(s − z2) / ((s − p1)(s − p2)) for an analog one, whose roots and
    frequencies are in cycles per sample (the s-plane value divided by 2π × sample rate), so an
    analog real root −x is a corner at x × sample rate.

    With its complex flag set a pair holds (re, im), im ≥ 0, standing for re ± j·im; otherwise it
    holds two real roots. A real root of ±∞ is absent (lower order) and contributes a factor 1.
    A section with gain 1 and all four roots 0 is the identity (the default).

    The design and evaluation functions below are pure and allocation-free; they run when a
    filter is designed, not per sample (SectionDesign.cpp).
*/
struct ZpkSection
{
    double p1 = 0.0, p2 = 0.0;
    bool polesComplex = false;
    double z1 = 0.0, z2 = 0.0;
    bool zerosComplex = false;
    double gain = 1.0;
    /** Markers for pairing roots with a neighbouring section; nothing here reads them. */
    bool splitPoles = false, splitZeros = false;

    static constexpr ZpkSection identity() noexcept { return {}; }

    /** Gain exactly 1 and all four root values exactly 0 (the complex flags do not matter). */
    constexpr bool isIdentity() const noexcept
    {
        return gain == 1.0 && p1 == 0.0 && p2 == 0.0 && z1 == 0.0 && z2 == 0.0;
    }

    /** Replaces every root r by 1/r (0 and ∞ swap); the gain stays. Turns a low-pass prototype
        into the high-pass one. */
    void invertRoots() noexcept;

    /** |H(jw)|² of this analog section at w cycles per sample (+∞ on overflow). */
    double analogMagnitudeSquared (double w) const noexcept;

    /** This analog section's squared magnitude as polynomials in w² (identity: 1 / 1). */
    SquaredMagnitudePolynomials squaredMagnitudePolynomials() const noexcept;

    /** Matched-Z mapping of this analog section (z = e^(2πs)); the gain matches the analog
        response at DC, or at 1e-4 cycles per sample when a real zero sits at DC. */
    ZpkSection matchedZ() const noexcept;

    /** The digital section whose magnitude follows this analog section up to the Nyquist
        frequency: the matched-Z section when its Nyquist magnitude agrees within 0.01 dB,
        otherwise a second-order fit of the squared magnitude at chosen frequencies. */
    ZpkSection analogToDigital() const noexcept;

    /** |Ha(x)|² / |Hd(x)|² with both gains, analog at w = x, digital at z = e^(j2πx). While a
        digital zero or an analog pole makes the product vanish at x, x steps down by 1e-4. */
    static double magnitudeRatioAt (const ZpkSection& analog, const ZpkSection& digital, double x) noexcept;

    /** The same ratio without gains and without stepping around vanishing factors. */
    static double poleMagnitudeRatioAt (const ZpkSection& digital, const ZpkSection& analog, double x) noexcept;

    /** The biquad (a0 = 1) whose squared magnitude is (B0 φ0 + B1 φ1 + B2 φ2) / (φ0 + A1 φ1 + A2 φ2),
        φ1 = sin²(πf), φ0 = 1 − φ1, φ2 = 4 φ0 φ1. Negative terms are handled in complex arithmetic
        and the real parts returned. */
    static BiquadCoefficients matchedBiquad (double B0, double B1, double B2, double A1, double A2) noexcept;
};

/** C sections and the number of them in use. A digital list is what a cascade is designed from. */
template <int C>
struct ZpkSectionList
{
    static_assert (C > 0);
    static constexpr int capacity = C;

    std::array<ZpkSection, static_cast<std::size_t> (C)> sections {};
    int32_t count = 0;
};

} // namespace plkv
