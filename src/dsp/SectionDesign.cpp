#include "dsp/SectionDesign.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <iterator>
#include <limits>
#include <utility>

namespace plkv
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double infinity = std::numeric_limits<double>::infinity();

using Complex = std::complex<double>;

bool isAbsent (double root) noexcept { return std::isinf (root); }

//==============================================================================
// Root factors: |jw − r|² for analog roots, |e^(j2πf) − r|² for digital ones; an absent root gives 1.

double analogRealFactor (double r, double w) noexcept
{
    return isAbsent (r) ? 1.0 : r * r + w * w;
}

double analogPairFactor (double r1, double r2, bool complex, double w) noexcept
{
    if (! complex)
        return analogRealFactor (r1, w) * analogRealFactor (r2, w);

    // |jw − p|² |jw − p̄|² = (2 re im)² + (re² − im² + w²)²
    const double cross = 2.0 * r1 * r2;
    const double sum = r1 * r1 - r2 * r2 + w * w;

    if (std::isinf (cross) || std::isinf (sum))
        return infinity;

    return cross * cross + sum * sum;
}

/** k = 2 cos(2πf). */
double digitalRealFactor (double r, double k) noexcept
{
    return isAbsent (r) ? 1.0 : r * r - k * r + 1.0;
}

double digitalPairFactor (double r1, double r2, bool complex, double k) noexcept
{
    if (! complex)
        return digitalRealFactor (r1, k) * digitalRealFactor (r2, k);

    const Complex p (r1, r2);
    return std::norm (p * p - k * p + 1.0);
}

double cosineTerm (double f) noexcept { return 2.0 * std::cos (twoPi * f); }

//==============================================================================
/** 1/x with 0 and ∞ exchanged. */
double invertRoot (double x) noexcept
{
    if (std::isinf (x))
        return 0.0;

    if (x == 0.0)
        return infinity;

    return 1.0 / x;
}

/** A conjugate pair re ± j im inverted: (re, im) / (re² + im²). A pair at 0 goes to infinity (no
    roots) and a pair at infinity to 0, instead of the 0/0 and ∞/∞ of the plain formula. */
void invertComplexPair (double& re, double& im, bool& complex) noexcept
{
    const double m = re * re + im * im;

    if (m == 0.0)
    {
        re = im = infinity;
        complex = false;
    }
    else if (std::isinf (m))
    {
        re = im = 0.0;
    }
    else
    {
        re /= m;
        im /= m;
    }
}

//==============================================================================
struct Triple
{
    double u2 = 0.0, u1 = 0.0, u0 = 1.0;
};

Triple squaredMagnitudeTriple (double r1, double r2, bool complex) noexcept
{
    if (complex)
    {
        const double m = r1 * r1 + r2 * r2;
        return { 1.0, 2.0 * (r1 * r1 - r2 * r2), m * m };
    }

    const bool has1 = ! isAbsent (r1);
    const bool has2 = ! isAbsent (r2);

    if (has1 && has2)
        return { 1.0, r1 * r1 + r2 * r2, r1 * r1 * r2 * r2 };

    if (has1 || has2)
    {
        const double r = has1 ? r1 : r2;
        return { 0.0, 1.0, r * r };
    }

    return {};
}

/** Roots u of a u² + b u + c = 0 with 0 < u < 0.25 (below the Nyquist frequency squared), in the
    order (√disc − b) / 2a, −(b + √disc) / 2a. Returns their number. */
int quadraticCandidates (double a, double b, double c, double (&out)[2]) noexcept
{
    double u[2];
    int found = 0;

    if (a != 0.0)
    {
        const double disc = b * b - 4.0 * a * c;

        if (disc > 0.0)
        {
            const double s = std::sqrt (disc);
            u[found++] = (s - b) * 0.5 / a;
            u[found++] = -(b + s) * 0.5 / a;
        }
        else if (disc == 0.0)
        {
            u[found++] = -b * 0.5 / a;
        }
    }
    else if (b != 0.0)
    {
        u[found++] = -c / b;
    }

    int kept = 0;

    for (int i = 0; i < found; ++i)
        if (u[i] > 0.0 && u[i] < 0.25)
            out[kept++] = u[i];

    return kept;
}

