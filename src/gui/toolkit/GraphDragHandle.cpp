/*
 * Implements a small component that stands for one value pair on a graph, draws it in one of many
 * styles chosen by kind, and turns mouse drags into new values. place maps value through the two
 * axes to pixels and sets the bounds, so it has to run after a change to value, an axis or the
 * offset. A drag runs the other way: mouse deltas add up in accumulatedPixel, the axes convert
 * that to a value, and propose hands it to a callback, a listener or the handle itself. Painting
 * reads the centre, inRange and pixelPosition left by the last place.
 */
#include "gui/toolkit/GraphDragHandle.h"

#include "core/FormatNumber.h"
#include "core/Tuning.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/GraphDisplay.h"
#include "gui/toolkit/Icons.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/UiFonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plkv
{

using CK = ColourKeys;

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    /** (int) (v + 0.5) for the placement rules, with non-finite and absurd pixels pinned so a
        broken value never reaches the integer conversion. */
    int roundedPixel (float v) noexcept
    {
        // NaN has to be caught here because std::clamp would pass it through. The cast below
        // truncates toward zero, so 12.5 becomes 13 and -1.2 becomes 0.
        if (! std::isfinite (v))
            return 0;

        return static_cast<int> (std::clamp (v + 0.5f, -1.0e6f, 1.0e6f));
    }

    float pixelOf (const DisplayAxis* axis, double v) noexcept
    {
        return axis != nullptr ? axis->toPixel (v) : 0.0f;
    }

    double valueOf (const DisplayAxis* axis, float pixel) noexcept
    {
        return axis != nullptr ? axis->toValue (pixel) : 0.0;
    }

    // An axis may run backwards with minimum above maximum. Ordering the ends here keeps
    // std::clamp valid, as it needs low <= high.
    double lowerBound (const DisplayAxis& a) noexcept { return std::min (a.minimum, a.maximum); }
    double upperBound (const DisplayAxis& a) noexcept { return std::max (a.minimum, a.maximum); }

    /** The value limited to the axis range; a NaN goes to the lower bound. */
    double clampToAxis (const DisplayAxis* axis, double v) noexcept
    {
        if (axis == nullptr)
            return v;

        if (std::isnan (v))
            return lowerBound (*axis);

        return std::clamp (v, lowerBound (*axis), upperBound (*axis));
    }

    bool withinAxis (const DisplayAxis* axis, double v) noexcept
    {
        // A missing axis accepts any value, while NaN fails both comparisons and counts as
        // outside.
        return axis == nullptr || (v >= lowerBound (*axis) && v <= upperBound (*axis));
    }

    juce::Colour halo (juce::Colour c)
    {
        // A third of the alpha: an opaque 255 gives 85.
        return c.withAlpha (static_cast<juce::uint8> (std::min (255, juce::roundToInt (c.getAlpha() / 3.0f))));
    }

    void fillDisc (juce::Graphics& g, juce::Point<float> c, float diameter)
    {
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (c));
    }

    void strokeRing (juce::Graphics& g, juce::Point<float> c, float diameter, float thickness)
    {
        g.drawEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (c), thickness);
    }

    juce::String fixed (double v, int decimals)
    {
        char buffer[64];
        // snprintf cuts off a number too long for the buffer and still terminates it, so a huge
        // value cannot overrun.
        std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, v);
        return buffer;
    }

    juce::Font boldLayerFont()
    {
        return GraphDisplay::layerFont().boldened();
    }
} // namespace

//==============================================================================
GraphDragHandle::GraphDragHandle (DisplayAxis* xAxisToUse, DisplayAxis* yAxisToUse, int kindToUse)
    : xAxis (xAxisToUse), yAxis (yAxisToUse), kind (kindToUse)
{
    // The size is still zero here; a later setSize reaches place again through resized and centres
    // the handle properly.
    place();
}

GraphDragHandle::~GraphDragHandle() = default;

juce::Colour GraphDragHandle::scheme (const juce::Identifier& key) const
{
    return findSchemeColour (this, key);
}

