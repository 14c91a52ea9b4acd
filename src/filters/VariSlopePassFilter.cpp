#include "filters/VariSlopePassFilter.h"

#include "core/RangeTable.h"
#include "dsp/FastPow2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plkv
{

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();

/** One pole's slope: 20 log10 (2) dB per octave, and its inverse. */
constexpr double dbPerPole = 6.0205999132796;
constexpr double polesPerDb = 0.16609640474436876;

/** 10 log10 (2): a squared magnitude's log2 to dB. */
constexpr double dbPerLog2Power = 3.0102999566398;

constexpr double halfSqrt2 = 0.7071067811865476;
constexpr double halfPi = 1.5707963267948966;

using List = VariSlopePassFilter<0>::AnalogList;

ZpkSection& section (List& list, int k) noexcept { return list.sections[static_cast<size_t> (k)]; }

/** The roots of s² + 2ks + 1: a real pair from k² ≥ 1 on, else a conjugate pair. */
void unitQuadraticRoots (double k, double& r1, double& r2, bool& complex) noexcept
{
    const double d = k * k - 1.0;

    if (d >= 0.0)
    {
        const double s = std::sqrt (d);
        r1 = s - k;
        r2 = -(k + s);
        complex = false;
    }
    else
    {
        r1 = -k;
        r2 = std::sqrt (-d);
        complex = true;
    }
}

void scaleRoots (List& list, double x) noexcept
{
    const auto scale = [x] (double& r)
    {
        if (! std::isinf (r))
            r *= x;
    };

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = section (list, k);
        scale (s.p1);
        scale (s.p2);
        scale (s.z1);
        scale (s.z2);
    }
}

/** Unity gain at 0 Hz for every section in use. */
void normaliseGains (List& list) noexcept
{
    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = section (list, k);
        s.gain = 1.0;
        s.gain = 1.0 / std::sqrt (s.analogMagnitudeSquared (0.0));
    }
}

/** The factor that moves the ladder so that a straight slope from 0 dB at 1 reaches its level at
    wmid: 2^(octaves needed − h / 2). */
double alignment (const List& list, double wmid, double m, double h) noexcept
{
    return std::exp2 (std::log2 (list.analogMagnitudeSquared (wmid)) * dbPerLog2Power / m - h * 0.5);
}

void setPolePair (List& list, int k, double re, double im) noexcept
{
    auto& s = section (list, k);
    s.p1 = re;
    s.p2 = im;
    s.polesComplex = true;
}

/** Section k's pole pair towards −0.7071 ± 0.7071j: w = 0 keeps it, w = 1 arrives. */
void pull (List& list, int k, double w) noexcept
{
    auto& s = section (list, k);
    setPolePair (list, k, s.p1 * std::pow (-halfSqrt2 / s.p1, w), s.p2 * std::pow (0.7071067811865475 / s.p2, w));
}

/** Section k's pole pair on the unit circle at θ = x · 90° from the negative real axis. */
void angle (List& list, int k, double x) noexcept
{
    const double theta = x * halfPi;
    setPolePair (list, k, -std::cos (theta), std::sin (theta));
}

/** Steep slopes (two poles and more): the first sections become Butterworth pairs step by step,
    reaching the angles of the orders 4, 6 and 8 at 4, 6 and 8 poles. Returns the corner width. */
double shapeSteepSlope (List& list, double P) noexcept
{
    if (P < 3.0)
    {
        pull (list, 0, P - 2.0);
        return 0.3154286 * P * P - 2.467543 * P + 5.4334;
    }

    if (P < 4.0)
    {
        const double t = P - 3.0;

        if (t < 0.75)
        {
            setPolePair (list, 0, -halfSqrt2, 0.7071067811865475);
            pull (list, 1, t * 1.3333333333333333);
            return -0.18251 * P + 1.423701;
        }

        const double v = 0.25 * std::sqrt (4.0 * (t - 0.75));
        angle (list, 0, 0.5 + v);
        angle (list, 1, 0.5 - v);
        return -3.621429 * P * P + 26.58264 * P - 48.01032;
    }

    if (P < 6.0)
    {
        const double t = (P - 4.0) * 0.5;
        const double t3 = t * t * t;

        if (t3 < 0.5)
        {
            setPolePair (list, 0, -0.38268343236508984, 0.9238795325112867);
            setPolePair (list, 1, -0.9238795325112867, 0.3826834323650898);
            pull (list, 2, 2.0 * t3);
            return 0.1706408 * P * P * P - 2.355681 * P * P + 10.83108 * P - 16.1845;
        }

        const double y = 2.0 * t3 - 1.0;
        angle (list, 0, 0.75 + 0.08333333333333337 * y);
        angle (list, 1, 0.25 - 0.08333333333333334 * y);
        setPolePair (list, 2, -halfSqrt2, 0.7071067811865475);
        return -1.670996 * P * P + 18.61955 * P - 51.30613;
    }

    const double t = std::min (1.0, (P - 6.0) * 0.5);
    const double t2 = t * t;

    if (t2 < 0.5)
    {
        setPolePair (list, 0, -0.25881904510252074, 0.9659258262890683);
        setPolePair (list, 1, -0.9659258262890683, 0.25881904510252074);
        setPolePair (list, 2, -halfSqrt2, 0.7071067811865475);
        pull (list, 3, 2.0 * t2);
        return 0.2876463 * P * P - 3.640831 * P + 11.75623;
    }

    const double y = 2.0 * t2 - 1.0;
    angle (list, 0, 0.8333333333333334 + 0.04166666666666663 * y);
    angle (list, 1, 0.16666666666666666 - 0.04166666666666666 * y);
    angle (list, 2, 0.5 + y / 8.0);
    angle (list, 3, 0.5 - y / 8.0);
    return -4.579582 * P * P * P + 103.102 * P * P - 773.5819 * P + 1935.013;
}
} // namespace

