/*
 * Lets the user choose a sub-range of 0..1 by moving a thumb, pulling either of its ends, clicking
 * beside it or turning the wheel. updateLayout() turns the component's size and the two slider
 * values into five adjoining areas; paint() draws from them and mouseDown() hit-tests them to pick
 * dragMode. mouseDrag() then converts pixel steps to value steps through valuePerPixel, and
 * mouseUp() ends the gesture. The values live in the juce::Slider base, so the areas go stale when
 * a value or the size changes, which is why painting and pressing both recompute them first.
 */
#include "gui/toolkit/GrabRangeSlider.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

namespace
{
    /** A grab end in a frame where x runs along the slider and y across it: a rectangle with one
        semicircular side of radius r (the side at `x0` when roundedAtStart, else at `x1`) made of
        two cubic quarter circles with control points 0.44808495 r from the enclosing corners. */
    juce::Path grabEnd (float x0, float x1, float y0, float y1, bool roundedAtStart)
    {
        const float r = (y1 - y0) * 0.5f;
        const float k = 0.44808495f * r;
        juce::Path p;

        if (roundedAtStart)
        {
            p.startNewSubPath (x1, y0);
            p.lineTo (x0 + r, y0);
            p.cubicTo (x0 + k, y0, x0, y0 + k, x0, y0 + r);
            p.cubicTo (x0, y1 - k, x0 + k, y1, x0 + r, y1);
            p.lineTo (x1, y1);
        }
        else
        {
            p.startNewSubPath (x0, y0);
            p.lineTo (x1 - r, y0);
            p.cubicTo (x1 - k, y0, x1, y0 + k, x1, y0 + r);
            p.cubicTo (x1, y1 - k, x1 - k, y1, x1 - r, y1);
            p.lineTo (x0, y1);
        }

        p.closeSubPath();
        return p;
    }
} // namespace

GrabRangeSlider::GrabRangeSlider (const juce::String& sliderName) : juce::Slider (sliderName)
{
    setSize (600, 400);
    // The two-value style has to be set before setMinAndMaxValues() below, which JUCE permits only
    // for such sliders.
    setSliderStyle (juce::Slider::TwoValueHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    juce::Slider::setRange (0.0, 1.0, 0.0);
    setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
}

GrabRangeSlider::~GrabRangeSlider() = default;

// Sets both ends in one call, so that a drag or page click moving both sends one notification
// rather than two.
void GrabRangeSlider::setSubRange (double newMin, double newMax, juce::NotificationType notification)
{
    setMinAndMaxValues (newMin, newMax, notification);
}

//==============================================================================
void GrabRangeSlider::updateLayout()
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float T = horizontal ? h : w;
    const float L = horizontal ? w : h;
    const float E = 0.8f * T;

    thickness = T;
    // The narrowest sub-range takes 2 T from the start of one end area to the start of the other,
    // plus 0.8 T for the second; the rest is travel. A 300 x 20 slider has 300 - 56 = 244 px.
    usableLength = L - 2.0f * T - 0.8f * T;
    minimumThumbLength = 2.0f * T;

    if (! (usableLength > 0.0f))
    {
        // Too short for its grab ends: no usable scale and nothing to hit.
        valuePerPixel = 0.0f;
        beforeArea = minEndArea = thumbArea = maxEndArea = afterArea = {};
        return;
    }

    // The travel stands for 1 - minimumWidth, since the narrowest range already has its length:
    // 0.9 / 244 is about 0.0037 per pixel.
    valuePerPixel = (1.0f - minimumWidth) / usableLength;

    const float p = 1.0f / valuePerPixel;
    const float a = static_cast<float> (getMinValue()) * p;
    // Taking off minimumWidth and adding 2 T puts a maximum of 1 exactly at the far edge: 244 +
    // 40, plus the end's own 16 px, is 300.
    const float b = (static_cast<float> (getMaxValue()) - minimumWidth) * p + 2.0f * T;

    if (horizontal)
    {
        minEndArea = { a, 0.0f, E, T };
        maxEndArea = { b, 0.0f, E, T };
        thumbArea = { a + E, 0.0f, b - (a + E), T };
        beforeArea = { 0.0f, 0.0f, a, T };
        afterArea = { b + E, 0.0f, w - (b + E), T };
    }
    else
    {
        // Positions count from the bottom here, while a rectangle's y is its top edge, hence h - E
        // - a.
        minEndArea = { 0.0f, h - E - a, T, E };
        maxEndArea = { 0.0f, h - E - b, T, E };
        thumbArea = { 0.0f, maxEndArea.getY() + E, T, minEndArea.getY() - (maxEndArea.getY() + E) };
        beforeArea = { 0.0f, minEndArea.getY() + E, T, h - (minEndArea.getY() + E) };
        afterArea = { 0.0f, 0.0f, T, maxEndArea.getY() };
    }
}

