#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"
#include "gui/toolkit/TabButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace plkv
{
class PluginEditor;
}

/*  The filter band panel: a tab per band (A, B, C) with an enable button on it, a type menu, a
    position menu and four knobs whose meaning follows the shown band's filter type (ordinary
    types: frequency, gain, bandwidth and poles or slope; tone stacks: bass, mid, treble, gain).

    The shown band is "visibletab" of "filters"; every change of it makes that band the only
    selected one. The controls follow the tree, so edits made on the spectrum display, undo and
    preset loads all show here. Everything is written through the processor's undo manager,
    except the re-selection that announces a band's new type to the selection listeners.
    Message thread.
*/
class FilterView : public juce::Component,
                   public plkv::PluginComponent
{
public:
    explicit FilterView (plkv::PluginEditor* owningEditor);
    ~FilterView() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Binds every band control to band b (the layout follows its type); an invalid band leaves
        the controls disabled and bound to nothing. */
    void updateBandControls (int b, const juce::ValueTree& band);

    /** The "visibletab" callback: selects the shown band alone and binds the controls to it. */
    void visibleTabChanged (const juce::var& value);

    /** Every property change in "filters": a band's new type or position rebinds the controls
        when the band is shown; a selected band's new type re-announces its selection. */
    void bandPropertyChanged (juce::ValueTree& tree, const juce::Identifier& key);

    static constexpr int panelWidth = 198;
    static constexpr int panelHeight = 125;

    /** The position menu's order of FilterPosition codes. */
    static constexpr std::array<int, 8> positionMenuOrder { 0, 1, 2, 3, 4, 5, 7, 6 };

    //==============================================================================
    plkv::ViewDataTree filters { *this };
    plkv::RadioButtonsEnumHelperVT tabGroup;

    juce::Label headerLabel { "new label", "FILTER" };
    juce::Label positionLabel { "new label", "pos" };
    plkv::ComboBoxVT positionMenu { "new combo box" };
    plkv::kvKnob2 knob1 { "freq" };
    juce::Label knob1Label { "new label", "freq" };
    plkv::kvKnob2 knob2 { "gain" };
    juce::Label knob2Label { "new label", "gain" };
    plkv::kvKnob2 knob3 { "bandwidth" };
    juce::Label knob3Label { "new label", "bw" };
    juce::Label typeLabel { "new label", "type" };
    plkv::ComboBoxVT typeMenu { "new combo box" };
    plkv::kvKnob2 knob4 { "poles" };
    juce::Label knob4Label { "new label", "poles" };
    std::array<plkv::kvKettaTabButton, 3> tabs { plkv::kvKettaTabButton ("new button"), plkv::kvKettaTabButton ("new button"),
                                                 plkv::kvKettaTabButton ("new button") };
    std::array<plkv::IconButtonVT, 3> enableButtons { plkv::IconButtonVT ("Settings Button"),
                                                      plkv::IconButtonVT ("Settings Button"),
                                                      plkv::IconButtonVT ("Settings Button") };

    std::array<plkv::kvKnob2*, 4> knobs { &knob1, &knob2, &knob3, &knob4 };
    std::array<juce::Label*, 4> knobLabels { &knob1Label, &knob2Label, &knob3Label, &knob4Label };

private:
    void disableBandControls();

    bool selectingWithoutUndo = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterView)
};