//==============================================================================
/** Matching equations in the unknowns of one design case, solved by elimination. */
template <std::size_t Size>
struct LinearSystem
{
    double m[Size][Size] {};
    double rhs[Size] {};
    std::size_t rows = 0;

    void add (const double (&row)[Size], double value) noexcept
    {
        jassert (rows < Size);

        for (std::size_t j = 0; j < Size; ++j)
            m[rows][j] = row[j];

        rhs[rows++] = value;
    }

    /** Gaussian elimination with partial pivoting; a singular system gives all zeros. */
    void solve (double (&x)[Size]) const noexcept
    {
        jassert (rows == Size);
        double a[Size][Size + 1];

        for (std::size_t i = 0; i < Size; ++i)
        {
            for (std::size_t j = 0; j < Size; ++j)
                a[i][j] = m[i][j];

            a[i][Size] = rhs[i];
        }

        for (std::size_t col = 0; col < Size; ++col)
        {
            std::size_t pivot = col;

            for (std::size_t i = col + 1; i < Size; ++i)
                if (std::abs (a[i][col]) > std::abs (a[pivot][col]))
                    pivot = i;

            if (a[pivot][col] == 0.0 || std::isnan (a[pivot][col]))
            {
                std::fill (std::begin (x), std::end (x), 0.0);
                return;
            }

            if (pivot != col)
                for (std::size_t j = 0; j <= Size; ++j)
                    std::swap (a[col][j], a[pivot][j]);

            for (std::size_t i = col + 1; i < Size; ++i)
            {
                const double factor = a[i][col] / a[col][col];

                for (std::size_t j = col; j <= Size; ++j)
                    a[i][j] -= factor * a[col][j];
            }
        }

        for (std::size_t i = Size; i-- > 0;)
        {
            double s = a[i][Size];

            for (std::size_t j = i + 1; j < Size; ++j)
                s -= a[i][j] * x[j];

            x[i] = s / a[i][i];
        }
    }
};

/** The four free coefficients B1, B2, A1, A2 of a fit, solved from its system in that order. */
void solveFreeCoefficients (const LinearSystem<4>& sys, double& B1, double& B2, double& A1, double& A2) noexcept
{
    double x[4];
    sys.solve (x);
    B1 = x[0];
    B2 = x[1];
    A1 = x[2];
    A2 = x[3];
}

/** φ0, φ1, φ2 and cos(2πf) at a matching frequency f. */
struct Phi
{
    double phi0, phi1, phi2, cosine;

    explicit Phi (double f) noexcept
    {
        const double s = std::sin (0.5 * twoPi * f);
        phi1 = s * s;
        phi0 = 1.0 - phi1;
        phi2 = 4.0 * phi0 * phi1;
        cosine = std::cos (twoPi * f);
    }
};

/** Roots of z² + c1 z + c2 as a pair: real (−(c1 + √d)/2, (√d − c1)/2) or complex (−c1/2, √(−d)/2). */
void quadraticRoots (double c1, double c2, double& r1, double& r2, bool& complex) noexcept
{
    const double disc = c1 * c1 - 4.0 * c2;

    if (disc >= 0.0)
    {
        const double s = std::sqrt (disc);
        r1 = -(c1 + s) / 2.0;
        r2 = (s - c1) / 2.0;
        complex = false;
    }
    else
    {
        r1 = -c1 / 2.0;
        r2 = std::sqrt (-disc) / 2.0;
        complex = true;
    }
}

bool isUsableDigitalSection (const ZpkSection& s) noexcept
{
    const double values[] = { s.p1, s.p2, s.z1, s.z2, s.gain };

    for (auto v : values)
        if (! std::isfinite (v))
            return false;

    if (s.gain == 0.0)
        return false;

    const double poleRadius = s.polesComplex ? std::sqrt (s.p1 * s.p1 + s.p2 * s.p2)
                                             : std::max (std::abs (s.p1), std::abs (s.p2));
    return poleRadius < 1.0;
}

