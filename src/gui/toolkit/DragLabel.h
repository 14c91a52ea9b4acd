#pragma once

#include "core/ParameterRange.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/TreeBoundControl.h"
#include "gui/toolkit/ValueControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace plkv
{

/*  A numeric control that looks like plain text: a juce::Slider that paints nothing and shows its
    value in a child label filling it. The slider value is the normalised position 0..1.

    Mouse, as the knobs: a drag right or up raises the value (250 px for the whole range, 2500 px
    with Ctrl), the wheel moves 0.15 of the range per unit (0.0075 with Ctrl), Shift snaps to the
    display points, a double-click opens the popup value editor. The text turns bold while the
    pointer is over an enabled control. Message thread.
*/
class DragLabel : public juce::Slider,
                  public juce::Label::Listener
{
public:
    explicit DragLabel (const juce::String& name);
    ~DragLabel() override;

    juce::Label& getValueLabel() noexcept { return valueLabel; }
    const juce::String& getCaption() const noexcept { return caption; }
    const juce::String& getUnitText() const noexcept { return unitText; }

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    /** With Shift held (now) and display points present: the nearest point's position. */
    double snapValue (double attemptedValue, DragMode) override;

    void labelTextChanged (juce::Label*) override {}

protected:
    void setBold (bool bold);

    /** Called on release, before onDragEnd, when the drag moved the value: steps go out
        asynchronously, and the last one must land inside the drag, not after its end. */
    virtual void deliverDraggedValue() {}

    std::vector<KnobMark> displayPoints;
    juce::String caption;
    juce::String unitText;
    juce::Label valueLabel;
    float dragValue = 0.0f;
    juce::Point<int> lastMousePosition;
    bool mouseIsDown = false;
    bool dragMovedValue = false;
    juce::Time lastWheelTime;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragLabel)
};

/*  A drag label bound to one property of a state-tree node through a ParameterRange: user changes
    are written (as doubles) through the undo manager, every tree change sets position and text.
    Unbound it shows "1234"; bound to an invalid tree " - ".
*/
class DragLabelVT : public TreeBoundControl<DragLabel>
{
public:
    explicit DragLabelVT (const juce::String& name) : TreeBoundControl (name) {}

    /** Binds the label (again: it then follows only the new node). `alternativeCaption`, when not
        empty, replaces `caption` in the popup's title. */
    void attachWithParamRange (const juce::ValueTree& newTree, const juce::Identifier& newKey, const ParameterRange* newRange,
                               const juce::String& newCaption, juce::UndoManager* newUndoManager,
                               const juce::String& alternativeCaption = {});

    /** The range's text of the value, then a thin space and the unit (not after "off", not for an
        empty unit). */
    juce::String textForValue (float value) const;

    /** Sets position (notifying asynchronously when asked) and text. */
    void showValue (double value, bool notify);

    //==============================================================================
    void labelTextChanged (juce::Label*) override;
    void sliderValueChanged (juce::Slider*) override;

protected:
    void deliverDraggedValue() override { sliderValueChanged (this); }

    /** Shows the bound property's value (message thread). */
    void showTreeValue() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragLabelVT)
};

} // namespace plkv
