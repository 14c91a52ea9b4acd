#pragma once

#include "gui/toolkit/ViewUpdates.h"
#include "gui/modulation/ModulationRuleView.h"
#include "gui/toolkit/PluginComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace plkv
{
class PluginEditor;
}

/*  The MODULATION page: one ModulationRuleView per "cable" child of "cablelist", in child
    order, then one empty row for adding a rule, in a vertically scrolling list. At most 16 rows:
    with 16 or more rules there is no empty row (the processor has 16 rule nodes).

    Any child added to or removed from "cablelist" (by a row, undo, redo or a preset load)
    rebuilds all rows at once, inside the tree change; property changes of a rule rebuild
    nothing, the controls follow them. Rows are laid out only by a rebuild. Message thread.
*/
class ModulationView : public juce::Component,
                       public plkv::PluginComponent
{
public:
    static constexpr int maxRows = 16;
    static constexpr int rowSpacing = 2;

    explicit ModulationView (plkv::PluginEditor* owningEditor);
    ~ModulationView() override;

    /** Deletes every row and builds them anew from "cablelist", the rows (pane width - 10) wide. */
    void rebuildRuleViews();

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::Viewport& getViewport() noexcept { return *viewport; }
    juce::Component& getContent() noexcept { return *content; }
    const std::vector<std::unique_ptr<ModulationRuleView>>& getRows() const noexcept { return rows; }

private:
    std::unique_ptr<juce::Component> content;
    std::vector<std::unique_ptr<ModulationRuleView>> rows;
    plkv::ViewDataTree cableList { *this };
    std::unique_ptr<juce::Viewport> viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationView)
};
