#include "gui/toolkit/RadioButtonsEnumHelperVT.h"

#include "gui/toolkit/PluginEditor.h"

namespace plkv
{

RadioButtonsEnumHelperVT::~RadioButtonsEnumHelperVT()
{
    tree.removeListener (this);
}

void RadioButtonsEnumHelperVT::addButton (juce::Button* button, int value)
{
    if (button == nullptr)
        return;

    // The buttons sit where the group does: the first one finds the editor's tree lock.
    if (buttons.isEmpty())
        relay.setOwner (button);

    buttons.add (button);
    enumValues.add (value);
    button->addListener (this);

    // Without asking the parents: the button's own colour, else its look-and-feel's.
    normalColour = button->isColourSpecified (juce::TextButton::buttonColourId)
                       ? button->findColour (juce::TextButton::buttonColourId)
                       : button->getLookAndFeel().findColour (juce::TextButton::buttonColourId);
}

void RadioButtonsEnumHelperVT::attach (const juce::ValueTree& newTree, const juce::Identifier& newKey,
                                       juce::UndoManager* newUndoManager)
{
    tree.removeListener (this);

    undoManager = newUndoManager;
    tree = newTree;
    tree.addListener (this);
    key = newKey;
    updateButtons();
}

void RadioButtonsEnumHelperVT::updateButtons()
{
    const int v = static_cast<int> (tree.getProperty (key));

    for (int i = 0; i < buttons.size(); ++i)
    {
        auto* button = buttons.getUnchecked (i);
        button->setVisible (true);
        button->setEnabled (true);
        button->setToggleState (v == enumValues.getUnchecked (i), juce::dontSendNotification);
        button->setColour (juce::TextButton::buttonColourId, normalColour);
    }
}

void RadioButtonsEnumHelperVT::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed == tree && property == key && ! relay.deferProperty (changed, property))
        updateButtons();
}

void RadioButtonsEnumHelperVT::buttonClicked (juce::Button* button)
{
    const int i = buttons.indexOf (button);

    if (i < 0)
        return;

    const int value = enumValues.getUnchecked (i);
    const EditorTreeLock lock (button);

    if (tree.isValid())
        tree.setProperty (key, value, undoManager);

    // Outside an editor every listener of the node hears of the click, even of an unchanged value.
    if (button->findParentComponentOfClass<PluginEditor>() == nullptr && tree.isValid())
        tree.sendPropertyChangeMessage (key);
}

} // namespace plkv
