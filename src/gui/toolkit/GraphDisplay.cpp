/*
 * Draws a graph's static layer of fill, frame edges, grid and labels, and keeps it as an image
 * between repaints. paintCachedBackground() decides whether to blit that image or call
 * renderLayer(), which empties the label and rectangle lists, lets paintGridLayer() refill them
 * through drawRuler() and then draws them. The label list outlives the rendering, so
 * drawLabelsOver() can repeat the labels on top of fills painted later; the layer must therefore
 * be painted before them. The frequency display supplies such a grid from its three axes, whose
 * pixel spans follow its size.
 */
#include "gui/toolkit/GraphDisplay.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/UiFonts.h"

#include <climits>
#include <cmath>

namespace plkv
{

using CK = ColourKeys;

GraphDisplay::GraphDisplay()
{
    setSize (600, 400);
    // JUCE paints nothing behind an opaque component, so a paint() override has to cover the whole
    // area itself.
    setOpaque (true);
}

GraphDisplay::~GraphDisplay() = default;

bool GraphDisplay::autoScrollAt (int, int, int, int)
{
    return false;
}

void GraphDisplay::paintBackground (juce::Graphics& g)
{
    if (backgroundColour.getAlpha() != 0)
    {
        g.setColour (backgroundColour);
        g.fillRect (getLocalBounds().toFloat());
    }
}

void GraphDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Equal deltas go to the vertical target. The pointers turn null when a target is deleted, and
    // the gesture is then dropped.
    auto* target = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? xWheelTarget.getComponent() : yWheelTarget.getComponent();

    if (target != nullptr)
        target->mouseWheelMove (e, wheel);
}

void GraphDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

juce::Font GraphDisplay::layerFont()
{
    return juce::Font (uiTypefaceName, "Regular", 10.0f);
}

// Needed after a change of colours, axes or edges, because the cache notices only a new pixel
// size. It does not call repaint() itself.
void GraphDisplay::invalidateBackground()
{
    cachedBackground = juce::Image();
}

//==============================================================================
void GraphDisplay::paintCachedBackground (juce::Graphics& g)
{
    // This path leaves the cached image alone, so the next ordinary paint can still use it.
    if (EditorSnapshot::isRendering() || ! cacheBackground)
    {
        renderLayer (g);
        return;
    }

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! (scale > 0.0f))
        return;

    juce::Rectangle<float> bounds = getLocalBounds().toFloat();

    // Measured in the editor, the bounds include the display's offset there, which decides where
    // its edges fall between physical pixels.
    if (auto* editor = findParentComponentOfClass<PluginEditor>())
        bounds = editor->getLocalArea (this, bounds);

    bounds = bounds * scale;

    const auto clampToInt = [] (double v) { return static_cast<int> (juce::jlimit (0.0, static_cast<double> (INT_MAX), v)); };
    // Rounding both edges outwards covers partly touched pixels. A display at x = 10.3, 100 wide,
    // at scale 1.5 spans 15.45 to 165.45, so the image is 166 - 15 = 151 px wide and fracX is
    // 0.45.
    const int width = clampToInt (std::ceil (static_cast<double> (bounds.getRight())) - std::floor (static_cast<double> (bounds.getX())));
    const int height = clampToInt (std::ceil (static_cast<double> (bounds.getBottom())) - std::floor (static_cast<double> (bounds.getY())));

    const bool fits = cachedBackground.isValid() && cachedBackground.getWidth() == width && cachedBackground.getHeight() == height;
    const bool nothingToDraw = width == 0 || height == 0;

    // The layer starts at the physical pixel edge left of and above the display.
    const float fracX = bounds.getX() - std::floor (bounds.getX());
    const float fracY = bounds.getY() - std::floor (bounds.getY());

    if (! fits && ! nothingToDraw)
    {
        // Cleared: a background with alpha below 255 blends over black, never over old memory.
        cachedBackground = juce::Image (juce::Image::RGB, width, height, true);

        juce::Graphics ig (cachedBackground);
        ig.addTransform (juce::AffineTransform::scale (scale).translated (fracX, fracY));
        ig.setColour (backgroundColour);
        // Fills the whole image, including the partial edge pixels that lie outside the
        // component's own bounds.
        ig.fillAll();
        renderLayer (ig);
    }

    if (! cachedBackground.isValid())
        return;

    // One image pixel per physical pixel, from the edge the layer was rendered from: the grid
    // then lies exactly where the live drawing on top of it expects it.
    juce::Graphics::ScopedSaveState saved (g);
    // Image and physical pixels match one to one, so smoothing could only blur the thin lines.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (cachedBackground, juce::AffineTransform::translation (-fracX, -fracY).scaled (1.0f / scale));
}

