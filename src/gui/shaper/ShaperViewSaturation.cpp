/*
 * Feeds the base view from a preview saturation engine and adds draggable floor handles. A drag
 * converts the handle's height to decibels and writes the tree; the property callbacks then run
 * placeHandles, which derives the handle positions from the stored values again. Painting
 * evaluates the preview for the curve and afterwards reads its floors for the markers. Decibels
 * count downwards from full level here, so a larger stored value means a lower level.
 */
#include "gui/shaper/ShaperViewSaturation.h"

#include "core/Keys.h"
#include "gui/shaper/EngineTabSupport.h"
#include "gui/toolkit/PluginEditor.h"

#include <cmath>

namespace plkv
{

namespace
{
using SK = SaturationKeys;

constexpr double floorMaximum = 60.0;
constexpr double kneeMinimum = 0.001, kneeMaximum = 100.0;
// It exceeds both maxima, so limiting turns it into 60 for a floor or 100 for a knee: a handle
// dragged across the zero line stops at the end of its range nearest to zero.
constexpr double offSideDb = 1000.0; // a point on the wrong side of the zero line

// Reads a number that is sure to lie in the range. Non-finite values become the low end; a missing
// property reads as 0 and is then limited, which gives 0.001 for a knee.
double clampedProperty (const juce::ValueTree& tree, const juce::Identifier& key, double low, double high)
{
    const double value = static_cast<double> (tree.getProperty (key));
    return std::isfinite (value) ? juce::jlimit (low, high, value) : low;
}
} // namespace

ShaperViewSaturation::ShaperViewSaturation (PluginEditor* owningEditor)
    : ShaperView (owningEditor),
      floorPositiveHandle (&xAxisLinear, &yAxisLinear, 11),
      floorNegativeHandle (&xAxisLinear, &yAxisLinear, 11),
      kneePositiveHandle (&xAxisLinear, &yAxisLinear, 11),
      kneeNegativeHandle (&xAxisLinear, &yAxisLinear, 11)
{
    saturation.setTree (getStateChild (SK::saturation), &owningEditor->getUndoManager());

    for (auto* handle : { &floorPositiveHandle, &floorNegativeHandle, &kneePositiveHandle, &kneeNegativeHandle })
    {
        handle->movableX = false;
        handle->movableY = true;
    }

    // Only the floor handles become visible children. The knee handles are still positioned with
    // the others but never added here.
    for (auto* handle : { &floorPositiveHandle, &floorNegativeHandle })
    {
        handle->colour = getSchemeColour ("handle");
        addAndMakeVisible (*handle);
    }

    setSize (202, 202);

    // The processor is created before data is attached to it. It works from previewTree's copy of
    // the saturation node, and its change callback repaints the curve.
    previewController.createProcessor (nullptr);
    previewTree.follow (getStateChild (SK::saturation));
    previewController.attachToData (previewTree.getCopy(), nullptr, {}, [this] { repaint(); });

    saturation.propertyCallbacks[GlobalKeySet::timestamp] = [this] (const juce::var&) { repaint(); };

    // Each registration also runs placeHandles at once, so the handles have their stored positions
    // when the constructor ends.
    for (const auto& key : { SK::floorpos, SK::floorneg, SK::floorlink, SK::softkneepos, SK::softkneeneg, SK::softkneelink })
        saturation.addPropertyCallback (key, [this] (const juce::var&) { placeHandles(); });

    floorPositiveHandle.onDragged = [this] (juce::Point<double> p) { dragFloorPositive (p.y); };
    floorNegativeHandle.onDragged = [this] (juce::Point<double> p) { dragFloorNegative (p.y); };

    // The knee handles' drags, should they ever be shown.
    kneePositiveHandle.onDragged = [this] (juce::Point<double> p) {
        const EditorTreeLock lock (this);
        const double floorLevel = levelFromDb (clampedProperty (saturation.tree, SK::floorpos, 0.0, floorMaximum));
        // The knee handle sits at floor level times knee level, so the floor is divided out again:
        // at a floor level of 0.5, a height of 0.25 gives 0.5, about 6.02 dB. The floor's limit of
        // 60 dB keeps the divisor at about 0.001 or more.
        const double q = p.y / floorLevel;
        const double d = q > 0.0 ? dbFromLevel (q) : offSideDb;
        saturation.tree.setProperty (SK::softkneepos, juce::jlimit (kneeMinimum, kneeMaximum, d), saturation.undoManager);
    };
    kneeNegativeHandle.onDragged = [this] (juce::Point<double> p) {
        const EditorTreeLock lock (this);
        // Two separate links matter here: the floor link picks the divisor, the knee link picks
        // the property that is written.
        const bool linked = saturation.tree.getProperty (SK::floorlink);
        const double floorLevel = levelFromDb (clampedProperty (saturation.tree, linked ? SK::floorpos : SK::floorneg, 0.0, floorMaximum));
        const double q = -p.y / floorLevel;
        const double d = q > 0.0 ? dbFromLevel (q) : offSideDb;
        const bool kneeLinked = saturation.tree.getProperty (SK::softkneelink);
        saturation.tree.setProperty (kneeLinked ? SK::softkneepos : SK::softkneeneg, juce::jlimit (kneeMinimum, kneeMaximum, d),
                                     saturation.undoManager);
    };

    curveFunction = [this] (std::vector<float>& values) { evaluateCurve (values); };
}

ShaperViewSaturation::~ShaperViewSaturation()
{
    saturation.propertyCallbacks.clear();
    // The base class owns this function and outlives the members it uses, so it is dropped before
    // they go.
    curveFunction = nullptr;
}

// Computes 10^(-dB/20) as a power of two: the whole part of the exponent goes to ldexp, and a
// rational approximation covers the fraction in [0, 1). For 20 dB the exponent is -3.32, split
// into -4 and 0.678; 1.6 / 16 gives 0.1.
double ShaperViewSaturation::levelFromDb (double decibels) noexcept
{
    const double b = decibels * -0.16609640474437;
    const double n = std::floor (b);
    const double f = b - n;
    const double power = (1.0 + 0.36685514 * f + 0.047886018 * f * f) / (1.0 - 0.3262717 * f + 0.033642303 * f * f);
    return std::ldexp (power, static_cast<int> (n));
}

// The inverse of levelFromDb. Zero, negative and NaN levels give offSideDb, and positive infinity
// gives minus infinity, which the callers' limits turn into the low end. For 0.5, m is 2 and e is
// -2; the approximation adds 1, so log2 is -1 and the result about 6.02 dB.
double ShaperViewSaturation::dbFromLevel (double level) noexcept
{
    if (! (level > 0.0) || ! std::isfinite (level))
        return level > 0.0 ? -std::numeric_limits<double>::infinity() : offSideDb;

    // level = m * 2^e with m in [2, 4)
    int e = 0;
    const double m = std::frexp (level, &e) * 4.0; // frexp gives [0.5, 1)
    e -= 2;
    const double log2Level = e + (0.7114995 * m * m + 2.1369512 * m - 2.8286488) / (0.12113383 * m * m + 1.4033582 * m + 1.0);
    return -6.0205999132796 * log2Level;
}

void ShaperViewSaturation::placeHandles()
{
    const auto& tree = saturation.tree;
    const bool linked = tree.getProperty (SK::floorlink);
    const bool kneeLinked = tree.getProperty (SK::softkneelink);

    const double floorPositive = levelFromDb (clampedProperty (tree, SK::floorpos, 0.0, floorMaximum));
    const double floorNegative = linked ? floorPositive : levelFromDb (clampedProperty (tree, SK::floorneg, 0.0, floorMaximum));

    const auto kneeLevel = [&tree] (const juce::Identifier& key) {
        const double d = clampedProperty (tree, key, kneeMinimum, kneeMaximum);
        // The largest knee counts as level 0, placing the handle exactly on the zero line and not
        // at the 0.00001 that 100 dB would give.
        return d < kneeMaximum ? levelFromDb (d) : 0.0;
    };

    const double kneePositive = kneeLevel (SK::softkneepos);
    const double kneeNegative = kneeLinked ? kneePositive : kneeLevel (SK::softkneeneg);

    floorPositiveHandle.value = { 1.0, floorPositive };
    floorNegativeHandle.value = { -1.0, -floorNegative };
    kneePositiveHandle.value = { 0.5, floorPositive * kneePositive };
    kneeNegativeHandle.value = { -0.5, -floorNegative * kneeNegative };

    for (auto* handle : { &floorPositiveHandle, &floorNegativeHandle, &kneePositiveHandle, &kneeNegativeHandle })
        handle->place();

    repaint();
}

// A height of 0.5 stores about 6.02 dB; 2.0 gives -6.02 and is limited to 0; anything at or below
// the zero line stores 60.
void ShaperViewSaturation::dragFloorPositive (double y)
{
    const double d = y > 0.0 ? dbFromLevel (y) : offSideDb;
    const EditorTreeLock lock (this);
    saturation.tree.setProperty (SK::floorpos, juce::jlimit (0.0, floorMaximum, d), saturation.undoManager);
}

void ShaperViewSaturation::dragFloorNegative (double y)
{
    const double d = y < 0.0 ? dbFromLevel (-y) : offSideDb;
    const EditorTreeLock lock (this);
    const bool linked = saturation.tree.getProperty (SK::floorlink);
    // While linked, dragging the lower handle edits the positive floor, and placeHandles then
    // moves both handles.
    saturation.tree.setProperty (linked ? SK::floorpos : SK::floorneg, juce::jlimit (0.0, floorMaximum, d),
                                 saturation.undoManager);
}

void ShaperViewSaturation::evaluateCurve (std::vector<float>& values)
{
    auto* preview = previewController.node;

    // On a false return the values are still the inputs, so the view draws the straight line
    // output = input.
    if (! engineTab::followRunningEngine (preview, getEditor(), shaperType::saturation))
        return;

    const int type = preview->getTypeInUse();

    // A type the engine does not know draws the flat line at 0 (the engine itself passes x).
    if (type < 0 || type > 4)
    {
        std::fill (values.begin(), values.end(), 0.0f);
        return;
    }

    for (auto& x : values)
        x = static_cast<float> (preview->evaluate (static_cast<double> (x)));
}

void ShaperViewSaturation::paint (juce::Graphics& g)
{
    ShaperView::paint (g); // guides, then the curve through evaluateCurve, which loads the preview

    if (auto* preview = previewController.node)
    {
        drawFloorMarker (g, floorNegativeHandle, -preview->getFloorReadout (1));
        drawFloorMarker (g, floorPositiveHandle, preview->getFloorReadout (0));
    }
}

// Links the handle, which shows the stored floor, to the level read from the preview: a vertical
// line spans any gap between them, then a dot and a horizontal line to the zero axis mark the
// level itself. If the two agree, the vertical line has no length.
void ShaperViewSaturation::drawFloorMarker (juce::Graphics& g, const GraphDragHandle& handle, double level)
{
    const auto hx = static_cast<float> (xAxisLinear.toPixel (handle.value.x));
    const auto hy = static_cast<float> (yAxisLinear.toPixel (handle.value.y));
    const float ly = yAxisLinear.toPixel (level);
    const float x0 = xAxisLinear.toPixel (0.0);

    g.setColour (getSchemeColour ("dispruler"));
    g.drawLine (hx, hy, hx, ly, 0.5f);
    g.fillRoundedRectangle (hx - 1.5f, ly - 1.5f, 3.0f, 3.0f, 3.0f);
    g.drawLine (hx, ly, x0, ly, 0.5f);
}

void ShaperViewSaturation::resized()
{
    // The base updates the axis spans first, since the handles are placed through those same axes.
    ShaperView::resized();

    for (auto* handle : { &floorPositiveHandle, &floorNegativeHandle, &kneePositiveHandle, &kneeNegativeHandle })
        handle->place();

    repaint();
}

void ShaperViewSaturation::mouseDown (const juce::MouseEvent&)
{
    repaint();
}

} // namespace plkv
