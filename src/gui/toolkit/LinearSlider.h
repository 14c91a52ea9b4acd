#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "core/ParameterRange.h"
#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/ValueControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace plkv
{

/*  The toolkit's linear slider: a thin rail with tick marks, a value bar from an origin to the
    handle and a round (or numbered) handle, optionally a value read-out under the track. The
    slider value is the normalised position 0..1.

    Mouse: a press jumps to the pointer, a drag follows it (20 times slower with Ctrl); the wheel
    moves 0.15 of the range per unit (0.0075 with Ctrl): along the slider's axis, and on a
    horizontal slider the vertical wheel too (X11 reports no other); Shift snaps to the display
    points; a double-click opens the popup value editor on the value from before its first click
    (its second press takes back the first one's jump). Message thread.
*/
class kvSlider2 : public juce::Slider,
                  public BorderlessPopupListener
{
public:
    explicit kvSlider2 (const juce::String& name);
    ~kvSlider2() override;

    /** Orientation and direction; set them before the slider is laid out. */
    void setVertical (bool shouldBeVertical);
    void setInverted (bool shouldBeInverted);
    void setValueLabelVisible (bool shouldBeVisible);

    /** Draws the handle as a numbered badge showing `text`. */
    void setHandleText (const juce::String& text);

    bool isVertical() const noexcept { return vertical; }
    bool isInverted() const noexcept { return inverted; }
    float getTrackStart() const noexcept { return trackStart; }
    float getTrackLength() const noexcept { return trackLength; }
    float getBipolarOrigin() const noexcept { return bipolarOrigin; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }
    const juce::String& getValueText() const noexcept { return valueText; }

    /** Coordinate along the slider's axis of a normalised position. */
    float coordinateOf (float position) const noexcept;

    /** Normalised position of a coordinate along the slider's axis. */
    float positionAt (float coordinate) const noexcept;

    /** The handle's centre for the current value. */
    juce::Point<float> handlePoint() const noexcept;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** With Shift held (now) and display points present: the nearest point's position. */
    double snapValue (double attemptedValue, DragMode) override;

    void borderlessPopupDismissed (BorderlessPopup&) override {}

protected:
    float axisCoordinate (juce::Point<float> p) const noexcept { return vertical ? p.y : p.x; }

    /** Called on the first press of a click, before the value jumps to the pointer. */
    virtual void rememberValueBeforeClick() { valueBeforeClick = getValue(); }

    /** Called on the later presses of a double-click: back to the value remembered. */
    virtual void restoreValueBeforeClick() { setValue (valueBeforeClick, juce::sendNotificationSync); }

    bool vertical = true;
    bool inverted = false;
    bool valueLabelVisible = false;
    bool labelledHandle = false;
    float trackLength = 100.0f;
    float trackStart = 0.0f;
    juce::Point<float> lastMousePosition;
    juce::Point<float> dragPosition;
    bool mouseIsDown = false;
    juce::Time lastWheelTime;
    double valueBeforeClick = 0.0;
    juce::Time firstPressTime;
    float bipolarOrigin = 0.0f;
    juce::String unitText;
    juce::String valueText;
    juce::Label valueLabel;
    juce::String handleText;
    std::vector<KnobMark> displayPoints;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (kvSlider2)
};

/*  A linear slider bound to one property of a state-tree node through a ParameterRange and the
    undo manager, like the knobs: user changes are written as doubles, tree changes that move it
    by more than 0.0001 of its travel move it, and the read-out always shows the range's text.

    The writes of one click (its jump and any drag until the release) are one undo action. It
    enters the undo history only once the click cannot become a double-click any more (twice the
    double-click time of the editor's hold timer has passed, the release came after the
    double-click time, or the editor needs the history: undo, redo, another click, another write
    of this slider); until then the tree holds the click's value without it. A double-click's second
    press thus takes the first click back without a trace, wherever the editor's timer closes undo
    steps: the history reads as a knob's does.
*/
class kvSlider2VT : public kvSlider2,
                    private PluginEditor::HeldEdit,
                    private juce::Timer
{
public:
    explicit kvSlider2VT (const juce::String& name);
    ~kvSlider2VT() override;

    /** Binds the slider (again: it then follows only the new node). */
    void attachWithParamRange (const juce::ValueTree& tree, const juce::Identifier& newKey, const ParameterRange* newRange,
                               juce::UndoManager* undoManager);

    /** Starts the value bar at `value` when it lies within the bound range. */
    void setOriginValue (float value);

    void setDefaultValue (double value) noexcept { defaultValue = value; }
    double getDefaultValue() const noexcept { return defaultValue; }

    const juce::ValueTree& getTree() const noexcept { return dataTree.tree; }
    const ParameterRange* getParameterRange() const noexcept { return range; }

    /** True while a click's writes are in the tree but not yet in the undo history. */
    bool isHoldingClick() const noexcept { return heldClick != nullptr; }

    /** Puts a held click into the undo history now. */
    void enterHeldEdit() override;
    bool wouldEnterHistory() const override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void valueChanged() override;

protected:
    /** The stored property itself, so that a double-click gives back exactly what was stored. */
    void rememberValueBeforeClick() override;
    void restoreValueBeforeClick() override;

private:
    struct ClickWrites;
    class ClickWritesAction;

    void writeValue (float value);
    void timerCallback() override;
    void letGoOfHeldClick();

    std::shared_ptr<ClickWrites> heldClick;  // written, not in the history yet
    std::weak_ptr<ClickWrites> enteredClick; // the last click put into the history, held by its action
    juce::Component::SafePointer<PluginEditor> holdingEditor;
    bool clickWriting = false;            // from a first press to its release
    bool writeWaiting = false;            // a move whose asynchronous write has not run yet
    juce::var storedBeforeClick;
    bool restoring = false;
    bool hasDefault = false;
    double defaultValue = 0.0;
    ViewDataTree dataTree { *this };
    juce::Identifier key;
    const ParameterRange* range = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (kvSlider2VT)
};

} // namespace plkv