/** A root pair r1, r2 (a conjugate pair re ± j im when complex, else two real roots, absent ones
    mapping to 0) to z = e^(2πr): out1, out2 as the section stores them. With foldAboveNyquist a
    conjugate pair above the Nyquist frequency is first moved onto the Nyquist line at its distance
    from the origin: it becomes a double root on the negative real axis. */
void mapRootPair (double r1, double r2, bool complex, bool foldAboveNyquist, double& out1, double& out2) noexcept
{
    if (complex)
    {
        double re = r1, im = r2;

        if (foldAboveNyquist && std::abs (im) > 0.5)
        {
            re = -std::sqrt (re * re + im * im - 0.25);
            im = std::copysign (0.5, im);
        }

        const auto e = std::exp (Complex (twoPi * re, twoPi * im));
        out1 = e.real();
        out2 = std::abs (e.imag());
    }
    else
    {
        out1 = isAbsent (r1) ? 0.0 : std::exp (twoPi * r1);
        out2 = isAbsent (r2) ? 0.0 : std::exp (twoPi * r2);
    }
}

} // namespace

//==============================================================================
void ZpkSection::invertRoots() noexcept
{
    const bool firstOrder = ! polesComplex && ! zerosComplex && isAbsent (p2) && isAbsent (z2);

    if (firstOrder)
    {
        p1 = invertRoot (p1);
        z1 = invertRoot (z1);
        return;
    }

    if (zerosComplex)
    {
        invertComplexPair (z1, z2, zerosComplex);
    }
    else
    {
        z1 = 1.0 / z1;
        z2 = 1.0 / z2;
    }

    if (polesComplex)
    {
        invertComplexPair (p1, p2, polesComplex);
    }
    else
    {
        p1 = invertRoot (p1);
        p2 = invertRoot (p2);
    }
}

double ZpkSection::analogMagnitudeSquared (double w) const noexcept
{
    return gain * gain * analogPairFactor (z1, z2, zerosComplex, w) / analogPairFactor (p1, p2, polesComplex, w);
}

double ZpkSection::analogZeroFactor (double w) const noexcept
{
    return analogPairFactor (z1, z2, zerosComplex, w);
}

double ZpkSection::analogPoleFactor (double w) const noexcept
{
    return analogPairFactor (p1, p2, polesComplex, w);
}

void ZpkSection::multiplyAnalogResponse (const float* w, float* re, float* im, int count) const noexcept
{
    if (isIdentity())
        return;

    // q2 s² + q1 s + q0 of a pair; an absent real root removes its factor.
    const auto polynomial = [] (double r1, double r2, bool complex, double& q2, double& q1, double& q0)
    {
        if (complex)
        {
            q2 = 1.0;
            q1 = -2.0 * r1;
            q0 = r1 * r1 + r2 * r2;
            return;
        }

        const bool has1 = ! isAbsent (r1);
        const bool has2 = ! isAbsent (r2);

        if (has1 && has2)
        {
            q2 = 1.0;
            q1 = -(r1 + r2);
            q0 = r1 * r2;
        }
        else if (has1 || has2)
        {
            q2 = 0.0;
            q1 = 1.0;
            q0 = -(has1 ? r1 : r2);
        }
        else
        {
            q2 = 0.0;
            q1 = 0.0;
            q0 = 1.0;
        }
    };

    double n2, n1, n0, d2, d1, d0;
    polynomial (z1, z2, zerosComplex, n2, n1, n0);
    polynomial (p1, p2, polesComplex, d2, d1, d0);

    for (int i = 0; i < count; ++i)
    {
        const double x = static_cast<double> (w[i]);
        const Complex num = gain * Complex (n0 - n2 * x * x, n1 * x);
        const Complex den (d0 - d2 * x * x, d1 * x);
        const Complex h = Complex (static_cast<double> (re[i]), static_cast<double> (im[i])) * num / den;
        re[i] = static_cast<float> (h.real());
        im[i] = static_cast<float> (h.imag());
    }
}