void GrabRangeSlider::paint (juce::Graphics& g)
{
    updateLayout();

    const float T = thickness;
    const auto colourFor = [this] (int mode) { return dragMode == mode ? activeHandleColour : handleColour; };

    g.setColour (railColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced ((T - 1.1f) * 0.5f), 0.55f);

    if (valuePerPixel <= 0.0f)
        return;

    // Along the axis in the slider's own direction: x for a horizontal slider; for a vertical
    // one values grow upward, so "outer" of the minimum end is its bottom edge.
    const auto toSlider = horizontal ? juce::AffineTransform() : juce::AffineTransform (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    const float across0 = 1.25f, across1 = T - 1.75f;

    juce::Path minEnd, maxEnd;
    juce::Rectangle<float> thumb;

    if (horizontal)
    {
        minEnd = grabEnd (minEndArea.getX() + 0.75f, minEndArea.getRight() - 0.375f, across0, across1, true);
        maxEnd = grabEnd (maxEndArea.getX() + 0.375f, maxEndArea.getRight() - 0.75f, across0, across1, false);
        // The ends stop 0.375 px short of the thumb's area and the thumb begins 0.375 px inside
        // it, which leaves a 0.75 px gap.
        thumb = juce::Rectangle<float>::leftTopRightBottom (minEndArea.getRight() + 0.375f, 2.25f, maxEndArea.getX() - 0.375f, T - 2.75f);
    }
    else
    {
        // grabEnd() is given y positions as its x, and toSlider swaps the axes back. The maximum
        // end lies on top, so it is the one rounded at its start.
        maxEnd = grabEnd (maxEndArea.getY() + 0.75f, maxEndArea.getBottom() - 0.375f, across0, across1, true);
        minEnd = grabEnd (minEndArea.getY() + 0.375f, minEndArea.getBottom() - 0.75f, across0, across1, false);
        thumb = juce::Rectangle<float>::leftTopRightBottom (2.25f, maxEndArea.getBottom() + 0.375f, T - 2.75f, minEndArea.getY() - 0.375f);
    }

    g.setColour (colourFor (1));
    g.fillPath (minEnd, toSlider);
    g.setColour (colourFor (2));
    g.fillPath (maxEnd, toSlider);
    g.setColour (colourFor (3));
    g.fillRect (thumb);
}

//==============================================================================
void GrabRangeSlider::mouseDown (const juce::MouseEvent& e)
{
    dragMode = 0;
    lastMousePosition = e.getPosition();
    updateLayout();

    const auto p = e.position;
    const double lo = getMinValue(), hi = getMaxValue(), width = hi - lo;

    if (minEndArea.contains (p))
    {
        dragMode = 1;
    }
    else if (maxEndArea.contains (p))
    {
        dragMode = 2;
    }
    else if (thumbArea.contains (p))
    {
        dragMode = 3;
    }
    else if (beforeArea.contains (p))
    {
        dragMode = 4;
        // Clamping one end and adding the old width keeps the width at the border: 0.25..0.75
        // pages back to max (0.25 - 0.4, 0) = 0, giving 0..0.5.
        const double newMin = std::max (lo - 0.8 * width, 0.0);
        setSubRange (newMin, newMin + width, juce::sendNotificationAsync);
    }
    else if (afterArea.contains (p))
    {
        dragMode = 5;
        const double newMax = std::min (hi + 0.8 * width, 1.0);
        setSubRange (newMax - width, newMax, juce::sendNotificationAsync);
    }

    repaint();
}

void GrabRangeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto position = e.getPosition();
    const int d = horizontal ? position.x - lastMousePosition.x : lastMousePosition.y - position.y;

    if (d == 0)
        return;

    const double delta = d * static_cast<double> (valuePerPixel) * (e.mods.isCtrlDown() ? 0.1 : 1.0);
    const double lo = getMinValue(), hi = getMaxValue(), width = hi - lo;
    const auto minWidth = static_cast<double> (minimumWidth);

    switch (dragMode)
    {
        case 3:
            // The thumb keeps its width at both borders: 0.3..0.8 moved by 0.3 would reach 1.1, so
            // it becomes 0.5..1.
            if (lo + delta < 0.0)
                setSubRange (0.0, width, juce::sendNotificationAsync);
            else if (hi + delta > 1.0)
                setSubRange (1.0 - width, 1.0, juce::sendNotificationAsync);
            else
                setSubRange (lo + delta, hi + delta, juce::sendNotificationAsync);
            break;

        // minimumWidth wins over the pointer: from 0.25..0.75 with a minimum width of 0.1, the
        // maximum stops at 0.35 however far it is pulled down.
        case 2: setSubRange (lo, std::max (lo + minWidth, std::min (hi + delta, 1.0)), juce::sendNotificationAsync); break;

        case 1: setSubRange (lo + delta < 0.0 ? 0.0 : std::min (lo + delta, hi - minWidth), hi, juce::sendNotificationAsync); break;

        default: break;
    }

    // Each step is relative to the previous event, so pressing Ctrl in mid-drag changes the speed
    // without a jump, and turning back after hitting a border moves the range at once.
    lastMousePosition = position;
}