// Picks the side of the line the label hangs on. The flip margin of 12 equals the radius of the
// marker drawn by paintMarker. With labelAutoFlip and pixelEnd at 500, a label that normally goes
// right turns left from 488 on; one set to the left turns right at 12 or less.
bool GraphDragHandle::labelGoesLeft() const
{
    if (labelOnLeft)
        return ! (labelAutoFlip && centre.x <= 12.0f);

    return labelAutoFlip && xAxis != nullptr && centre.x >= xAxis->pixelEnd - 12.0f;
}

void GraphDragHandle::place()
{
    // setBounds calls resized, which places again: the second pass finds the same bounds.
    if (placing)
        return;

    // While this guard is set, the nested place call made through resized returns at once. The
    // previous flag value comes back when the scope ends.
    const juce::ScopedValueSetter<bool> guard (placing, true);

    // pixelPosition keeps the true pixel even for a value off the axis; drags start from it.
    // centre is the place where the handle is drawn and may be clamped.
    pixelPosition = { pixelOf (xAxis, value.x), pixelOf (yAxis, value.y) };

    if (clampToAxes)
    {
        inRange = withinAxis (xAxis, value.x) && withinAxis (yAxis, value.y);
        centre = { pixelOf (xAxis, clampToAxis (xAxis, value.x)), pixelOf (yAxis, clampToAxis (yAxis, value.y)) };
    }
    else
    {
        inRange = true;
        centre = pixelPosition;
    }

    centre += offset;
    pixelPosition += offset;

    // The fixed pixel replaces a coordinate only where the handle cannot move along it, and only
    // in pixelPosition. centre, and so the drawing, is unaffected.
    if (fixPixelPosition)
    {
        if (! movableX)
            pixelPosition.x = fixedPixelX;

        if (! movableY)
            pixelPosition.y = fixedPixelY;
    }

    const int rx = roundedPixel (centre.x), ry = roundedPixel (centre.y);
    const int w = getWidth(), h = getHeight();
    const int twoS = static_cast<int> (2.0f * size);
    juce::Rectangle<int> b;

    // Where a case uses getX() or getY(), the owner's position on that axis is kept and the handle
    // slides along the other one only. The size comes from the component's own width and height,
    // from size, or from constants, depending on the kind.
    switch (kind)
    {
        case 0:
        case 20:
        case 21: b = { rx - w / 2, ry - h / 2, w, h }; break;
        case 1:
        case 11:
        case 17: b = { rx - 7, ry - 7, 15, 15 }; break;
        case 2:
        case 7: b = { getX(), ry - twoS / 2, w, twoS }; break;
        case 3: b = { rx - twoS / 2, getY(), twoS, h }; break;
        // The marker's 12 pixel quarter disc hangs on one side of the line, so the 13 pixel box
        // starts 12 to the left of it or right at it.
        case 4: b = { labelGoesLeft() ? rx - 12 : rx, getY(), 13, h }; break;
        // With height 12, offset 5 and the value at pixel 100, centre.y is 105 and the top is 99,
        // so the value's own pixel falls on local row 1, above the text.
        case 5: b = { getX(), ry - h / 2, w, h }; break;
        case 6: b = { rx - w / 2, getY(), w, h }; break;
        // Shifts by half the height twice so that the flag's bottom edge meets the value. With
        // height 14 and centre 100 it covers 86 to 100; kind 9 mirrors this and covers 100 to 114.
        case 8: b = { getX(), roundedPixel (centre.y - 0.5f * static_cast<float> (h)) - h / 2, w, h }; break;
        case 9: b = { getX(), roundedPixel (centre.y + 0.5f * static_cast<float> (h)) - h / 2, w, h }; break;
        case 10:
        case 16:
        {
            const int side = static_cast<int> (size + 7.0f);
            b = { rx - side / 2, ry - side / 2, side, side };
            break;
        }
        case 19: b = { roundedPixel (centre.x - 6.0f), getY(), 13, h }; break;
        default: b = { rx - 8, ry - 8, 16, 16 }; break;
    }

    setBounds (b);
}

