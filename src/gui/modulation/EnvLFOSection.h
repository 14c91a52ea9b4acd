#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/modulation/EnvFollowerView.h"
#include "gui/modulation/KnobView.h"
#include "gui/modulation/LFOView.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/RadioButtonsEnumHelperVT.h"
#include "gui/toolkit/TabButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  The modulator panel: five tabs (KNOBS, DYN A, DYN B, LFO A, LFO B) over a page area showing
    one page. The page is part of the state: "visibleenvlfotab" of "params" (0 KNOBS, 1 DYN A,
    2 LFO A, 3 LFO B, 4 DYN B; missing reads as 0, other values show no page). A tab click writes
    it as one undo step; undo, presets and state loads switch the page through the same property.
    The panel owns all five pages; only the shown one has a parent. Message thread.
*/
class EnvLFOSection : public juce::Component,
                      public plkv::PluginComponent
{
public:
    explicit EnvLFOSection (plkv::PluginEditor* owner);
    ~EnvLFOSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Advances the meter of the dynamics page shown (the editor's refresh tick); nothing while
        another page is shown. */
    void tickMeters();

    /** The page a value of "visibleenvlfotab" shows; null outside 0..4. */
    juce::Component* pageFor (int value) noexcept;

    std::unique_ptr<LFOView> lfoPageA, lfoPageB;
    std::unique_ptr<EnvFollowerView> dynPageA, dynPageB;
    std::unique_ptr<KnobView> knobPage;
    plkv::RadioButtonsEnumHelperVT tabGroup;
    plkv::ViewDataTree pageSwitch { *this };
    std::unique_ptr<plkv::kvKettaTabButton> dynTabA, lfoTabA, lfoTabB, knobsTab;
    std::unique_ptr<juce::Component> pageArea;
    std::unique_ptr<plkv::kvKettaTabButton> dynTabB;

private:
    void showPage (const juce::var& value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvLFOSection)
};
