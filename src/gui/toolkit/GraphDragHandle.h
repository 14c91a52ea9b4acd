#pragma once

#include "gui/toolkit/DisplayAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace plkv
{

/*  How a GraphDragHandle reports. Every operation has an empty default body, so an owner
    implements only what it needs. Message thread.
*/
class GraphHandleListener
{
public:
    virtual ~GraphHandleListener() = default;

    /** Mouse down on the handle (not sent while the handle's onPressed is set). */
    virtual void graphHandlePressed (juce::Component* /*handle*/) {}

    /** A proposed value pair: every effective drag step and every snap (not sent while onDragged
        is set). The owner writes the state and sets the handle's value. */
    virtual void graphHandleDragged (juce::Component* /*handle*/, juce::Point<double>& /*proposed*/) {}

    virtual void graphHandleReleased (juce::Component* /*handle*/, const juce::MouseEvent&) {}
    virtual void graphHandleDoubleClicked (juce::Component* /*handle*/, const juce::MouseEvent&) {}
    virtual void graphHandleRightClicked (juce::Component* /*handle*/, const juce::MouseEvent&) {}

    /** At the start of every drag event (auto-repeated ones included), with the handle's pixel
        position in its parent: the owner may scroll its display. */
    virtual void graphHandleDragAutoScroll (juce::Component* /*handle*/, int /*x*/, int /*y*/, int /*margin*/, int /*step*/) {}

    virtual void graphHandleMouseEnter (juce::Component* /*handle*/, const juce::MouseEvent&) {}
    virtual void graphHandleMouseExit (juce::Component* /*handle*/, const juce::MouseEvent&) {}
    virtual void graphHandleMouseMove (juce::Component* /*handle*/, const juce::MouseEvent&) {}
    virtual void graphHandleMouseWheel (juce::Component* /*handle*/, const juce::MouseEvent&, const juce::MouseWheelDetails&) {}
};

/*  A draggable point (x value, y value) on a graph display: a filter band's frequency and gain, a
    breakpoint, a band edge, a threshold, or a mouse guide's read-out. Its value maps to a position
    in the parent through two display axes; `kind` selects its look and its placement rule.

    A drag proposes new values (fine mode with Ctrl, optional axis lock with Shift, snapping with
    Alt-click or Ctrl+right-click) to onDragged, else to the listener, and only without either
    moves the handle itself: owners write the state (with undo), set `value`, call place() and
    repaint. The axes are not owned and must outlive the handle. Message thread.

    Kinds: 0 invisible area, 1 dot, 2 horizontal line, 3 vertical line, 4 labelled corner marker,
    5 and 6 mouse-guide read-outs (y and x value), 7 invisible line area, 8 and 9 threshold flags
    (above, below), 10 ring, 11 dot with selection brackets, 12 disc, 13 and 14 triangular
    pointers, 15 rounded square, 16 square, 17 numbered badge, 18 badge with selection brackets,
    19 tag marker, 20 ring, 21 two arcs, 22 handle shape of makeHandleShape.
*/
class GraphDragHandle : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    GraphDragHandle (DisplayAxis* xAxisToUse, DisplayAxis* yAxisToUse, int kindToUse);
    ~GraphDragHandle() override;

    /** Computes inRange, centre, pixelPosition and the bounds from `value`, the axes and the
        settings. Call after changing any of them (then repaint). */
    virtual void place();

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getKind() const noexcept { return kind; }
    bool isDragging() const noexcept { return dragging; }
    bool isMouseOverHandle() const noexcept { return mouseOver; }
    int getLockMode() const noexcept { return lockMode; }

    /** The pixel position the running drag has reached (before locks and clamps). */
    juce::Point<float> getDragPixel() const noexcept { return accumulatedPixel; }

    /** Restarts the running drag from the handle's present place: the next step measures only
        the movement from now on (for owners that turn a drag into an incremental edit). */
    void resetDragPosition() noexcept
    {
        accumulatedPixel = pixelPosition - offset;
        startPixel = accumulatedPixel;
    }

    /** The text the handle draws: the read-out of kinds 5 and 6 (with the note line when taller
        than 19 px), the flag text of kinds 8 and 9, else labelText. */
    juce::String getDisplayText() const;

    /** The read-out text of kinds 5 and 6 for a value: the magnitude with 2, 1 or 0 decimals, from
        1000 on in thousands with 2 decimals and "k"; with `withNote` also "hz", a line break and
        the note name with its deviation in cents under the process-wide tuning ("a4 +0c"). */
    static juce::String readoutText (double value, bool withNote);

    /** The text of the threshold flags (kinds 8 and 9): 3 significant digits above 10 in
        magnitude, else 2, then "dB". */
    static juce::String thresholdText (double level);

    //==============================================================================
    std::function<void()> onPressed;
    std::function<void (juce::Point<double>)> onDragged;
    std::function<void (const juce::MouseEvent&)> onDoubleClicked;

    DisplayAxis* xAxis = nullptr;
    DisplayAxis* yAxis = nullptr;
    juce::Point<double> value;
    bool selected = false;
    bool movableX = true, movableY = true;
    float fixedPixelX = 0.0f, fixedPixelY = 0.0f;
    bool fixPixelPosition = false;
    bool clampToAxes = true;
    bool inRange = true;
    juce::Point<float> centre;
    juce::Point<float> pixelPosition;
    juce::Point<float> offset;
    float angle = 0.0f, amount = 0.0f, shape = 0.0f;
    juce::Colour colour { 0xff000000 };
    juce::Colour outlineColour { 0x00000000 };
    juce::String labelText;
    juce::Colour labelColour { 0xffffffff };
    GraphHandleListener* listener = nullptr;
    bool lockAxesWithShift = false;
    bool rightClickOnMouseDown = false;
    bool labelOnLeft = true;
    bool labelAutoFlip = false;
    bool snapEnabled = false;
    juce::Point<double> snapValue;
    float size = 6.0f;

    /** Drag auto-scroll request: margin and step in pixels. */
    static constexpr int autoScrollMargin = 16, autoScrollStep = 10;

private:
    const int kind;

    juce::Point<int> lastMousePosition, mouseDownPosition;
    juce::Point<float> lastDelta;
    bool mouseOver = false;
    bool dragging = false;
    juce::Point<double> startValue;
    juce::Point<float> startPixel;
    juce::Point<float> accumulatedPixel;
    int lockMode = 0;
    bool placing = false;

    juce::Point<int> positionInParent (const juce::MouseEvent& e) const;
    void setMouseOver (bool over, const juce::MouseEvent& e);
    void propose (juce::Point<double> proposed);
    bool labelGoesLeft() const;
    juce::Colour scheme (const juce::Identifier& key) const;

    void paintReadout (juce::Graphics& g);
    void paintThresholdFlag (juce::Graphics& g);
    void paintMarker (juce::Graphics& g, bool tag);
    void paintPointer (juce::Graphics& g, juce::Point<float> c, bool hovered);
    void paintCornerBrackets (juce::Graphics& g, juce::Point<float> c, float side);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDragHandle)
};

} // namespace plkv