void GraphDisplay::renderLayer (juce::Graphics& g)
{
    ++layerRenderCount;
    // Without clearing, each rendering would add a second set of labels and lines to the last one.
    // On a cache hit the lists stay as the previous rendering left them.
    labels.clear();
    gridRects.clear();
    paintGridLayer (g);
    drawLayerContents (g);
}

void GraphDisplay::drawLayerContents (juce::Graphics& g)
{
    paintBackground (g);

    if (edgeLeft || edgeTop || edgeRight || edgeBottom)
    {
        const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
        juce::Path edges;

        // Each edge rectangle lies 2 px outside the component, so clipping leaves a line of 0.5
        // px.
        if (edgeLeft)
            edges.addRectangle (-2.0f, 0.0f, 2.5f, h);

        if (edgeRight)
            edges.addRectangle (w - 0.5f, 0.0f, 2.5f, h);

        if (edgeTop)
            edges.addRectangle (0.0f, -2.0f, w, 2.5f);

        if (edgeBottom)
            edges.addRectangle (0.0f, h - 0.5f, w, 2.5f);

        g.setColour (findSchemeColour (this, CK::dispruler).withAlpha ((juce::uint8) 0x1a));
        // All edges go into one path because the colour is translucent: filled one by one, they
        // would be darker where they cross in the corners.
        g.fillPath (edges);
    }

    for (const auto& r : gridRects)
    {
        g.setColour (r.colour);
        g.fillRect (r.area);
    }

    g.setFont (layerFont());

    for (const auto& l : labels)
    {
        g.setColour (l.colour);
        g.drawText (l.text, l.area, juce::Justification (l.justification), false);
    }
}

//==============================================================================
float GraphDisplay::contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    // Relative luminance: each sRGB channel is made linear, then weighted by how bright the eye
    // sees it. Alpha is ignored, so callers blend translucent colours first.
    const auto luminance = [] (juce::Colour c) {
        const auto linear = [] (juce::uint8 v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };

    const double la = luminance (a), lb = luminance (b);
    return static_cast<float> ((std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05));
}

// The test uses the thinned glyph colour, but the full colour is returned. White on a ground of
// 0x80 grey reaches at most 3.9:1 and fails; black then wins with 5.3:1.
juce::Colour GraphDisplay::labelColourOver (juce::Colour own, juce::Colour ground) noexcept
{
    const auto opaqueOwn = ground.overlaidWith (own);

    if (contrastRatio (ground.interpolatedWith (opaqueOwn, glyphCoverage), ground) >= labelContrast)
        return opaqueOwn;

    return contrastRatio (juce::Colours::black, ground) >= contrastRatio (juce::Colours::white, ground) ? juce::Colours::black
                                                                                                       : juce::Colours::white;
}

void GraphDisplay::drawLabelsOver (juce::Graphics& g, const juce::Path& region, juce::Colour fill) const
{
    // The ground is worked out as if the fill lay directly on the background; where several fills
    // are stacked, drawLabelsOnGround() takes the final colour instead.
    drawLabelsOnGround (g, region, backgroundColour.withAlpha (1.0f).overlaidWith (fill));
}

void GraphDisplay::drawLabelsOver (juce::Graphics& g, juce::Rectangle<float> region, juce::Colour fill) const
{
    drawLabelsOnGround (g, region, backgroundColour.withAlpha (1.0f).overlaidWith (fill));
}

