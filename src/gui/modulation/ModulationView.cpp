/*
 * Builds the scrolling list of rule rows from the "cablelist" tree and replaces the whole list
 * whenever a child comes or goes. Rows are bound to the children in rebuildRuleViews(), which also
 * sizes the scrolled component; the viewport only shows that component and does not own it.
 */
#include "gui/modulation/ModulationView.h"

#include "core/Keys.h"
#include "gui/toolkit/PluginEditor.h"

using GK = plkv::GlobalKeySet;

ModulationView::ModulationView (plkv::PluginEditor* owningEditor)
    : plkv::PluginComponent (owningEditor)
{
    viewport = std::make_unique<juce::Viewport> ("new viewport");
    viewport->setScrollBarsShown (true, false, false, false);
    viewport->setScrollBarThickness (10);
    addAndMakeVisible (*viewport);

    content = std::make_unique<juce::Component>();
    viewport->setViewedComponent (content.get(), false);

    // Has to precede the first rebuild, which takes the row width from the pane: 320 - 10 = 310,
    // leaving room for the scroll bar. It also triggers resized(), so the viewport must already
    // exist.
    setSize (320, 115);

    cableList.setTree (getStateChild (GK::cablelist), nullptr);
    rebuildRuleViews();

    cableList.onChildAdded = [this] (juce::ValueTree&, juce::ValueTree&) { rebuildRuleViews(); };
    cableList.onChildRemoved = [this] (juce::ValueTree&, juce::ValueTree&, int) { rebuildRuleViews(); };
}

ModulationView::~ModulationView()
{
    // Cleared first, so that no tree change can rebuild rows while they are being taken down.
    cableList.onChildAdded = nullptr;
    cableList.onChildRemoved = nullptr;
    viewport.reset();
    cableList.setTree ({}, nullptr);

    while (! rows.empty())
        rows.pop_back();

    content.reset();
}

void ModulationView::resized()
{
    viewport->setBounds (getLocalBounds());
}

void ModulationView::rebuildRuleViews()
{
    content->removeAllChildren();
    rows.clear();

    const int width = getWidth() - 10;
    int y = rowSpacing;

    for (int index = 0; index < maxRows; ++index)
    {
        // An invalid child (past the end, or no "cablelist" at all) makes the empty row.
        const auto rule = cableList.tree.getChild (index);

        auto row = std::make_unique<ModulationRuleView> (getEditor());
        row->attachToVT (rule);
        row->setBounds (0, y, width, row->getHeight());
        content->addAndMakeVisible (*row);
        y += row->getHeight() + rowSpacing;
        rows.push_back (std::move (row));

        if (! rule.isValid())
            break;
    }

    content->setBounds (0, 0, width, y);
}
