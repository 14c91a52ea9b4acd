#include "filters/VariFilter.h"

#include "dsp/FastPow2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

namespace plkv
{

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double pi = 3.141592653589793;

/** 3.01 dB, the resonance term's scale: 10 log10 (2). */
constexpr double halfPowerDb = 3.01029995663981;

/** log2 (10) / 20: 2^(k g) = 10^(g / 20). */
constexpr double log2PerDb = 0.16609640474436876;

using AnalogList = VariFilter::AnalogList;

struct ButterworthTable
{
    // [order][k]
    std::array<std::array<ButterworthPair, 8>, 17> pairs {};

    ButterworthTable() noexcept
    {
        for (int n = 1; n <= 16; ++n)
        {
            for (int k = 0; k < n / 2; ++k)
            {
                const double a = (2.0 * k + 1.0) * pi / (2.0 * n);
                pairs[static_cast<size_t> (n)][static_cast<size_t> (k)] = { -std::sin (a), std::cos (a) };
            }
        }
    }
};

const ButterworthTable& butterworthTable() noexcept
{
    static const ButterworthTable table;
    return table;
}

ZpkSection& section (AnalogList& list, int k) noexcept { return list.sections[static_cast<size_t> (k)]; }

void setRealPair (double& r1, double& r2, bool& complex, double a, double b) noexcept
{
    r1 = a;
    r2 = b;
    complex = false;
}

void setComplexPair (double& r1, double& r2, bool& complex, double re, double im) noexcept
{
    r1 = re;
    r2 = std::abs (im);
    complex = true;
}

/** The roots of s² + 2ζs + 1: a conjugate pair below ζ = 1, two real roots from there on. */
void unitQuadraticRoots (double zeta, double& r1, double& r2, bool& complex) noexcept
{
    if (zeta < 1.0)
    {
        setComplexPair (r1, r2, complex, -zeta, std::sqrt (1.0 - zeta * zeta));
    }
    else
    {
        const double d = std::sqrt (zeta * zeta - 1.0);
        setRealPair (r1, r2, complex, d - zeta, -(zeta + d));
    }
}

/** One real root q of the low-pass prototype in the band-pass transform: q ± √(q² − w0²) as a
    real pair, or the conjugate pair (q, √(w0² − q²)); an absent root gives a zero at 0 and one at
    infinity. */
void bandpassRealRoot (double q, double w0, double& r1, double& r2, bool& complex) noexcept
{
    if (std::isinf (q))
    {
        setRealPair (r1, r2, complex, 0.0, infinity);
        return;
    }

    const double d = q * q - w0 * w0;

    if (d >= 0.0)
    {
        const double s = std::sqrt (d);
        setRealPair (r1, r2, complex, q + s, q - s);
    }
    else
    {
        setComplexPair (r1, r2, complex, q, std::sqrt (-d));
    }
}

/** One root pair of the prototype in the band-pass transform, split into the pairs of two
    sections. Returns whether the pair came from a complex root (its split markers are then set). */
bool bandpassPair (double q1, double q2, bool complex, double w0,
                   double& a1, double& a2, bool& aComplex, double& b1, double& b2, bool& bComplex) noexcept
{
    if (! complex)
    {
        bandpassRealRoot (q1, w0, a1, a2, aComplex);
        bandpassRealRoot (q2, w0, b1, b2, bComplex);
        return false;
    }

    // √(q² − w0²) = β + jτ for q = e + jf
    const double e = q1, f = q2;
    const double o = e * e - f * f - w0 * w0;
    const double t = 2.0 * e * f;
    const double u = std::hypot (o, t);
    const double beta = std::sqrt (std::max (0.0, (u + o) * 0.5));
    const double tau = std::copysign (std::sqrt (std::max (0.0, (u - o) * 0.5)), t);

    setComplexPair (a1, a2, aComplex, e + beta, f + tau);
    setComplexPair (b1, b2, bComplex, e - beta, f - tau);
    return true;
}

bool isFirstOrder (const ZpkSection& s) noexcept
{
    return ! s.polesComplex && std::isinf (s.p2) && ! s.zerosComplex && std::isinf (s.z2);
}

/** A first-order section: one real pole, no finite zero (the gain is left as it is). */
void setOnePole (ZpkSection& s, double pole) noexcept
{
    setRealPair (s.p1, s.p2, s.polesComplex, pole, infinity);
    setRealPair (s.z1, s.z2, s.zerosComplex, infinity, infinity);
}

/** The prototype order of the band types: half the pole count (at most 16), rounded up. */
int bandOrder (int requestedPoles) noexcept
{
    const int n = std::min (requestedPoles, 16);
    return (n + n % 2) / 2;
}
} // namespace