void GraphDragHandle::resized()
{
    // Several kinds are centred using their width or height, so a size change has to recompute the
    // position.
    place();
}

//==============================================================================
juce::Point<int> GraphDragHandle::positionInParent (const juce::MouseEvent& e) const
{
    // Drags are measured in the parent's coordinates because the handle itself moves under the
    // pointer, which would distort distances taken in its own.
    if (auto* parent = getParentComponent())
        return e.getEventRelativeTo (parent).getPosition();

    return e.getPosition() + getPosition();
}

// Offers a new value to a single receiver: onDragged first, then the listener, and only without
// either does the handle store it itself. With a receiver present, value is not written here, so
// the receiver decides whether and how the handle moves. Callers must check for deletion
// afterwards, since the receiver can run arbitrary code.
void GraphDragHandle::propose (juce::Point<double> proposed)
{
    if (onDragged != nullptr)
    {
        onDragged (proposed);
    }
    else if (listener != nullptr)
    {
        listener->graphHandleDragged (this, proposed);
    }
    else
    {
        value = proposed;
        place();
        repaint();
    }
}

void GraphDragHandle::mouseDown (const juce::MouseEvent& e)
{
    // The callbacks below may delete this handle. Once the checker reports that, no member may be
    // touched, so it is asked after the calls that are followed by more work.
    const juce::Component::BailOutChecker checker (this);

    lockMode = 0;
    // Kept so that an axis lock can restore the exact starting value during the drag.
    startValue = value;
    lastMousePosition = mouseDownPosition = positionInParent (e);
    dragging = true;

    if (onPressed != nullptr)
        onPressed();
    else if (listener != nullptr)
        listener->graphHandlePressed (this);

    if (checker.shouldBailOut())
        return;

    // Alt, or right button with Ctrl, jumps to snapValue on the press itself, before any movement.
    if (snapEnabled && (e.mods.isAltDown() || (e.mods.isRightButtonDown() && e.mods.isCtrlDown())))
    {
        propose (snapValue);

        if (checker.shouldBailOut())
            return;
    }

    // Read after the press callback and the snap, either of which may have moved the handle.
    // Taking off the offset gives the pixel of the value itself, which is what the axes convert
    // back.
    accumulatedPixel = pixelPosition - offset;
    startPixel = accumulatedPixel;
    repaint();

    // Ctrl is excluded because right button with Ctrl is the snap gesture.
    if (rightClickOnMouseDown && e.mods.isRightButtonDown() && ! e.mods.isCtrlDown() && listener != nullptr)
        listener->graphHandleRightClicked (this, e);
}