//==============================================================================
template <int Variant>
VariSlopePassFilter<Variant>::VariSlopePassFilter() noexcept = default;

template <int Variant>
float VariSlopePassFilter<Variant>::minSlope() noexcept
{
    return std::min (pr::filterSlope.minimum, pr::filterSlope.maximum);
}

template <int Variant>
float VariSlopePassFilter<Variant>::maxSlope() noexcept
{
    return std::max (pr::filterSlope.minimum, pr::filterSlope.maximum);
}

template <int Variant>
void VariSlopePassFilter<Variant>::design() noexcept
{
    const double fn = frequency * samplePeriod;

    if (! std::isfinite (slope) || ! std::isfinite (gainDb) || ! std::isfinite (fn) || ! (fn > 0.0))
        return;

    const double s = static_cast<double> (std::clamp (static_cast<float> (slope), minSlope(), maxSlope()));
    const double m = -s;
    const double P = std::abs (s) * polesPerDb;
    const double M = gainDb;

    // Span of the ladder: 13 octaves, fewer above 150/13 dB per octave so that it covers 150 dB.
    const double h = 13.0 * m < -150.0 ? -150.0 / m : 13.0;

    // Twelve grid points over h octaves; poles a factor u, zeros 1/u from their points.
    const double r = std::exp2 (h / 11.0);
    const double wmid = std::exp2 (h * 0.5);
    const double u = std::exp2 ((h / 11.0) * m * 0.083048202372185);
    const double e = -1.0 / u;

    List list;
    list.count = 12;

    if (std::abs (s) < dbPerPole)
    {
        for (int k = 0; k < 6; ++k)
        {
            auto& sec = section (list, k);
            const double a = std::pow (r, 2 * k), b = std::pow (r, 2 * k + 1);
            sec.p1 = -u * a;
            sec.p2 = -u * b;
            sec.polesComplex = false;
            sec.z1 = e * a;
            sec.z2 = e * b;
            sec.zerosComplex = false;
        }
    }
    else
    {
        // From two real poles a factor r apart (6.02 dB per octave) to pairs of Q 0.7071 (24.08).
        const double L = std::clamp ((std::abs (s) - dbPerPole) * 0.055365468248122926, 0.0, 1.0);
        const double K = std::sqrt (r) / (1.0 + r);
        const double Q = K * std::pow (halfSqrt2 / K, L);
        const double F = 0.5 / Q;
        double q1, q2;
        bool complex;
        unitQuadraticRoots (F, q1, q2, complex);

        for (int k = 0; k < 6; ++k)
        {
            auto& sec = section (list, k);
            const double c = std::sqrt (r) * std::pow (r, 2 * k);
            sec.p1 = q1 * u * c;
            sec.p2 = q2 * u * c;
            sec.polesComplex = complex;
            sec.z1 = q1 * c / u;
            sec.z2 = q2 * c / u;
            sec.zerosComplex = complex;
        }
    }

    normaliseGains (list);
    scaleRoots (list, P > 1.0 ? alignment (list, wmid, m, h) : 1.506195553169598);

    double d;

    if (P < 2.0)
    {
        d = -0.1132149 * P * P + 0.1841594 * P + 1.831197;
    }
    else
    {
        d = shapeSteepSlope (list, P);

        // The zeros move up with the slope: whole doublings from the top section down, the
        // fraction on the next one.
        const double g = P * 0.5 - 1.0;
        const int n = static_cast<int> (g);
        const double f = g - std::floor (g);

        for (int k = 5; k > 5 - n; --k)
        {
            section (list, k).z1 *= 2.0;
            section (list, k).z2 *= 2.0;
        }

        section (list, 5 - n).z1 *= std::exp2 (f);
        section (list, 5 - n).z2 *= std::exp2 (f);

        normaliseGains (list);
        scaleRoots (list, alignment (list, wmid, m, h));
    }

    // Corner section: lifts the level at the corner to −s/4 dB, or −3.01 dB from two poles on.
    {
        const double Y = list.analogMagnitudeSquared (1.0);
        const double Lc = P < 2.0 ? m * -0.08304820237218438 * -dbPerLog2Power : -dbPerLog2Power;
        const double A = std::log2 (Y) * -dbPerLog2Power + Lc;
        const double X = A > -200.0 ? std::pow (10.0, 0.05 * A) : 0.0;
        const double lift = std::sqrt (X);
        const double t = std::exp2 (0.5 * d);
        const double b = (t - 1.0 / t) * 0.5;

        auto& sec = section (list, 6);
        unitQuadraticRoots (b * lift, sec.z1, sec.z2, sec.zerosComplex);
        unitQuadraticRoots (b / lift, sec.p1, sec.p2, sec.polesComplex);
        sec.gain = 1.0;
        list.count = 14;
    }

    // Gain section: a first-order shelf cut, or a half-octave peak at the corner.
    {
        const double square = list.analogMagnitudeSquared (1.0);
        const double a = square > 0.0 ? std::max (10.0 * std::log10 (square), -200.0) : -200.0;
        auto& sec = section (list, 7);

        if (M < 0.0)
        {
            const double v = fastDecibelsToGain (M * 0.5);
            sec.p1 = -0.8 * v * v;
            sec.p2 = infinity;
            sec.polesComplex = false;
            sec.z1 = -0.8;
            sec.z2 = infinity;
            sec.zerosComplex = false;
            sec.gain = 1.0;
            sec.gain = 1.0 / std::sqrt (sec.analogMagnitudeSquared (0.0));
            list.count = 15;
        }
        else
        {
            constexpr double halfOctave = 0.1741553498745032; // sinh (ln 2 / 4)
            const double sel = M < dbPerPole ? polesPerDb * M * a : a;
            const double g = std::sqrt (fastDecibelsToGain (M - sel));
            unitQuadraticRoots (halfOctave * g, sec.z1, sec.z2, sec.zerosComplex);
            unitQuadraticRoots (halfOctave / g, sec.p1, sec.p2, sec.polesComplex);
            sec.gain = 1.0;
            list.count = 16;
        }
    }

    scaleRoots (list, fn);
    normaliseGains (list);

    if (loadAnalogDesign (list))
        analogSections = list;
}