ButterworthPair butterworthPair (int order, int k) noexcept
{
    jassert (order >= 1 && order <= 16 && k >= 0 && k < order / 2);
    return butterworthTable().pairs[static_cast<size_t> (std::clamp (order, 1, 16))][static_cast<size_t> (std::clamp (k, 0, 7))];
}

//==============================================================================
void VariFilter::scaleRoots (AnalogList& list, double c) noexcept
{
    const auto scale = [c] (double& r)
    {
        if (! std::isinf (r) && r != 0.0)
            r *= c;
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

void VariFilter::normaliseTo (AnalogList& list, double target, double x) noexcept
{
    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        auto& s = section (list, k);

        if (s.isIdentity())
            continue;

        s.gain = 1.0;
        s.gain = target / std::sqrt (s.analogMagnitudeSquared (x));
    }
}

double VariFilter::sectionShare (double levelDb, int numSections) noexcept
{
    const double level = levelDb <= -200.0 ? 0.0 : std::pow (10.0, levelDb / 20.0);
    return numSections <= 1 ? level : std::pow (level, 1.0 / numSections);
}

void VariFilter::invertRoots (AnalogList& list) noexcept
{
    for (int k = 0; k < list.numAnalogSections(); ++k)
        section (list, k).invertRoots();
}

void VariFilter::makeButterworthPrototype (AnalogList& list, int order) noexcept
{
    order = std::clamp (order, 1, 16);
    list.count = order;

    for (int k = 0; k < order / 2; ++k)
    {
        const auto p = butterworthPair (order, k);
        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, p.re, p.im);
        setRealPair (s.z1, s.z2, s.zerosComplex, infinity, infinity);
    }

    if (order % 2 != 0)
    {
        auto& s = section (list, order / 2);
        s = ZpkSection::identity();
        setOnePole (s, -1.0);
    }
}

void VariFilter::makeButterworthLowpass (AnalogList& list, int order, double levelDb) noexcept
{
    makeButterworthPrototype (list, order);

    if (levelDb == 0.0)
        return;

    const double b = levelDb + std::copysign (halfPowerDb * std::sqrt (0.025 * std::abs (levelDb)), levelDb);
    const double d = b >= 200.0 ? 0.0 : std::pow (10.0, -b / 20.0);

    // A positive gain sharpens the least damped pair, a negative one broadens the most damped.
    auto& s = section (list, levelDb > 0.0 ? 0 : list.count / 2 - 1);
    const double radius2 = s.p1 * s.p1 + s.p2 * s.p2;
    const double x = d * std::abs (s.p1);

    if (x <= 1.0)
        setComplexPair (s.p1, s.p2, s.polesComplex, -x, std::sqrt (std::max (0.0, radius2 - x * x)));
    else
        setRealPair (s.p1, s.p2, s.polesComplex, -1.0 / x, -x);
}