void GraphDisplay::drawLabelsOnGround (juce::Graphics& g, const juce::Path& region, juce::Colour ground) const
{
    const auto bounds = region.getBounds();
    bool clipped = false;

    juce::Graphics::ScopedSaveState saved (g);

    for (const auto& l : labels)
    {
        if (! l.area.intersects (bounds))
            continue;

        // The clip and font are set only once a label is hit, as clipping to a path is costly. The
        // bounds test is coarse; the clip does the exact cutting.
        if (! clipped)
        {
            g.reduceClipRegion (region);
            g.setFont (layerFont());
            clipped = true;
        }

        g.setColour (labelColourOver (l.colour, ground));
        g.drawText (l.text, l.area, juce::Justification (l.justification), false);
    }
}

void GraphDisplay::drawLabelsOnGround (juce::Graphics& g, juce::Rectangle<float> region, juce::Colour ground) const
{
    juce::Path path;
    path.addRectangle (region);
    drawLabelsOnGround (g, path, ground);
}

//==============================================================================
void GraphDisplay::drawRuler (juce::Graphics& g, const DisplayAxis& axis, const juce::String& text, float length, int placement,
                              float value, juce::Colour colour)
{
    // Written as a negated range test so that a NaN value is rejected too.
    if (! (value >= axis.minimum && value <= axis.maximum) || placement < 0 || placement > 13)
        return;

    float P = axis.toPixel (static_cast<double> (value));
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! (scale > 0.0f))
        return;

    // Snaps the line to a physical pixel so it stays sharp: at scale 2, 10.7 becomes floor (21.4)
    // / 2 = 10.5. Other scales keep the exact position.
    if (scale == 1.0f)
        P = std::floor (P);
    else if (scale == 2.0f)
        P = std::floor (2.0f * P) * 0.5f;

    const auto area = plotArea.getWidth() > 0.0f ? plotArea : getLocalBounds().toFloat();
    const float Ax = area.getX(), Ay = area.getY(), Aw = area.getWidth(), Ah = area.getHeight();
    const float L = length, W = labelWidth;
    const auto Wc = static_cast<float> (getWidth());

    const bool alongX = (placement >= 2 && placement <= 7) || placement == 11;
    const float extent = alongX ? Aw : Ah;

    if (P <= 1.0f || P >= extent - 1.0f)
        return;

    // A label hangs 10 px below its line, so within 8 px of the larger pixel end it would run out
    // of the display. Taking the larger end works for axes running either way.
    const float axisEnd = std::max (axis.pixelStart, axis.pixelEnd) - 8.0f;
    const bool nearAxisEnd = P >= axisEnd;
    const bool blended = (placement >= 4 && placement <= 10) || placement == 12;
    // Long grid lines are faded 60 % towards the background, while their labels keep the full
    // colour.
    const auto lineColour = blended ? colour.interpolatedWith (findSchemeColour (this, CK::dispbackground), 0.6f) : colour;

    juce::Rectangle<float> line, box;
    int justification = juce::Justification::left;

    // `length` has two meanings here. For the edge ticks (0 to 3, 11 and 13) it is the tick's
    // length; for the long lines (4 to 10 and 12) it is the gap left free at the far end, so 0
    // gives a full line.
    switch (placement)
    {
        case 0:
            line = { 0.0f, P, L, 0.375f };
            box = { 0.0f, P + 0.5f, W, 10.0f };
            justification = juce::Justification::right;
            break;

        case 1:
            if (nearAxisEnd)
                return;
            line = { Wc - L, P, L, 0.375f };
            box = { Wc - W, P + 0.5f, W, 10.0f };
            break;

        case 2:
            line = { P, 0.0f, 0.375f, L };
            box = { P + 1.0f, 5.0f, 32.0f, 10.0f };
            break;

        case 3:
        case 11:
            line = { P, Ah - L, 0.375f, L };
            box = placement == 3 ? juce::Rectangle<float> { P + 2.0f, Ah - 14.0f, 32.0f, 10.0f }
                                 : juce::Rectangle<float> { P + 2.0f, Ah - 10.0f, 32.0f, 10.0f };
            break;

        case 4:
        case 6:
            // Both keep clear of the right label column; 6 also spares the left one, 15 + 2 = 17
            // px at the default labelWidth.
            if (P >= Wc - W || (placement == 6 && P <= W + 2.0f))
                return;
            line = { P, 0.0f, 0.75f, Ah - L };
            box = { P + 2.0f, Ah - 10.0f, 32.0f, 10.0f };
            break;

        case 5:
        case 7:
            if (placement == 7 && (P <= W + 2.0f || P >= Wc - W))
                return;
            line = { P, Ay, 0.4f, Ah - L };
            box = { P + 2.0f, Ah - 10.0f, 32.0f, 10.0f };
            break;

        case 8:
        case 10:
        case 12:
        {
            if (nearAxisEnd)
                return;

            const float y = placement == 12 ? P : std::floor (P - 0.5f);
            line = placement == 8 ? juce::Rectangle<float> { 0.0f, y, Wc - L, 0.75f }
                                  : juce::Rectangle<float> { W + 2.0f, y, Wc - L - (W + 2.0f), 0.75f };
            box = { Wc - W - 2.0f, P + 0.5f, W, 10.0f };
            justification = juce::Justification::right;
            break;
        }

        case 9:
            line = { Ax, P - 0.1f, Aw - L, 0.4f };
            break;

        case 13:
            line = { Wc - L, P, L, 0.375f };
            box = { Wc - W - 0.5f, P + 0.5f, W, 10.0f };
            justification = juce::Justification::right;
            break;

        default:
            return;
    }

    addGridRect ({ line, lineColour });

    if (text.isNotEmpty() && placement != 9)
        addLabel ({ box, text, justification, colour });
}

