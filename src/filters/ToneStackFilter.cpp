#include "filters/ToneStackFilter.h"

#include "dsp/FastPow2.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace plkv
{

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

/** The reference frequency of the vintage models' level, in Hz. */
constexpr double referenceHz = 1000.0;

struct Components
{
    double R1, R2, R3, R4, C1, C2, C3;
};

constexpr Components vintage1Components { 250000.0, 1000000.0, 25000.0, 56000.0, 2.5e-10, 2e-8, 2e-8 };
constexpr Components vintage2Components { 220000.0, 1000000.0, 25000.0, 33000.0, 4.7e-10, 2.2e-8, 2.2e-8 };

/** Level offsets in dB of the four stacks (the modern one has none). */
constexpr double levelOffsetDb[] = { 4.4, 3.82, 9.0, 0.0 };

/** p^(1/τ) for a pot position p > 0; p itself otherwise. */
double taper (double p, double tau) noexcept
{
    return tau != 1.0 && p > 0.0 ? std::exp (std::log (p) / tau) : p;
}

template <typename Network>
void threeKnobNetwork (const Components& k, double l, double m, double t, Network& n) noexcept
{
    const double R1 = k.R1, R2 = k.R2, R3 = k.R3, R4 = k.R4, C1 = k.C1, C2 = k.C2, C3 = k.C3;
    const double C123 = C1 * C2 * C3;

    n.a0 = 1.0;
    n.b1 = t * C1 * R1 + m * C3 * R3 + l * (C1 * R2 + C2 * R2) + (C1 * R3 + C2 * R3);
    n.b2 = t * (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
         + m * (C1 * C3 * R1 * R3 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
         + l * (C1 * C2 * R1 * R2 + C1 * C2 * R2 * R4 + C1 * C3 * R2 * R4) + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3)
         + (C1 * C2 * R1 * R3 + C1 * C2 * R3 * R4 + C1 * C3 * R3 * R4);
    n.b3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m * m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4)
         + m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4) + t * C123 * R1 * R3 * R4 - t * m * C123 * R1 * R3 * R4
         + t * l * C123 * R1 * R2 * R4;
    n.a1 = (C1 * R1 + C1 * R3 + C2 * R3 + C2 * R4 + C3 * R4) + m * C3 * R3 + l * (C1 * R2 + C2 * R2);
    n.a2 = m * (C1 * C3 * R1 * R3 - C2 * C3 * R3 * R4 + C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
         + l * m * (C1 * C3 * R2 * R3 + C2 * C3 * R2 * R3) - m * m * (C1 * C3 * R3 * R3 + C2 * C3 * R3 * R3)
         + l * (C1 * C2 * R2 * R4 + C1 * C2 * R1 * R2 + C1 * C3 * R2 * R4 + C2 * C3 * R2 * R4)
         + (C1 * C2 * R1 * R4 + C1 * C3 * R1 * R4 + C1 * C2 * R3 * R4 + C1 * C2 * R1 * R3 + C1 * C3 * R3 * R4 + C2 * C3 * R3 * R4);
    n.a3 = l * m * (C123 * R1 * R2 * R3 + C123 * R2 * R3 * R4) - m * m * (C123 * R1 * R3 * R3 + C123 * R3 * R3 * R4)
         + m * (C123 * R3 * R3 * R4 + C123 * R1 * R3 * R3 - C123 * R1 * R3 * R4) + l * C123 * R1 * R2 * R4
         + C123 * R1 * R3 * R4;
}

template <typename Network>
void vintageBassNetwork (double l, double m, double t, Network& n) noexcept
{
    n.a0 = 1.0;
    n.a1 = 0.0147625 + 0.0014725 * m + 0.0250625 * l;
    n.a2 = 9.1875e-7 + 1.28625e-7 * m + 1.1998125e-4 * l + 1.1779375e-5 * l * m;
    n.a3 = 7.34375e-9 * l + 1.028125e-9 * l * m;
    n.b1 = 6.25e-5 * t + 0.0014725 * m + 0.0250625 * l;
    n.b2 = 9.1875e-7 * t + 1.28625e-7 * m + 2.48125e-6 * l + 1.1779375e-5 * l * m;
    n.b3 = 7.34375e-9 * l * t + 1.028125e-9 * l * m;
}

/** Roots of c2 s² + c1 s + c0 (c2 ≠ 0) into a pair: (re, im ≥ 0) of a conjugate pair, or two real
    roots, the smaller one computed from the larger through their product so that neither loses
    its digits when they lie decades apart. */
void quadraticRoots (double c2, double c1, double c0, double& r1, double& r2, bool& complex) noexcept
{
    const double disc = c1 * c1 - 4.0 * c2 * c0;

    if (disc < 0.0)
    {
        r1 = -c1 / (2.0 * c2);
        r2 = std::sqrt (-disc) / (2.0 * std::abs (c2));
        complex = true;
        return;
    }

    complex = false;
    const double t = -0.5 * (c1 + std::copysign (std::sqrt (disc), c1));

    if (t == 0.0) // c1 = 0 and c0 = 0: a double root at 0
    {
        r1 = r2 = 0.0;
        return;
    }

    r1 = t / c2;
    r2 = c0 / t;
}

/** The roots of 1 + c1 x + c2 x² + c3 x³ (c3 ≠ 0): one real root, given as its inverse u (a root
    of u³ + c1 u² + c2 u + c3), and the pair left after dividing it out. */
struct CubicFactors
{
    double inverseReal = 0.0;
    double r1 = 0.0, r2 = 0.0;
    bool complex = false;
};

/*  Found so that the roots follow the coefficients continuously, however far apart they lie: u
    by Newton's method from u = 0 (x at infinity) inside a sign-change bracket, so that a vanishing
    c3 sends the real root smoothly off to infinity (u ≈ −c3 / c2) while the pair becomes that of
    1 + c1 x + c2 x²; dividing it out leaves 1 + q1 x + q0 x² with q1 = c1 + u and q0 = c2 + u q1,
    whose roots are solved stably and polished by Newton's method on the cubic. Cardano's formula,
    by contrast, loses every digit of the pair once the real root is a few decades away. */
CubicFactors factorCubic (double c1, double c2, double c3) noexcept
{
    CubicFactors out;

    const auto P = [=] (double u) { return ((u + c1) * u + c2) * u + c3; };
    const auto dP = [=] (double u) { return (3.0 * u + 2.0 * c1) * u + c2; };

    // Every root of P lies within this bound (Fujiwara's), so P changes sign across [lo, hi].
    const double bound = 2.0001 * std::max ({ std::abs (c1), std::sqrt (std::abs (c2)), std::cbrt (0.5 * std::abs (c3)) });
    double lo = c3 > 0.0 ? -bound : 0.0;
    double hi = c3 > 0.0 ? 0.0 : bound;
    double u = 0.0;

    for (int i = 0; i < 300; ++i)
    {
        const double p = P (u);

        if (p == 0.0)
            break;

        (p < 0.0 ? lo : hi) = u;
        const double d = dP (u);
        double next = d != 0.0 ? u - p / d : 0.5 * (lo + hi);

        if (! (next > lo && next < hi))
            next = 0.5 * (lo + hi);

        const bool converged = std::abs (next - u) <= 1e-15 * std::abs (next);
        u = next;

        if (converged)
            break;
    }

    out.inverseReal = u;

    const double q1 = c1 + u;
    const double q0 = c2 + u * q1;

    if (q0 == 0.0)
    {
        out.r1 = q1 != 0.0 ? -1.0 / q1 : infinity;
        out.r2 = infinity;
        return out;
    }

    quadraticRoots (q0, q1, 1.0, out.r1, out.r2, out.complex);

    // Polished on the cubic itself; a step is kept only when it lowers the residual.
    const auto polish = [c1, c2, c3] (auto x)
    {
        const auto D = [=] (auto v) { return 1.0 + v * (c1 + v * (c2 + v * c3)); };
        const auto dD = [=] (auto v) { return c1 + v * (2.0 * c2 + v * 3.0 * c3); };

        for (int i = 0; i < 3; ++i)
        {
            const auto d = dD (x);

            if (std::abs (d) == 0.0)
                break;

            const auto next = x - D (x) / d;

            if (! (std::abs (D (next)) < std::abs (D (x))))
                break;

            x = next;
        }

        return x;
    };

    if (out.complex)
    {
        const auto z = polish (std::complex<double> (out.r1, out.r2));
        out.r1 = z.real();
        out.r2 = std::abs (z.imag());
    }
    else
    {
        out.r1 = polish (out.r1);
        out.r2 = polish (out.r2);
    }

    return out;
}

/** Finite roots (an absent real root is +∞) and a finite gain of at least 0 (all controls of
    "vintage bass" at 0 silence it) in every section in use. */
bool isUsableModel (const ZpkSectionList<4>& list) noexcept
{
    const auto usable = [] (double r1, double r2, bool complex)
    {
        if (complex)
            return std::isfinite (r1) && std::isfinite (r2);

        return ! std::isnan (r1) && ! std::isnan (r2);
    };

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        const auto& s = list.sections[static_cast<size_t> (k)];

        if (! usable (s.p1, s.p2, s.polesComplex) || ! usable (s.z1, s.z2, s.zerosComplex) || ! std::isfinite (s.gain) || ! (s.gain >= 0.0))
            return false;
    }

    return true;
}

