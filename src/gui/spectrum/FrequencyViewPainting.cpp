// Painting the spectrum view: the analyser spectra (filled, stroked, or compared in and out),
// the band curves and their sum, the rubber band and the grid. Only values the view holds are
// read here: copies of the analyser settings and the overlays' copies of their bands.

#include "gui/spectrum/FrequencyView.h"

#include "core/Sanitize.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/toolkit/CurvePaths.h"
#include "gui/toolkit/ColourKeys.h"

#include <algorithm>
#include <cmath>

namespace
{
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;
} // namespace

//==============================================================================
void FrequencyView::paint (juce::Graphics& g)
{
    // The order here is the stacking order: background, zero line, spectra, band curves, their sum
    // and lastly the rubber band.
    paintCachedBackground (g);

    const auto w = static_cast<float> (getWidth());
    const float y0 = getFilterAxis().toPixel (0.0);
    g.setColour (getSchemeColour (CK::dispruler));
    g.drawLine (0.0f, y0, w, y0, 0.25f);

    {
        // The lock covers every read of curves, so the buffers handed to the painters below stay
        // consistent while their paths are built. It ends with this block, because the band curves
        // drawn afterwards do not use these buffers.
        const juce::ScopedLock lock (curveLock);
        const bool pre = shownSpectra[0], post = shownSpectra[1];
        const auto& in = curves[0];
        const auto& out = curves[2];

        // With both input and output shown, the comparison replaces the two separate fills, so
        // overlap and difference get their own colours.
        if (pre && post)
            paintComparison (g, in.data(), static_cast<int> (in.size()), out.data(), static_cast<int> (out.size()));
        else if (pre)
            fillSpectrum (g, in.data(), static_cast<int> (in.size()), getSchemeColour (PCK::signalin));
        else if (post)
            fillSpectrum (g, out.data(), static_cast<int> (out.size()), getSchemeColour (PCK::signalout));

        if (shownSpectra[2])
            strokeSpectrum (g, curves[4].data(), static_cast<int> (curves[4].size()), getSchemeColour (PCK::signalenv));

        if (shownSpectra[3])
            strokeSpectrum (g, curves[6].data(), static_cast<int> (curves[6].size()), getSchemeColour (PCK::signalenv2));
    }

    paintBandCurves (g);
    paintSummedCurve (g);

    if (rubberBandActive)
        paintRubberBand (g);
}

// Turns count levels into y pixels in ys, tilted when a tilt is chosen. Callers must rule out a
// count of zero or less first, since the cast to size_t would turn a negative count into a huge
// one.
void FrequencyView::spectrumPixels (CurveBuffer& ys, const float* levels, int count)
{
    ys.setCount (static_cast<size_t> (count));
    auto* y = ys.data();
    const auto& axis = getLevelAxis();

    for (int i = 0; i < count; ++i)
        y[i] = axis.toPixel (static_cast<double> (levels[i]));

    // This runs before the tilt, so the tilt is added to cleaned values and its results do not
    // pass through here again.
    plkv::sanitizeAndClamp (y, count, plkv::SanitizeSettings { 0x7F800000u, 1000.0f });

    const int k = shownTilt;

    // Index 0 means no tilt. The upper bound also keeps an out-of-range setting from reading past
    // the entries of tiltTable used here.
    if (k <= 0 || k > 3)
        return;

    const auto& f = frequencyAxis;
    // s is the vertical shift in pixels for each horizontal pixel: tilt per octave, times octaves
    // per pixel, times the level axis scale.
    const double s = static_cast<double> (tiltTable[k]) * f.octavesPerPixel * getLevelAxis().scale;
    // The constant is log2 of 1000, so p is the pixel where the log2 frequency axis reaches 1000.
    // The tilt pivots there: x equal to p gives no shift, and points to its left and right shift
    // in opposite directions.
    const double p = (9.965784072875977 - f.log2Minimum) * f.pixelsPerOctave + static_cast<double> (f.pixelStart);
    const auto w = static_cast<float> (getWidth());

    for (int i = 0; i < count; ++i)
    {
        // This must match the x formula of the painters, or the tilt would be computed for other
        // places than those drawn. With a width of 800 and 400 points, point 1 lies at x = 2 and
        // the last one at 798.
        const float x = static_cast<float> (i) * w / static_cast<float> (count);
        y[i] = static_cast<float> (static_cast<double> (y[i]) + (static_cast<double> (x) - p) * s);
    }
}