//==============================================================================
FreqDisplay::FreqDisplay()
{
    levelAxisA.minimum = -40.0;
    levelAxisA.maximum = 40.0;
    levelAxisB.minimum = -80.0;
    levelAxisB.maximum = 0.0;
    frequencyAxis.minimum = 30.0;
    frequencyAxis.maximum = 21000.0;

    levelAxisA.update();
    levelAxisB.update();
    frequencyAxis.update();

    // This size has to differ from the base constructor's 600 x 400, since JUCE calls resized()
    // only on a change, and that call gives the axes their first pixel spans.
    setSize (400, 200);
}

void FreqDisplay::resized()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    // The level spans run from the bottom up, because y grows downwards while levels grow upwards.
    levelAxisA.setPixelSpan (h, 0.0f);
    levelAxisB.setPixelSpan (h, 0.0f);
    frequencyAxis.setPixelSpan (0.0f, w);
}

void FreqDisplay::paintGridLayer (juce::Graphics& g)
{
    drawLevelGrid (g, levelAxisB, 0, false);
    drawLevelGrid (g, levelAxisA, fullGrid ? 10 : 1, fullGrid);
    drawFrequencyGrid (g);
}

void FreqDisplay::drawLevelGrid (juce::Graphics& g, const DisplayAxis& axis, int placement, bool fullLength)
{
    const auto pixelsPerUnit = static_cast<float> (static_cast<double> (getHeight()) / (axis.maximum - axis.minimum));
    // The units that fall on 24 px pick the first step whose limit holds them. At 200 px for 80 dB
    // that is 24 / 2.5 = 9.6, so major lines come every 10 and minor ones every 5. A height of 0
    // gives infinity and no grid.
    const float d = 24.0f / pixelsPerUnit;

    struct Step
    {
        float limit, major, minor;
    };

    static constexpr Step steps[] { { 1.0f, 1.0f, 0.5f }, { 2.0f, 2.0f, 0.5f }, { 5.0f, 5.0f, 1.0f },
                                    { 10.0f, 10.0f, 5.0f }, { 20.0f, 20.0f, 5.0f }, { 50.0f, 50.0f, 10.0f } };

    const Step* step = nullptr;

    for (const auto& s : steps)
    {
        if (d <= s.limit)
        {
            step = &s;
            break;
        }
    }

    if (step == nullptr)
        return;

    const int n = juce::roundToInt (step->major / step->minor);
    const float axisEnd = std::max (axis.pixelStart, axis.pixelEnd) - 8.0f;
    // Starts on a multiple of the major step at or below the minimum, so that labels fall on round
    // values; drawRuler() drops what lies outside the axis.
    float v = std::floor (static_cast<float> (axis.minimum) / step->major) * step->major;
    int counter = 0;

    while (axis.maximum > static_cast<double> (v))
    {
        if (counter == 0)
        {
            const bool labelled = axis.toPixel (static_cast<double> (v)) < axisEnd;
            const auto text = labelled ? juce::String (std::abs (v)) : juce::String();
            drawRuler (g, axis, text, fullLength ? 0.0f : 11.0f, placement, v, foregroundColour);
            counter = n;
        }
        else if (! fullLength)
        {
            // With four minor steps to a major one, the counter runs 3, 2, 1 between major lines,
            // so 2 is the middle tick and is drawn longer.
            const bool halfLine = n == 4 && counter == 2;
            drawRuler (g, axis, {}, halfLine ? 6.0f : 3.0f, placement, v, foregroundColour);
        }

        v += step->minor;
        --counter;
    }
}

