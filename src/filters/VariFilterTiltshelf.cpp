// The tilt shelf's high-order variant: the elliptic tilt prototype, its bilinear image run twice,
// and the response of the running filter.

#include "filters/VariFilter.h"

#include "filters/VariFilterInternal.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace plkv
{

namespace
{
using variFilterDetail::isFirstOrder;
using variFilterDetail::pi;
using variFilterDetail::section;
using variFilterDetail::setComplexPair;
} // namespace

//==============================================================================
void VariFilterTiltshelfMx::makeEllipticTilt (AnalogList& list, double tiltDb) noexcept
{
    // An analog list counts poles, not sections: five sections of one pole pair each make 10.
    list.count = 10;

    if (std::abs (tiltDb) < 0.05)
    {
        // Here a to the 20th is the level as a gain. Per section the poles sit a factor a² further
        // out than the zeros, so the gain at 0 Hz is a^-4 of that at high frequencies, and over
        // five sections the low end lies tiltDb below the high end. At 0.04 dB, a is 1.00023; a
        // negative level makes a less than 1 and reverses the tilt.
        const double a = std::pow (std::pow (10.0, tiltDb / 20.0), 0.05);

        for (int k = 0; k < 5; ++k)
        {
            const auto rho = butterworthPair (10, k);
            auto& s = section (list, k);
            s = ZpkSection::identity();
            setComplexPair (s.p1, s.p2, s.polesComplex, a * rho.re, a * rho.im);
            setComplexPair (s.z1, s.z2, s.zerosComplex, rho.re / a, rho.im / a);
        }

        return;
    }

    // From here on only the size of the level counts; its sign is applied at the end by exchanging
    // poles and zeros.
    const double w = std::abs (tiltDb);
    const double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w, w6 = w5 * w;

    // Modulus and imaginary offset of the elliptic tilt as rational fits in the level.
    const double P = 0.967535604445933 + 3.72522124730722e-9 * w - 2.22417476841792e-5 * w2 + 7.26688146549164e-6 * w3
                   - 3.2394475868306e-7 * w4 + 8.41568265795631e-10 * w5 - 6.64804427233114e-13 * w6;
    const double Q = 1.0 + 4.13853176064507e-9 * w + 2.15972825256295e-5 * w2 + 7.51090991904839e-6 * w3
                   - 3.35403270070671e-7 * w4 + 1.19833995884971e-9 * w5 - 1.37796688902833e-11 * w6;
    // The cap keeps 1 − λ² above zero in the Landen steps. A modulus of 1 would map to itself and
    // never shrink.
    const double kappa = std::min (0.999999, P / Q);

    const double R = (2.86087269485414 - 0.00399164676651281 * w + 0.00924335601739718 * w2 + 3.50050680024278e-5 * w3
                      + 7.22543731439956e-6 * w4 - 1.00167310695953e-8 * w5 - 6.4483638906516e-10 * w6)
                   / (1.0 + 0.0114208131778624 * w + 0.00313124769554651 * w2 + 4.95823878140927e-5 * w3
                      + 2.49182068558923e-6 * w4 + 1.8669323014614e-8 * w5 - 4.60283464118217e-10 * w6);
    const double v = pi * 0.5 * 0.1 * R;

    // Descending Landen sequence of the modulus.
    double landen[4] {};
    int numTerms = 0;

    if (kappa == 0.0 || kappa == 1.0)
    {
        landen[numTerms++] = kappa;
    }
    else
    {
        double lambda = kappa;

        // Each step replaces λ by (λ / (1 + √(1 − λ²)))², which is about λ²/4 once λ is small.
        // Just above 0.05 dB the modulus runs 0.9675, 0.597, 0.110, 0.0030, 2.3e-6, so the four
        // entries of the array are enough.
        while (numTerms < 4)
        {
            lambda = lambda / (1.0 + std::sqrt (1.0 - lambda * lambda));
            lambda *= lambda;
            landen[numTerms++] = lambda;

            if (lambda < 2.22e-16)
                break;
        }
    }

    const double rootK = std::sqrt (kappa);

    for (int k = 0; k < 5; ++k)
    {
        // The angles are 9°, 27°, 45°, 63° and 81°, one for each pole pair.
        const double u = (2.0 * k + 1.0) * 0.1 * pi * 0.5;
        std::complex<double> c (std::cos (u) * std::cosh (v), std::sin (u) * std::sinh (v)); // cos (u − jv)

        // The cosine belongs to a vanishing modulus, and each pass climbs one Landen step back
        // towards kappa. The smallest modulus must therefore come first, which is why the loop
        // runs backwards.
        for (int i = numTerms - 1; i >= 0; --i)
            c = (1.0 + landen[i]) * c / (1.0 + landen[i] * c * c);

        const std::complex<double> root (-rootK * c.imag(), rootK * c.real()); // j √κ c
        // Dividing by the squared magnitude keeps the angle and inverts the radius, so each zero
        // mirrors its pole across the unit circle.
        const std::complex<double> reflected = root / std::norm (root);

        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, root.real(), root.imag());
        setComplexPair (s.z1, s.z2, s.zerosComplex, reflected.real(), reflected.imag());

        // Exchanging the roots and inverting the gain turns the section into its reciprocal, so
        // equal boosts and cuts cancel. The flags must move along with the roots, as they say how
        // each pair is to be read.
        if (tiltDb > 0.0)
        {
            std::swap (s.p1, s.z1);
            std::swap (s.p2, s.z2);
            std::swap (s.polesComplex, s.zerosComplex);
            std::swap (s.splitPoles, s.splitZeros);
            s.gain = 1.0 / s.gain;
        }
    }
}