void GraphDragHandle::mouseDrag (const juce::MouseEvent& e)
{
    const juce::Component::BailOutChecker checker (this);

    if (kind == 2 || kind == 3)
        repaint();

    if (listener != nullptr)
    {
        // Repeated drag events keep the display scrolling while the pointer rests near an edge.
        juce::Component::beginDragAutoRepeat (16);
        listener->graphHandleDragAutoScroll (this, static_cast<int> (pixelPosition.x), static_cast<int> (pixelPosition.y),
                                             autoScrollMargin, autoScrollStep);

        if (checker.shouldBailOut())
            return;
    }

    const auto position = positionInParent (e);
    const int dx = movableX ? position.x - lastMousePosition.x : 0;
    const int dy = movableY ? position.y - lastMousePosition.y : 0;

    // Repeated events from a resting pointer have no movement and end here, which is why the
    // auto-scroll call has to come first.
    if ((! movableX && ! movableY) || (dx == 0 && dy == 0))
        return;

    // Shift locks the drag to its stronger direction once the pointer is about 3 pixels from the
    // press point. A move of (3, 1) measures 3.16, rounds to 3 and gives mode 1, which holds y. An
    // exact diagonal stays undecided until a later event, and letting go of Shift clears the lock
    // so that the next press of it can choose again.
    if (lockAxesWithShift)
    {
        if (! e.mods.isShiftDown())
        {
            lockMode = 0;
        }
        else if (lockMode == 0)
        {
            const auto moved = position - mouseDownPosition;

            if (juce::roundToInt (std::hypot (static_cast<float> (moved.x), static_cast<float> (moved.y))) >= 3)
            {
                const int ax = std::abs (moved.x), ay = std::abs (moved.y);

                if (ax > ay)
                    lockMode = 1;
                else if (ay > ax)
                    lockMode = 2;
            }
        }
    }

    // Ctrl or Command slows the drag to a twentieth, so 20 mouse pixels move the value by one.
    // Adding up steps, instead of measuring from the press point, lets the modifier change
    // mid-drag without a jump.
    const float factor = (e.mods.isCtrlDown() || e.mods.isCommandDown()) ? 0.05f : 1.0f;
    lastDelta = { static_cast<float> (dx) * factor, static_cast<float> (dy) * factor };
    accumulatedPixel += lastDelta;

    // The held coordinate is put back to its start on each event, so movement across the lock does
    // not build up and appear once the lock ends.
    if (lockMode == 2)
        accumulatedPixel.x = startPixel.x;
    else if (lockMode == 1)
        accumulatedPixel.y = startPixel.y;

    juce::Point<double> proposed;

    if (snapEnabled && (e.mods.isAltDown() || (e.mods.isRightButtonDown() && e.mods.isCtrlDown())))
    {
        // accumulatedPixel has still been advanced above, so releasing the modifier takes the
        // value back to where the drag has got to.
        proposed = snapValue;
    }
    else
    {
        proposed = { valueOf (xAxis, accumulatedPixel.x), valueOf (yAxis, accumulatedPixel.y) };

        // A coordinate that cannot move, or that the lock holds at its start, keeps its exact
        // value rather than the value of its pixel, which differs in the last digits.
        if (! movableX && ! fixPixelPosition)
            proposed.x = value.x;
        else if (lockMode == 2)
            proposed.x = startValue.x;

        if (! movableY && ! fixPixelPosition)
            proposed.y = value.y;
        else if (lockMode == 1)
            proposed.y = startValue.y;
    }

    propose (proposed);

    if (checker.shouldBailOut())
        return;

    // Moved on only after the receiver has run and the handle is known to exist still; the next
    // event measures its step from here.
    lastMousePosition = position;
}

void GraphDragHandle::mouseUp (const juce::MouseEvent& e)
{
    const juce::Component::BailOutChecker checker (this);

    // Release is reported while dragging is still true, so the listener can see the drag state.
    // The flags are cleared afterwards.
    if (dragging && listener != nullptr)
    {
        listener->graphHandleReleased (this, e);

        if (checker.shouldBailOut())
            return;

        // With rightClickOnMouseDown off, a right click counts only if the mouse was not dragged,
        // and it is reported after the release. The listener is tested again because the release
        // callback may have cleared it.
        if (! rightClickOnMouseDown && e.mods.isRightButtonDown() && ! e.mods.isCtrlDown() && ! e.mouseWasDraggedSinceMouseDown()
            && listener != nullptr)
        {
            listener->graphHandleRightClicked (this, e);

            if (checker.shouldBailOut())
                return;
        }
    }

    dragging = false;
    lockMode = 0;
    repaint();
}

void GraphDragHandle::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The callback takes precedence; the listener hears of the double click only when no callback
    // is set.
    if (onDoubleClicked != nullptr)
        onDoubleClicked (e);
    else if (listener != nullptr)
        listener->graphHandleDoubleClicked (this, e);
}

void GraphDragHandle::mouseEnter (const juce::MouseEvent& e)
{
    setMouseOver (true, e);
}

void GraphDragHandle::mouseExit (const juce::MouseEvent& e)
{
    setMouseOver (false, e);
}