void FrequencyView::fillSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour)
{
    if (count <= 0)
        return;

    // The result lands in the shared scratch buffer workY, so y is only good until the next
    // spectrumPixels call that writes there.
    spectrumPixels (workY, levels, count);
    const auto* y = workY.data();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    juce::Path path;
    // The outline runs one pixel outside the view at the left, right and bottom, which keeps the
    // closing edges of the shape out of sight. The first and last levels are extended flat to
    // those borders.
    path.startNewSubPath (-1.0f, h + 1.0f);
    path.lineTo (-1.0f, y[0]);
    path.lineTo (0.0f, y[0]);

    for (int i = 1; i < count; ++i)
        path.lineTo (static_cast<float> (i) * w / static_cast<float> (count), y[i]);

    path.lineTo (w + 1.0f, y[count - 1]);
    path.lineTo (w + 1.0f, h + 1.0f);
    path.closeSubPath();
    g.setColour (colour);
    g.fillPath (path);
    drawLabelsOver (g, path, colour);
}

// Draws the curve as a line one pixel wide, built from one small octagon per segment instead of a
// stroked path.
void FrequencyView::strokeSpectrum (juce::Graphics& g, const float* levels, int count, juce::Colour colour)
{
    if (count <= 0)
        return;

    spectrumPixels (workY, levels, count);
    const auto* y = workY.data();
    const auto w = static_cast<float> (getWidth());
    g.setColour (colour);

    // Segments alternate between two paths, each filled once: neighbouring segments still cover
    // their joint twice, at the cost of two fills instead of one per segment.
    juce::Path paths[2];
    int segment = 0;
    juce::Point<float> prev { 0.0f, y[0] };

    for (int i = 1; i < count; ++i)
    {
        const juce::Point<float> q { static_cast<float> (i) * w / static_cast<float> (count), y[i] };
        const auto d = q - prev;
        const float len2 = d.x * d.x + d.y * d.y;

        // Steps shorter than 0.1 px (squared length 0.01) get no octagon; this also keeps the
        // division below away from zero.
        if (len2 < 0.01f)
        {
            prev = q;
            continue;
        }

        float r = 1.0f / std::sqrt (len2);
        // One Newton step refines the inverse square root, equal to r * (3 - len2 * r * r) / 2. An
        // exact r stays put: len2 = 4 and r = 0.5 give 0.5 again.
        r = r * -0.5f * (len2 * r * r - 3.0f);
        const juce::Point<float> u { d.x * r, d.y * r };
        // m is u turned by a quarter, so it is the unit normal of the segment, and all octagons
        // wind the same way.
        const juce::Point<float> m { -u.y, u.x };

        auto& oct = paths[segment++ & 1];
        // The octagon reaches half a pixel to each side and half a pixel past both ends, with cut
        // corners. For a horizontal segment starting at (10, 20), the first two corners are about
        // (9.83, 20.5) and (9.5, 20.17).
        oct.startNewSubPath (prev + m / 2.0f - u / 6.0f);
        oct.lineTo (prev + m / 6.0f - u / 2.0f);
        oct.lineTo (prev - m / 6.0f - u / 2.0f);
        oct.lineTo (prev - m / 2.0f - u / 6.0f);
        oct.lineTo (q - m / 2.0f + u / 6.0f);
        oct.lineTo (q - m / 6.0f + u / 2.0f);
        oct.lineTo (q + m / 6.0f + u / 2.0f);
        oct.lineTo (q + m / 2.0f + u / 6.0f);
        oct.closeSubPath();
        prev = q;
    }

    for (auto& path : paths)
    {
        // Octagons within one path may overlap at sharp bends. Non-zero winding fills their union,
        // where even-odd filling would leave holes.
        path.setUsingNonZeroWinding (true);
        g.fillPath (path);
    }
}