void VariFilter::addBellSection (AnalogList& list, double c, double levelDb) noexcept
{
    const int index = list.numAnalogSections();
    jassert (index < AnalogList::capacity);
    auto& s = section (list, std::min (index, AnalogList::capacity - 1));
    s = ZpkSection::identity();

    const double level = levelDb + halfPowerDb * std::sqrt (0.025 * std::abs (levelDb));

    if (level >= 0.05)
    {
        // A bell of 6 / (1 + 0.4 L) octaves: d = 2^(bandwidth / 2), m ≈ 10^(L / 40).
        const double d = std::exp2 (3.0 / (1.0 + 0.4 * level));
        const double m = std::sqrt (fastDecibelsToGain (level));
        const double o = (d - 1.0 / d) * 0.5;

        unitQuadraticRoots (o / m, s.p1, s.p2, s.polesComplex);
        unitQuadraticRoots (o * m, s.z1, s.z2, s.zerosComplex);
        s.p1 *= c;
        s.p2 *= c;
        s.z1 *= c;
        s.z2 *= c;
    }

    list.count += 2;
}

void VariFilter::makeButterworthShelf (AnalogList& list, int order, double x) noexcept
{
    if (order <= 0)
    {
        list.count = 0;
        return;
    }

    order = std::min (order, 16);
    const double r = x <= -200.0 ? 0.0 : std::pow (std::pow (10.0, x / 20.0), 1.0 / (2.0 * order));
    list.count = order;

    for (int k = 0; k < order / 2; ++k)
    {
        const auto p = butterworthPair (order, k);
        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, r * p.re, r * p.im);
        setComplexPair (s.z1, s.z2, s.zerosComplex, p.re / r, p.im / r);
    }

    if (order % 2 != 0)
    {
        auto& s = section (list, order / 2);
        s = ZpkSection::identity();
        setRealPair (s.p1, s.p2, s.polesComplex, -r, infinity);
        setRealPair (s.z1, s.z2, s.zerosComplex, -1.0 / r, infinity);
    }
}

void VariFilter::lowpassToBandpass (AnalogList& list, double w0, double wl) noexcept
{
    scaleRoots (list, (w0 * w0 / wl - wl) * 0.5);

    const int order = list.count;
    const int numSections = list.numAnalogSections();
    jassert (2 * numSections <= AnalogList::capacity);

    // From the last section down: section k becomes 2k and 2k + 1, never above an unread one.
    for (int k = std::min (numSections, AnalogList::capacity / 2) - 1; k >= 0; --k)
    {
        const ZpkSection src = section (list, k);
        auto& a = section (list, 2 * k);

        if (order % 2 != 0 && k == numSections - 1 && isFirstOrder (src))
        {
            a = ZpkSection::identity();
            bandpassRealRoot (src.p1, w0, a.p1, a.p2, a.polesComplex);
            bandpassRealRoot (src.z1, w0, a.z1, a.z2, a.zerosComplex);
            continue;
        }

        ZpkSection first = ZpkSection::identity(), second = ZpkSection::identity();
        const bool polesSplit = bandpassPair (src.p1, src.p2, src.polesComplex, w0,
                                              first.p1, first.p2, first.polesComplex,
                                              second.p1, second.p2, second.polesComplex);
        const bool zerosSplit = bandpassPair (src.z1, src.z2, src.zerosComplex, w0,
                                              first.z1, first.z2, first.zerosComplex,
                                              second.z1, second.z2, second.zerosComplex);
        first.splitPoles = second.splitPoles = polesSplit;
        first.splitZeros = second.splitZeros = zerosSplit;

        a = first;
        section (list, 2 * k + 1) = second;
    }

    list.count = 2 * order;
}

//==============================================================================
VariFilter::VariFilter() noexcept
{
    butterworthTable(); // built here, on the constructing thread, not in a first design
}

bool VariFilter::readDesignInputs (double& normalisedFrequency) const noexcept
{
    normalisedFrequency = frequency * samplePeriod;
    return std::isfinite (normalisedFrequency) && normalisedFrequency > 0.0 && std::isfinite (gainDb)
        && std::isfinite (bandwidth);
}

void VariFilter::setPoles (double count) noexcept
{
    count = limitPoleCount (count);
    Filter::setPoles (count);
    requestedPoles = static_cast<int32_t> (count);
}

