#pragma once

#include "gui/toolkit/Meter.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace plkv
{

/*  A slider drawn over a level meter: its value is a threshold on the meter's scale, drawn as a
    line across the meter, with an optional shaded band centred on it (bandWidth, e.g. a soft
    knee) and an optional marker markerOffset above it (e.g. a range). All three can be dragged:
    the threshold is written through the bound value (with the owner's undo manager, under the
    tree lock, heard on the message thread: boundPropertyValue), the band
    and the marker report through onBandWidthDrag and onMarkerOffsetDrag, and the owner writes
    them and keeps bandWidth and markerOffset up to date.

    The slider's own value is the threshold's normalised position on the meter's scale (0..1).
    Message thread.
*/
class MeterSliderVT : public juce::Slider,
                      public juce::Value::Listener,
                      public PluginComponent
{
public:
    MeterSliderVT();
    ~MeterSliderVT() override;

    /** Binds the threshold to `propertyKey` of `node` through `undo` and shows its value. */
    void bind (const juce::ValueTree& node, const juce::Identifier& propertyKey, juce::UndoManager* undo);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void valueChanged (juce::Value& changed) override;
    using juce::Slider::valueChanged;

    /** The meter's scale span (maximum - minimum). */
    double getScaleSpan() const noexcept;

    /** Recomputes handlePositions from the bound value (paintOverChildren does). */
    void updateHandlePositions();

    //==============================================================================
    std::unique_ptr<Meter> meter;
    std::function<void (double)> onMarkerOffsetDrag;
    std::function<void (double)> onBandWidthDrag;
    float handlePositions[4] {}; // threshold, marker, lower band edge, upper band edge
    juce::int32 dragTarget = 4;  // 0 threshold, 1 marker, 2 lower edge, 3 upper edge, 4 nothing
    bool mouseIsDown = false;
    double dragValue = 0.0;
    juce::Time lastWheelTime;
    juce::Point<int> lastMousePosition;
    bool horizontal = false;
    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree tree;
    juce::Identifier key;
    juce::Value boundValue;
    float bandWidth = 0.0f;
    float markerOffset = 0.0f;

    /** Pixels within which a click takes a handle. */
    static constexpr float catchDistance = 5.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterSliderVT)
};

} // namespace plkv