ZpkSection VariFilterTiltshelfMx::bilinearSection (const ZpkSection& analog) noexcept
{
    if (analog.isIdentity())
        return ZpkSection::identity();

    // An infinite root lands at z = −1, the Nyquist frequency, where the formula itself would give
    // NaN. Finite negative roots land inside the unit circle: −1 goes to 0 and −3 to −0.5.
    const auto mapReal = [] (double r) { return std::isinf (r) ? -1.0 : (1.0 + r) / (1.0 - r); };

    const auto mapPair = [&mapReal] (double r1, double r2, bool complex, double& out1, double& out2)
    {
        // A complex pair is held as real and imaginary part, so it is mapped as one number and its
        // upper half kept: −0.5 + 0.5j becomes 0.2 + 0.4j.
        if (complex)
        {
            const std::complex<double> c (r1, r2);
            const auto z = (1.0 + c) / (1.0 - c);
            out1 = z.real();
            out2 = std::abs (z.imag());
        }
        else
        {
            out1 = mapReal (r1);
            out2 = mapReal (r2);
        }
    };

    ZpkSection d;
    d.polesComplex = analog.polesComplex;
    d.zerosComplex = analog.zerosComplex;

    if (isFirstOrder (analog))
    {
        d.p1 = mapReal (analog.p1);
        d.z1 = mapReal (analog.z1);
        // The unused second pole and zero both go to the origin, where they cancel.
        d.p2 = d.z2 = 0.0;
    }
    else
    {
        mapPair (analog.p1, analog.p2, analog.polesComplex, d.p1, d.p2);
        mapPair (analog.z1, analog.z2, analog.zerosComplex, d.z1, d.z2);
    }

    // A real zero at s = 0 silences the section at 0 Hz and leaves no level to match there, so the
    // reference moves slightly up.
    const double reference = (! analog.zerosComplex && (analog.z1 == 0.0 || analog.z2 == 0.0)) ? 1e-4 : 0.0;
    d.gain = analog.gain * std::sqrt (ZpkSection::poleMagnitudeRatioAt (d, analog, reference));
    return d;
}

