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

/** Roots of c2 s² + c1 s + c0 (c2 ≠ 0) into a pair. */
void quadraticRoots (double c2, double c1, double c0, double& r1, double& r2, bool& complex) noexcept
{
    const double h = (c1 / c2) * 0.5;
    const double d = h * h - c0 / c2;

    if (d < 0.0)
    {
        r1 = -h;
        r2 = std::sqrt (-d);
        complex = true;
    }
    else
    {
        const double s = std::sqrt (d);
        r1 = -(h + s);
        r2 = s - h;
        complex = false;
    }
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
    const double third = a / 3.0;
    const double Q = (a * a - 3.0 * b) * 0.1111111111111111;
    const double R = (27.0 * c + (2.0 * a * a - 9.0 * b) * a) * 0.018518518518518517;
    const double Q3 = Q * Q * Q;

    if (Q3 + 1e-14 >= R * R)
    {
        const double sq = std::sqrt (std::max (Q, 0.0));
        const double ratio = Q3 > 0.0 ? std::clamp (R / std::sqrt (Q3), -1.0, 1.0) : 0.0;
        const double theta = std::acos (ratio);
        out.r[0] = -2.0 * sq * std::cos (theta / 3.0) - third;
        out.r[1] = -2.0 * sq * std::cos ((theta + twoPi) / 3.0) - third;
        out.r[2] = -2.0 * sq * std::cos ((theta - twoPi) / 3.0) - third;
        out.count = 3;
        return out;
    }

    const double S = std::sqrt (R * R - Q3) + std::abs (R);
    const double C = S > 0.0 ? std::cbrt (S) : 0.0;
    const double A = R >= 0.0 ? -C : C;
    const double B = A == 0.0 ? 0.0 : Q / A;

    out.r[0] = A + B - third;
    out.r[1] = -(A + B) * 0.5 - third;
    out.r[2] = 0.8660254037844386 * (A - B);
    out.count = 1;

    if (std::abs (out.r[2]) < 1e-14)
    {
        out.r[2] = out.r[1];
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
    // is the residue of cancelling terms (bass 0 and middle 1 cancel exactly on paper): taken as
    // it comes, it would put a pole near 1e11 rad/s, possibly an unstable one.
    const double nyquist = pi / samplePeriod;

    if (std::abs (n.a3) * nyquist <= 1e-12 * std::abs (n.a2))
        n.a3 = 0.0;

    if (std::abs (n.b3) * nyquist <= 1e-12 * std::abs (n.b2))
        n.b3 = 0.0;

    list.count = 3;
    auto& s0 = list.sections[0];
    auto& s1 = list.sections[1];
    s0 = s1 = ZpkSection::identity();
    s0.p1 = s0.p2 = s1.p1 = s1.p2 = infinity;

    if (n.a3 != 0.0)
    {
        const auto roots = solveCubic (n.a2 / n.a3, n.a1 / n.a3, 1.0 / n.a3);

        if (roots.count == 1)
        {
            s0.p1 = roots.r[1];
            s0.p2 = std::abs (roots.r[2]);
            s0.polesComplex = true;
            s1.p1 = roots.r[0];
        }
        else
        {
            s0.p1 = roots.r[0];
            s0.p2 = roots.r[1];
            s1.p1 = roots.r[2];
        }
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