void GraphDragHandle::setMouseOver (bool over, const juce::MouseEvent& e)
{
    const juce::Component::BailOutChecker checker (this);
    // Set before the listener is told, so the listener sees the new state. The repaint at the end
    // is needed because many kinds draw larger or stronger under the mouse.
    mouseOver = over;

    if (listener != nullptr)
    {
        if (over)
            listener->graphHandleMouseEnter (this, e);
        else
            listener->graphHandleMouseExit (this, e);
    }

    if (! checker.shouldBailOut())
        repaint();
}

void GraphDragHandle::mouseMove (const juce::MouseEvent& e)
{
    if (kind == 2 || kind == 3)
        repaint();

    if (listener != nullptr)
        listener->graphHandleMouseMove (this, e);
}

void GraphDragHandle::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Without a listener the display underneath gets the wheel (it may zoom or scroll).
    if (listener != nullptr)
        listener->graphHandleMouseWheel (this, e, wheel);
    else
        juce::Component::mouseWheelMove (e, wheel);
}

//==============================================================================
juce::String GraphDragHandle::readoutText (double v, bool withNote)
{
    // The sign is dropped and about three digits are kept: 9.5 gives 9.50, 45.67 gives 45.7, 440
    // gives 440 and 1234 gives 1.23k. The branch is chosen before rounding, so 9.996 prints as
    // 10.00.
    const double m = std::abs (v);
    juce::String text;

    if (m < 10.0)
        text = fixed (m, 2);
    else if (m < 100.0)
        text = fixed (m, 1);
    else if (m < 1000.0)
        text = fixed (m, 0);
    else
        text = fixed (m / 1000.0, 2) + "k";

    if (! withNote)
        return text;

    text << "hz\n";

    // The logarithm needs a positive finite value; otherwise the text ends after its first line.
    if (! (v > 0.0) || ! std::isfinite (v))
        return text;

    static const char* const names[] { "c", "c#", "d", "eb", "e", "f", "f#", "g", "g#", "a", "bb", "b" };
    // Note 69 is A4 and an octave is 12 steps. If the reference holds log2 of 440, a value of 450
    // gives 69.389, so n is 69 and the text reads a4 +39c.
    const double note = 12.0 * (std::log2 (v) - tuningReferenceA4Log2.load (std::memory_order_relaxed)) + 69.0;
    // Outside notes 0 to 127 the name stays at the nearest end and the cents grow past 50 to make
    // up the distance.
    const int n = std::clamp (static_cast<int> (std::lround (note)), 0, 127);
    const long cents = std::lround ((note - n) * 100.0);

    text << names[n % 12] << (n / 12 - 1) << " " << (cents >= 0 ? "+" : "-") << std::abs (cents) << "c";
    return text;
}

juce::String GraphDragHandle::getDisplayText() const
{
    switch (kind)
    {
        case 5: return readoutText (value.y, false);
        // The note line is added only when the read-out is taller than 19 pixels. paintReadout
        // tests the same limit for its layout, so the two have to change together.
        case 6: return readoutText (value.x, getHeight() > 19);
        case 8:
        case 9: return thresholdText (value.y);
        default: return labelText;
    }
}

juce::String GraphDragHandle::thresholdText (double level)
{
    return juce::String (formatNumber (level, std::abs (level) > 10.0 ? 3 : 2, false, false)) + "dB";
}

//==============================================================================
void GraphDragHandle::paintCornerBrackets (juce::Graphics& g, juce::Point<float> c, float side)
{
    // Each corner lies half a side from the centre and has two arms of length l that run inward
    // along the edges. A side of 10 puts the corners 5 pixels out and leaves a gap of 2 between
    // facing arms.
    const float r = side * 0.5f, l = 4.0f;
    juce::Path p;

    for (const auto sx : { -1.0f, 1.0f })
    {
        for (const auto sy : { -1.0f, 1.0f })
        {
            const juce::Point<float> corner (c.x + sx * r, c.y + sy * r);
            p.startNewSubPath (corner.x - sx * l, corner.y);
            p.lineTo (corner);
            p.lineTo (corner.x, corner.y - sy * l);
        }
    }

    g.strokePath (p, juce::PathStrokeType (0.7f));
}