void ZpkSection::multiplyAnalogPower (const float* w, float* power, int count) const noexcept
{
    if (isIdentity())
        return;

    const auto p = squaredMagnitudePolynomials();

    for (int i = 0; i < count; ++i)
    {
        const double x = static_cast<double> (w[i]);
        const double u = x * x;
        power[i] = static_cast<float> (static_cast<double> (power[i]) * (p.n4 * u * u + p.n2 * u + p.n0)
                                       / (p.d4 * u * u + p.d2 * u + p.d0));
    }
}

SquaredMagnitudePolynomials ZpkSection::squaredMagnitudePolynomials() const noexcept
{
    if (isIdentity())
        return {};

    const auto zt = squaredMagnitudeTriple (z1, z2, zerosComplex);
    const auto pt = squaredMagnitudeTriple (p1, p2, polesComplex);
    const double g2 = gain * gain;
    return { g2 * zt.u2, g2 * zt.u1, g2 * zt.u0, pt.u2, pt.u1, pt.u0 };
}

ZpkSection ZpkSection::matchedZ() const noexcept
{
    if (isIdentity())
        return identity();

    ZpkSection d;
    mapRootPair (p1, p2, polesComplex, false, d.p1, d.p2);
    d.polesComplex = polesComplex;
    mapRootPair (z1, z2, zerosComplex, false, d.z1, d.z2);
    d.zerosComplex = zerosComplex;

    // A zero at DC would make both responses vanish at the reference: match slightly above it.
    const double reference = (! zerosComplex && (z1 == 0.0 || z2 == 0.0)) ? 1e-4 : 0.0;
    d.gain = gain * std::sqrt (poleMagnitudeRatioAt (d, *this, reference));
    return d;
}

double ZpkSection::poleMagnitudeRatioAt (const ZpkSection& digital, const ZpkSection& analog, double x) noexcept
{
    const double k = cosineTerm (x);
    const double digitalPoles = digitalPairFactor (digital.p1, digital.p2, digital.polesComplex, k);
    const double digitalZeros = digitalPairFactor (digital.z1, digital.z2, digital.zerosComplex, k);
    const double analogZeros = analogPairFactor (analog.z1, analog.z2, analog.zerosComplex, x);
    const double analogPoles = analogPairFactor (analog.p1, analog.p2, analog.polesComplex, x);
    return (digitalPoles * analogZeros) / (digitalZeros * analogPoles);
}

double ZpkSection::magnitudeRatioAt (const ZpkSection& analog, const ZpkSection& digital, double x) noexcept
{
    double k = cosineTerm (x);
    double digitalZeros = digitalPairFactor (digital.z1, digital.z2, digital.zerosComplex, k);
    double analogPoles = analogPairFactor (analog.p1, analog.p2, analog.polesComplex, x);

    // Step around a digital zero or an analog pole lying exactly on the frequency.
    for (int guard = 0; digitalZeros * analogPoles == 0.0 && guard < 64; ++guard)
    {
        x -= 1e-4;
        k = cosineTerm (x);
        digitalZeros = digitalPairFactor (digital.z1, digital.z2, digital.zerosComplex, k);
        analogPoles = analogPairFactor (analog.p1, analog.p2, analog.polesComplex, x);
    }

    const double analogZeros = analogPairFactor (analog.z1, analog.z2, analog.zerosComplex, x);
    const double digitalPoles = digitalPairFactor (digital.p1, digital.p2, digital.polesComplex, k);
    return analog.gain * analog.gain * analogZeros * digitalPoles
           / (digitalZeros * analogPoles * digital.gain * digital.gain);
}