// Splits the picture into the area under both curves and the regions between them, each coloured
// by whichever curve is on top there. Pixels grow downwards, so the smaller y is the upper curve.
// One pass over the points builds the shared area and closes a region at each crossing or meeting.
void FrequencyView::paintComparison (juce::Graphics& g, const float* in, int inCount, const float* out, int outCount)
{
    const int n = std::min (inCount, outCount);

    if (n <= 0)
        return;

    spectrumPixels (workX, in, n);
    spectrumPixels (workY, out, n);
    auto* a = workX.data();
    auto* b = workY.data();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto colourIn = getSchemeColour (PCK::signalin), colourOut = getSchemeColour (PCK::signalout);

    juce::Path lower, region;
    // Holds the lower edge of the open region from left to right, while region itself follows the
    // upper edge. The vector is a member, so clearing it keeps its capacity for the next paint.
    std::vector<juce::Point<float>>& along = comparisonPoints;
    along.clear();
    // The state is -1 while the input is on top, 1 while the output is, and 0 while the two count
    // as equal and no region is open.
    int state = 0;

    // Closes the shape by walking back along the lower edge from right to left. The colour comes
    // from state, so callers must change state only after this call.
    auto closeRegion = [&] {
        for (auto it = along.rbegin(); it != along.rend(); ++it)
            region.lineTo (*it);

        region.closeSubPath();
        g.setColour (state < 0 ? colourIn : colourOut);
        g.fillPath (region);
        drawLabelsOver (g, region, state < 0 ? colourIn : colourOut);
        region.clear();
        along.clear();
    };

    // Curves within a quarter of a pixel count as touching, which avoids opening sliver regions.
    auto equal = [] (float p, float q) { return std::abs (p - q) <= 0.25f; };

    lower.startNewSubPath (-1.0f, h + 1.0f);
    lower.lineTo (-1.0f, std::max (a[0], b[0]));
    lower.lineTo (0.0f, std::max (a[0], b[0]));

    if (! equal (a[0], b[0]))
    {
        // For example a = 100 and b = 120 gives state -1: the input is on top, the region starts
        // at y = 100 and its lower edge at y = 120.
        state = b[0] > a[0] ? -1 : 1;
        region.startNewSubPath (0.0f, std::min (a[0], b[0]));
        along.push_back ({ 0.0f, std::max (a[0], b[0]) });
    }

    float px = 0.0f;

    for (int i = 1; i < n; ++i)
    {
        const float x = static_cast<float> (i) * w / static_cast<float> (n);
        const float pa = a[i - 1], pb = b[i - 1];

        if (! equal (a[i], b[i]))
        {
            const int next = b[i] <= a[i] ? 1 : -1;

            if (next == state)
            {
                region.lineTo (x, std::min (a[i], b[i]));
                along.push_back ({ x, std::max (a[i], b[i]) });
            }
            else if (state == 0)
            {
                // The curves part here, so the region starts at the previous point. Both values
                // are normally the same there after merging, but point 0 is never merged; taking
                // the larger one matches what lower used.
                region.startNewSubPath (px, std::max (pa, pb));
                region.lineTo (x, std::min (a[i], b[i]));
                along.clear();
                along.push_back ({ x, std::max (a[i], b[i]) });
            }
            else
            {
                // The curves swap places between the two points, so the old region ends at the
                // crossing and a new one starts from it. With a going from 10 to 14 and b from 14
                // to 10 over x = 0 to 2, they cross at (1, 12).
                juce::Point<float> c;
                float distance = 0.0f;

                if (plkv::intersectSegments ({ px, pa }, { x, a[i] }, { px, pb }, { x, b[i] }, c, distance))
                {
                    lower.lineTo (c);
                    region.lineTo (c);
                    closeRegion();
                    region.startNewSubPath (c);
                    region.lineTo (x, std::min (a[i], b[i]));
                    along.push_back ({ x, std::max (a[i], b[i]) });
                }
            }

            lower.lineTo (x, std::max (a[i], b[i]));
            state = next;
        }
        else
        {
            const float m = (a[i] + b[i]) * 0.5f;
            // Writing the mean back into both buffers makes the next segment start from one common
            // point.
            a[i] = b[i] = m;

            if (state != 0)
            {
                region.lineTo (x, m);
                closeRegion();
                state = 0;
            }

            lower.lineTo (x, m);
        }

        px = x;
    }

    // A region still open at the last point is carried past the right border, upper edge first, so
    // that closeRegion can return along the lower one.
    if (state != 0)
    {
        region.lineTo (w + 1.0f, std::min (a[n - 1], b[n - 1]));
        region.lineTo (w + 1.0f, std::max (a[n - 1], b[n - 1]));
        closeRegion();
    }

    lower.lineTo (w + 1.0f, std::max (a[n - 1], b[n - 1]));
    lower.lineTo (w + 1.0f, h + 1.0f);
    lower.closeSubPath();
    g.setColour (getSchemeColour (PCK::signalinout));
    g.fillPath (lower);
    drawLabelsOver (g, lower, getSchemeColour (PCK::signalinout));
}