void FreqDisplay::drawFrequencyGrid (juce::Graphics& g)
{
    const auto width = static_cast<double> (getWidth());

    if (width <= 0.0)
        return;

    // Octaves per 100 px. 30 Hz to 21 kHz is about 9.45 octaves, so a width of 400 px gives 2.36
    // and labels only at 1 and 5 of each decade.
    const double r = frequencyAxis.octaves / (width * 0.01);
    static constexpr float decades[] { 10.0f, 100.0f, 1000.0f, 10000.0f };

    if (r > 0.5)
    {
        for (int m = 1; m <= 9; ++m)
        {
            bool labelled = true;

            if (r > 4.0)
                labelled = m == 1;
            else if (r > 2.0)
                labelled = m == 1 || m == 5;
            else if (r > 0.8)
                labelled = m == 1 || m == 2 || m == 3 || m == 5;

            for (const auto decade : decades)
                drawFrequencyLine (g, static_cast<float> (m) * decade, labelled);
        }

        return;
    }

    if (r > 0.2)
    {
        for (int half = 2; half < 20; ++half)
        {
            const float f = 0.5f * static_cast<float> (half);

            for (const auto decade : decades)
                drawFrequencyLine (g, f * decade, half % 2 == 0);
        }

        return;
    }

    for (float f = 1.0f; f < 10.0f; f += 0.1f)
    {
        // Adding 0.1 repeatedly gathers rounding error, so f is rounded to whole tenths before the
        // even ones are chosen: 1.2 is labelled, 1.3 is not.
        const bool labelled = (juce::roundToInt (f * 10.0f) % 10) % 2 == 0;

        for (const auto decade : decades)
            drawFrequencyLine (g, f * decade, labelled);
    }
}

juce::String FreqDisplay::frequencyLabel (float frequency)
{
    const auto wholeNumber = [] (double v) { return juce::String (static_cast<juce::int64> (std::nearbyint (v))); };

    if (frequency < 1000.0f)
        return wholeNumber (frequency);

    const double q = static_cast<double> (frequency) / 1000.0;
    // The digit is taken after rounding, so 1960 Hz gives 19.6, then 20, then 0 and reads "2k"
    // rather than "2.0k".
    const int tenths = juce::roundToInt (q * 10.0) % 10;

    return (tenths != 0 ? juce::String (q, 1) : wholeNumber (q)) + "k";
}

void FreqDisplay::drawFrequencyLine (juce::Graphics& g, float frequency, bool labelled)
{
    const int gridPlacement = keepLabelColumn ? 6 : 4;

    if (! labelled)
    {
        // In the full grid an unlabelled line stops 10 px above the bottom, leaving the strip that
        // holds the labels free, while labelled lines run all the way down. Otherwise both are
        // bottom ticks, 3 px against 12 px.
        drawRuler (g, frequencyAxis, {}, fullGrid ? 10.0f : 3.0f, fullGrid ? gridPlacement : 3, frequency, foregroundColour);
        return;
    }

    drawRuler (g, frequencyAxis, frequencyLabel (frequency), fullGrid ? 0.0f : 12.0f, fullGrid ? gridPlacement : 3, frequency,
               foregroundColour);
}

} // namespace plkv