BiquadCoefficients ZpkSection::matchedBiquad (double B0, double B1, double B2, double A1, double A2) noexcept
{
    if (B0 >= 0.0 && B1 >= 0.0 && B2 >= 0.0 && A1 >= 0.0 && A2 >= 0.0)
    {
        const double sA1 = std::sqrt (A1);
        double f = (sA1 + 1.0) / 2.0;
        f = 1.0 / (std::sqrt (f * f + A2) + f); // 1 / (2 a0)

        const double sB0 = std::sqrt (B0);
        const double sB1 = std::sqrt (B1);
        const double w = (sB0 + sB1) / 2.0;
        const double v = std::sqrt (w * w + B2) + w; // 2 b0 before normalising

        return { (1.0 - sA1) * f, -A2 * f * f, v * f, (sB0 - sB1) * f, f * (-B2 / v) };
    }

    // Same formulas in complex arithmetic; the square root of a negative x is j√|x|.
    const auto root = [] (double x) { return x < 0.0 ? Complex (0.0, std::sqrt (-x)) : Complex (std::sqrt (x), 0.0); };

    const Complex sA1 = root (A1);
    Complex f = (sA1 + 1.0) / 2.0;
    f = 1.0 / (std::sqrt (f * f + A2) + f);

    const Complex sB0 = root (B0);
    const Complex sB1 = root (B1);
    const Complex w = (sB0 + sB1) / 2.0;
    const Complex v = std::sqrt (w * w + B2) + w;

    return { ((1.0 - sA1) * f).real(), (-A2 * f * f).real(), (v * f).real(), ((sB0 - sB1) * f).real(),
             (f * (-B2 / v)).real() };
}