void GrabRangeSlider::mouseUp (const juce::MouseEvent&)
{
    const bool ended = dragMode != 0;
    dragMode = 0;
    repaint();

    if (ended)
    {
        // stoppedDragging() may delete this slider; the checker keeps onDragEnd from being read
        // after that.
        const juce::Component::BailOutChecker checker (this);
        stoppedDragging();

        if (! checker.shouldBailOut() && onDragEnd != nullptr)
            onDragEnd();
    }
}

void GrabRangeSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (getMaximum() <= getMinimum() || e.mods.isAnyMouseButtonDown() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    const float amount = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    const double shift = 0.15 * static_cast<double> (amount);
    const double lo = getMinValue(), hi = getMaxValue();

    double newLow = valueToProportionOfLength (lo) + shift;
    const double newHigh = valueToProportionOfLength (hi) + shift;

    // The shift is cut at the borders so the width survives: 0.25..0.75 shifted by 0.3 has its
    // high end at 1.05, so the low end drops from 0.55 to 0.5.
    if (newLow < 0.0)
        newLow = 0.0;
    else if (newHigh > 1.0)
        newLow -= newHigh - 1.0;

    double step = proportionOfLengthToValue (newLow) - lo;
    const double interval = getInterval();

    // With an interval set, a smaller step could snap back to the old value, so it is raised to
    // one whole interval in the same direction.
    if (step != 0.0 && std::abs (step) < interval)
        step = std::copysign (interval, step);

    if (step == 0.0 || ! std::isfinite (step))
        return;

    const auto previousMode = dragMode;
    dragMode = 6;

    // The leading end moves first because Slider keeps the minimum at or below the maximum:
    // shifting 0..0.1 by 0.15 with the minimum first would stop it at 0.1.
    if (step > 0.0)
    {
        setMaxValue (snapValue (hi + step, juce::Slider::notDragging), juce::sendNotificationSync);
        setMinValue (snapValue (lo + step, juce::Slider::notDragging), juce::sendNotificationSync);
    }
    else
    {
        setMinValue (snapValue (lo + step, juce::Slider::notDragging), juce::sendNotificationSync);
        setMaxValue (snapValue (hi + step, juce::Slider::notDragging), juce::sendNotificationSync);
    }

    dragMode = previousMode;
}

} // namespace plkv
