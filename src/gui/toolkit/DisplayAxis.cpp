/*
 * Converts arrays of graph values to pixel positions and back, on a linear or an octave scale. The
 * update() methods turn the public range and pixel fields into factors, and the conversion loops
 * work from those factors and pixelStart, so a changed range or pixelEnd takes effect only after
 * update(). The arithmetic is done mostly in double and narrowed to float just before pixelStart
 * is added. On the logarithmic axis, values are pinned before the logarithm, and results that are
 * not usable numbers become 0.
 */
#include "gui/toolkit/DisplayAxis.h"

#include <cfloat>
#include <cmath>

namespace plkv
{

//==============================================================================
void DisplayAxisLinear::update()
{
    // With minimum -60, maximum 0, pixelStart 300 and pixelEnd 0 the scale is -5 pixels per unit,
    // so -30 lands at 30 * -5 + 300 = 150. Both spans must be non-zero, since each ends up as a
    // divisor.
    scale = static_cast<double> (pixelEnd - pixelStart) / (maximum - minimum);
    inverseScale = 1.0 / scale;
    offset = minimum;
}

void DisplayAxisLinear::toPixels (const double* values, float* pixels, int count) const noexcept
{
    const double o = offset, s = scale;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
        pixels[i] = static_cast<float> ((values[i] - o) * s) + start;
}

void DisplayAxisLinear::toValues (const float* pixels, double* values, int count) const noexcept
{
    const double o = offset, s = inverseScale;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
        values[i] = static_cast<double> (pixels[i] - start) * s + o;
}

void DisplayAxisLinear::toPixels (const float* values, float* pixels, int count) const noexcept
{
    const double o = offset, s = scale;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
        pixels[i] = static_cast<float> ((static_cast<double> (values[i]) - o) * s) + start;
}

void DisplayAxisLinear::toValues (const float* pixels, float* values, int count) const noexcept
{
    const double o = offset, s = inverseScale;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
        values[i] = static_cast<float> (static_cast<double> (pixels[i] - start) * s + o);
}

//==============================================================================
void DisplayAxisLogarithmic::update()
{
    // Written as a negation so that a NaN minimum is turned away as well as zero and negative
    // ones.
    if (! (minimum > 0.0))
        return;

    // A range of 20 to 20480 over 1000 pixels has 10 octaves of 100 pixels each, so 40 lies 100
    // pixels from the start.
    octaves = std::log2 (maximum / minimum);
    pixelsPerOctave = static_cast<double> (pixelEnd - pixelStart) / octaves;
    octavesPerPixel = 1.0 / pixelsPerOctave;
    log2Minimum = std::log2 (minimum);
}

namespace
{
    /** A NaN passes unchanged (both comparisons fail). */
    template <typename T>
    T pin (T v, T low, T high) noexcept
    {
        if (v < low)
            return low;

        if (v > high)
            return high;

        return v;
    }

    template <typename T>
    T cleanLog (T l, T smallestNormal) noexcept
    {
        // A NaN passes pin() and ends here as logarithm 0, which is drawn where the value 1 would
        // be.
        if (! std::isfinite (l) || (l != T (0) && std::abs (l) < smallestNormal))
            return T (0);

        return l;
    }

    double cleanValue (double v) noexcept
    {
        // An overflow to infinity far outside the span gives 0 as well.
        return std::isfinite (v) && v >= DBL_MIN ? v : 0.0;
    }
} // namespace

void DisplayAxisLogarithmic::toPixels (const double* values, float* pixels, int count) const noexcept
{
    // The limits lie one octave beyond each end: for 20 to 20000 they are 10 and 40000, so an
    // input of 0 is drawn one octave before pixelStart instead of at minus infinity.
    const double low = minimum * 0.5, high = maximum * 2.0;
    const double l0 = log2Minimum, ppo = pixelsPerOctave;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
    {
        const double l = cleanLog (std::log2 (pin (values[i], low, high)), DBL_MIN);
        pixels[i] = static_cast<float> ((l - l0) * ppo) + start;
    }
}

void DisplayAxisLogarithmic::toValues (const float* pixels, double* values, int count) const noexcept
{
    const double l0 = log2Minimum, opp = octavesPerPixel;
    const float start = pixelStart;

    // Nothing is pinned on the way back: pixels outside the span give values outside minimum to
    // maximum.
    for (int i = 0; i < count; ++i)
        values[i] = cleanValue (std::exp2 (static_cast<double> (pixels[i] - start) * opp + l0));
}

void DisplayAxisLogarithmic::toPixels (const float* values, float* pixels, int count) const noexcept
{
    const float low = static_cast<float> (minimum) * 0.5f, high = static_cast<float> (maximum * 2.0);
    const double l0 = log2Minimum, ppo = pixelsPerOctave;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
    {
        const float l = cleanLog (std::log2 (pin (values[i], low, high)), FLT_MIN);
        pixels[i] = static_cast<float> ((static_cast<double> (l) - l0) * ppo) + start;
    }
}

void DisplayAxisLogarithmic::toValues (const float* pixels, float* values, int count) const noexcept
{
    const double l0 = log2Minimum, opp = octavesPerPixel;
    const float start = pixelStart;

    for (int i = 0; i < count; ++i)
        values[i] = static_cast<float> (cleanValue (std::exp2 (static_cast<double> (pixels[i] - start) * opp + l0)));
}

} // namespace plkv