ZpkSection ZpkSection::analogToDigital() const noexcept
{
    if (isIdentity())
        return identity();

    const double poleFrequency = polesComplex ? p2 : 0.0;
    const double zeroFrequency = zerosComplex ? z2 : 0.0;
    const auto matched = matchedZ();

    if (poleFrequency <= 0.5 && zeroFrequency <= 0.5)
    {
        // Nyquist magnitudes within 0.01 dB: the matched section is good enough.
        const double e = magnitudeRatioAt (*this, matched, 0.5);
        if (e > std::pow (10.0, -0.001) && e < std::pow (10.0, 0.001))
            return matched;
    }

    const auto poly = squaredMagnitudePolynomials();
    const auto H = [this] (double w) { return analogMagnitudeSquared (w); };
    const double B0analog = H (0.0);

    // Stationary frequencies of the analog squared magnitude below Nyquist.
    double stationaryU[2] {};
    const int numStationary = quadraticCandidates (poly.n4 * poly.d2 - poly.n2 * poly.d4,
                                                   2.0 * (poly.n4 * poly.d0 - poly.d4 * poly.n0),
                                                   poly.n2 * poly.d0 - poly.d2 * poly.n0,
                                                   stationaryU);
    const double w1 = std::sqrt (stationaryU[0]);
    const double w2 = std::sqrt (stationaryU[1]);

    const bool secondPole = polesComplex || ! isAbsent (p2);
    const bool secondZero = zerosComplex || ! isAbsent (z2);
    const bool secondOrder = secondPole || secondZero;
    const bool allPole = ! zerosComplex && isAbsent (z1) && isAbsent (z2);
    const bool doubleZeroAtDc = ! zerosComplex && z1 == 0.0 && z2 == 0.0;

    double B0 = B0analog, B1 = 0.0, B2 = 0.0, A1 = 0.0, A2 = 0.0;

    if (secondOrder && (allPole || doubleZeroAtDc))
    {
        if (allPole)
        {
            // Free B1, B2, A1, A2.
            LinearSystem<4> sys;
            const auto value = [&] (double f)
            {
                const Phi p (f);
                const double h = H (f);
                sys.add ({ p.phi1, p.phi2, -h * p.phi1, -h * p.phi2 }, h * p.phi0 - B0 * p.phi0);
            };
            const auto slope = [&] (double f)
            {
                const Phi p (f);
                const double h = H (f);
                sys.add ({ 1.0, 4.0 * p.cosine, -h, -4.0 * p.cosine * h }, B0 - h);
            };

            if (numStationary == 1)
            {
                value (w1);
                slope (w1);
                value (0.75 * w1);
                value (0.5);
            }
            else
            {
                value (0.0049);
                value (0.049);
                value (0.25);
                value (0.49);
            }

            solveFreeCoefficients (sys, B1, B2, A1, A2);
        }
        else
        {
            // Double zero at DC: B0 = 0, B2 = −B1/4; free B1, A1, A2.
            B0 = 0.0;
            LinearSystem<3> sys;
            const auto value = [&] (double f)
            {
                const Phi p (f);
                const double h = H (f);
                sys.add ({ p.phi1 - 0.25 * p.phi2, -h * p.phi1, -h * p.phi2 }, h * p.phi0);
            };
            const auto slope = [&] (double f)
            {
                const Phi p (f);
                const double h = H (f);
                sys.add ({ 1.0 - p.cosine, -h, -4.0 * p.cosine * h }, -h);
            };

            if (numStationary == 1)
            {
                value (w1);
                slope (w1);
                value (0.1 * w1);
            }
            else
            {
                value (0.0049);
                value (0.049);
                value (0.49);
            }

            double x[3];
            sys.solve (x);
            B1 = x[0];
            B2 = -B1 / 4.0;
            A1 = x[1];
            A2 = x[2];
        }
    }
    else if (numStationary >= 1 && poleFrequency <= 0.5)
    {
        // Keep the matched-Z poles; free B1, B2.
        double a1, a2;

        if (matched.polesComplex)
        {
            a1 = -2.0 * matched.p1;
            a2 = matched.p1 * matched.p1 + matched.p2 * matched.p2;
        }
        else
        {
            a1 = -(matched.p1 + matched.p2);
            a2 = matched.p1 * matched.p2;
        }

        const double a0sum = 1.0 + a1 + a2;
        A1 = (1.0 - a1 + a2) * (1.0 - a1 + a2) / (a0sum * a0sum);
        A2 = -4.0 * a2 / (a0sum * a0sum);

        LinearSystem<2> sys;
        const auto value = [&] (double f)
        {
            const Phi p (f);
            const double h = H (f);
            sys.add ({ p.phi1, p.phi2 }, h * (p.phi0 + A1 * p.phi1 + A2 * p.phi2) - B0 * p.phi0);
        };
        const auto slope = [&] (double f)
        {
            const Phi p (f);
            const double h = H (f);
            sys.add ({ 1.0, 4.0 * p.cosine }, h * (A1 - 1.0 + 4.0 * p.cosine * A2) + B0);
        };

        if (numStationary == 2)
        {
            value (w1);
            value (w2);
        }
        else
        {
            value (w1);
            slope (w1);
        }

        double x[2];
        sys.solve (x);
        B1 = x[0];
        B2 = x[1];
    }
    else
    {
        // Four-point fit around the frequency where the level is the geometric (or, from a zero
        // at DC, arithmetic) mean of the DC and Nyquist levels.
        const double m = H (0.5);
        const double level = B0 > 1e-20 ? std::sqrt (B0 * m) : (B0 + m) / 2.0;
        double crossing[2] {};
        const int found = quadraticCandidates (level * poly.d4 - poly.n4,
                                               level * poly.d2 - poly.n2,
                                               level * poly.d0 - poly.n0,
                                               crossing);
        // Without a crossing below Nyquist, spread the fit points over the band anyway.
        const double wm = found > 0 ? std::sqrt (crossing[0]) : 0.125;

        LinearSystem<4> sys;
        for (const double f : { wm, 0.5 * wm, 0.25, 0.45 })
        {
            const Phi p (f);
            const double h = H (f);
            sys.add ({ p.phi1, p.phi2, -h * p.phi1, -h * p.phi2 }, h * p.phi0 - B0 * p.phi0);
        }

        solveFreeCoefficients (sys, B1, B2, A1, A2);
    }

    const auto c = matchedBiquad (B0, B1, B2, A1, A2);

    ZpkSection d;
    d.gain = c.b0;
    quadraticRoots (c.a1, c.a2, d.p1, d.p2, d.polesComplex);
    quadraticRoots (c.b1 / c.b0, c.b2 / c.b0, d.z1, d.z2, d.zerosComplex);

    // A fit that came out unusable (singular matching, a pole on or outside the unit circle)
    // would ring or blow up; the matched section is always stable for a stable prototype.
    if (! isUsableDigitalSection (d))
        return matched;

    return d;
}

