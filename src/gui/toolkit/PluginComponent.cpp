/*
 * Connects components to the state tree and scheme colours of the editor they sit in. A mix-in
 * object asks getEditor, which remembers the editor it finds, while the free functions start from
 * any component and climb until they meet a mix-in or an editor. Without an editor, state requests
 * give an invalid tree and colour requests transparent black, so callers of those need no null
 * check.
 */
#include "gui/toolkit/PluginComponent.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginEditor.h"

namespace plkv
{

using CK = ColourKeys;

PluginEditor* PluginComponent::getEditor()
{
    if (editor != nullptr)
        return editor;

    // The cast crosses from the mix-in to the Component base of the same object. A failed search
    // is not remembered, so a call made before the component has a parent is simply repeated
    // later; a found editor stays even if the component moves to another one.
    if (auto* self = dynamic_cast<juce::Component*> (this))
        editor = self->findParentComponentOfClass<PluginEditor>();

    return editor;
}

juce::ValueTree PluginComponent::getStateChild (const juce::Identifier& type)
{
    auto* e = getEditor();
    return e != nullptr ? e->stateTree.getChildWithName (type) : juce::ValueTree();
}

juce::ValueTree PluginComponent::getStateGrandchild (const juce::Identifier& childType, const juce::Identifier& grandchildType)
{
    // An invalid tree returns an invalid child, so a missing first level needs no test of its own.
    return getStateChild (childType).getChildWithName (grandchildType);
}

juce::Colour PluginComponent::getSchemeColour (const juce::Identifier& key, const juce::Identifier& fallbackKey)
{
    auto* e = getEditor();
    return e != nullptr ? e->getSchemeColour (key, fallbackKey) : juce::Colour (0x00000000u);
}

void PluginComponent::applySchemeColours (juce::Component& parent)
{
    // The colours are stored as plain values: after a scheme change this has to run again, and a
    // run before an editor can be found stores transparent black.
    const auto colour = [this] (const juce::Identifier& key) { return getSchemeColour (key); };

    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->setColour (juce::Label::textColourId, colour (CK::textmain));
            label->setColour (juce::Label::textWhenEditingColourId, colour (CK::textmain));
            // The TextEditor and caret ids are meant for the editor a Label opens while its text
            // is edited, which copies the label's explicit colours.
            label->setColour (juce::TextEditor::highlightColourId, colour (CK::selectionmain));
            label->setColour (juce::TextEditor::highlightedTextColourId, colour (CK::textmain));
            label->setColour (juce::TextEditor::focusedOutlineColourId, colour (CK::selectionmain));
            label->setColour (juce::CaretComponent::caretColourId, colour (CK::textmain));
        }
        else if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setColour (juce::TextButton::buttonColourId, colour (CK::backgroundtopmost));
            button->setColour (juce::TextButton::buttonOnColourId, colour (CK::selectionmain));
            button->setColour (juce::TextButton::textColourOffId, colour (CK::buttoncontent));
            button->setColour (juce::TextButton::textColourOnId, colour (CK::buttoncontent));
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            box->setColour (juce::ComboBox::backgroundColourId, colour (CK::backgroundtopmost));
            box->setColour (juce::ComboBox::textColourId, colour (CK::buttoncontent));
            box->setColour (juce::PopupMenu::backgroundColourId, colour (CK::popupbackground));
            box->setColour (juce::ComboBox::arrowColourId, colour (CK::buttoncontent));
            box->setColour (juce::Label::textColourId, colour (CK::buttoncontent));
            box->setColour (juce::Label::textWhenEditingColourId, colour (CK::buttoncontent));
            box->setColour (juce::TextEditor::highlightedTextColourId, colour (CK::buttoncontent));
            box->setColour (juce::CaretComponent::caretColourId, colour (CK::buttoncontent));
        }
    }
}

PluginEditor* findOwningEditor (const juce::Component* component)
{
    // The const_cast is needed because getEditor may store the editor it finds.
    for (auto* c = const_cast<juce::Component*> (component); c != nullptr; c = c->getParentComponent())
    {
        // The nearest mix-in decides: when its getEditor returns null, the climb ends there.
        if (auto* mixin = dynamic_cast<PluginComponent*> (c))
            return mixin->getEditor();

        if (auto* editor = dynamic_cast<PluginEditor*> (c))
            return editor;
    }

    return nullptr;
}

juce::Colour findSchemeColour (const juce::Component* component, const juce::Identifier& key, const juce::Identifier& fallbackKey)
{
    if (auto* editor = findOwningEditor (component))
        return editor->getSchemeColour (key, fallbackKey);

    return juce::Colour (0x00000000u);
}

} // namespace plkv
