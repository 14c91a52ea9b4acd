/*
 * Turns presses, drags and wheel moves over a level meter into edits of a threshold, a marker and
 * a band, and draws all three over the meter. The slider holds a 0..1 position while boundValue
 * holds the level on the meter's scale: onValueChange converts towards the tree, and valueChanged
 * converts back without notifying, so the two do not loop. A press picks one handle in mouseDown,
 * and mouseDrag moves it through dragValue until mouseUp lets go. Marker and band edits go only to
 * the owner's callbacks; the drawing follows once the owner updates markerOffset and bandWidth.
 */
#include "gui/toolkit/MeterSliderVT.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/ViewUpdates.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

using CK = ColourKeys;

MeterSliderVT::MeterSliderVT() : juce::Slider (juce::String())
{
    meter = std::make_unique<Meter>();
    // The meter covers nearly the whole slider; without this it would take the presses and wheel
    // moves meant for the handles.
    meter->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*meter);

    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);

    setSliderStyle (juce::Slider::LinearBarVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, 0.0);
    setOpaque (false);

    // Maps the position to a level: on an axis from -60 to 0, a position of 0.75 writes -60 + 0.75
    // * 60 = -15.
    onValueChange = [this]
    {
        const auto& axis = meter->levelAxis;
        boundValue = axis.minimum + getValue() * (axis.maximum - axis.minimum);
    };
}

MeterSliderVT::~MeterSliderVT()
{
    boundValue.removeListener (this);
    onMarkerOffsetDrag = nullptr;
    onBandWidthDrag = nullptr;
}

void MeterSliderVT::bind (const juce::ValueTree& node, const juce::Identifier& propertyKey, juce::UndoManager* undo)
{
    // referTo calls registered listeners at once when the source changes, so the listener is off
    // during the swap. The direct call at the end shows the value instead, also when the source
    // stays the same.
    boundValue.removeListener (this);

    undoManager = undo;
    tree = node;
    key = propertyKey;
    boundValue.referTo (boundPropertyValue (tree, key, undoManager, *this));
    boundValue.addListener (this);
    valueChanged (boundValue);
}

double MeterSliderVT::getScaleSpan() const noexcept
{
    return meter->levelAxis.maximum - meter->levelAxis.minimum;
}

void MeterSliderVT::valueChanged (juce::Value& changed)
{
    if (! changed.refersToSameSourceAs (boundValue))
        return;

    const auto v = static_cast<double> (boundValue.getValue());
    const double span = getScaleSpan();

    // A non-finite level or a span that is not positive cannot be turned into a position, so the
    // slider keeps its last one. The negated test also stops a NaN span.
    if (! std::isfinite (v) || ! (span > 0.0))
        return;

    setValue ((v - meter->levelAxis.minimum) / span, juce::dontSendNotification);
    repaint();
}

//==============================================================================
void MeterSliderVT::resized()
{
    juce::Slider::resized();

    const int w = getWidth(), h = getHeight();

    // The meter stops one pixel short of each end of the travel. A remainder below 3 pixels
    // becomes 0: a length of 4 gives 0, a length of 5 gives 3.
    if (horizontal)
        meter->setBounds (1, 0, w - 2 < 3 ? 0 : w - 2, h);
    else
        meter->setBounds (0, 1, w, h - 2 < 3 ? 0 : h - 2);
}

void MeterSliderVT::updateHandlePositions()
{
    // With a level of -20, markerOffset 10 and bandWidth 6, the four handles stand at the pixels
    // of -20, -10, -23 and -17.
    const auto v = static_cast<double> (boundValue.getValue());
    const auto O = static_cast<double> (markerOffset), W = static_cast<double> (bandWidth);
    // The meter's place inside the slider is added, so the handles compare directly with mouse
    // positions and paint coordinates.
    const auto base = static_cast<float> (horizontal ? meter->getX() : meter->getY());
    const auto at = [this, base] (double level) { return meter->levelAxis.toPixel (level) + base; };

    handlePositions[0] = at (v);
    handlePositions[1] = at (v + O);
    handlePositions[2] = at (v - W * 0.5);
    handlePositions[3] = at (v + W * 0.5);
}

void MeterSliderVT::paintOverChildren (juce::Graphics& g)
{
    if (! isEnabled())
        return;

    // bandWidth, markerOffset and the axis can change without a call to this class, so the
    // positions are worked out afresh for each paint.
    updateHandlePositions();

    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto across = [this, w, h] (float p, float thickness)
    {
        return horizontal ? juce::Rectangle<float> (p - thickness * 0.5f, 0.0f, thickness, h)
                          : juce::Rectangle<float> (0.0f, p - thickness * 0.5f, w, thickness);
    };

    const float threshold = handlePositions[0], marker = handlePositions[1];

    if (bandWidth > 0.0f)
    {
        // Where higher levels lie at smaller pixels, the lower band edge has the larger
        // coordinate; the two are sorted before they form a rectangle.
        const float lo = std::min (handlePositions[2], handlePositions[3]), hi = std::max (handlePositions[2], handlePositions[3]);
        const auto band = horizontal ? juce::Rectangle<float>::leftTopRightBottom (lo, 0.0f, hi, h)
                                     : juce::Rectangle<float>::leftTopRightBottom (0.0f, lo, w, hi);
        const auto shade = findSchemeColour (this, CK::sliderhandlearea, {});
        g.setColour (shade);
        g.fillRect (band);

        // The band darkens the scale's labels with what lies under them: they are drawn again
        // over it, coloured for the band over the bar or over the background.
        const auto meterOrigin = meter->getPosition().toFloat();
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (meterOrigin));
        meter->drawLabelsOverShade (g, (band - meterOrigin).getIntersection (meter->getLocalBounds().toFloat()), shade);
    }

    g.setColour (findSchemeColour (this, CK::handle, {}));
    g.fillRect (across (threshold, 1.5f));

    // The marker is left out when it falls on the threshold or when its offset is not smaller than
    // the whole scale.
    if (marker == threshold || ! (static_cast<double> (markerOffset) < getScaleSpan()))
        return;

    const float farEnd = horizontal ? w : h;

    // A marker beyond the slider loses its own line, but the two lines joining it to the threshold
    // still run towards it and are clipped at the edge.
    if (marker >= 0.0f && marker <= farEnd)
        g.fillRect (across (marker, 0.6f));

    if (markerOffset < 60.0f)
    {
        const float lo = std::min (threshold, marker), hi = std::max (threshold, marker);

        if (horizontal)
        {
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (lo, 0.2f, hi, 0.8f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (lo, h - 0.8f, hi, h - 0.2f));
        }
        else
        {
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (0.2f, lo, 0.8f, hi));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (w - 0.8f, lo, w - 0.2f, hi));
        }
    }
}