namespace
{
using DigitalImage = ZpkSectionList<24>;

/** |b0 + b1 z⁻¹ + b2 z⁻²|² / |1 + a1 z⁻¹ + a2 z⁻²|² at z = e^(jw), given cos w and cos 2w. */
double biquadPower (const BiquadCoefficients& c, double cos1, double cos2) noexcept
{
    // |p0 + p1 z⁻¹ + p2 z⁻²|² = p0² + p1² + p2² + 2 (p0 p1 + p1 p2) cos w + 2 p0 p2 cos 2w
    const auto power = [cos1, cos2] (double p0, double p1, double p2)
    { return p0 * p0 + p1 * p1 + p2 * p2 + 2.0 * (p0 * p1 + p1 * p2) * cos1 + 2.0 * p0 * p2 * cos2; };

    return power (c.b0, c.b1, c.b2) / power (1.0, c.a1, c.a2);
}

/** |H(e^j2πf)|² of a digital section with gain 1. */
double digitalUnitPower (ZpkSection s, double f) noexcept
{
    s.gain = 1.0;
    return biquadPower (VariFilter::Cascade::coefficientsOf (s), std::cos (2.0 * pi * f), std::cos (4.0 * pi * f));
}

bool rootsReachNyquist (const AnalogList& list) noexcept
{
    const auto radius = [] (double r1, double r2, bool complex)
    {
        if (complex)
            return std::hypot (r1, r2);

        return std::max (std::isinf (r1) ? 0.0 : std::abs (r1), std::isinf (r2) ? 0.0 : std::abs (r2));
    };

    for (int k = 0; k < list.numAnalogSections(); ++k)
    {
        const auto& s = list.sections[static_cast<size_t> (k)];

        if (radius (s.p1, s.p2, s.polesComplex) > 0.45 || radius (s.z1, s.z2, s.zerosComplex) > 0.45)
            return true;
    }

    return false;
}

/** The matched image of a prototype as ZpkBiquadCascade::designFromAnalog loads it: the mapped
    sections, then their corrections. */
void matchedImage (const AnalogList& prototype, DigitalImage& image) noexcept
{
    const int n = std::min (prototype.numAnalogSections(), DigitalImage::capacity / 2);

    for (int k = 0; k < n; ++k)
        prototype.sections[static_cast<size_t> (k)].matchedToDigital (image.sections[static_cast<size_t> (k)],
                                                                      image.sections[static_cast<size_t> (n + k)]);

    image.count = 2 * n;
}

/** The bilinear image of a prototype, prewarped at fp (cycles per sample, below 0.5): each
    section mapped on its own with its level matched where the warped axis meets the prototype's,
    followed by identities in place of the corrections (the same section count as the matched
    image). Its level at every frequency is one the prototype has at some frequency. */
void bilinearImage (const AnalogList& prototype, double fp, DigitalImage& image) noexcept
{
    const double k = std::tan (pi * fp) / fp; // warped axis: tan (π f) = k x
    const int n = std::min (prototype.numAnalogSections(), DigitalImage::capacity / 2);
    AnalogList warped = prototype;
    VariFilter::scaleRoots (warped, k);

    for (int j = 0; j < n; ++j)
    {
        const auto& analog = prototype.sections[static_cast<size_t> (j)];
        auto& d = image.sections[static_cast<size_t> (j)];
        d = VariFilterTiltshelfMx::bilinearSection (warped.sections[static_cast<size_t> (j)]);
        image.sections[static_cast<size_t> (n + j)] = ZpkSection::identity();

        if (analog.isIdentity())
            continue;

        // The level at the prewarped frequency, or lower where the section vanishes there.
        for (const double f : { fp, 0.5 * fp, 0.25 * fp, 0.0 })
        {
            const double a = analog.analogMagnitudeSquared (std::tan (pi * f) / k);
            const double u = digitalUnitPower (d, f);

            if (a > 1e-30 && u > 1e-30 && std::isfinite (a) && std::isfinite (u))
            {
                d.gain = std::sqrt (a / u);
                break;
            }
        }
    }

    image.count = 2 * n;
}

/** Whether a digital image is louder somewhere near the Nyquist frequency than the prototype of a
    band type is anywhere (a band design peaks at its centre or at its ends, DC and infinity), by
    more than 0.5 dB. */
bool louderThanBandPrototype (const DigitalImage& image, const AnalogList& prototype, double centre) noexcept
{
    const double loudest = std::max ({ prototype.analogMagnitudeSquared (0.0), prototype.analogMagnitudeSquared (centre),
                                       prototype.analogMagnitudeSquared (1.0e4) });
    const double limit = loudest * 1.1220184543019633; // +0.5 dB

    std::array<BiquadCoefficients, DigitalImage::capacity> coefficients;
    const int n = std::min (static_cast<int> (image.count), DigitalImage::capacity);

    for (int j = 0; j < n; ++j)
        coefficients[static_cast<size_t> (j)] = VariFilter::Cascade::coefficientsOf (image.sections[static_cast<size_t> (j)]);

    // From 0.3 up to the Nyquist frequency, denser towards it, where the misfits of roots near
    // or above it pile up.
    for (int i = 0; i <= 96; ++i)
    {
        const double t = i / 96.0;
        const double w = 2.0 * pi * (0.5 - 0.2 * t * t);
        const double cos1 = std::cos (w), cos2 = std::cos (2.0 * w);
        double p = 1.0;

        for (int j = 0; j < n; ++j)
            p *= biquadPower (coefficients[static_cast<size_t> (j)], cos1, cos2);

        if (p > limit)
            return true;
    }

    return false;
}
} // namespace

