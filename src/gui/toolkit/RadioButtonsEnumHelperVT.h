#pragma once

#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  Binds a group of buttons to one int property of a state-tree node: the button whose value equals
    the property is on, a click on a button writes its value through the undo manager. Not a
    component: the owning view holds it beside the buttons, adds them with their values, binds it
    and leaves the synchronisation to it.

    The buttons belong to the owner and keep the binding as their listener: the owner destroys the
    buttons and the binding together. Every refresh also shows and enables every managed button
    again. Clicks write under the tree lock; tree changes reach the buttons on the message thread.
*/
class RadioButtonsEnumHelperVT : public juce::ValueTree::Listener,
                                 public juce::Button::Listener
{
public:
    RadioButtonsEnumHelperVT() = default;
    ~RadioButtonsEnumHelperVT() override;

    /** Adds a button with its value; the button's buttonColourId colour (its own, else its
        look-and-feel's) becomes the colour every button gets at the next refresh. */
    void addButton (juce::Button* button, int value);

    /** Binds the group (again: it then follows only the new node) and refreshes it. */
    void attach (const juce::ValueTree& newTree, const juce::Identifier& newKey, juce::UndoManager* newUndoManager);

    /** Shows, enables and sets every button from the property (missing reads as 0). */
    void updateButtons();

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}

    juce::UndoManager* undoManager = nullptr;
    juce::Colour normalColour;
    juce::ValueTree tree;
    juce::Identifier key;
    juce::Array<juce::Button*> buttons;
    juce::Array<int> enumValues;

private:
    TreeChangeRelay relay { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioButtonsEnumHelperVT)
};

} // namespace plkv
