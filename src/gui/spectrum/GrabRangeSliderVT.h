#pragma once

#include "core/ParameterRange.h"
#include "gui/toolkit/GrabRangeSlider.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  A GrabRangeSlider bound to the "min" and "max" of one range node (a span in Hz or dB). The
    thumbs stay normalised positions 0..1 of a ParameterRange; a user change writes both ends as
    single-precision values through the undo manager, a tree change moves the thumbs without
    writing back (from the message thread). "minwidth" (the least thumb distance, 0.1 when
    missing) is read when binding.
*/
class GrabRangeSliderVT : public GrabRangeSlider,
                          public juce::Slider::Listener,
                          public juce::ValueTree::Listener
{
public:
    explicit GrabRangeSliderVT (const juce::String& name);
    ~GrabRangeSliderVT() override;

    /** Binds the slider; a node that is invalid or lacks "min" or "max" leaves it unbound. The
        range is shared, not owned; the undo manager may be null. */
    void attachToRangeNode (const juce::ValueTree& node, const ParameterRange* range, juce::UndoManager* undo);

    void sliderValueChanged (juce::Slider*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** A thumb that a tree change would move by less than this keeps its place. */
    static constexpr float echoTolerance = 1.0e-4f;

    juce::ValueTree boundNode;
    const ParameterRange* range = nullptr;
    juce::UndoManager* undoManager = nullptr;

private:
    /** Moves the thumbs to the node's span (message thread). */
    void showTreeValue();

    bool writing = false;
    ViewUpdate treeValueUpdate { *this, [this] { showTreeValue(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GrabRangeSliderVT)
};

} // namespace plkv