void VariFilter::design() noexcept
{
    AnalogList prototype;

    if (! designPrototype (prototype))
        return;

    double fn = 0.0;

    // The band types (peak, band stop, band pass) cluster their roots around the centre. With
    // roots near or above the Nyquist frequency, their matched image, fitted section by section,
    // can come out far louder than the prototype ever is (a narrow peak straddling the Nyquist
    // frequency by 17 dB). There the bilinear image runs instead: it shows the prototype's own
    // levels on a warped frequency axis and so is never louder than the prototype.
    if (hasCapability (capBandwidth) && readDesignInputs (fn) && rootsReachNyquist (prototype))
    {
        DigitalImage image;
        matchedImage (prototype, image);

        if (louderThanBandPrototype (image, prototype, fn))
        {
            bilinearImage (prototype, std::min (fn, 0.4999), image);

            if (! Cascade::isRunnableDesign (image))
                return;

            cascade.setSections (image);
            analogSections = prototype;
            return;
        }
    }

    if (loadAnalogDesign (prototype))
        analogSections = prototype;
}

void VariFilter::forgetDesign() noexcept
{
    ConfigurableBiquadCascadeFilter::forgetDesign();
    analogSections = {};
    digitalSections = {};
}

void VariFilter::analogResponse (const float* frequencies, float* re, float* im, int count) const noexcept
{
    for (int k = 0; k < analogSections.numAnalogSections(); ++k)
        analogSections.sections[static_cast<size_t> (k)].multiplyAnalogResponse (frequencies, re, im, count);
}

void VariFilter::analogPowerResponse (const float* frequencies, float* powers, int count) const noexcept
{
    for (int k = 0; k < analogSections.numAnalogSections(); ++k)
        analogSections.sections[static_cast<size_t> (k)].multiplyAnalogPower (frequencies, powers, count);
}

bool VariFilter::copyStateFrom (const Filter* other) noexcept
{
    if (const auto* source = dynamic_cast<const VariFilter*> (other); source != nullptr && source != this)
    {
        analogSections = source->analogSections;
        cascade.copyDesignFrom (source->cascade);
        requestedPoles = source->requestedPoles;
    }

    return true;
}

