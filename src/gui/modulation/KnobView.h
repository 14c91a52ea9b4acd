#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The KNOBS page of the modulator panel: the three user knobs ("knob1val" … "knob3val" of
    "knobs", host slots 65, 66 and 87) under labels showing their user names ("knob1name" …).
    A double-click on a label edits the name inline; the committed text (any text, the empty one
    included) is written as one undo step. Names changed elsewhere reach the labels
    asynchronously. 227 x 108. Message thread.
*/
class KnobView : public juce::Component,
                 public plkv::PluginComponent
{
public:
    static constexpr int numKnobs = 3;

    explicit KnobView (plkv::PluginEditor* owner);
    ~KnobView() override;

    /** Binds knobs and labels to the "knobs" subtree (invalid: nothing is stored). Once. */
    void attachToData (juce::ValueTree knobsTree);

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The tooltip of knob and label N: built from the fixed component name, not the user name. */
    static juce::String tooltipFor (const juce::String& knobComponentName);

    /** The inline name editor's bounds inside a label of that size: the bottom strip of at most
        16 px. */
    static juce::Rectangle<int> editorBoundsIn (juce::Rectangle<int> labelBounds);

    plkv::ViewDataTree binding { *this };
    std::array<std::unique_ptr<plkv::kvKnob2>, numKnobs> knobs;
    std::array<std::unique_ptr<juce::Label>, numKnobs> labels;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobView)
};