void FrequencyView::paintBandCurves (juce::Graphics& g)
{
    const auto h = static_cast<float> (getHeight());

    for (auto& overlay : bandOverlays)
    {
        if (overlay->getShownBand().mirrored)
        {
            // The flipped copy maps y to h + 1 - y, so with h = 200 a point at 50 lands at 151.
            // The saved state ends with this block, so the band's own curve is drawn unflipped and
            // on top of it.
            juce::Graphics::ScopedSaveState saved (g);
            g.addTransform (juce::AffineTransform (1.0f, 0.0f, 0.0f, 0.0f, -1.0f, h + 1.0f));
            overlay->drawCurve (g, getSchemeColour (PCK::filteroutput), true);
        }

        overlay->drawCurve (g, overlay->positionColour(), false);
    }
}

void FrequencyView::paintSummedCurve (juce::Graphics& g)
{
    summedResponse.assign (frequencyTable.size(), {});
    bool anySelected = false;

    for (auto& overlay : bandOverlays)
    {
        const auto band = overlay->getShownBand();
        // Selection is noted before the skip below, so a selected band counts even when it is
        // disabled or has no response.
        anySelected = anySelected || band.selected;
        const auto& r = overlay->getResponse();

        if (r.empty() || ! band.enabled)
            continue;

        const float weight = band.weight;
        const size_t n = std::min (r.size(), summedResponse.size());

        for (size_t j = 0; j < n; ++j)
        {
            auto& s = summedResponse[j];
            s.x += weight * r[j].x;
            // y is kept from falling below x. From a zero sum, weight 1 with (3, 5) gives (3, 5);
            // then weight 0.5 with (4, -8) gives x = 5, and y = max(5, 1) = 5.
            s.y = std::max (s.x, s.y + weight * r[j].y);
        }
    }

    juce::Path outline, area, middle;
    plkv::buildCurvePath (summedResponse, outline, area, middle, getFilterAxis(), static_cast<float> (getWidth()), 2.5f);
    const auto colour = getSchemeColour (PCK::channelcenter);

    // The area under the sum is filled, at 40 % opacity (0x66 of 255), only while no band is
    // selected; the outline is drawn either way.
    if (! anySelected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x66));
        g.fillPath (area);
    }

    g.setColour (colour);
    g.fillPath (outline);
}

void FrequencyView::paintRubberBand (juce::Graphics& g)
{
    // Both corners are stored as axis values and turned into pixels at each paint. The pixels are
    // sorted again below, so the rectangle has no negative size, whichever way the mouse was
    // dragged or an axis runs.
    const float x1 = frequencyAxis.toPixel (std::min (pressPoint.x, dragPoint.x));
    const float x2 = frequencyAxis.toPixel (std::max (pressPoint.x, dragPoint.x));
    const float y1 = getFilterAxis().toPixel (std::max (pressPoint.y, dragPoint.y));
    const float y2 = getFilterAxis().toPixel (std::min (pressPoint.y, dragPoint.y));
    const auto area = juce::Rectangle<float>::leftTopRightBottom (std::min (x1, x2), std::min (y1, y2), std::max (x1, x2), std::max (y1, y2));

    g.setColour (getSchemeColour (CK::displaydragrect));
    g.fillRect (area);
    g.setColour (getSchemeColour (CK::displaydragrectframe));
    g.drawRect (area, 0.75f);
}

void FrequencyView::paintGridLayer (juce::Graphics& g)
{
    drawFrequencyGrid (g);
    drawLevelGrid (g, getFilterAxis(), 1, false);

    // The level grid belongs to the spectra, so one visible spectrum is enough to draw it and none
    // leaves it out.
    if (std::any_of (shownSpectra.begin(), shownSpectra.end(), [] (bool shown) { return shown; }))
        drawLevelGrid (g, getLevelAxis(), 0, false);
}