// Draws a triangle whose base passes through c. With angle 0 and amount 0, dir is (0, 1), so the
// tip is 5 pixels below the centre and the base is 14 wide. As amount rises to 5 the tip sinks
// into the base and the triangle flattens to a line.
void GraphDragHandle::paintPointer (juce::Graphics& g, juce::Point<float> c, bool hovered)
{
    // Tip against the pointing direction `angle` + pi, base corners across it.
    const float tipDistance = std::max (0.0f, 5.0f - amount);
    const float a = angle + pi;
    const juce::Point<float> dir (std::sin (a), -std::cos (a));
    const juce::Point<float> across (-dir.y, dir.x);

    juce::Path pointer;
    pointer.addTriangle (c + across * 7.0f, c - across * 7.0f, c + dir * tipDistance);

    // Drawn before the pointer itself so that only a soft rim shows around it.
    if (selected)
    {
        const float grow = 0.9f + (hovered ? 0.25f : 0.0f);
        juce::Path enlarged;
        enlarged.addTriangle (c + across * (7.0f + grow), c - across * (7.0f + grow), c + dir * (tipDistance + grow));
        g.setColour (halo (colour));
        g.fillPath (enlarged.createPathWithRoundedCorners (1.0f));
    }

    g.setColour (colour);
    g.fillPath (pointer);
}

void GraphDragHandle::paintMarker (juce::Graphics& g, bool tag)
{
    // The line's place in local coordinates, taken from centre with its fraction, since the bounds
    // were rounded to whole pixels.
    const float x = centre.x - static_cast<float> (getX());
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto fill = scheme (CK::selectionmain).withAlpha (static_cast<juce::uint8> (mouseOver ? 0xff : 0x99));

    if (tag)
    {
        juce::Path pentagon;
        pentagon.startNewSubPath (x, 1.0f);
        pentagon.lineTo (x + 5.0f, 6.0f);
        pentagon.lineTo (x + 5.0f, 13.0f);
        pentagon.lineTo (x - 5.0f, 13.0f);
        pentagon.lineTo (x - 5.0f, 6.0f);
        pentagon.closeSubPath();
        g.setColour (fill);
        g.fillPath (pentagon);

        g.setColour (scheme (CK::textmain));
        g.setFont (boldLayerFont());
        g.drawText (labelText, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centredBottom, false);
        return;
    }

    // A marker labelled S disappears when its value lies below the axis minimum; other labels are
    // still drawn.
    if (labelText == "S" && xAxis != nullptr && value.x < xAxis->minimum)
        return;

    const bool left = labelGoesLeft();
    juce::Path quarter;
    quarter.startNewSubPath (x, 0.0f);
    // JUCE measures arc angles clockwise from the top, so the sweep runs from nine or three
    // o'clock to six. Together with the start point it closes a quarter disc whose straight edge
    // lies on the line.
    quarter.addCentredArc (x, 0.0f, 12.0f, 12.0f, 0.0f, left ? pi * 1.5f : pi * 0.5f, pi, false);
    quarter.closeSubPath();
    g.setColour (fill);
    g.fillPath (quarter);

    g.setColour (scheme (CK::textmain));
    g.setFont (boldLayerFont());
    g.drawText (labelText, juce::Rectangle<float> (0.0f, 0.0f, w, h).reduced (1.0f, 0.0f),
                left ? juce::Justification::topRight : juce::Justification::topLeft, false);
}