void scaleRoots (ZpkSectionList<4>& list, double factor) noexcept
{
    const auto scale = [factor] (double& r)
    {
        if (! std::isinf (r))
            r *= factor;
    };

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = list.sections[static_cast<size_t> (k)];
        scale (s.p1);
        scale (s.p2);
        scale (s.z1);
        scale (s.z2);
    }
}
} // namespace

//==============================================================================
CubicRoots solveCubic (double a, double b, double c) noexcept
{
    CubicRoots out;
    double real = 0.0, r1 = 0.0, r2 = 0.0;
    bool complex = false;

    if (c == 0.0)
    {
        // x (x² + a x + b)
        if (b == 0.0)
        {
            r1 = 0.0;
            r2 = -a;
        }
        else
        {
            quadraticRoots (1.0, a, b, r1, r2, complex);
        }
    }
    else
    {
        // 1 + (b/c) x + (a/c) x² + (1/c) x³ has the same roots.
        const auto f = factorCubic (b / c, a / c, 1.0 / c);
        real = 1.0 / f.inverseReal;
        r1 = f.r1;
        r2 = f.r2;
        complex = f.complex;
    }

    out.r[0] = real;
    out.r[1] = r1;
    out.r[2] = r2;
    out.count = complex ? 1 : 3;

    // A pair whose imaginary part is only rounding is a repeated real root.
    if (complex && (std::abs (r2) < 1e-14 || std::abs (r2) <= 1e-7 * std::abs (r1)))
    {
        out.r[2] = r1;
        out.count = 3;
    }

    return out;
}

