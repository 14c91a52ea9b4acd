#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  A two-value slider over 0..1 (the minimum and maximum of a visible sub-range) drawn like a
    scroll-bar thumb with a rounded grab end at each side: dragging the thumb moves the sub-range,
    dragging an end resizes it (never below minimumWidth), a click beside the thumb pages by 80 %
    of its width, the wheel shifts it, Ctrl slows drags to a tenth.

    Horizontal by default; for a vertical one the owner sets `horizontal` = false and the
    two-value vertical style (values then grow upward). Its length should be at least 2.8 times
    its thickness. Changes are reported through the slider's notifications (asynchronous for drags
    and clicks, synchronous for the wheel); stoppedDragging() (and onDragEnd) run at mouse-up after
    a drag or a page click. Message thread.
*/
class GrabRangeSlider : public juce::Slider
{
public:
    explicit GrabRangeSlider (const juce::String& sliderName = {});
    ~GrabRangeSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    /** Recomputes the hit areas from the current size and values (paint and mouse-down do). */
    void updateLayout();

    //==============================================================================
    juce::Colour railColour { 0xffc8c8c8 };
    juce::Colour handleColour { 0xff404040 };
    juce::Colour activeHandleColour { 0xffc86400 };
    bool horizontal = true;
    juce::Rectangle<float> beforeArea, minEndArea, thumbArea, maxEndArea, afterArea;
    float usableLength = 0.0f;
    float valuePerPixel = 0.0f;
    float minimumWidth = 0.1f;
    float minimumThumbLength = 0.0f;
    float thickness = 0.0f;
    juce::int32 dragMode = 0; // 0 none, 1 minimum end, 2 maximum end, 3 thumb, 4 / 5 paged back / forward, 6 wheel step
    juce::Point<int> lastMousePosition;
    juce::Time lastWheelTime;

private:
    void setSubRange (double newMin, double newMax, juce::NotificationType notification);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrabRangeSlider)
};

} // namespace plkv
