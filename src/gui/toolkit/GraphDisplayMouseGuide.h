#pragma once

#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDragHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{

class GraphDisplay;

/*  The value under the mouse on one axis of a graph display: a small read-out (a GraphDragHandle
    of kind 5 for a vertical value axis, kind 6 for a horizontal one) that follows the pointer
    along the display's edge, with a dashed guide mark and the value as text.

    The guide listens to the display's mouse events (its children's included). The display's
    guideFixX / guideFixY put the read-out at guideFixedX / guideFixedY instead of the mouse's
    position. With deferUpdates (the default) every change only marks the guide pending and the
    owner calls applyPending from its refresh timer, so the read-out moves at most once per tick
    however many mouse events arrive.

    The owner sizes and positions the read-out (readout->setBounds); the guide moves it along its
    value axis only. The display and the value axis must outlive the guide. Message thread.
*/
class GraphDisplayMouseGuide : public juce::MouseListener
{
public:
    GraphDisplayMouseGuide (GraphDisplay& displayToUse, DisplayAxis& valueAxis, bool valueIsVertical);
    ~GraphDisplayMouseGuide() override;

    /** Re-places the guide from guideValue after the axes or the fixed positions changed; the
        next applyPending refreshes the read-out even when the value is unchanged. */
    void update();

    /** When a change is pending: shows the read-out exactly while the mouse is inside the
        display, gives it guideValue, places and repaints it. */
    void applyPending();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    //==============================================================================
    bool deferUpdates = true;
    bool updatePending = false;
    juce::Point<double> guideValue { -1.0, -1.0 };
    bool mouseInside = false;
    GraphDisplay* display = nullptr;
    DisplayAxisLinear ownAxis;
    std::unique_ptr<GraphDragHandle> readout;

private:
    void setPosition (juce::Point<float> pixel);
    juce::Point<float> withFixedPositions (juce::Point<float> pixel) const;
    void markPending();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDisplayMouseGuide)
};

} // namespace plkv
