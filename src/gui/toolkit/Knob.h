#pragma once

#include "core/ParameterRange.h"
#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/TreeBoundControl.h"
#include "gui/toolkit/ValueControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace plkv
{

/*  The toolkit's rotary knob: a juce::Slider that paints its own ring and handles the mouse
    itself. Its slider value is the normalised position 0..1.

    Mouse: a drag right or up raises the value (250 px for the whole range, 2500 px with Ctrl);
    the wheel moves 0.15 of the range per unit (0.0075 with Ctrl); Shift snaps to the display
    points; the bound classes reset on Alt-click or Ctrl+right-click and open the popup value
    editor on a double-click. Message thread.
*/
class kvKnob : public juce::Slider,
               public juce::Label::Listener,
               public BorderlessPopupListener
{
public:
    explicit kvKnob (const juce::String& name);
    ~kvKnob() override;

    /** Angle in radians (clockwise from twelve o'clock) of a normalised position: a 240° sweep. */
    static float angleOf (float position) noexcept { return position * 4.1887903f - 2.0943952f; }

    juce::Label& getValueLabel() noexcept { return valueLabel; }
    const juce::String& getCaption() const noexcept { return caption; }
    const juce::String& getUnitText() const noexcept { return unitText; }
    const juce::String& getValueText() const noexcept { return valueText; }
    float getBipolarOrigin() const noexcept { return bipolarOrigin; }
    bool isMouseOverKnob() const noexcept { return mouseOver; }
    const std::vector<KnobMark>& getDisplayPoints() const noexcept { return displayPoints; }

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

    /** With Shift held (now) and display points present: the nearest point's position. */
    double snapValue (double attemptedValue, DragMode) override;

    void labelTextChanged (juce::Label*) override {}
    void borderlessPopupDismissed (BorderlessPopup&) override {}

protected:
    /** The text colour: "textmain", alpha 1 when enabled, 0.5 when not. */
    juce::Colour textColourFor (bool enabled) const;

    /** Arc between the origin's and the value's angle, glow first when the look-and-feel asks. */
    void paintValueArc (juce::Graphics& g, juce::Point<float> centre, float radius, bool enabled) const;

    /** The handle at the value's angle: Ø7 under the pointer, else Ø6. */
    void paintHandle (juce::Graphics& g, juce::Point<float> centre, float radius) const;

    void setMouseOver (bool over);

    float bipolarOrigin = 0.0f;
    juce::String unitText;
    juce::String caption;
    juce::String valueText;
    juce::Label valueLabel;
    float dragValue = 0.0f;
    juce::Point<int> lastMousePosition;
    bool mouseIsDown = false;
    bool mouseOver = false;
    juce::Time lastWheelTime;
    std::vector<KnobMark> displayPoints;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (kvKnob)
};

/*  A knob bound to one property of a state-tree node through a ParameterRange: the tree holds the
    value, every user change is written through the undo manager under the tree lock, every tree
    change moves the knob (by more than 0.0001 of its travel) and its text without writing back;
    changes written on other threads are shown from the message thread (ViewUpdate).
*/
class kvKnobVT : public TreeBoundControl<kvKnob>
{
public:
    explicit kvKnobVT (const juce::String& name) : TreeBoundControl (name) {}

    /** Binds the knob (again: it then follows only the new node). The range is shared, not
        owned; the undo manager may be null. */
    void attachWithParamRange (const juce::ValueTree& newTree, const juce::Identifier& newKey, const ParameterRange* newRange,
                               juce::UndoManager* newUndoManager);

    //==============================================================================
    void labelTextChanged (juce::Label*) override;
    void sliderValueChanged (juce::Slider*) override;

protected:
    /** Moves the knob and its text to the bound property's value. */
    void showTreeValue() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (kvKnobVT)
};

/*  The knob the product's sections use: a bound knob drawn scaled to its size. The value label
    shows only when both sides exceed 30 px, the unit text only when the ring is larger than 24 px.
*/
class kvKnob2 : public kvKnobVT
{
public:
    using kvKnobVT::kvKnobVT;

    /** Ring diameter d, centre and arc radius for a size. */
    struct Geometry
    {
        float d = 0.0f;
        juce::Point<float> centre;
        float radius = 0.0f;
    };

    static Geometry geometryFor (int width, int height) noexcept;

    void paint (juce::Graphics&) override;
    void resized() override;
};

} // namespace plkv
