/*
 * Checks how analog filter sections with up to two poles and two zeros become digital ones, mostly
 * by comparing squared magnitudes. Frequencies are fractions of the sample rate on both sides, so
 * 0.5 is Nyquist; an absent root is infinite in an analog section and 0 in a digital one. The
 * helpers multiply out the roots directly, which gives a reference independent of the section's
 * own magnitude code. The tests then convert a section and compare it with its analog model at
 * chosen frequencies, at the extremum and at Nyquist, and also check the root inversion, the
 * biquad terms and invalid cutoffs.
 */
#include "dsp/SectionDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace
{
using plkv::ZpkSection;
using Complex = std::complex<double>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;

// With the complex flag set, the two numbers are the real and imaginary part of a conjugate pair,
// so (-0.02, 0.2, true) means -0.02 ± 0.2j; otherwise they are two real roots.
ZpkSection section (double p1, double p2, bool pc, double z1, double z2, bool zc, double gain)
{
    return { p1, p2, pc, z1, z2, zc, gain, false, false };
}

/** (s − r1)(s − r2) or (z − r1)(z − r2) of a pair at point v; absent roots give 1. */
Complex pairAt (double r1, double r2, bool complex, Complex v)
{
    if (complex)
        return (v - Complex (r1, r2)) * (v - Complex (r1, -r2));

    // An infinite root of either sign is skipped; multiplying by it would make the product
    // infinite or NaN.
    Complex out (1.0, 0.0);
    for (const double r : { r1, r2 })
        if (! std::isinf (r))
            out *= v - r;
    return out;
}

double analogDirect (const ZpkSection& s, double w)
{
    // w has the same unit as the roots, with no 2π: a zero at 0 and a pole at -0.05 give 0.0025 /
    // 0.005 = 0.5 at w = 0.05.
    const Complex jw (0.0, w);
    return std::norm (s.gain * pairAt (s.z1, s.z2, s.zerosComplex, jw) / pairAt (s.p1, s.p2, s.polesComplex, jw));
}

double digitalMagnitudeSquared (const ZpkSection& s, double f)
{
    const auto z = std::polar (1.0, 2.0 * pi * f);
    // An absent digital root sits at 0 and gives the factor z, whose magnitude on the unit circle
    // is 1, so it leaves the result unchanged.
    return std::norm (s.gain * pairAt (s.z1, s.z2, s.zerosComplex, z) / pairAt (s.p1, s.p2, s.polesComplex, z));
}

// The factor is 10, not 20, because the arguments are ratios of squared magnitudes.
double db (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

void expectDigitalIdentity (const ZpkSection& d)
{
    EXPECT_EQ (d.p1, 0.0);
    EXPECT_EQ (d.p2, 0.0);
    EXPECT_EQ (d.z1, 0.0);
    EXPECT_EQ (d.z2, 0.0);
    EXPECT_FALSE (d.polesComplex);
    EXPECT_FALSE (d.zerosComplex);
    EXPECT_EQ (d.gain, 1.0);
}

/** The digital squared magnitude is stationary at f (relative central difference). */
double relativeSlope (const ZpkSection& d, double f)
{
    const double h = 1e-6;
    return (digitalMagnitudeSquared (d, f + h) - digitalMagnitudeSquared (d, f - h)) / (2.0 * h * digitalMagnitudeSquared (d, f));
}

/** Where the analog squared magnitude has its extremum in (lo, hi): bisection on the slope. */
double stationaryPoint (const ZpkSection& a, double lo, double hi)
{
    const auto slope = [&a] (double w) { return a.analogMagnitudeSquared (w * (1.0 + 1e-9)) - a.analogMagnitudeSquared (w * (1.0 - 1e-9)); };
    // The sign at lo is the reference, so peaks and dips both work, as long as the interval holds
    // a single extremum.
    const bool risingAtLo = slope (lo) > 0.0;

    for (int i = 0; i < 100; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        ((slope (mid) > 0.0) == risingAtLo ? lo : hi) = mid;
    }

    return 0.5 * (lo + hi);
}

//==============================================================================
TEST (SectionDesign, AnalogMagnitudeAndItsPolynomialsAgreeWithTheResponse)
{
    const ZpkSection cases[] = {
        section (-0.02, 0.2, true, -0.01, 0.21, true, 0.7),
        section (-0.05, -0.3, false, 0.0, -0.1, false, 2.0),
        section (-0.05, inf, false, 0.0, inf, false, 1.0),
        section (-0.05, -0.2, false, inf, -inf, false, 0.01),
        section (-0.1, 0.3, true, inf, inf, false, 0.1),
    };

    for (const auto& s : cases)
    {
        const auto poly = s.squaredMagnitudePolynomials();

        for (const double w : { 0.0, 0.01, 0.1, 0.2, 0.37, 0.5 })
        {
            const double direct = analogDirect (s, w);
            // The tolerance is relative: with a zero at DC, direct is 0 at w = 0 and the result
            // has to be exactly 0.
            EXPECT_NEAR (s.analogMagnitudeSquared (w), direct, 1e-12 * direct) << "p1 " << s.p1 << " w " << w;

            const double u = w * w;
            const double ratio = (poly.n4 * u * u + poly.n2 * u + poly.n0) / (poly.d4 * u * u + poly.d2 * u + poly.d0);
            EXPECT_NEAR (ratio, direct, 1e-12 * direct) << "p1 " << s.p1 << " w " << w;
        }
    }

    const auto id = ZpkSection::identity().squaredMagnitudePolynomials();
    EXPECT_EQ (id.n4, 0.0);
    EXPECT_EQ (id.n2, 0.0);
    EXPECT_EQ (id.n0, 1.0);
    EXPECT_EQ (id.d4, 0.0);
    EXPECT_EQ (id.d2, 0.0);
    EXPECT_EQ (id.d0, 1.0);
}

TEST (SectionDesign, IdentityMapsToTheDigitalIdentity)
{
    auto flagged = ZpkSection::identity();
    flagged.polesComplex = flagged.zerosComplex = true; // flags do not matter for the identity

    for (const auto& s : { ZpkSection::identity(), flagged })
    {
        expectDigitalIdentity (s.matchedZ());
        expectDigitalIdentity (s.analogToDigital());
    }
}

TEST (SectionDesign, DcKillerAtLowCutoffIsTheMatchedSection)
{
    const auto d = plkv::dcKillerSection (0.001);

    EXPECT_NEAR (d.p1, 0.9937365126247782, 1e-15); // e^(−2π · 0.001)
    EXPECT_EQ (d.p2, 0.0);
    EXPECT_EQ (d.z1, 1.0);
    EXPECT_EQ (d.z2, 0.0);
    EXPECT_FALSE (d.polesComplex);
    EXPECT_FALSE (d.zerosComplex);
    // Equal magnitudes at f = 0.25 give this gain: |j - 1|² is 2, so it is √((1 + p1²) / 2), about
    // 0.996873, times the analog 0.999992.
    EXPECT_NEAR (d.gain, 0.996865, 5e-7);

    const auto analog = section (-0.001, inf, false, 0.0, inf, false, 1.0);
    for (double f = 1e-4; f <= 0.5; f *= 1.05)
        ASSERT_NEAR (db (digitalMagnitudeSquared (d, f) / analog.analogMagnitudeSquared (f)), 0.0, 2e-5) << f;
}

TEST (SectionDesign, DcKillerAtHighCutoffIsTheFourPointFit)
{
    const double x = 0.05;
    const auto d = plkv::dcKillerSection (x);
    const auto analog = section (-x, inf, false, 0.0, inf, false, 1.0);

    EXPECT_FALSE (d.polesComplex);
    EXPECT_FALSE (d.zerosComplex);
    // The pole and zero near -0.31 almost cancel; the other pole stays close to e^(−2π · 0.05),
    // about 0.7304.
    EXPECT_NEAR (d.p1, -0.311111, 1e-6);
    EXPECT_NEAR (d.p2, 0.730401, 1e-6);
    EXPECT_NEAR (d.z1, -0.309958, 1e-6);
    EXPECT_NEAR (d.z2, 1.0, 1e-12);
    EXPECT_NEAR (d.gain, 0.858915, 1e-6);

    // wm: where the analog squared magnitude is half its Nyquist value.
    const double wm = 0.0495074;
    // The analog squared magnitude is w² / (w² + 0.0025): 0.990099 at 0.5, so half is 0.49505,
    // reached at w² = 0.00245098.
    EXPECT_NEAR (analog.analogMagnitudeSquared (wm), 0.5 * analog.analogMagnitudeSquared (0.5), 1e-6);

    // wm is rounded to seven decimals, so at the two points derived from it the match is looser
    // than at 0.25 and 0.45.
    for (const double f : { 0.25, 0.45, wm, wm / 2.0 })
        EXPECT_NEAR (digitalMagnitudeSquared (d, f) / analog.analogMagnitudeSquared (f), 1.0, f == wm || f == wm / 2.0 ? 2e-6 : 1e-12) << f;

    EXPECT_NEAR (db (digitalMagnitudeSquared (d, 0.5) / analog.analogMagnitudeSquared (0.5)), -0.0056, 0.0005);
}

TEST (SectionDesign, DcKillerSwitchesFromMatchedZAboveAbout1319HzAt44100)
{
    struct Case
    {
        double x;
        bool matched;
    };

    for (const auto& c : { Case { 0.0290, true }, Case { 0.0299, true }, Case { 0.0300, false }, Case { 0.031, false } })
    {
        const auto d = plkv::dcKillerSection (c.x);

        if (c.matched)
        {
            EXPECT_EQ (d.z1, 1.0) << c.x;
            EXPECT_EQ (d.z2, 0.0) << c.x;
            EXPECT_EQ (d.p1, std::exp (-2.0 * pi * c.x)) << c.x;
        }
        else
        {
            EXPECT_LT (d.z1, -0.1) << c.x; // the fit puts the second zero towards Nyquist
            EXPECT_NEAR (d.z2, 1.0, 1e-9) << c.x;
        }

        const auto analog = section (-c.x, inf, false, 0.0, inf, false, 1.0);
        // The Nyquist error has to stay under 0.01 dB on both sides of the switch, so that
        // changing the method leaves no visible step in the response there.
        EXPECT_LT (std::abs (db (digitalMagnitudeSquared (d, 0.5) / analog.analogMagnitudeSquared (0.5))), 0.01) << c.x;
    }
}

TEST (SectionDesign, InvertRootsSwapsZeroAndInfinity)
{
    struct Case
    {
        ZpkSection in, expected;
    };

    // A root r becomes 1 / r and the gain stays. For -0.3 ± 0.4j the squared radius is 0.25,
    // giving -1.2 and 1.6, with the imaginary part kept positive; -0.6 ± 0.8j has radius 1 and
    // maps to itself.
    const Case cases[] = {
        { section (-0.3, 0.4, true, -0.6, 0.8, true, 2.0), section (-1.2, 1.6, true, -0.6, 0.8, true, 2.0) },
        { section (-0.5, -0.25, false, 0.0, 0.5, false, 3.0), section (-2.0, -4.0, false, inf, 2.0, false, 3.0) },
        { section (-0.5, inf, false, 0.0, inf, false, 1.0), section (-2.0, inf, false, inf, inf, false, 1.0) },
        { section (-0.5, inf, false, inf, inf, false, 1.0), section (-2.0, inf, false, 0.0, inf, false, 1.0) },
        { section (0.0, -0.1, false, inf, -inf, false, 1.0), section (inf, -10.0, false, 0.0, -0.0, false, 1.0) },
        // A complex pair at the origin has no finite inverse: it becomes an absent pair.
        { section (-0.5, 0.5, true, 0.0, 0.0, true, 1.0), section (-1.0, 1.0, true, inf, inf, false, 1.0) },
    };

    for (const auto& c : cases)
    {
        auto s = c.in;
        s.invertRoots();
        // EXPECT_DOUBLE_EQ takes equal infinities as equal and -0.0 as 0.0, which the cases with
        // absent roots need.
        EXPECT_DOUBLE_EQ (s.p1, c.expected.p1);
        EXPECT_DOUBLE_EQ (s.p2, c.expected.p2);
        EXPECT_DOUBLE_EQ (s.z1, c.expected.z1);
        EXPECT_DOUBLE_EQ (s.z2, c.expected.z2);
        EXPECT_EQ (s.polesComplex, c.expected.polesComplex);
        EXPECT_EQ (s.zerosComplex, c.expected.zerosComplex);
        EXPECT_EQ (s.gain, c.expected.gain);
    }
}

TEST (SectionDesign, ResonantAllPoleSectionMatchesAtItsPeak)
{
    // The gain is the squared pole radius, 0.02² + 0.2² = 0.0404, which makes the DC gain 1. The
    // peak is at √(0.2² - 0.02²) = 0.198997.
    const auto analog = section (-0.02, 0.2, true, inf, inf, false, 0.0404);
    const auto d = analog.analogToDigital();

    const double peak = stationaryPoint (analog, 0.15, 0.25);
    EXPECT_NEAR (peak, 0.198997, 1e-6);
    EXPECT_NEAR (analog.analogMagnitudeSquared (0.0), 1.0, 1e-12);

    for (const double f : { 0.0, peak, 0.75 * peak, 0.5 })
        EXPECT_NEAR (digitalMagnitudeSquared (d, f) / analog.analogMagnitudeSquared (f), 1.0, 1e-9) << f;

    EXPECT_NEAR (relativeSlope (d, peak), 0.0, 1e-4);
    EXPECT_TRUE (d.polesComplex);
    EXPECT_LT (std::hypot (d.p1, d.p2), 1.0);
}

TEST (SectionDesign, PeakingSectionKeepsTheMatchedPoles)
{
    const auto analog = section (-0.03, 0.2, true, -0.01, 0.2, true, 1.0);
    const auto matched = analog.matchedZ();
    const auto d = analog.analogToDigital();

    EXPECT_TRUE (d.polesComplex);
    EXPECT_NEAR (d.p1, matched.p1, 1e-12);
    EXPECT_NEAR (d.p2, matched.p2, 1e-12);

    // The zeros lie closer to the imaginary axis than the poles, so this extremum is a dip, with a
    // squared magnitude near 1 / 9.
    const double w1 = stationaryPoint (analog, 0.15, 0.25);
    EXPECT_NEAR (w1, 0.199999, 1e-6);
    EXPECT_NEAR (digitalMagnitudeSquared (d, w1) / analog.analogMagnitudeSquared (w1), 1.0, 1e-9);
    EXPECT_NEAR (relativeSlope (d, w1), 0.0, 1e-4);
}

TEST (SectionDesign, DoubleZeroAtDcBecomesAZeroPairAtOne)
{
    for (const auto& analog : { section (-0.1, 0.15, true, 0.0, 0.0, false, 1.0),
                                section (-0.08, -0.3, false, 0.0, 0.0, false, 1.0) })
    {
        const auto d = analog.analogToDigital();

        EXPECT_NEAR (d.z1, 1.0, 1e-6);
        // For a complex pair z2 is the imaginary part, hence 0; for real roots it is the second
        // root, hence 1. A double root moves by the square root of a coefficient error, so 1e-12
        // there already shows as 1e-6.
        EXPECT_NEAR (d.z2, d.zerosComplex ? 0.0 : 1.0, 1e-6);
        EXPECT_LT (d.polesComplex ? std::hypot (d.p1, d.p2) : std::max (std::abs (d.p1), std::abs (d.p2)), 1.0);

        for (const double f : { 0.01, 0.1, 0.3, 0.49 })
            EXPECT_NEAR (db (digitalMagnitudeSquared (d, f) / analog.analogMagnitudeSquared (f)), 0.0, 0.5) << f;
    }
}

TEST (SectionDesign, MagnitudeRatioStepsAroundADigitalZeroOnTheFrequency)
{
    const auto analog = section (-0.1, inf, false, inf, inf, false, 0.1);
    const auto digital = section (0.5, 0.0, false, -1.0, 0.0, false, 0.7);

    // The digital zero at -1 is exactly on f = 0.5 and would make the ratio infinite; the function
    // answers with the ratio 1e-4 lower instead.
    EXPECT_DOUBLE_EQ (ZpkSection::magnitudeRatioAt (analog, digital, 0.5),
                      ZpkSection::magnitudeRatioAt (analog, digital, 0.5 - 1e-4));
    const double direct = analog.analogMagnitudeSquared (0.4999) / digitalMagnitudeSquared (digital, 0.4999);
    EXPECT_NEAR (ZpkSection::magnitudeRatioAt (analog, digital, 0.4999), direct, 1e-9 * direct);

    // Without the step the gains do not enter and the zero makes it infinite.
    EXPECT_TRUE (std::isinf (ZpkSection::poleMagnitudeRatioAt (digital, analog, 0.5)));
}

TEST (SectionDesign, MatchedBiquadRealisesTheSquaredMagnitudeTerms)
{
    struct Terms
    {
        double B0, B1, B2, A1, A2;
    };

    // Both branches: all terms non-negative, and with negative ones (complex arithmetic).
    for (const auto& t : { Terms { 0.2, 3.0, 0.5, 2.5, 0.3 }, Terms { 1.0, 4.0, -1.5, 0.6, -0.4 },
                           Terms { 0.0, 1.0, 0.25, 1.5, 0.2 } })
    {
        const auto c = ZpkSection::matchedBiquad (t.B0, t.B1, t.B2, t.A1, t.A2);

        for (const double f : { 0.0, 0.05, 0.2, 0.33, 0.5 })
        {
            const double phi1 = std::sin (pi * f) * std::sin (pi * f);
            const double phi0 = 1.0 - phi1;
            const double phi2 = 4.0 * phi0 * phi1;
            // The terms are cos² (πf), sin² (πf) and sin² (2πf), so DC gives B0 and Nyquist gives
            // B1 / A1: 0.2 and 1.2 for the first set.
            const double wanted = (t.B0 * phi0 + t.B1 * phi1 + t.B2 * phi2) / (phi0 + t.A1 * phi1 + t.A2 * phi2);

            const auto zi = std::polar (1.0, -2.0 * pi * f);
            const double got = std::norm ((c.b0 + c.b1 * zi + c.b2 * zi * zi) / (1.0 + c.a1 * zi + c.a2 * zi * zi));
            EXPECT_NEAR (got, wanted, 1e-12 * std::max (1.0, wanted)) << "B2 " << t.B2 << " f " << f;
        }
    }
}

TEST (SectionDesign, InvalidDcKillerCutoffGivesTheIdentity)
{
    // Zero, negative, NaN and infinite cutoffs give a section that passes the signal unchanged.
    for (const double x : { 0.0, -0.01, std::numeric_limits<double>::quiet_NaN(), inf })
        expectDigitalIdentity (plkv::dcKillerSection (x));
}

} // namespace