//==============================================================================
template <int Variant>
const char* ToneStackFilter<Variant>::getName() const noexcept
{
    switch (Variant)
    {
        case 0: return "vintage 1";
        case 1: return "vintage 2";
        case 2: return "vintage bass";
        default: return "modern";
    }
}

template <int Variant>
void ToneStackFilter<Variant>::setNumChannels (int n) noexcept
{
    numChannels = std::clamp (n, 0, 2);
    cascade.reset (numChannels);
}

template <int Variant>
void ToneStackFilter<Variant>::design() noexcept
{
    if (! std::isfinite (bass) || ! std::isfinite (middle) || ! std::isfinite (treble) || ! std::isfinite (gainDb)
        || ! std::isfinite (samplePeriod) || ! (samplePeriod > 0.0))
        return;

    AnalogList list;
    Network net = network;

    if (! (Variant == 3 ? designModern (list) : designVintage (list, net)))
        return;

    if (! isUsableModel (list) || ! cascade.designFromAnalog (list))
        return;

    sections = list;
    network = net;
}

template <int Variant>
bool ToneStackFilter<Variant>::designVintage (AnalogList& list, Network& n) const noexcept
{
    const double l = taper (std::clamp (bass, 0.0, 1.0), Variant == 2 ? bassTrebleTaper : bassTaper);
    const double m = std::clamp (middle, 0.0, 1.0);
    const double tClamped = std::clamp (treble, 0.0, 1.0);
    const double t = Variant == 2 ? taper (tClamped, bassTrebleTaper) : tClamped;

    if constexpr (Variant == 2)
        vintageBassNetwork (l, m, t, n);
    else
        threeKnobNetwork (Variant == 0 ? vintage1Components : vintage2Components, l, m, t, n);

    // A leading coefficient that would only place a root beyond 1e12 times the Nyquist frequency
    // is the residue of cancelling terms (bass 0 and middle 1 cancel exactly on paper): it is 0.
    const double nyquist = pi / samplePeriod;

    if (std::abs (n.a3) * nyquist <= 1e-12 * std::abs (n.a2))
        n.a3 = 0.0;

    if (std::abs (n.b3) * nyquist <= 1e-12 * std::abs (n.b2))
        n.b3 = 0.0;

    // A real root beyond a thousand times the Nyquist frequency changes no level below it by
    // more than 1e-5 dB: it is left out, so that the model changes smoothly while a vanishing
    // leading coefficient (bass near 0) sends that root off to infinity, whatever its sign.
    const double farBeyond = 1000.0 * nyquist;
    const auto unlessFar = [farBeyond] (double root) { return std::abs (root) > farBeyond ? infinity : root; };

    list.count = 3;
    auto& s0 = list.sections[0];
    auto& s1 = list.sections[1];
    s0 = s1 = ZpkSection::identity();
    s0.p1 = s0.p2 = s1.p1 = s1.p2 = infinity;

    if (n.a3 != 0.0)
    {
        const auto f = factorCubic (n.a1, n.a2, n.a3);
        s0.polesComplex = f.complex;
        s0.p1 = f.complex ? f.r1 : unlessFar (f.r1);
        s0.p2 = f.complex ? f.r2 : unlessFar (f.r2);
        s1.p1 = std::abs (f.inverseReal) * farBeyond < 1.0 ? infinity : 1.0 / f.inverseReal;
    }
    else if (n.a2 != 0.0)
    {
        quadraticRoots (n.a2, n.a1, 1.0, s0.p1, s0.p2, s0.polesComplex);
    }
    else if (n.a1 != 0.0)
    {
        s0.p1 = -1.0 / n.a1;
    }

    // Zeros: s (b1 + b2 s + b3 s²).
    s1.z1 = 0.0;
    s1.z2 = infinity;

    if (n.b3 != 0.0)
    {
        quadraticRoots (n.b3, n.b2, n.b1, s0.z1, s0.z2, s0.zerosComplex);

        if (! s0.zerosComplex)
        {
            s0.z1 = unlessFar (s0.z1);
            s0.z2 = unlessFar (s0.z2);
        }
    }
    else if (n.b2 != 0.0)
    {
        s0.z1 = -n.b1 / n.b2;
        s0.z2 = infinity;
    }
    else
    {
        s0.z1 = s0.z2 = infinity;
    }

    // The network's level at 1 kHz, which the model keeps at every sample rate.
    const std::complex<double> s (0.0, twoPi * referenceHz);
    const auto num = s * (n.b1 + s * (n.b2 + s * n.b3));
    const auto den = n.a0 + s * (n.a1 + s * (n.a2 + s * n.a3));
    const double G = std::abs (num / den);

    // rad/s to cycles per sample.
    scaleRoots (list, samplePeriod / twoPi);

    const double share = std::sqrt (G);
    const double x = referenceHz * samplePeriod;

    for (auto* sec : { &s0, &s1 })
    {
        sec->gain = 1.0;
        sec->gain = share / std::sqrt (sec->analogMagnitudeSquared (x));
    }

    s0.gain *= fastDecibelsToGain (gainDb + levelOffsetDb[Variant]);
    return true;
}

