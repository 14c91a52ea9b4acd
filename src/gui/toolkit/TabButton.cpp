/*
 * Paints a tab from its current button state: fillArea works out the rectangle, and paint rounds
 * its free corners, fills it and writes the text on top.
 */
#include "gui/toolkit/TabButton.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/UiFonts.h"

namespace plkv
{

using CK = ColourKeys;

juce::Rectangle<float> kvKettaTabButton::fillArea (juce::Rectangle<float> bounds, bool on, bool left, bool top, bool right,
                                                   bool bottom, bool over, bool down) noexcept
{
    if (on)
        return bounds;

    // Pressed wins over hovered. A hovered tab 100 px wide, inset left and right, fills x from 1
    // to 99.
    const float gap = down ? 2.0f : (over ? 1.0f : 1.5f);
    float x0 = bounds.getX(), y0 = bounds.getY(), x1 = bounds.getRight(), y1 = bounds.getBottom();

    if (left)
        x0 += gap;

    if (top)
        y0 += gap;

    if (right)
        x1 -= gap;

    if (bottom)
        y1 -= gap;

    // Insets larger than the tab leave an empty area, not a negative one: 3 px minus two gaps of 2
    // px gives 0.
    return { x0, y0, std::max (0.0f, x1 - x0), std::max (0.0f, y1 - y0) };
}

juce::Font kvKettaTabButton::fontForHeight (float height)
{
    return juce::Font (uiTypefaceName, "Regular", height * 14.0f / 24.0f).withExtraKerningFactor (0.03f);
}

void kvKettaTabButton::paint (juce::Graphics& g)
{
    const bool on = getToggleState();
    const bool down = getState() == juce::Button::buttonDown;
    const bool over = getState() == juce::Button::buttonOver;
    const auto area = fillArea (getLocalBounds().toFloat(), on, insetLeft, insetTop, insetRight, insetBottom, over, down);

    const bool left = isConnectedOnLeft(), right = isConnectedOnRight();
    const bool top = isConnectedOnTop(), bottom = isConnectedOnBottom();

    juce::Path outline;
    // The flags run top left, top right, bottom left, bottom right; a corner is curved only if
    // neither side meeting there is connected.
    outline.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 6.0f, 6.0f,
                                 ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (findSchemeColour (this, on ? CK::backgroundtop : CK::backgroundmiddle));
    g.fillPath (outline);

    auto textColour = findSchemeColour (this, CK::textmain);

    if (! on)
        textColour = textColour.withAlpha (static_cast<juce::uint8> (0xb2));

    g.setColour (textColour);
    g.setFont (fontForHeight (static_cast<float> (getHeight())));
    // Uses the full bounds, not the inset area, so the text stays put when the gap changes.
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

} // namespace plkv
