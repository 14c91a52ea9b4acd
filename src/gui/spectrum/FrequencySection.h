#pragma once

#include "gui/spectrum/FrequencyView.h"
#include "gui/spectrum/GrabRangeSliderVT.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The SPECTRUM page of the bottom panel: the spectrum and filter display with a frequency-span
    slider below it and a level-span slider at its left (shown while any analyser is on), a reset
    of both spans to the Init preset's, the four analyser switches, the options button that opens
    the analyser settings in a call-out box, and Ctrl+A (the command modifier) to select every
    filter band. Message thread.
*/
class FrequencySection : public juce::Component,
                         public plkv::PluginComponent
{
public:
    explicit FrequencySection (plkv::PluginEditor* owningEditor);
    ~FrequencySection() override;

    void paint (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** Both spans back to the Init preset's values (the defaults where it has none), with undo. */
    void resetRanges();

    /** Opens the analyser settings in a call-out box at the options button. */
    void showOptions();

    /** The call-out box of showOptions, shown without entering a modal state (pictures of the
        editor); null without an owning editor. */
    std::unique_ptr<juce::CallOutBox> makeOptionsBox (juce::Component& content);

    /** The four analyser switches, in toggle order (input, output, dynamics A, dynamics B). */
    static const std::array<juce::Identifier, 4>& analyserKeys();

    //==============================================================================
    juce::ValueTree analyzer;
    juce::ValueTree frequencyRange;
    std::unique_ptr<FrequencyView> view;
    std::unique_ptr<plkv::GrabRangeSliderVT> frequencySlider;
    std::unique_ptr<plkv::GrabRangeSliderVT> levelSlider;
    std::unique_ptr<juce::TextButton> resetButton;
    std::unique_ptr<plkv::IconButtonVT> optionsButton;
    std::array<std::unique_ptr<plkv::TextButtonVT>, 4> toggles;

private:
    void colourOptionsBox (juce::CallOutBox&);

    /** Whether any analyser switch is on, copied when one changes (layout reads no live tree). */
    void copyAnalyserSwitches();
    bool anySpectrumShown = false;

    plkv::TreeChangeRelay treeChanges { *this, this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencySection)
};
