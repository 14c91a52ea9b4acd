/*
 * Turns a curve function into a drawn graph. On each paint the pixel columns are converted to
 * input values, the function replaces these by outputs, and the outputs become pixel heights that
 * are stroked in up to three pieces. The axes do both conversions, so their pixel spans must match
 * the component's size before anything is drawn. The input range is held in two plain copies that
 * tree callbacks refresh.
 */
#include "gui/shaper/ShaperView.h"

#include "core/Keys.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using CK = plkv::ColourKeys;

// A colour role of the product's main view.
const juce::Identifier badsignalarea { "badsignalarea" };

// Both axes end at the single-precision 1.1, widened.
constexpr double axisLimit = static_cast<double> (1.1f);
} // namespace

ShaperView::ShaperView (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    // The default leaves the inputs as they are, so a view without a curve of its own draws output
    // = input.
    curveFunction = [] (std::vector<float>&) {};

    for (auto* axis : { &xAxisLinear, &yAxisLinear })
    {
        axis->minimum = -axisLimit;
        axis->maximum = axisLimit;
    }

    xAxis = &xAxisLinear;
    yAxis = &yAxisLinear;
    // Gives the axes a pixel span before a derived class hands them to its handles. A virtual call
    // could not reach a derived override during construction anyway, hence the explicit name.
    ShaperView::resized();

    minMax.setTree (getStateGrandchild (GK::params, PK::shaperminmax), nullptr);
    // If the range is missing both ends are 0, which leaves the thick middle piece without
    // segments: the whole curve is drawn thin.
    inputMinimum = minMax.tree.getProperty (GK::min, 0.0);
    inputMaximum = minMax.tree.getProperty (GK::max, 0.0);

    // Not called at registration: the range only announces new data.
    minMax.propertyCallbacks[GK::min] = [this] (const juce::var& v) {
        inputMinimum = v;
        repaint();
    };
    minMax.propertyCallbacks[GK::max] = [this] (const juce::var& v) {
        inputMaximum = v;
        repaint();
    };
}

ShaperView::~ShaperView()
{
    minMax.propertyCallbacks.clear();
}

void ShaperView::resized()
{
    xAxisLinear.setPixelSpan (0.0f, static_cast<float> (getWidth()));
    // The span is reversed because pixels count downwards: at height 202 the value 1.1 lands on 0,
    // zero on 101 and -1.1 on 202.
    yAxisLinear.setPixelSpan (static_cast<float> (getHeight()), 0.0f);
}

std::vector<float> ShaperView::sampleInputs (int width) const
{
    std::vector<float> inputs;
    // The step and its reciprocal agree: width 202 gives 348.65, so 349 places are reserved and
    // the loop yields 349 samples. A width of zero or less yields an empty vector.
    inputs.reserve (static_cast<size_t> (static_cast<float> (std::max (0, width)) * samplesPerPixel) + 1);

    for (float x = 0.0f; x < static_cast<float> (width); x += sampleStep)
        inputs.push_back (x);

    xAxisLinear.toValues (inputs.data(), inputs.data(), static_cast<int> (inputs.size()));
    return inputs;
}

void ShaperView::paint (juce::Graphics& g)
{
    paintGuides (g);

    const int width = getWidth();
    const int height = getHeight();

    pixelColumns.clear();
    pixelColumns.reserve (static_cast<size_t> (static_cast<float> (std::max (0, width)) * samplesPerPixel) + 1);

    // This loop must step exactly as the one in sampleInputs does, because column i is later
    // paired with value i.
    for (float x = 0.0f; x < static_cast<float> (width); x += sampleStep)
        pixelColumns.push_back (x);

    auto values = sampleInputs (width);

    if (values.empty())
        return;

    // Calling an empty std::function would throw, and a derived class may have cleared it.
    if (curveFunction)
        curveFunction (values);

    // A curve function must keep the size; read no more than both vectors hold.
    const size_t n = std::min (values.size(), pixelColumns.size());
    yAxisLinear.toPixels (values.data(), values.data(), static_cast<int> (n));

    const auto middle = static_cast<float> (height / 2);
    // The curve may run 10 pixels past either edge, so an overshooting part leaves the view
    // instead of being drawn as a flat line along the border. Non-finite outputs are replaced by
    // the middle first, since a NaN would pass through the limits.
    const auto low = -10.0f, high = static_cast<float> (height) + 10.0f;

    std::vector<juce::Point<float>> points;
    points.reserve (n);

    for (size_t i = 0; i < n; ++i)
    {
        const float y = std::isfinite (values[i]) ? values[i] : middle;
        points.emplace_back (pixelColumns[i], juce::jlimit (low, high, y));
    }

    drawCurveSegments (g, points);
}