void VariFilter::magnitudeResponseDb (std::vector<float>& frequencies) const noexcept
{
    if (frequencies.empty())
        return;

    // The curve passes exactly through the centre or resonance: the grid point nearest the
    // frequency (the lower one on a tie) is evaluated there.
    if (snapsToFrequency())
    {
        const auto v = static_cast<float> (frequency);
        const auto it = std::lower_bound (frequencies.begin(), frequencies.end(), v);

        if (it != frequencies.begin() && it != frequencies.end())
        {
            const auto before = std::prev (it);
            (v - *before <= *it - v ? *before : *it) = v;
        }
    }

    const double period = 1.0 / sampleRate;

    for (auto& f : frequencies)
        f = powerToDb (analogSections.analogMagnitudeSquared (static_cast<double> (f) * period));
}

void VariFilter::setDefaults() noexcept
{
    const auto d = getDefaults();
    setPoles (d.poles);
    writeDefaults (d.frequency, d.gainDb, 0.71, d.bandwidth);

    if (d.writesSlope && slope != defaultSlope)
    {
        slope = defaultSlope;
        dirty = true;
    }

    design();
}

//==============================================================================
namespace
{
/** The low and high shelf: a Butterworth shelf of `shelfDb` (VariFilter::makeButterworthShelf)
    with its corner at fn, the sections sharing half the gain at fn. */
void designShelf (AnalogList& list, int poles, double shelfDb, double gainDb, double fn) noexcept
{
    VariFilter::makeButterworthShelf (list, std::min (poles, 16), shelfDb);
    VariFilter::scaleRoots (list, fn);
    VariFilter::normaliseTo (list, VariFilter::sectionShare (gainDb * 0.5, list.numAnalogSections()), fn);
}
} // namespace

bool VariFilterLowpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    if (requestedPoles < 2)
    {
        // One pole; a cut moves the corner down by the cut instead of a resonance.
        const double c = gainDb < 0.0 ? fn * std::exp2 (log2PerDb * gainDb) : fn;
        list.count = 1;
        setOnePole (section (list, 0), -c);
        normaliseTo (list, 1.0, 0.0);
        addBellSection (list, c, gainDb);
        return true;
    }

    makeButterworthLowpass (list, std::min<int> (requestedPoles, 16), gainDb);
    scaleRoots (list, fn);
    normaliseTo (list, 1.0, 0.0);
    return true;
}

bool VariFilterHighpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    if (requestedPoles < 2)
    {
        const double c = gainDb < 0.0 ? fn * std::exp2 (-log2PerDb * gainDb) : fn;
        list.count = 1;
        setOnePole (section (list, 0), -1.0);
        invertRoots (list);
        scaleRoots (list, c);
        addBellSection (list, c, gainDb);
        return true;
    }

    makeButterworthLowpass (list, std::min<int> (requestedPoles, 16), gainDb);
    invertRoots (list);
    scaleRoots (list, fn);
    return true;
}

bool VariFilterPeak::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    makeButterworthShelf (list, bandOrder (requestedPoles), -gainDb);

    if (list.count > 0)
    {
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));
        normaliseTo (list, sectionShare (gainDb, list.numAnalogSections()), fn);
    }

    return true;
}

bool VariFilterBandstop::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    const int order = bandOrder (requestedPoles);

    if (order > 0)
    {
        makeButterworthPrototype (list, order);
        invertRoots (list);
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));
        normaliseTo (list, 1.0, 0.0);
    }

    return true;
}

bool VariFilterBandpass::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    const int order = bandOrder (requestedPoles);

    if (order > 0)
    {
        makeButterworthPrototype (list, order);
        lowpassToBandpass (list, fn, fn * std::exp2 (-bandwidth * 0.5));

        const double level = gainDb == static_cast<double> (lowestGainDb) ? -175.0 : gainDb;
        normaliseTo (list, sectionShare (level, list.numAnalogSections()), fn);
    }

    return true;
}

bool VariFilterLowshelf::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    designShelf (list, requestedPoles, -gainDb, gainDb, fn);
    return true;
}

bool VariFilterHighshelf::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    designShelf (list, requestedPoles, gainDb, gainDb, fn);
    return true;
}

