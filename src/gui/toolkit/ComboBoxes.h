#pragma once

#include "core/ParameterRange.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

namespace plkv
{

/*  A combo box that opens its own popup menu: items as tall as the box plus 2 px (or as tall as
    its owner sets), the menu at least as wide as the box and placed against it, the current item
    ticked and scrolled into view, shown inside the nearest plug-in editor so that it follows the
    editor's scaling. An empty menu opens nothing (no placeholder item). Message thread.
*/
class ComboBoxLargeItems : public juce::ComboBox
{
public:
    explicit ComboBoxLargeItems (const juce::String& name);

    /** The options showPopup uses. */
    juce::PopupMenu::Options popupOptions();

    /** The height of the menu's items; 0 (the default) follows the box: its height plus 2 px. */
    void setStandardItemHeight (int height) noexcept { itemHeight = juce::jmax (0, height); }
    int getStandardItemHeight() const noexcept { return itemHeight; }

    void showPopup() override;

private:
    int itemHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxLargeItems)
};

/*  A ComboBoxLargeItems bound to one int property of a state-tree node. Each menu item carries a
    value (item id = value + 1000); a choice writes the value through the undo manager once (under
    the tree lock), a tree change selects the matching item without writing back (from the message
    thread). A value can carry a display text that the box shows instead of the item text.
*/
class ComboBoxVT : public ComboBoxLargeItems,
                   public PluginComponent,
                   public juce::ComboBox::Listener
{
public:
    explicit ComboBoxVT (const juce::String& name);
    ~ComboBoxVT() override;

    /** Binds the box (again: it then follows only the new node). A choice range fills the items
        with its texts (values 0 ...), any other integer range with its values; with any other
        range or none the owner supplies the items. */
    void attachToProperty (const juce::ValueTree& newTree, const juce::Identifier& newKey, const ParameterRange* range,
                           juce::UndoManager* newUndoManager);

    /** Makes the value known with its display text (the first text given stays) and adds an item
        for it, unless the item text is empty, the value is -1000 or it has an item already. */
    void addValueItem (const juce::String& text, int value, const juce::String& displayText);

    /** Makes the value known (the first text given stays) without adding an item: for items the
        owner puts into the menu itself with ids already offset by idOffset. */
    void setValueText (int value, const juce::String& displayText);

    /** The value of the last choice or tree change; -1 before the first. Current in onChange. */
    int getCurrentValue() const noexcept { return currentValue; }

    static constexpr int idOffset = 1000;

    //==============================================================================
    void comboBoxChanged (juce::ComboBox*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    int currentValue = -1;

private:
    /** Selects the item of the bound property's value (message thread). */
    void showTreeValue();

    juce::UndoManager* undoManager = nullptr;
    juce::ValueTree tree;
    juce::Identifier key;
    std::map<int, juce::String> valueTexts;
    std::optional<int> shownValue; // the bound value the box selects: from the tree or a choice
    ViewUpdate treeValueUpdate { *this, [this] { showTreeValue(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxVT)
};

} // namespace plkv