//==============================================================================
void MeterSliderVT::mouseDown (const juce::MouseEvent& e)
{
    lastMousePosition = e.getPosition();
    updateHandlePositions();

    const float p = horizontal ? e.position.x : e.position.y;
    const auto distance = [this, p] (int i) { return std::abs (p - handlePositions[i]); };
    // A candidate within catchDistance beats the current choice even when that one is nearer. As
    // the threshold is tested last, a press 4 pixels from it and 1 pixel from the marker takes the
    // threshold.
    const auto takes = [&distance] (int candidate, int current)
    { return distance (candidate) <= catchDistance || distance (candidate) <= distance (current); };

    int target = takes (2, 3) ? 2 : 3;

    if (takes (1, target))
        target = 1;

    if (takes (0, target))
        target = 0;

    // A press away from all handles drags the threshold from where it stands, without a jump to
    // the pointer.
    if (distance (target) > catchDistance)
        target = 0;

    dragTarget = target;
    mouseIsDown = true;

    const double span = getScaleSpan();
    double offset = 0.0;

    if (target == 3)
        offset = bandWidth * 0.5;
    else if (target == 2)
        offset = -bandWidth * 0.5;
    else if (target == 1)
        offset = markerOffset;

    // Starts from the handle's own position, not the pointer's. For the upper edge, a bandWidth of
    // 12 on a span of 60 gives the slider's value plus 6 / 60 = 0.1.
    dragValue = getValue() + (span > 0.0 ? offset / span : 0.0);
}

void MeterSliderVT::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto position = e.getPosition();
    // Right and up both raise the value, whichever way the slider lies.
    const int delta = (position.x - lastMousePosition.x) + (lastMousePosition.y - position.y);

    if (delta == 0)
        return;

    lastMousePosition = position;

    const int length = horizontal ? getWidth() : getHeight();

    if (length <= 0)
        return;

    // On 200 pixels a move of 10 adds 0.05, or 0.005 with Ctrl. The sum is not clamped, so after
    // overshooting an end the pointer must travel back as far before the threshold moves again.
    dragValue += delta / static_cast<double> (length) * (e.mods.isCtrlDown() ? 0.1 : 1.0);

    const double span = getScaleSpan();

    switch (dragTarget)
    {
        case 0: setValue (dragValue, juce::sendNotificationAsync); break;

        case 1:
            // Dragging the marker past the threshold reports an offset of 0, not a negative one.
            if (onMarkerOffsetDrag != nullptr)
                onMarkerOffsetDrag (std::max (0.0, (dragValue - getValue()) * span));
            break;

        case 2:
        case 3:
            // The band is centred, so either edge sets the full width: 0.1 away from the threshold
            // on a span of 60 gives 0.1 * 2 * 60 = 12.
            if (onBandWidthDrag != nullptr)
                onBandWidthDrag (std::abs (dragValue - getValue()) * 2.0 * span);
            break;

        default: break;
    }
}

void MeterSliderVT::mouseUp (const juce::MouseEvent&)
{
    mouseIsDown = false;
    dragTarget = 4;
}

void MeterSliderVT::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // An event with the same time as the last one counts as a repeat, so one wheel move is not
    // applied twice.
    if (! isEnabled() || e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    // A vertical slider takes the vertical wheel only; a horizontal one also takes it (up raises
    // the value), as X11 reports no sideways wheel.
    const bool sideways = std::abs (wheel.deltaX) > std::abs (wheel.deltaY);

    if ((sideways && ! horizontal) || e.mods.isAnyMouseButtonDown() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    const double amount = sideways ? -wheel.deltaX : wheel.deltaY;
    const double current = getValue();
    // An amount of 0.2 moves 0.03 of the travel, or 0.0015 with Ctrl. At an end, an amount
    // pointing outwards is clamped to a step of 0 and writes nothing.
    const double p = std::clamp (valueToProportionOfLength (current) + 0.15 * amount, 0.0, 1.0);
    double step = proportionOfLengthToValue (p) - current;

    if (wheel.isReversed)
        step = -step;

    if (e.mods.isCtrlDown())
        step *= 0.05;

    if (step != 0.0 && std::isfinite (step))
        setValue (current + step, juce::sendNotificationSync);
}

} // namespace plkv