bool VariFilterTiltshelfMx::designPrototype (AnalogList& list) const noexcept
{
    double fn;

    if (! readDesignInputs (fn))
        return false;

    makeButterworthShelf (list, std::min<int> (requestedPoles, 16), 2.0 * gainDb);
    scaleRoots (list, fn);
    normaliseTo (list, 1.0, fn);
    return true;
}

//==============================================================================
void VariFilterTiltshelfMx::makeEllipticTilt (AnalogList& list, double tiltDb) noexcept
{
    list.count = 10;

    if (std::abs (tiltDb) < 0.05)
    {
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

    const double w = std::abs (tiltDb);
    const double w2 = w * w, w3 = w2 * w, w4 = w3 * w, w5 = w4 * w, w6 = w5 * w;

    // Modulus and imaginary offset of the elliptic tilt as rational fits in the level.
    const double P = 0.967535604445933 + 3.72522124730722e-9 * w - 2.22417476841792e-5 * w2 + 7.26688146549164e-6 * w3
                   - 3.2394475868306e-7 * w4 + 8.41568265795631e-10 * w5 - 6.64804427233114e-13 * w6;
    const double Q = 1.0 + 4.13853176064507e-9 * w + 2.15972825256295e-5 * w2 + 7.51090991904839e-6 * w3
                   - 3.35403270070671e-7 * w4 + 1.19833995884971e-9 * w5 - 1.37796688902833e-11 * w6;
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
        const double u = (2.0 * k + 1.0) * 0.1 * pi * 0.5;
        std::complex<double> c (std::cos (u) * std::cosh (v), std::sin (u) * std::sinh (v)); // cos (u − jv)

        for (int i = numTerms - 1; i >= 0; --i)
            c = (1.0 + landen[i]) * c / (1.0 + landen[i] * c * c);

        const std::complex<double> root (-rootK * c.imag(), rootK * c.real()); // j √κ c
        const std::complex<double> reflected = root / std::norm (root);

        auto& s = section (list, k);
        s = ZpkSection::identity();
        setComplexPair (s.p1, s.p2, s.polesComplex, root.real(), root.imag());
        setComplexPair (s.z1, s.z2, s.zerosComplex, reflected.real(), reflected.imag());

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

    const auto mapReal = [] (double r) { return std::isinf (r) ? -1.0 : (1.0 + r) / (1.0 - r); };

    const auto mapPair = [&mapReal] (double r1, double r2, bool complex, double& out1, double& out2)
    {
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
        d.p2 = d.z2 = 0.0;
    }
    else
    {
        mapPair (analog.p1, analog.p2, analog.polesComplex, d.p1, d.p2);
        mapPair (analog.z1, analog.z2, analog.zerosComplex, d.z1, d.z2);
    }

    const double reference = (! analog.zerosComplex && (analog.z1 == 0.0 || analog.z2 == 0.0)) ? 1e-4 : 0.0;
    d.gain = analog.gain * std::sqrt (ZpkSection::poleMagnitudeRatioAt (d, analog, reference));
    return d;
}

void VariFilterTiltshelfMx::design() noexcept
{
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

    digital.count = 10;

    if (! Cascade::isRunnableDesign (digital))
        return;

    // The curve: the same tilt without warping, twice.
    AnalogList display;
    makeEllipticTilt (display, gainDb);
    scaleRoots (display, fn);
    normaliseTo (display, 1.0, fn);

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

        if (! (digitalPower > 0.0f))
            continue;

        // Near DC the sine is the exact coordinate, higher up the cosine (ascending points).
        if (! fromCosine && sinW[i] > 0.02f)
            fromCosine = true;

        const float x = fromCosine ? (1.5707963f - arcsine (cosW[i])) / 6.2831853f : arcsine (sinW[i]) / 6.2831853f;
        const double analogPower = analogSections.analogMagnitudeSquared (static_cast<double> (x));
        const auto scaled = h * std::sqrt (analogPower / static_cast<double> (digitalPower));
        const std::complex<double> value (re[i], im[i]);
        const auto result = value * scaled;
        re[i] = static_cast<float> (result.real());
        im[i] = static_cast<float> (result.imag());
    }
}

} // namespace plkv
