/*
 * Checks the path from analog pole-zero sections to a running digital filter, and the analog
 * response functions against each other. Frequencies are in cycles per sample, so 0.5 is Nyquist
 * and an analog root r lands near exp (2πr). matchedToDigital writes a mapped section d and a
 * correction c, whose product should follow the analog power; the helpers compute that product
 * from the roots, apart from the library's own evaluation. designFromAnalog then places such pairs
 * in a cascade, or refuses and keeps the old design. The last test covers the decibel conversion
 * alone.
 */
#include "dsp/FastPow2.h"
#include "dsp/ZpkBiquadCascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
using plkv::ZpkBiquadCascade;
using plkv::ZpkSection;
using plkv::ZpkSectionList;

// Marks a root that is absent: a first-order section has its second pole here, and a section
// without zeros has both zeros here.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double twoPi = 6.283185307179586;

// The pair is given by one root, real part first; the other root is its conjugate and is implied
// by the flag.
ZpkSection complexSection (double pRe, double pIm, double zRe, double zIm, double gain)
{
    return { pRe, pIm, true, zRe, zIm, true, gain, false, false };
}

// Both roots lie on the real axis, so the second number is a root of its own and not an imaginary
// part. Pass inf for a root that does not exist.
ZpkSection realSection (double p1, double p2, double z1, double z2, double gain)
{
    return { p1, p2, false, z1, z2, false, gain, false, false };
}

/** A conjugate pole pair and no zeros. */
ZpkSection allPoleSection (double pRe, double pIm, double gain)
{
    return { pRe, pIm, true, inf, inf, false, gain, false, false };
}

/** |H(e^j2πx)|² of a digital section, straight from its roots (an independent evaluation). */
double digitalPower (const ZpkSection& d, double x)
{
    // The point on the unit circle for x: x = 0 gives z = 1 and x = 0.5 gives z = -1.
    const std::complex<double> z = std::polar (1.0, twoPi * x);
    // One quadratic for either kind of root pair. A digital root at 0 adds a factor z of magnitude
    // 1, so an unused root placed there leaves the power unchanged.
    const auto factor = [&z] (double r1, double r2, bool complex)
    {
        if (complex)
            return (z - std::complex<double> (r1, r2)) * (z - std::complex<double> (r1, -r2));

        return (z - r1) * (z - r2);
    };

    // The roots' polynomial in z², divided by z² (which has magnitude 1).
    return d.gain * d.gain * std::norm (factor (d.z1, d.z2, d.zerosComplex)) / std::norm (factor (d.p1, d.p2, d.polesComplex));
}

/** The mapped and correction sections together against the analog section at x. */
double imageRatio (const ZpkSection& analog, double x)
{
    // Both are outputs of the mapping. The result is 1 where the pair reproduces the analog power,
    // so x must not sit on a zero, where the quotient would be 0 / 0.
    ZpkSection d, c;
    analog.matchedToDigital (d, c);
    return analog.analogMagnitudeSquared (x) / (digitalPower (d, x) * digitalPower (c, x));
}
} // namespace

//==============================================================================
TEST (MatchedToDigital, IdentityGivesTwoIdentities)
{
    // Both outputs start as something other than the identity, so a mapping that returned without
    // writing them would fail here.
    ZpkSection d = realSection (0.3, 0.2, 0.1, 0.0, 2.0), c = d;
    ZpkSection::identity().matchedToDigital (d, c);
    EXPECT_TRUE (d.isIdentity());
    EXPECT_TRUE (c.isIdentity());
}

TEST (MatchedToDigital, FirstOrderSectionStaysFirstOrderWithItsGainMatchedAtDc)
{
    // This is 0.01 / (s + 0.01), with gain 1 at DC.
    const auto analog = realSection (-0.01, inf, inf, inf, 0.01);
    ZpkSection d, c;
    analog.matchedToDigital (d, c);

    EXPECT_FALSE (d.polesComplex);
    // The pole -0.01 maps to exp (-0.0628) = 0.939.
    EXPECT_DOUBLE_EQ (d.p1, std::exp (-twoPi * 0.01));
    // The absent pole and both absent zeros land at the origin. With a pole and two zeros there,
    // the section reduces to g·z / (z - 0.939), and gain 1 at z = 1 needs |g| = 1 - 0.939 = 0.061.
    EXPECT_EQ (d.p2, 0.0);
    EXPECT_EQ (d.z1, 0.0);
    EXPECT_EQ (d.z2, 0.0);
    EXPECT_NEAR (digitalPower (d, 0.0), 1.0, 1e-12);

    // Far below Nyquist the mapped section already agrees to 0.01 dB everywhere.
    complexSection (-0.001, 0.01, -0.002, 0.01, 1.0).matchedToDigital (d, c);
    // An identity correction means the mapped section was judged close enough to stand alone.
    EXPECT_TRUE (c.isIdentity());
}