void VariFilterTiltshelfMx::design() noexcept
{
    // digitalResponse() branches on the same limit; the two must change together.
    if (requestedPoles <= 16)
    {
        VariFilter::design();
        return;
    }

    double fn;

    if (! readDesignInputs (fn))
        return;

    // The cascade: the prewarped prototype through the bilinear transform, its five sections run
    // twice. All ten load in one go, so that a redesign mid-glide ramps every one of them on from
    // where it stands.
    const double wp = std::tan (pi * std::min (fn, 0.4999));
    AnalogList warped;
    makeEllipticTilt (warped, gainDb);
    scaleRoots (warped, wp);
    normaliseTo (warped, 1.0, wp);

    DigitalList digital;

    for (int k = 0; k < 5; ++k)
        digital.sections[static_cast<size_t> (k)] = digital.sections[static_cast<size_t> (k + 5)]
            = bilinearSection (warped.sections[static_cast<size_t> (k)]);

    // Digital lists count sections, so ten here stands beside 20 poles in the display list.
    digital.count = 10;

    // A rejected design leaves the cascade and both stored lists as they were. They are replaced
    // together below because digitalResponse() combines the cascade with the analog curve.
    if (! Cascade::isRunnableDesign (digital))
        return;

    // The curve: the same tilt without warping, twice.
    AnalogList display;
    makeEllipticTilt (display, gainDb);
    scaleRoots (display, fn);
    normaliseTo (display, 1.0, fn);

    // Copying after scaling and normalising gives both passes the same roots and gains.
    for (int k = 0; k < 5; ++k)
        display.sections[static_cast<size_t> (k + 5)] = display.sections[static_cast<size_t> (k)];

    display.count = 20;

    cascade.setSections (digital);
    analogSections = display;
    digitalSections = digital;
}

void VariFilterTiltshelfMx::digitalResponse (const float* cosW, const float* sinW, float* re, float* im, int count) const noexcept
{
    if (requestedPoles <= 16)
    {
        VariFilter::digitalResponse (cosW, sinW, re, im, count);
        return;
    }

    // Single-precision arcsine: π/2 − √(1 − |y|)(π/2 − 0.2121144|y| + 0.074261y² − 0.0187293|y|³).
    const auto arcsine = [] (float y)
    {
        const float a = std::abs (y);
        const float r = 1.5707963f - std::sqrt (1.0f - a) * (1.5707963f - 0.2121144f * a + 0.074261f * a * a - 0.0187293f * a * a * a);
        return std::copysign (r, y);
    };

    bool fromCosine = false;

    for (int i = 0; i < count; ++i)
    {
        const std::complex<double> zInverse = 1.0 / std::complex<double> (cosW[i], sinW[i]);
        const std::complex<double> zInverse2 = zInverse * zInverse;
        std::complex<double> num (1.0), den (1.0);

        for (int r = cascade.getNumSections() - 1; r >= 0; --r)
        {
            const auto& t = cascade.getTarget (r);
            num *= t.b0 + t.b1 * zInverse + t.b2 * zInverse2;
            den *= 1.0 + t.a1 * zInverse + t.a2 * zInverse2;
        }

        const std::complex<double> h = den == 0.0 ? std::complex<double> (0.0) : num / den;
        const float hr = static_cast<float> (h.real()), hi = static_cast<float> (h.imag());
        const float digitalPower = std::isinf (hr) || std::isinf (hi) ? std::numeric_limits<float>::infinity() : hr * hr + hi * hi;

        // Zero and NaN both fail this test, and the point keeps its incoming value. A vanishing
        // denominator ends up here too, through h = 0.
        if (! (digitalPower > 0.0f))
            continue;

        // Near DC the sine is the exact coordinate, higher up the cosine (ascending points).
        if (! fromCosine && sinW[i] > 0.02f)
            fromCosine = true;

        const float x = fromCosine ? (1.5707963f - arcsine (cosW[i])) / 6.2831853f : arcsine (sinW[i]) / 6.2831853f;
        const double analogPower = analogSections.analogMagnitudeSquared (static_cast<double> (x));
        // The phase comes from the running filter's target coefficients, the magnitude from the
        // unwarped analog curve: dividing by the digital power leaves h with unit size before the
        // analog level is applied.
        const auto scaled = h * std::sqrt (analogPower / static_cast<double> (digitalPower));
        const std::complex<double> value (re[i], im[i]);
        const auto result = value * scaled;
        re[i] = static_cast<float> (result.real());
        im[i] = static_cast<float> (result.imag());
    }
}

} // namespace plkv
