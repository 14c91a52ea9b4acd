#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

class PluginEditor;

/*  The base of the five engine tabs of the shaper panel: the "params" node bound with the
    editor's undo manager, and the engine switch, a menu that writes "shapertype".

    Each tab creates its own switch, applies the scheme colours to its children and only then
    hands the switch to setupCommonControls (which sets the switch's final colours). The tab owns
    the switch; the base keeps a pointer. The switch follows every change of "shapertype" for the
    tab's whole life, hidden or not, so all five switches always agree. Message thread.
*/
class ShaperTab : public juce::Component,
                  public PluginComponent
{
public:
    /** Item ids are "shapertype" + this offset. */
    static constexpr int shaperTypeIdOffset = 1000;

    /** The popup's item height, tall enough for the engines' 40 x 40 curve icons. */
    static constexpr int shaperTypeItemHeight = 30;

    /** The owning editor must not be null. */
    explicit ShaperTab (PluginEditor* owningEditor);
    ~ShaperTab() override;

    /** Takes the tab's engine switch (kept by the tab): tooltip, host slot 1 as "parameterid",
        the engine items, and the mirror of "shapertype", which selects the current engine at
        once. Call exactly once, after the switch is a visible child and the scheme colours are
        applied. */
    void setupCommonControls (ComboBoxLargeItems* engineSwitch);

    /** Fills the engine switch with the five engines and sets its popup, colours and change
        handler; nothing without a switch. */
    void setupShaperTypeMenu();

    ComboBoxLargeItems* getShaperTypeSwitch() const noexcept { return shaperTypeSwitch; }

protected:
    ViewDataTree params { *this };
    ComboBoxLargeItems* shaperTypeSwitch = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShaperTab)
};

} // namespace plkv
