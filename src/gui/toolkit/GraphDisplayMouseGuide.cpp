/*
 * Turns pointer positions over a graph display into an axis value and feeds it to a read-out
 * handle. Mouse events go through withFixedPositions to setPosition, which converts pixels to
 * values and drops an unchanged result. markPending then applies the change at once or leaves it
 * for applyPending. Enter and exit take the same pending route with only the visibility changed,
 * and update re-enters it from the stored value.
 */
#include "gui/toolkit/GraphDisplayMouseGuide.h"

#include "gui/toolkit/GraphDisplay.h"

namespace plkv
{

GraphDisplayMouseGuide::GraphDisplayMouseGuide (GraphDisplay& displayToUse, DisplayAxis& valueAxis, bool valueIsVertical)
    : display (&displayToUse)
{
    if (valueIsVertical)
    {
        // The handle keeps the address of ownAxis, which is declared before readout and so is
        // destroyed after it.
        readout = std::make_unique<GraphDragHandle> (&ownAxis, &valueAxis, 5);
        readout->movableX = false;
        readout->setSize (17, 12);
        readout->offset = { 0.0f, 5.0f };
    }
    else
    {
        readout = std::make_unique<GraphDragHandle> (&valueAxis, &ownAxis, 6);
        readout->movableY = false;
        readout->setSize (28, 16);
        readout->offset = { 13.0f, 0.0f };
    }

    readout->place();
    // The read-out lies over the display, so it lets the mouse through instead of catching the
    // pointer it follows.
    readout->setInterceptsMouseClicks (false, false);
    // Added hidden; applyPending shows it once the mouse is inside.
    display->addChildComponent (readout.get());
    display->addMouseListener (this, true);
}

GraphDisplayMouseGuide::~GraphDisplayMouseGuide()
{
    display->removeMouseListener (this);
    display->removeChildComponent (readout.get());
}

void GraphDisplayMouseGuide::markPending()
{
    updatePending = true;

    if (! deferUpdates)
        applyPending();
}

void GraphDisplayMouseGuide::applyPending()
{
    if (! updatePending)
        return;

    updatePending = false;
    readout->setVisible (mouseInside);
    readout->value = guideValue;
    readout->place();
    readout->repaint();
}

juce::Point<float> GraphDisplayMouseGuide::withFixedPositions (juce::Point<float> pixel) const
{
    if (display->guideFixX)
        pixel.x = display->guideFixedX;

    if (display->guideFixY)
        pixel.y = display->guideFixedY;

    return pixel;
}

void GraphDisplayMouseGuide::setPosition (juce::Point<float> pixel)
{
    const juce::Point<double> v { readout->xAxis->toValue (pixel.x), readout->yAxis->toValue (pixel.y) };

    if (v == guideValue)
        return;

    guideValue = v;
    markPending();
}

void GraphDisplayMouseGuide::mouseMove (const juce::MouseEvent& e)
{
    setPosition (withFixedPositions (e.getEventRelativeTo (display).position));
}

void GraphDisplayMouseGuide::mouseDrag (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void GraphDisplayMouseGuide::mouseEnter (const juce::MouseEvent&)
{
    if (mouseInside)
        return;

    mouseInside = true;
    markPending();
}

void GraphDisplayMouseGuide::mouseExit (const juce::MouseEvent&)
{
    if (! mouseInside)
        return;

    mouseInside = false;
    markPending();
}

void GraphDisplayMouseGuide::update()
{
    updatePending = true;

    // Through the read-out's own axes: on a display with several value axes (the spectrum's two
    // level axes) the display's main axis is not the one this guide shows.
    const juce::Point<float> pixel { readout->xAxis->toPixel (guideValue.x), readout->yAxis->toPixel (guideValue.y) };
    // With deferUpdates off, a changed value is already applied inside setPosition; the flag set
    // above makes the call below refresh an unchanged one.
    setPosition (withFixedPositions (pixel));

    if (! deferUpdates)
        applyPending();
}

} // namespace plkv