TEST (MatchedToDigital, ZeroAtDcIsMatchedJustAboveIt)
{
    const auto analog = realSection (-0.02, inf, 0.0, inf, 1.0); // first-order high pass
    ZpkSection d, c;
    analog.matchedToDigital (d, c);

    // An analog zero at 0 maps to exp (0) = 1, which keeps the response at DC exactly zero.
    EXPECT_EQ (d.z1, 1.0);
    // At DC itself both powers are 0 and give no ratio, so the gain is compared slightly above it.
    // The analog power there is 1e-8 / (1e-8 + 4e-4), about 2.5e-5.
    EXPECT_NEAR (digitalPower (d, 1e-4) / analog.analogMagnitudeSquared (1e-4), 1.0, 1e-9);
}

TEST (MatchedToDigital, PairAboveNyquistBecomesADoubleRootOnTheNegativeAxis)
{
    // The pole's imaginary part 0.6 is above Nyquist, while the zero's 0.1 is below it.
    const auto analog = complexSection (-0.1, 0.6, -0.3, 0.1, 1.0);
    ZpkSection d, c;
    analog.matchedToDigital (d, c);

    EXPECT_TRUE (d.polesComplex);
    // The expected pole keeps its distance from the origin while its frequency is held at 0.5:
    // 0.1² + 0.6² = 0.37, and 0.37 - 0.5² = 0.12 is the square of the new real part. Half a turn
    // then gives the minus sign.
    EXPECT_NEAR (d.p1, -std::exp (-twoPi * std::sqrt (0.12)), 1e-15);
    EXPECT_NEAR (d.p1, -0.113, 5e-4);
    // The pair is still flagged complex, so a vanishing imaginary part is what makes it a double
    // root. The bound leaves room for rounding.
    EXPECT_LT (d.p2, 1e-15);
}

TEST (MatchedToDigital, ImageIsExactAtTheFivePointsWhereACorrectionRuns)
{
    // The power response of a biquad has five free numbers, three in the numerator and three in
    // the denominator less a common scale, so a correction can meet five points.
    const ZpkSection cases[] = {
        allPoleSection (-0.03, 0.3, 0.0909), // resonant low pass high up
        realSection (-0.3, -0.35, -0.05, inf, 4.0),
        // Agrees with the analog level at Nyquist by chance but misses it by 0.44 dB at 0.25:
        // corrected all the same.
        complexSection (-0.1908884577902514, 0.46084550369770905, -0.047949012705512176, 0.11575915677604735, 3.9810717055349718),
        complexSection (-0.46084550369770905, 0.19088845779025143, -0.11575915677604735, 0.047949012705512183, 3.9810717055349727),
    };

    for (const auto& analog : cases)
    {
        ZpkSection d, c;
        analog.matchedToDigital (d, c);
        // Without this check a case that needed no correction could pass without exercising one.
        EXPECT_FALSE (c.isIdentity()) << "pole " << analog.p1;

        for (const double x : { 0.0, 0.25, 1.0 / 3.0, 0.42, 0.5 })
            EXPECT_NEAR (imageRatio (analog, x), 1.0, 1e-9) << "pole " << analog.p1 << " at " << x;
    }
}