void ShaperView::paintGuides (juce::Graphics& g)
{
    paintCachedBackground (g);

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float x0 = xAxisLinear.toPixel (0.0), y0 = yAxisLinear.toPixel (0.0);
    const auto ruler = getSchemeColour (CK::dispruler);

    // The zero lines fill whole device pixels: one pixel wide, carrying the ink of a 0.25 px line.
    // Drawn where they fall they would be smeared over two pixels at most editor scales.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (scale > 0.0f)
    {
        juce::Point<float> origin;

        if (auto* owner = findParentComponentOfClass<plkv::PluginEditor>())
            origin = owner->getLocalPoint (this, origin);

        // Snaps in the editor's coordinates, then shifts back. At scale 1.5, offset 10 and
        // position 101 the device position 166.5 becomes 166, which is 100.67 here. The line is
        // then 0.67 wide with 0.375 of the alpha, the same ink as 0.25 at full alpha.
        const auto onPixel = [scale] (float offset, float at) { return std::floor ((offset + at) * scale) / scale - offset; };
        g.setColour (ruler.withMultipliedAlpha (std::min (1.0f, 0.25f * scale)));
        g.fillRect (juce::Rectangle<float> (0.0f, onPixel (origin.y, y0), w, 1.0f / scale));
        g.fillRect (juce::Rectangle<float> (onPixel (origin.x, x0), 0.0f, 1.0f / scale, h));
    }

    g.setColour (ruler);
    g.drawLine (-1.0f, h + 1.0f, w + 1.0f, -1.0f, 0.25f);
    g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ w * 0.5f, h * 0.5f }), 0.25f);
}

void ShaperView::paintBackground (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    g.setColour (getSchemeColour (CK::dispbackground));
    g.fillRect (getLocalBounds().toFloat());

    const float xl = xAxisLinear.toPixel (-1.0), xr = xAxisLinear.toPixel (1.0);
    const float yl = yAxisLinear.toPixel (-1.0), yh = yAxisLinear.toPixel (1.0);

    juce::Path frame;
    frame.addRectangle (-1.0f, -1.0f, w + 1.0f, h + 1.0f);
    // The y axis is reversed, so the pixel of 1 lies above that of -1; the minimum and absolute
    // difference keep the rectangle's size positive.
    frame.addRectangle (std::min (xl, xr), std::min (yl, yh), std::abs (xr - xl), std::abs (yh - yl));
    // Even-odd filling leaves the inner rectangle empty, so only the border outside [-1, 1] gets
    // the colour.
    frame.setUsingNonZeroWinding (false);

    g.setColour (getSchemeColour (badsignalarea));
    g.fillPath (frame);
}

void ShaperView::paintGridLayer (juce::Graphics& g)
{
    const auto colour = getSchemeColour (CK::dispruler);

    const auto tick = [&] (float value, float length, const juce::String& label) {
        drawRuler (g, yAxisLinear, label, length, 0, value, colour);
        drawRuler (g, xAxisLinear, label, length, 3, value, colour);
    };

    // Accumulated in single precision: 20 values, the last about 2.0.
    for (float v = 0.1f; v < 2.05f; v += 0.1f)
    {
        // Adding 0.1f five times gives exactly 0.5f, but ten additions give about 1.0000001, so
        // the tests for 1 and 1.5 need a tolerance.
        if (v == 0.5f)
        {
            tick (v, 8.0f, "0.5");
            tick (-v, 8.0f, "0.5");
        }
        else if (std::abs (v - 1.5f) < 0.00001f)
        {
            tick (v, 8.0f, "1.5");
            tick (-v, 8.0f, "1.5");
        }
        else if (std::abs (v - 1.0f) < 0.00001f)
        {
            tick (v, 10.0f, "1");
        }
        else
        {
            tick (v, 2.0f, {});
            tick (-v, 2.0f, {});
        }
    }
}

// Splits by points, not at the exact range ends. With points at x = 0 to 5 and a range of 1.5 to
// 3.5, below covers 0-1, inside 1-3 and above 3-5, so the thick piece begins at the last point
// before the range. The points must be in increasing x, because each loop goes on where the one
// before stopped.
void ShaperView::drawCurveSegments (juce::Graphics& g, const std::vector<juce::Point<float>>& points)
{
    const size_t n = points.size();

    if (n == 0)
        return;

    const float left = xAxisLinear.toPixel (inputMinimum);
    const float right = xAxisLinear.toPixel (inputMaximum);

    juce::Path below, inside, above;
    int belowSegments = 0, insideSegments = 0, aboveSegments = 0;

    // Below: from the first point through every point left of the range.
    below.startNewSubPath (points[0]);
    size_t i = 0;

    while (i < n && points[i].x < left)
    {
        if (i > 0)
        {
            below.lineTo (points[i]);
            ++belowSegments;
        }

        ++i;
    }

    // Inside: from the last point reached, on while the points lie left of the range's end.
    size_t last = i > 0 ? i - 1 : 0;
    inside.startNewSubPath (points[last]);

    for (i = last + 1; i < n && points[i].x < right; ++i)
    {
        inside.lineTo (points[i]);
        ++insideSegments;
    }

    // Above: from the last point reached through the rest.
    last = i - 1;
    above.startNewSubPath (points[last]);

    for (; i < n; ++i)
    {
        above.lineTo (points[i]);
        ++aboveSegments;
    }

    const juce::PathStrokeType thin (0.75f, juce::PathStrokeType::beveled, juce::PathStrokeType::butt);
    const juce::PathStrokeType thick (1.9f, juce::PathStrokeType::beveled, juce::PathStrokeType::square);

    g.setColour (getSchemeColour (CK::dispruler));

    // The counts skip pieces that hold nothing but a start point. The thick piece is stroked last
    // so that it covers the thin ends at the junctions.
    if (belowSegments > 0)
        g.strokePath (below, thin);

    if (aboveSegments > 0)
        g.strokePath (above, thin);

    if (insideSegments > 0)
    {
        g.setColour (getSchemeColour (CK::dispsignal));
        g.strokePath (inside, thick);
    }
}