//==============================================================================
void ZpkSection::matchedToDigital (ZpkSection& digital, ZpkSection& correction) const noexcept
{
    digital = identity();
    correction = identity();

    if (isIdentity())
        return;

    // A conjugate pair above the Nyquist frequency is first moved onto the Nyquist line.
    mapRootPair (p1, p2, polesComplex, true, digital.p1, digital.p2);
    digital.polesComplex = polesComplex;
    mapRootPair (z1, z2, zerosComplex, true, digital.z1, digital.z2);
    digital.zerosComplex = zerosComplex;
    digital.splitPoles = splitPoles;
    digital.splitZeros = splitZeros;

    // A zero at DC would make both responses vanish at the reference: match slightly above it.
    const double reference = (! zerosComplex && (z1 == 0.0 || z2 == 0.0)) ? 1e-4 : 0.0;
    digital.gain = gain * std::sqrt (poleMagnitudeRatioAt (digital, *this, reference));

    // Within ±0.01 dB at the fit points the mapped section needs no correction. Agreement at the
    // Nyquist frequency alone is not enough: a section whose roots lie near or above it can meet
    // the analog level there by chance and still miss it by decibels in between.
    const double r = magnitudeRatioAt (*this, digital, 0.5);

    if (std::isnan (r))
        return;

    const double l = magnitudeRatioAt (*this, digital, 0.25);
    const double third = magnitudeRatioAt (*this, digital, 1.0 / 3.0);
    const double high = magnitudeRatioAt (*this, digital, 0.42);

    const auto withinHundredthDb = [] (double ratio) { return ratio >= 0.99770006382255327 && ratio <= 1.0023052380778996; };

    if (withinHundredthDb (r) && withinHundredthDb (l) && withinHundredthDb (third) && withinHundredthDb (high))
        return;

    // |C|² = (B0 φ0 + B1 φ1 + B2 φ2) / (φ0 + A1 φ1 + A2 φ2): B0 = 1 from x = 0, B1 = r A1 from
    // x = 0.5 and B2 from x = 0.25 leave A1 and A2, one equation each at x = 0.42 and x = 1/3.
    struct Row
    {
        double c1, c2, rhs;
    };

    const auto row = [l, r] (double phi0, double phi1, double phi2, double target)
    {
        return Row { 0.5 * phi2 * (l - r) + phi1 * (r - target),
                     phi2 * (l - target),
                     phi0 * (target - 1.0) - 0.5 * phi2 * (l - 1.0) };
    };

    const Row e1 = row (0.06184665997806832, 0.9381533400219317, 0.2320866025105021, high);
    const Row e2 = row (0.25, 0.75, 0.75, third);
    const double det = e1.c1 * e2.c2 - e1.c2 * e2.c1;

    double A1 = 0.0, A2 = 0.0;

    if (det != 0.0)
    {
        A1 = (e1.rhs * e2.c2 - e1.c2 * e2.rhs) / det;
        A2 = (e1.c1 * e2.rhs - e1.rhs * e2.c1) / det;
    }

    const double B1 = r * A1;
    const double B2 = l * A2 + 0.5 * (l - r) * A1 + 0.5 * (l - 1.0);
    const auto c = matchedBiquad (1.0, B1, B2, A1, A2);

    ZpkSection fit;
    fit.gain = c.b0;
    quadraticRoots (c.a1, c.a2, fit.p1, fit.p2, fit.polesComplex);
    quadraticRoots (c.b1 / c.b0, c.b2 / c.b0, fit.z1, fit.z2, fit.zerosComplex);

    // A fit that cannot run (a term that went negative, a singular system) must not ring or
    // blow up: the mapped section alone is then the better image.
    if (isUsableDigitalSection (fit))
        correction = fit;
}

//==============================================================================
ZpkSection dcKillerSection (double normalisedCutoff) noexcept
{
    // The caller skips the design for a cutoff of 0; any other unusable cutoff passes the signal.
    if (! (normalisedCutoff > 0.0) || ! std::isfinite (normalisedCutoff))
        return ZpkSection::identity();

    ZpkSection analog;
    analog.p1 = -normalisedCutoff;
    analog.p2 = infinity;
    analog.z1 = 0.0;
    analog.z2 = infinity;
    analog.gain = 1.0;
    return analog.analogToDigital();
}

} // namespace plkv
