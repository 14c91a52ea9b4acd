/*
 * Opens a combo box's menu asynchronously and, in the bound variant, keeps the box and one integer
 * tree property in step. A menu result becomes the selected id, whose change notification reaches
 * comboBoxChanged, which writes the value to the tree. In the other direction a property change
 * requests a view update that runs showTreeValue, which selects silently. Both directions record
 * the value in shownValue, so a notification that repeats it is not written again. Item ids are
 * values plus idOffset throughout.
 */
#include "gui/toolkit/ComboBoxes.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace plkv
{

//==============================================================================
ComboBoxLargeItems::ComboBoxLargeItems (const juce::String& name)
    : juce::ComboBox (name)
{
}

juce::PopupMenu::Options ComboBoxLargeItems::popupOptions()
{
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();

    // A box used outside a plug-in editor still needs a parent for its menu, so the top-level
    // component serves.
    if (parent == nullptr)
        parent = getTopLevelComponent();

    // With no item height set, a box 24 px high gets items of 26 px.
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withTargetScreenArea (localAreaToGlobal (getLocalBounds()))
        .withItemThatMustBeVisible (getSelectedId())
        .withMinimumWidth (getWidth())
        .withStandardItemHeight (itemHeight > 0 ? itemHeight : getHeight() + 2)
        .withParentComponent (parent);
}

void ComboBoxLargeItems::showPopup()
{
    auto& lf = getLookAndFeel();
    auto& menu = *getRootMenu();
    menu.setLookAndFeel (&lf);

    bool hasItems = false;

    for (juce::PopupMenu::MenuItemIterator top (menu, false); top.next();)
        if (! top.getItem().isSeparator)
            hasItems = true;

    if (hasItems)
    {
        const int selected = getSelectedId();

        // The iterator descends into submenus here, so nested items are ticked too. Entries with
        // id 0 cannot be chosen and keep their state.
        for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
            if (item.getItem().itemID != 0)
                item.getItem().isTicked = item.getItem().itemID == selected;
    }

    // JUCE opens no window for a menu without items and never calls back: the box would stay
    // marked as showing its menu and could not open again.
    if (menu.getNumItems() == 0)
    {
        hidePopup();
        return;
    }

    // The call returns at once and the box may be deleted while its menu is open, hence the
    // SafePointer instead of a plain this.
    menu.showMenuAsync (popupOptions(), [safeThis = juce::Component::SafePointer<ComboBoxLargeItems> (this)] (int result) {
        if (safeThis == nullptr)
            return;

        safeThis->hidePopup();

        // Result 0 means the menu was dismissed without a choice, and the selection stays.
        if (result != 0)
            safeThis->setSelectedId (result);
    });
}

//==============================================================================
ComboBoxVT::ComboBoxVT (const juce::String& name)
    : ComboBoxLargeItems (name)
{
    addListener (this);
}

ComboBoxVT::~ComboBoxVT()
{
    removeListener (this);
    tree.removeListener (this);
}

void ComboBoxVT::attachToProperty (const juce::ValueTree& newTree, const juce::Identifier& newKey, const ParameterRange* range,
                                   juce::UndoManager* newUndoManager)
{
    // Detach before assigning: a ValueTree object keeps its own listeners, and giving it another
    // node while it has some would trigger valueTreeRedirected.
    tree.removeListener (this);

    undoManager = newUndoManager;
    tree = newTree;
    tree.addListener (this);
    key = newKey;

    if (auto* strings = dynamic_cast<const ParameterRangeStrings*> (range))
    {
        // Only the items go. valueTexts keeps its entries, so display texts registered before the
        // binding win over the empty ones added below.
        clear();

        for (size_t i = 0; i < strings->choices.size(); ++i)
            addValueItem (strings->choices[i], static_cast<int> (i), {});
    }
    else if (auto* ints = dynamic_cast<const ParameterRangeInt*> (range))
    {
        clear();

        const int lo = static_cast<int> (ints->minimum);

        // A minimum of -3 with 7 steps adds the values -3 to 3, as ids 997 to 1003.
        for (int i = lo; i < lo + ints->getNumSteps(); ++i)
            addValueItem (ints->getText (static_cast<float> (i)), i, {});
    }

    showTreeValue();
}

void ComboBoxVT::addValueItem (const juce::String& text, int value, const juce::String& displayText)
{
    valueTexts.try_emplace (value, displayText);

    // One item per value: the first one given stays, as its text does.
    if (text.isEmpty() || value + idOffset == 0 || indexOfItemId (value + idOffset) >= 0)
        return;

    addItem (text, value + idOffset);
}

void ComboBoxVT::setValueText (int value, const juce::String& displayText)
{
    valueTexts.try_emplace (value, displayText);
}

void ComboBoxVT::comboBoxChanged (juce::ComboBox*)
{
    // With nothing selected the id is 0 and v becomes -1000, which normally ends at the lookup
    // below because no such value is known.
    const int v = getSelectedId() - idOffset;
    currentValue = v;

    const auto known = valueTexts.find (v);

    if (known == valueTexts.end())
        return;

    // A notification that selects what the box shows already (an owner refilling the menu
    // asynchronously) is no choice: written, it could put back a value that another thread has
    // replaced meanwhile, before the box shows the new one.
    if (tree.isValid() && shownValue != v)
    {
        const EditorTreeLock lock (this);
        shownValue = v;
        tree.setProperty (key, v, undoManager);
    }

    if (known->second.isNotEmpty())
        setText (known->second, juce::dontSendNotification);
}

void ComboBoxVT::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // ValueTree also reports changes in child nodes, so the node must match as well as the key.
    if (changed == tree && property == key)
        treeValueUpdate.request();
}

void ComboBoxVT::showTreeValue()
{
    // A missing property reads as 0 and selects id 1000.
    const int v = static_cast<int> (tree.getProperty (key));

    // Silent, so that a tree change does not come back through comboBoxChanged as a user's choice.
    setSelectedId (v + idOffset, juce::dontSendNotification);
    currentValue = v;
    shownValue = v;

    const auto known = valueTexts.find (v);

    if (known != valueTexts.end() && known->second.isNotEmpty())
        setText (known->second, juce::dontSendNotification);
}

} // namespace plkv
