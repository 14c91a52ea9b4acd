#pragma once

#include "gui/toolkit/DisplayAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace plkv
{

/** A text of a display's background layer. */
struct GraphLabel
{
    juce::Rectangle<float> area;
    juce::String text;
    int justification = juce::Justification::left;
    juce::Colour colour;
};

/** A filled rectangle (grid line or tick) of a display's background layer. */
struct GridRect
{
    juce::Rectangle<float> area;
    juce::Colour colour;
};

/*  The base of every graph of the editor (meters, spectrum and filter display, transfer curves,
    oscilloscope).

    The background layer (fill, grid lines, rulers and their labels, frame edges) is rendered
    once into an image at the physical pixel size of the display inside the editor, and blitted on
    ordinary repaints; it is rendered again when that size changes (resize, new editor scale) or
    after invalidateBackground(). Subclasses record the layer's content in paintGridLayer() through
    drawRuler(), addLabel() and addGridRect(), and call paintCachedBackground() first in paint().
    While the editor renders its PDF snapshot the layer is drawn as vector content instead.

    Wheel gestures go to xWheelTarget when their horizontal delta is the larger one, else to
    yWheelTarget. Message thread.
*/
class GraphDisplay : public juce::Component
{
public:
    GraphDisplay();
    ~GraphDisplay() override;

    //==============================================================================
    /** Refreshes mouse guides and other overlays after the mouse or a value changed. */
    virtual void updateOverlays() {}

    /** Asked while a handle is dragged near an edge; a subclass may scroll and return true. */
    virtual bool autoScrollAt (int x, int y, int margin, int step);

    /** The layer's fill: the whole component in backgroundColour unless it is transparent. */
    virtual void paintBackground (juce::Graphics& g);

    /** A hook for mapping curve points; the identity. */
    virtual juce::Point<double> transformPoint (juce::Point<double> p) { return p; }

    /** Records the layer's rulers, grid rectangles and labels. */
    virtual void paintGridLayer (juce::Graphics&) {}

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    //==============================================================================
    /** Draws the background layer, from the cached image when it has the right size. */
    void paintCachedBackground (juce::Graphics& g);

    /** Drops the cached image: the next paintCachedBackground renders the layer again. */
    void invalidateBackground();

    /** Records a grid line or tick for `value` on `axis` in one of 14 placements (0..13), with a
        label when `text` is not empty. Values outside the axis range, pixels within 1 px of the
        area's edges and unknown placements record nothing. Only from paintGridLayer. */
    void drawRuler (juce::Graphics& g, const DisplayAxis& axis, const juce::String& text, float length, int placement,
                    float value, juce::Colour colour);

    void addLabel (GraphLabel label) { labels.push_back (std::move (label)); }
    void addGridRect (GridRect rect) { gridRects.push_back (rect); }

    /** Draws the layer's labels again over a region filled after the layer (a meter's bar, a
        spectrum), clipped to the region, in labelColourOver the ground there (`fill` over
        backgroundColour). Labels outside the region's bounds cost nothing. */
    void drawLabelsOver (juce::Graphics& g, const juce::Path& region, juce::Colour fill) const;
    void drawLabelsOver (juce::Graphics& g, juce::Rectangle<float> region, juce::Colour fill) const;

    /** The same over a region whose opaque ground colour is known (fills stacked over the layer). */
    void drawLabelsOnGround (juce::Graphics& g, const juce::Path& region, juce::Colour ground) const;
    void drawLabelsOnGround (juce::Graphics& g, juce::Rectangle<float> region, juce::Colour ground) const;

    /** The contrast a label keeps over fills: 4.5:1, the ratio readable small text needs. */
    static constexpr float labelContrast = 4.5f;

    /** The share of a label's colour its glyphs' darkest pixels are sure to reach: the strokes of
        a 10 px label at 100 % are thinner than a device pixel, so no pixel takes the whole colour. */
    static constexpr float glyphCoverage = 0.8f;

    /** The contrast ratio of two opaque colours: (L1 + 0.05) / (L2 + 0.05) of their relative
        luminances, the lighter over the darker (1 to 21). */
    static float contrastRatio (juce::Colour a, juce::Colour b) noexcept;

    /** The colour a label is drawn in over `ground` (opaque): its own where a pixel carrying
        glyphCoverage of it stands out by labelContrast, else black or white, whichever stands out
        more. */
    static juce::Colour labelColourOver (juce::Colour own, juce::Colour ground) noexcept;

    /** The font of layer labels. */
    static juce::Font layerFont();

    /** How often the layer was rendered (into the cache or directly). */
    int getLayerRenderCount() const noexcept { return layerRenderCount; }

    //==============================================================================
    std::vector<GraphLabel> labels;
    std::vector<GridRect> gridRects;
    juce::Component::SafePointer<juce::Component> xWheelTarget, yWheelTarget;
    bool cacheBackground = true;
    juce::Image cachedBackground;
    float labelWidth = 15.0f;
    bool guideFixX = false, guideFixY = false;
    float guideFixedX = 0.0f, guideFixedY = 0.0f;
    float cornerRadius = 6.0f;
    bool clipToRoundedCorners = false;
    bool roundTopLeft = false, roundTopRight = false, roundBottomLeft = false, roundBottomRight = false;
    bool edgeLeft = false, edgeTop = false, edgeRight = false, edgeBottom = false;
    DisplayAxis* xAxis = nullptr;
    DisplayAxis* yAxis = nullptr;
    juce::Rectangle<float> plotArea;
    juce::Colour backgroundColour { 0xffffffff };
    juce::Colour foregroundColour { 0xff000000 };

private:
    void renderLayer (juce::Graphics& g);
    void drawLayerContents (juce::Graphics& g);

    int layerRenderCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDisplay)
};

/*  The spectrum and filter display: a logarithmic frequency axis (30 Hz .. 21 kHz) along x and
    two linear level axes along y, levelAxisA (-40 .. 40 dB, right) and levelAxisB (-80 .. 0 dB,
    left), with their grids. The frequency grid's density follows the octaves shown per 100 px;
    level grids take their step from the units per 24 px.
*/
class FreqDisplay : public GraphDisplay
{
public:
    FreqDisplay();

    void paintGridLayer (juce::Graphics& g) override;
    void paint (juce::Graphics& g) override { paintCachedBackground (g); }
    void resized() override;

    /** Major lines labelled with their magnitude (none within 8 px of the axis's larger pixel
        end); minor lines as short ticks unless `fullLength`. Nothing when more than 50 units fall
        on 24 px. */
    void drawLevelGrid (juce::Graphics& g, const DisplayAxis& axis, int placement, bool fullLength);

    void drawFrequencyGrid (juce::Graphics& g);
    void drawFrequencyLine (juce::Graphics& g, float frequency, bool labelled);

    /** "20", "500", "1k", "1.5k", "20k": one decimal from 1 kHz on while the rounded tenths digit
        is not 0. */
    static juce::String frequencyLabel (float frequency);

    DisplayAxisLinear levelAxisA;
    DisplayAxisLinear levelAxisB;
    DisplayAxisLogarithmic frequencyAxis;
    bool fullGrid = false;
    bool keepLabelColumn = true;
};

} // namespace plkv
