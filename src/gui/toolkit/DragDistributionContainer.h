#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  Groups a row of controls so that one drag across the row sets all of them, like drawing over
    a bar graph. A transparent cover on top takes every mouse event and passes it to the control
    under the pointer; when a drag moves to another control, the first gets its release and exit,
    the next its enter and press, so each control handles its part with its own press-and-drag
    behaviour. Message thread.
*/
class DragDistributionContainer : public juce::Component
{
public:
    /** The transparent top layer that routes the mouse to the controls. */
    class Cover : public juce::Component,
                  public juce::TooltipClient
    {
    public:
        Cover() = default;

        /** The first control (in child order, the cover skipped) whose bounds contain the point,
            in the cover's coordinates; null when there is none. */
        juce::Component* controlAt (juce::Point<int> position) const;

        /** The control under the current mouse position, else the drag target, else null. */
        juce::Component* controlUnderMouse() const;

        juce::Component* getDragTarget() const noexcept { return dragTarget.get(); }

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        juce::String getTooltip() override;

    private:
        juce::Component* receiverFor (const juce::MouseEvent& e) const;

        juce::WeakReference<juce::Component> dragTarget;
        bool forwardingWheel = false;
        juce::Point<int> lastDragPosition;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Cover)
    };

    DragDistributionContainer();
    ~DragDistributionContainer() override;

    /** Moves a control (a child of this container's parent, placed where it is to appear) into the
        container without moving it on the screen, and grows the container around it by `border`. */
    void addItem (juce::Component* item);

    int getNumItems() const noexcept { return itemCount; }
    Cover& getCover() noexcept { return cover; }

    void resized() override;

    int itemCount = 0;
    int border = 2;

private:
    Cover cover;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragDistributionContainer)
};

} // namespace plkv