template <int Variant>
bool ToneStackFilter<Variant>::designModern (AnalogList& list) const noexcept
{
    const auto level = [] (double p) { return p < 0.0 ? -15.0 : 30.0 * std::min (1.0, p) - 15.0; };
    const double B = level (bass), M = level (middle), T = level (treble);

    struct Stage
    {
        double pole, zero;
    };

    const auto stage = [] (double f0, double a) { return Stage { -f0 * a, -f0 / a }; };
    const Stage stages[] = {
        stage (200.0, std::pow (10.0, -B / 40.0)),  // bass: low shelf
        stage (200.0, std::pow (10.0, M / 40.0)),   // middle, low corner: high shelf up
        stage (1200.0, std::pow (10.0, -M / 40.0)), // middle, high corner: high shelf down
        stage (1200.0, std::pow (10.0, T / 40.0)),  // treble: high shelf
    };

    list.count = 4;

    for (int k = 0; k < 2; ++k)
    {
        auto& sec = list.sections[static_cast<size_t> (k)];
        sec = ZpkSection::identity();
        sec.p1 = stages[2 * k].pole;
        sec.p2 = stages[2 * k + 1].pole;
        sec.z1 = stages[2 * k].zero;
        sec.z2 = stages[2 * k + 1].zero;
    }

    // Only the bass stage departs from 0 dB at DC: the product's DC gain is the bass level.
    const double share = std::sqrt (fastDecibelsToGain (B));

    for (int k = 0; k < 2; ++k)
    {
        auto& sec = list.sections[static_cast<size_t> (k)];
        sec.gain = 1.0;
        sec.gain = share / std::sqrt (sec.analogMagnitudeSquared (0.0));
    }

    scaleRoots (list, samplePeriod); // Hz to cycles per sample
    list.sections[0].gain *= fastDecibelsToGain (gainDb);
    return true;
}

template <int Variant>
void ToneStackFilter<Variant>::magnitudeResponseDb (std::vector<float>& frequencies) const noexcept
{
    const double period = 1.0 / sampleRate;

    for (auto& f : frequencies)
        f = powerToDb (sections.analogMagnitudeSquared (static_cast<double> (f) * period));
}

template class ToneStackFilter<0>;
template class ToneStackFilter<1>;
template class ToneStackFilter<2>;
template class ToneStackFilter<3>;

} // namespace plkv
