#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The analyser options shown in a call-out box by the spectrum section: three joined columns of
    buttons for "analyzerresolution" (FFT size), "analyzertilt" and "analyzerdecay" of the
    "analyzer" node. A click only writes its value through the undo manager; the lit button follows
    the tree, so undo and preset loads relight it while the popup is open. Message thread.
*/
class FrequencyViewSettings : public juce::Component,
                              public plkv::PluginComponent
{
public:
    explicit FrequencyViewSettings (plkv::PluginEditor* owningEditor);
    ~FrequencyViewSettings() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int popupWidth = 120;
    static constexpr int popupHeight = 86;

    /** The decay written by each of the four decay buttons, dB per second. */
    static constexpr std::array<double, 4> decayValues { 0.0, 10.0, 30.0, 120.0 };

    plkv::ViewDataTree analyzer { *this };
    plkv::RadioButtonsEnumHelperVT resolutionGroup;
    plkv::RadioButtonsEnumHelperVT tiltGroup;
    std::array<std::unique_ptr<juce::TextButton>, 4> resolutionButtons;
    std::array<std::unique_ptr<juce::TextButton>, 4> tiltButtons;
    std::array<std::unique_ptr<juce::TextButton>, 4> decayButtons;
    std::array<std::unique_ptr<juce::Label>, 3> columnLabels;

private:
    void showDecay (const juce::var& value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrequencyViewSettings)
};
