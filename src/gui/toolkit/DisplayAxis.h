#pragma once

namespace plkv
{

/*  Maps one value coordinate of a graph (frequency, level, time, a curve input) to pixels of the
    component that draws it, and back, for whole arrays at once.

    Owners write the four public fields and then call update(). pixelEnd may lie below
    pixelStart: level axes put the minimum at the bottom (pixelStart = height, pixelEnd = 0).
    Conversions take a count; a count of 0 or less converts nothing. Input and output may be the
    same array but must not overlap partially. Message thread; no allocation.
*/
class DisplayAxis
{
public:
    virtual ~DisplayAxis() = default;

    /** Recomputes the derived factors from minimum, maximum, pixelStart and pixelEnd. */
    virtual void update() = 0;

    /** Sets the pixels of the minimum and the maximum, then updates. */
    void setPixelSpan (float start, float end)
    {
        pixelStart = start;
        pixelEnd = end;
        update();
    }

    virtual void toPixels (const double* values, float* pixels, int count) const noexcept = 0;
    virtual void toValues (const float* pixels, double* values, int count) const noexcept = 0;
    virtual void toPixels (const float* values, float* pixels, int count) const noexcept = 0;
    virtual void toValues (const float* pixels, float* values, int count) const noexcept = 0;

    /** Single-value forms. */
    float toPixel (double value) const noexcept
    {
        float p = 0.0f;
        toPixels (&value, &p, 1);
        return p;
    }

    double toValue (float pixel) const noexcept
    {
        double v = 0.0;
        toValues (&pixel, &v, 1);
        return v;
    }

    double minimum = 0.0, maximum = 1.0;
    float pixelStart = 0.0f, pixelEnd = 100.0f;
};

/** Linear mapping: pixel = (value - minimum) * scale + pixelStart. No clamping, no checks. */
class DisplayAxisLinear : public DisplayAxis
{
public:
    DisplayAxisLinear() { DisplayAxisLinear::update(); }

    void update() override;

    void toPixels (const double* values, float* pixels, int count) const noexcept override;
    void toValues (const float* pixels, double* values, int count) const noexcept override;
    void toPixels (const float* values, float* pixels, int count) const noexcept override;
    void toValues (const float* pixels, float* values, int count) const noexcept override;

    double scale = 100.0, inverseScale = 0.01, offset = 0.0;
};

/** Base-2 logarithmic mapping. Values are pinned to [minimum / 2, 2 * maximum] so a curve leaving
    the range runs just outside the view; non-finite and denormal intermediates become 0. An update
    with minimum <= 0 keeps the previous factors. */
class DisplayAxisLogarithmic : public DisplayAxis
{
public:
    void update() override;

    void toPixels (const double* values, float* pixels, int count) const noexcept override;
    void toValues (const float* pixels, double* values, int count) const noexcept override;
    void toPixels (const float* values, float* pixels, int count) const noexcept override;
    void toValues (const float* pixels, float* values, int count) const noexcept override;

    double octaves = 4.0, pixelsPerOctave = 20.0, octavesPerPixel = 0.05, log2Minimum = 1.0;
};

} // namespace plkv
