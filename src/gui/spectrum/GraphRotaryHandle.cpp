/*
 * Turns mouse drags on a ring into a value and draws that value as an arc with a dot. A press
 * records the start, each drag adds its movement to a running sum, and the optional listener hears
 * of every step. The value is not limited while dragging; only painting clamps it to 0..1.
 */
#include "gui/spectrum/GraphRotaryHandle.h"

#include <cmath>

GraphRotaryHandle::GraphRotaryHandle() = default;
GraphRotaryHandle::~GraphRotaryHandle() = default;

juce::Point<int> GraphRotaryHandle::positionInParent (const juce::MouseEvent& e) const
{
    // Measured in the parent, so that the owner moving the ring mid-drag does not count as movement.
    return getPosition() + e.getPosition();
}

void GraphRotaryHandle::mouseMove (const juce::MouseEvent& e)
{
    if (listener != nullptr)
        listener->graphHandleMouseMove (this, e);
}

void GraphRotaryHandle::mouseEnter (const juce::MouseEvent& e)
{
    if (listener != nullptr)
        listener->graphHandleMouseEnter (this, e);
}

void GraphRotaryHandle::mouseExit (const juce::MouseEvent& e)
{
    if (listener != nullptr)
        listener->graphHandleMouseExit (this, e);
}

void GraphRotaryHandle::mouseDown (const juce::MouseEvent& e)
{
    lastPosition = positionInParent (e);
    // Each drag counts from the value at the press, so the sum of the previous drag must be
    // dropped here.
    accumulated = {};
    startValue = value;
    pressed = true;

    if (listener != nullptr)
        listener->graphHandlePressed (this);
}

void GraphRotaryHandle::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = positionInParent (e);
    auto d = (p - lastPosition).toFloat();

    // Ctrl scales only the current step, so pressing or releasing it mid-drag changes the speed
    // without making the value jump.
    if (e.mods.isCtrlDown())
        d *= 0.05f;

    accumulated += d;
    // Moving right or up raises the value, as y grows downwards. Ten pixels right and four up add
    // 14 times travelPerPixel to the start value.
    const auto v = static_cast<float> (startValue + static_cast<double> (accumulated.x * travelPerPixel)
                                       - static_cast<double> (accumulated.y * travelPerPixel));
    value = v;

    if (listener != nullptr)
    {
        juce::Point<double> reported { static_cast<double> (v), static_cast<double> (v) };
        // The listener may delete this component during the call. The checker detects that, so no
        // member is touched afterwards.
        const juce::Component::BailOutChecker checker (this);
        listener->graphHandleDragged (this, reported);

        if (checker.shouldBailOut())
            return;
    }

    lastPosition = p;
}

void GraphRotaryHandle::mouseUp (const juce::MouseEvent& e)
{
    const juce::Component::BailOutChecker checker (this);

    // pressed is still true during this call and is cleared only if the component survives it.
    if (listener != nullptr)
        listener->graphHandleReleased (this, e);

    if (! checker.shouldBailOut())
        pressed = false;
}

void GraphRotaryHandle::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // isEnabled() is false also when any parent is disabled.
    if (! isEnabled() || e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (listener != nullptr)
        listener->graphHandleMouseWheel (this, e, wheel);
}

void GraphRotaryHandle::paint (juce::Graphics& g)
{
    // The centre is held in the parent's coordinates; subtracting the position makes it local for
    // drawing.
    const auto m = centre - getPosition().toFloat();
    const float v = juce::jlimit (0.0f, 1.0f, value);
    const float angle = arcStart + (arcEnd - arcStart) * v;
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::beveled;

    // The pale arc covers the rest of the travel, from the value to the end, and is left out at
    // full value.
    if (v < 1.0f)
    {
        juce::Path arc;
        arc.addCentredArc (m.x, m.y, radius, radius, 0.0f, angle, arcEnd, true);
        // Each channel is averaged with white, so a red of 100 becomes 177; alpha is kept.
        const auto pale = juce::Colour ((juce::uint8) ((255 + colour.getRed()) / 2), (juce::uint8) ((255 + colour.getGreen()) / 2),
                                        (juce::uint8) ((255 + colour.getBlue()) / 2), colour.getAlpha());
        g.setColour (pale);
        g.strokePath (arc, juce::PathStrokeType (1.5f, joint, juce::PathStrokeType::rounded));
    }

    if (v > 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (m.x, m.y, radius, radius, 0.0f, arcStart, angle, true);
        g.setColour (juce::Colour (0xffffa500));
        g.strokePath (arc, juce::PathStrokeType (2.0f, joint, juce::PathStrokeType::rounded));
    }

    const float dot = pressed ? 7.0f : 6.0f;
    g.setColour (colour);
    // Angles run clockwise from the top, as in addCentredArc, hence sine for x and minus cosine
    // for y. Angle 0 puts the dot straight above the centre.
    g.fillEllipse (m.x + radius * std::sin (angle) - dot * 0.5f, m.y - radius * std::cos (angle) - dot * 0.5f, dot, dot);
}

void GraphRotaryHandle::resized()
{
    repaint();
}
