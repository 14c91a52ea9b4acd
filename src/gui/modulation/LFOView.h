#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The page of one LFO in the modulator panel: waveform ("type": sin, tri, sqr, r&h), free or
    tempo-synced rate ("syncmode"), frequency or ratio ("freq", the same stored number shown in
    hertz or as a beat ratio), smoothing, phase ("offset") and amplitude. Every edit is one write
    of the "lfo" subtree through the processor's undo manager. 227 x 108. Message thread.
*/
class LFOView : public juce::Component,
                public plkv::PluginComponent
{
public:
    explicit LFOView (plkv::PluginEditor* owner);
    ~LFOView() override;

    /** Binds the page to LFO `index` (0 A, 1 B: host slots 75 + 6 index …) and its "lfo" tree
        (invalid: free mode is shown, nothing is stored). Once. */
    void attachToData (int index, juce::ValueTree lfoTree);

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** The waveform icon of value 0 sin, 1 tri, 2 sqr, 3 r&h: a line in a 30 x 20 box around
        y = 0 (negative y up). */
    static juce::Path waveformPath (int waveform);

    plkv::ViewDataTree binding { *this };
    plkv::RadioButtonsEnumHelperVT syncGroup;
    std::unique_ptr<plkv::TextButtonVT> freeButton, syncButton;
    std::unique_ptr<juce::Label> freqCaption;
    std::unique_ptr<plkv::kvKnob2> freqKnob;
    std::unique_ptr<juce::Label> ampCaption;
    std::unique_ptr<plkv::kvKnob2> ampKnob;
    std::unique_ptr<juce::Label> smoothCaption;
    std::unique_ptr<plkv::kvKnob2> smoothKnob;
    std::unique_ptr<juce::Label> phaseCaption;
    std::unique_ptr<plkv::kvKnob2> phaseKnob;
    plkv::RadioButtonsEnumHelperVT waveformGroup;
    std::unique_ptr<plkv::IconButtonVT> sinButton, triButton, sqrButton, rhButton;
    std::unique_ptr<juce::Label> typeCaption;

private:
    void applySyncMode (const juce::var& mode);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LFOView)
};