TEST (MatchedToDigital, CascadeHoldsTheMappedSectionsThenTheCorrections)
{
    ZpkSectionList<4> analog;
    analog.sections[0] = allPoleSection (-0.05, 0.2, 0.0425);
    analog.sections[1] = realSection (-0.2, inf, inf, inf, 0.2);
    // count is the filter order, not the number of sections: 2 for the pole pair plus 1 for the
    // single pole, which puts two sections in use.
    analog.count = 3;

    ZpkBiquadCascade<4> cascade;
    ASSERT_TRUE (cascade.designFromAnalog (analog));
    // Two mapped sections and two corrections.
    EXPECT_EQ (cascade.getNumSections(), 4);

    // Section k's image at list position k, its correction at 2 + k; the engine holds the list
    // in reverse.
    for (int k = 0; k < 2; ++k)
    {
        ZpkSection d, c;
        analog.sections[static_cast<size_t> (k)].matchedToDigital (d, c);
        // Compared without tolerance, since the cascade must arrive at the very same coefficients
        // as the direct mapping.
        const auto expectSame = [] (const plkv::BiquadCoefficients& a, const plkv::BiquadCoefficients& b)
        {
            EXPECT_EQ (a.a1, b.a1);
            EXPECT_EQ (a.a2, b.a2);
            EXPECT_EQ (a.b0, b.b0);
            EXPECT_EQ (a.b1, b.b1);
            EXPECT_EQ (a.b2, b.b2);
        };
        // For k = 0 the image is target 3 and its correction target 1; for k = 1 they are targets
        // 2 and 0.
        expectSame (cascade.getTarget (3 - k), ZpkBiquadCascade<4>::coefficientsOf (d));
        expectSame (cascade.getTarget (1 - k), ZpkBiquadCascade<4>::coefficientsOf (c));
    }

    // Order 0 is a valid design with nothing to run, not a refusal.
    analog.count = 0;
    ASSERT_TRUE (cascade.designFromAnalog (analog));
    EXPECT_EQ (cascade.getNumSections(), 0);
}

TEST (MatchedToDigital, DesignThatCannotRunIsRefusedAndTheOldOneStays)
{
    ZpkSectionList<2> good, bad;
    good.sections[0] = allPoleSection (-0.05, 0.2, 0.0425);
    good.count = 2;
    bad = good;
    // A NaN gain is the first of three reasons for refusal; a NaN zero and an unstable pole
    // follow.
    bad.sections[0].gain = std::numeric_limits<double>::quiet_NaN();

    ZpkBiquadCascade<2> cascade;
    ASSERT_TRUE (cascade.designFromAnalog (good));
    cascade.reset (2);
    // With one image and one correction in reverse order, target 1 is the mapped section.
    const auto before = cascade.getTarget (1);

    EXPECT_FALSE (cascade.designFromAnalog (bad));
    bad.sections[0] = realSection (-0.05, inf, std::numeric_limits<double>::quiet_NaN(), inf, 1.0);
    EXPECT_FALSE (cascade.designFromAnalog (bad));
    // A real part of +0.05 maps to a radius of exp (0.314) = 1.37, outside the unit circle.
    bad.sections[0] = allPoleSection (0.05, 0.2, 0.0425); // unstable: it could only blow up
    EXPECT_FALSE (cascade.designFromAnalog (bad));

    // After three refusals the section count and coefficients are as before, and no ramp has been
    // started.
    EXPECT_EQ (cascade.getNumSections(), 2);
    EXPECT_EQ (cascade.getRampRemaining(), 0);
    EXPECT_EQ (cascade.getTarget (1).a1, before.a1);
    EXPECT_EQ (cascade.getTarget (1).b0, before.b0);
}

