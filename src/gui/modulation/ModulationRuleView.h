#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/ComboBoxes.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{
class PluginEditor;
}

/*  One row of the modulation pane: an enable button, a source menu, an arrow, a target menu and
    an amount slider, bound to one "cable" child of "cablelist" through the processor's undo
    manager. A row bound to no tree is the empty row, through whose menus the user adds a rule.

    Menu items carry graph endpoints (node id * 256 + channel) as their values. The target menu
    follows "shapertype" and the filter bands' types, the source menu the user knobs' names: the
    row refills both menus when one of those changes (configureComboBoxes).

    addRule and removeRule change "cablelist", which makes the pane delete this row at once: they
    take everything they need first and touch nothing of the row afterwards. Message thread.
*/
class ModulationRuleView : public juce::Component,
                           public plkv::PluginComponent
{
public:
    static constexpr int rowWidth = 310;
    static constexpr int rowHeight = 22;

    /** The id of "remove rule" (the item runs an action; its id carries no value). */
    static constexpr int removeRuleItemId = 1;

    explicit ModulationRuleView (plkv::PluginEditor* owningEditor);
    ~ModulationRuleView() override;

    /** Binds the row to its rule (an invalid tree makes the empty row), registers the refill
        triggers and fills the menus. */
    void attachToVT (const juce::ValueTree& ruleTree);

    /** Refills both menus from the current engine, knob names and filter types, then binds the
        controls to the rule or prepares the empty row. Writes nothing into the state. */
    void configureComboBoxes();

    /** The empty row's change handler: appends a rule with the chosen source and/or target. */
    void addRule();

    /** The "remove rule" action: removes the row's rule, keeping the list's relative scroll. */
    void removeRule();

    bool isEmptyRow() const noexcept { return ! rule.tree.isValid(); }

    void paint (juce::Graphics&) override {}
    void resized() override;

    // Bindings
    plkv::ViewDataTree rule { *this };
    plkv::ViewDataTree params { *this };
    plkv::ViewDataTree knobs { *this };
    plkv::ViewDataTree filters { *this };

    // Controls
    std::unique_ptr<juce::Label> arrow;
    std::unique_ptr<plkv::ComboBoxVT> source;
    std::unique_ptr<plkv::ComboBoxVT> target;
    std::unique_ptr<plkv::kvSlider2VT> amount;
    std::unique_ptr<plkv::IconButtonVT> enable;

private:
    void fillSourceMenu (bool ruleRow);
    void fillTargetMenu (bool ruleRow, int shaperType);
    void addRemoveItem (plkv::ComboBoxVT& box);

    juce::UndoManager* undoManager = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationRuleView)
};