void GraphDragHandle::paintReadout (juce::Graphics& g)
{
    const auto font = GraphDisplay::layerFont();
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const auto background = scheme (CK::mouseguidebackground);
    const auto foreground = scheme (CK::mouseguideforeground);
    const juce::Array<float> dashes { 2.8f, 1.4f };
    g.setFont (font);

    if (kind == 5)
    {
        const auto text = getDisplayText();
        const float textWidth = font.getStringWidthFloat (text);
        // A read-out within 32 pixels of the parent's left edge aligns its text to its right side,
        // otherwise to its left.
        const bool rightEdge = getX() < 32;
        const juce::Rectangle<float> box (rightEdge ? w - textWidth : 0.0f, 2.0f, textWidth, h - 4.0f);

        // The guide's own pixel (unclamped) decides whether the mark and the value are shown.
        const float guidePixel = pixelPosition.y - offset.y;
        const float guideY = centre.y - offset.y - static_cast<float> (getY());
        const float low = yAxis != nullptr ? std::min (yAxis->pixelStart, yAxis->pixelEnd) : 0.0f;
        const float high = yAxis != nullptr ? std::max (yAxis->pixelStart, yAxis->pixelEnd) : 0.0f;

        // Written as a negated range test so that a NaN pixel is rejected as well.
        if (! (guidePixel >= low && guidePixel <= high))
            return;

        g.setColour (foreground);
        g.drawDashedLine ({ 0.0f, guideY, w, guideY }, dashes.getRawDataPointer(), dashes.size(), 0.5f);

        // Within 2 pixels of the larger end only the dashed mark is drawn, because the text sits
        // below the mark and would run past the edge.
        if (guidePixel < high - 2.0f)
        {
            g.setColour (background);
            g.fillRoundedRectangle (box, 2.0f);
            g.setColour (foreground);
            g.drawText (text, box, rightEdge ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
        }

        return;
    }

    const bool twoLines = getHeight() > 19;
    const auto text = getDisplayText();
    float textWidth = 0.0f;

    // The box has to fit the wider of the frequency and note lines.
    for (const auto& line : juce::StringArray::fromLines (text))
        textWidth = std::max (textWidth, font.getStringWidthFloat (line));

    const float boxHeight = twoLines ? h : 8.0f;
    const juce::Rectangle<float> box (3.0f, (h - boxHeight) * 0.5f, textWidth, boxHeight);

    g.setColour (background);
    g.fillRoundedRectangle (box.expanded (1.0f, 0.0f), 2.0f);

    // The offset moved the read-out sideways from its value; taking it off again puts the dashed
    // line on the value. With width 28, offset 13 and the value at 200, the left edge is 199 and
    // the line falls at local 1, clear of the box.
    const float guideX = centre.x - offset.x - static_cast<float> (getX());
    g.setColour (foreground);
    g.drawDashedLine ({ guideX, 0.0f, guideX, h }, dashes.getRawDataPointer(), dashes.size(), 0.5f);

    if (twoLines)
        g.drawFittedText (text, box.toNearestInt(), juce::Justification::bottomLeft, 2, 1.0f);
    else
        g.drawText (text, box, juce::Justification::centredLeft, true);
}

void GraphDragHandle::paintThresholdFlag (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const bool above = kind == 8;
    // Leaves one pixel free on the side that touches the value: the bottom for kind 8, the top for
    // kind 9.
    const juce::Rectangle<float> box (0.0f, above ? 0.0f : 1.0f, w, h - 1.0f);

    juce::Path flag;
    // Only the two corners away from the value are rounded, so the flag looks attached to its
    // level.
    flag.addRoundedRectangle (box.getX(), box.getY(), box.getWidth(), box.getHeight(), 4.0f, 4.0f, above, above, ! above, ! above);
    g.setColour (scheme (CK::thresholdflag));
    g.fillPath (flag);

    g.setColour (scheme (CK::thresholdtext));
    g.setFont (GraphDisplay::layerFont());
    g.drawText (getDisplayText(), box, juce::Justification::centred, true);
}

void GraphDragHandle::paint (juce::Graphics& g)
{
    // Keeps the fraction that the integer bounds lost, so shapes move smoothly between whole
    // pixels.
    const auto c = centre - getPosition().toFloat();
    const bool hovered = mouseOver || dragging;
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    // The starting colour for the plain shapes below. Cases that switch to a halo colour set this
    // one again before drawing the body.
    g.setColour (colour);

    switch (kind)
    {
        case 1:
        case 11:
        {
            const float d = hovered ? 7.0f : 6.0f;

            // A value off a clamped axis shows as a hollow ring at the edge. The ring is narrower
            // by its own line width, so its outer size equals that of the disc.
            if (inRange)
                fillDisc (g, c, d);
            else
                strokeRing (g, c, d - 0.75f, 0.75f);

            if (kind == 11 && selected)
                paintCornerBrackets (g, c, 10.0f);

            break;
        }

        case 2:
            // The bar thickens under the mouse and is shifted by half its thickness, so it stays
            // centred on the value.
            g.fillRect (juce::Rectangle<float> (0.0f, c.y - (mouseOver ? 0.625f : 0.375f), w, mouseOver ? 1.25f : 0.75f));
            break;

        case 3:
            g.fillRect (juce::Rectangle<float> (c.x - (mouseOver ? 0.625f : 0.375f), 0.0f, mouseOver ? 1.25f : 0.75f, h));
            break;

        case 4: paintMarker (g, false); break;
        case 19: paintMarker (g, true); break;

        case 5:
        case 6: paintReadout (g); break;

        case 8:
        case 9: paintThresholdFlag (g); break;

        case 10: strokeRing (g, c, 5.0f, 0.5f); break;

        case 12:
            if (selected)
            {
                // The halo goes first, wider than the body, so the solid disc covers its middle.
                g.setColour (halo (colour));
                fillDisc (g, c, hovered ? 10.0f : 9.0f);
                g.setColour (colour);
            }

            fillDisc (g, c, hovered ? 6.0f : 5.0f);
            break;

        case 13:
        case 14: paintPointer (g, c, hovered); break;

        case 15:
            if (selected)
            {
                const float side = hovered ? 9.0f : 8.0f;
                g.setColour (halo (colour));
                g.fillRoundedRectangle (juce::Rectangle<float> (side, side).withCentre (c), 2.5f);
                g.setColour (colour);
            }

            {
                const float side = hovered ? 5.0f : 4.0f;
                g.fillRoundedRectangle (juce::Rectangle<float> (side, side).withCentre (c), 0.5f);
            }
            break;

        case 16: g.fillRect (juce::Rectangle<float> (5.0f, 5.0f).withCentre (c)); break;

        case 17:
        case 18:
            drawNumberBadge (g, labelText, labelColour, c);

            if (kind == 18 && selected)
            {
                g.setColour (colour);
                paintCornerBrackets (g, c, 14.0f);
            }

            break;

        case 20: strokeRing (g, c, 8.0f, 0.87f); break;

        case 21:
        {
            juce::Path arcs;
            // Two opposite arcs of 1.6 radians each, one centred on angle and the other half a
            // turn away, with gaps between them that show the direction.
            arcs.addCentredArc (c.x, c.y, 4.0f, 4.0f, 0.0f, angle - 0.8f, angle + 0.8f, true);
            arcs.addCentredArc (c.x, c.y, 4.0f, 4.0f, 0.0f, angle - pi - 0.8f, angle - pi + 0.8f, true);
            g.strokePath (arcs, juce::PathStrokeType (0.85f));
            break;
        }

        case 22:
        {
            juce::Path path;
            juce::Point<float> anchor;

            if (selected)
            {
                // Selection is drawn beneath the body. A transparent outlineColour selects a
                // filled halo that responds to hovering; any other gives a thin stroked outline
                // that does not.
                if (outlineColour.isTransparent())
                {
                    makeHandleShape (path, anchor, c, shape, angle, hovered ? 1.5f : 1.25f);
                    g.setColour (halo (colour));
                    g.fillPath (path);
                }
                else
                {
                    makeHandleShape (path, anchor, c, shape, angle, 1.25f);
                    g.setColour (outlineColour);
                    g.strokePath (path, juce::PathStrokeType (0.5f));
                }

                g.setColour (colour);
            }

            makeHandleShape (path, anchor, c, shape, angle, hovered ? 0.25f : 0.0f);
            g.fillPath (path);
            break;
        }

        default: // 0, 7: an invisible drag area
            break;
    }
}

} // namespace plkv
