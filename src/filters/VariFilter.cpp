// The classic filter types' common part: the choice between the matched and the bilinear digital
// image of a prototype, the responses and the defaults.

#include "filters/VariFilter.h"

#include "filters/VariFilterInternal.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace plkv
{

namespace
{
using variFilterDetail::AnalogList;
using variFilterDetail::butterworthTable;
using variFilterDetail::pi;
} // namespace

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

} // namespace plkv
