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

    /** |(jw − z1)(jw − z2)|² and |(jw − p1)(jw − p2)|² of this analog section, without the gain
        (an absent root contributes 1). */
    double analogZeroFactor (double w) const noexcept;
    double analogPoleFactor (double w) const noexcept;

    /** Multiplies count complex values (re, im) in place by this analog section's H(jw) at the
        frequencies w (cycles per sample). The identity changes nothing. */
    void multiplyAnalogResponse (const float* w, float* re, float* im, int count) const noexcept;

    /** Multiplies count powers in place by this analog section's |H(jw)|². The identity changes
        nothing. */
    void multiplyAnalogPower (const float* w, float* power, int count) const noexcept;

    /** The digital image of this analog section as two digital sections: `digital` maps every
        root through z = e^(2πr) (a conjugate pair above the Nyquist frequency first moved onto
        the Nyquist line at the same distance from the origin) with its gain matched at DC, or at
        1e-4 cycles per sample when a real zero sits at DC; `correction` repairs the magnitude
        towards the Nyquist frequency: the identity when `digital` is within ±0.01 dB there,
        otherwise the biquad whose squared magnitude equals the remaining ratio at 0, 0.25, 1/3,
        0.42 and 0.5 cycles per sample. A fit that comes out non-finite or with a pole on or
        outside the unit circle is replaced by the identity. The identity maps to two identities.
        `digital` keeps this section's split markers. */
    void matchedToDigital (ZpkSection& digital, ZpkSection& correction) const noexcept;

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

/** C sections and a count. In a digital list (what a cascade is designed from) the count is the
    number of sections in use; in an analog prototype list it is the order (number of poles) and
    the first (order + 1) / 2 sections are in use. */
template <int C>
struct ZpkSectionList
{
    static_assert (C > 0);
    static constexpr int capacity = C;

    std::array<ZpkSection, static_cast<std::size_t> (C)> sections {};
    int32_t count = 0;

    /** Sections in use of an analog prototype list: (order + 1) / 2, within the capacity. */
    int numAnalogSections() const noexcept
    {
        return count <= 0 ? 0 : (count + 1) / 2 < C ? (count + 1) / 2 : C;
    }

    /** |H(jw)|² of an analog prototype list at w cycles per sample: the product of its sections
        in use, identities skipped. 1 for order 0; 0 where a pole factor is exactly 0. */
    double analogMagnitudeSquared (double w) const noexcept
    {
        double result = 1.0;

        for (int k = 0; k < numAnalogSections(); ++k)
        {
            const auto& s = sections[static_cast<std::size_t> (k)];

            if (s.isIdentity())
                continue;

            const double poles = s.analogPoleFactor (w);

            if (poles == 0.0)
                return 0.0;

            result *= s.gain * s.gain * s.analogZeroFactor (w) / poles;
        }

        return result;
    }
};

} // namespace plkv