//==============================================================================
TEST (AnalogResponse, SectionResponsesAgreeWithTheSquaredMagnitudeAndThePhase)
{
    const ZpkSection sections[] = {
        complexSection (-0.01, 0.05, -0.002, 0.04, 1.7),
        realSection (-0.1, -0.02, 0.0, -0.3, 0.5),
        realSection (-0.05, inf, 0.0, inf, 1.0),
        realSection (-0.05, inf, inf, inf, 0.05),
    };
    const std::vector<float> w { 0.0f, 1e-4f, 0.01f, 0.05f, 0.2f, 0.49f };

    for (const auto& s : sections)
    {
        // The functions multiply into what the arrays hold. The response starts from 1 + 0j, and
        // power starts from 2 so that overwriting instead of multiplying would show.
        std::vector<float> re (w.size(), 1.0f), im (w.size(), 0.0f), power (w.size(), 2.0f);
        s.multiplyAnalogResponse (w.data(), re.data(), im.data(), static_cast<int> (w.size()));
        s.multiplyAnalogPower (w.data(), power.data(), static_cast<int> (w.size()));

        for (size_t i = 0; i < w.size(); ++i)
        {
            const double expected = s.analogMagnitudeSquared (static_cast<double> (w[i]));
            // The tolerance is relative, so the small constant is needed where the expected power
            // is 0, as for the sections with a zero at DC when w = 0.
            const double tolerance = 1e-5 * expected + 1e-30;
            EXPECT_NEAR (static_cast<double> (re[i] * re[i] + im[i] * im[i]), expected, tolerance) << i;
            EXPECT_NEAR (static_cast<double> (power[i]), 2.0 * expected, 2.0 * tolerance) << i;
        }
    }

    // First-order low pass c / (s + c): phase −atan (w / c).
    std::vector<float> re (w.size(), 1.0f), im (w.size(), 0.0f);
    // At w = c = 0.05 the expected phase is -atan (1), about -0.785.
    sections[3].multiplyAnalogResponse (w.data(), re.data(), im.data(), static_cast<int> (w.size()));

    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR (std::atan2 (im[i], re[i]), -std::atan (static_cast<double> (w[i]) / 0.05), 1e-6) << i;

    // The identity changes nothing.
    std::vector<float> keepRe { 0.5f }, keepIm { -0.25f }, keepPower { 3.0f };
    const float zero = 0.0f;
    // Multiplying by exactly 1 must keep every bit, so these comparisons have no tolerance.
    ZpkSection::identity().multiplyAnalogResponse (&zero, keepRe.data(), keepIm.data(), 1);
    ZpkSection::identity().multiplyAnalogPower (&zero, keepPower.data(), 1);
    EXPECT_EQ (keepRe[0], 0.5f);
    EXPECT_EQ (keepIm[0], -0.25f);
    EXPECT_EQ (keepPower[0], 3.0f);
}

TEST (AnalogResponse, ListMagnitudeIsTheProductOfItsSectionsInUse)
{
    ZpkSectionList<4> list;
    // An empty product is 1, so a fresh list passes everything.
    EXPECT_EQ (list.analogMagnitudeSquared (0.1), 1.0); // order 0

    list.sections[0] = complexSection (-0.01, 0.05, inf, inf, 0.0026);
    list.sections[1] = ZpkSection::identity(); // no part of the model, also at DC
    list.sections[2] = realSection (-0.5, inf, inf, inf, 7.0); // beyond the order: not in use
    // Order 4 puts sections 0 and 1 in use. The gain of 7 in section 2 would show at once if the
    // product ran too far.
    list.count = 4;

    for (const double x : { 0.0, 0.003, 0.05, 0.3 })
        EXPECT_DOUBLE_EQ (list.analogMagnitudeSquared (x), list.sections[0].analogMagnitudeSquared (x));

    // 1 / |s|² has no finite value at DC; the list reports 0 there, so callers must not read 0 as
    // proof of a zero.
    list.sections[1] = realSection (0.0, inf, inf, inf, 1.0); // a pole at DC
    EXPECT_EQ (list.analogMagnitudeSquared (0.0), 0.0);
}

TEST (FastDecibelsToGain, StaysWithinAHundredThousandthOfADecibelOverTheFilterLevels)
{
    // ASSERT stops at the first miss instead of printing thousands of them.
    for (double db = -48.0; db <= 48.0; db += 0.0137)
        ASSERT_NEAR (20.0 * std::log10 (plkv::fastDecibelsToGain (db)), db, 1e-5) << db;

    // Further out the exponent's rounding to single precision adds up to about 1e-5 dB.
    for (double db = -200.0; db <= 200.0; db += 0.37)
        ASSERT_NEAR (20.0 * std::log10 (plkv::fastDecibelsToGain (db)), db, 2e-5) << db;

    EXPECT_EQ (plkv::fastDecibelsToGain (0.0), 1.0);
    // NaN and absurdly large levels must still give a finite gain, though its value is left open.
    EXPECT_TRUE (std::isfinite (plkv::fastDecibelsToGain (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isfinite (plkv::fastDecibelsToGain (1e9)));
}