template <int Variant>
void VariSlopePassFilter<Variant>::magnitudeResponseDb (std::vector<float>& frequencies) const noexcept
{
    const double period = 1.0 / sampleRate;

    for (auto& f : frequencies)
        f = powerToDb (analogSections.analogMagnitudeSquared (static_cast<double> (f) * period));
}

template <int Variant>
void VariSlopePassFilter<Variant>::analogResponse (const float* frequencies, float* re, float* im, int count) const noexcept
{
    for (int k = 0; k < analogSections.numAnalogSections(); ++k)
        analogSections.sections[static_cast<size_t> (k)].multiplyAnalogResponse (frequencies, re, im, count);
}

template <int Variant>
void VariSlopePassFilter<Variant>::analogPowerResponse (const float* frequencies, float* powers, int count) const noexcept
{
    for (int k = 0; k < analogSections.numAnalogSections(); ++k)
        analogSections.sections[static_cast<size_t> (k)].multiplyAnalogPower (frequencies, powers, count);
}

template <int Variant>
bool VariSlopePassFilter<Variant>::copyStateFrom (const Filter* other) noexcept
{
    const auto* source = dynamic_cast<const VariSlopePassFilter*> (other);

    if (source == nullptr)
        return false;

    if (source != this)
    {
        analogSections = source->analogSections;
        cascade.copyDesignFrom (source->cascade);
    }

    return true;
}

template <int Variant>
void VariSlopePassFilter<Variant>::setDefaults() noexcept
{
    writeDefaults (defaultFrequency, 2.0, 0.71, 1.0);

    if (slope != defaultSlope)
    {
        slope = defaultSlope;
        dirty = true;
    }

    design();
}

template class VariSlopePassFilter<0>;

} // namespace plkv
