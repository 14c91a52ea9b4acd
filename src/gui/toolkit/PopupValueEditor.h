#pragma once

#include "gui/toolkit/BorderlessPopup.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  The value label of the popup value editor: Return hands the text to the box before JUCE applies
    the edit, every end of editing (Return, Escape, focus loss) posts the popup's close, and keys
    that reach the label while its field lacks the focus go to the field. While it edits, clicks
    anywhere in the box (caption, padding, outline) reach the box instead of ending the edit.
*/
class LabelPVE : public juce::Label
{
public:
    using juce::Label::Label;

    void editorAboutToBeHidden (juce::TextEditor* textEditor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& textEditor) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
};

/*  The type-in box that knobs, sliders and drag labels open on a double-click: a small box centred
    over the control inside the editor window, with the control's caption and its value text,
    already editing with the whole text selected. A confirmed, changed text goes to the control's
    label (or its label listener); Escape closes without a change. The box is the content of a
    borderless popup and closes as soon as its text field stops editing.

    The field keeps the keyboard focus while it is open: focus that moves to another component of
    the same window goes back to it, and keys that reach the label meanwhile are typed into it.

    The control's label and listener are held weakly: when the control (or the whole editor) goes
    while the box is open, the box writes nothing. Message thread.
*/
class PopupValueEditor : public juce::Component,
                         public BorderlessPopupListener,
                         public juce::TextEditor::Listener,
                         public juce::Label::Listener,
                         private juce::FocusChangeListener
{
public:
    ~PopupValueEditor() override;

    /** Opens a box over `targetArea` (in `parent`'s coordinates) inside `parent` (the enclosing
        editor). A confirmed text that differs from `valueText` is set on `targetLabel` with
        notification, or without a target label given to `textListener`; either may be null.
        Returns the box, which belongs to its popup. Nothing opens without a parent. */
    static PopupValueEditor* show (const juce::String& caption, const juce::String& valueText,
                                   juce::Rectangle<int> targetArea, juce::Component* parent,
                                   juce::Label::Listener* textListener, juce::Label* targetLabel);

    /** The box size for a caption: 80 x 40 below 65 px of caption width, else width + 16. */
    static juce::Point<int> boxSizeForCaption (const juce::String& caption);

    /** Boxes currently alive in the process. */
    static int getNumLiveEditors() noexcept { return liveEditors; }

    juce::Label& getCaptionLabel() noexcept { return captionLabel; }
    LabelPVE& getValueLabel() noexcept { return valueLabel; }

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void borderlessPopupDismissed (BorderlessPopup&) override {}
    void labelTextChanged (juce::Label* label) override;

private:
    void globalFocusChanged (juce::Component* focused) override;

    /** Gives the open field the keyboard focus, when this window may have it. */
    void focusField();

    PopupValueEditor (const juce::String& caption, const juce::String& valueText, juce::Component& parent,
                      juce::Label::Listener* textListener, juce::Label* targetLabel);

    juce::Label::Listener* textListener = nullptr;
    juce::Component::SafePointer<juce::Component> textListenerComponent;
    bool textListenerIsComponent = false;
    juce::Component::SafePointer<juce::Label> targetLabel;
    bool hasTargetLabel = false;
    juce::String initialText;
    juce::Colour backgroundColour, textColour;
    juce::Label captionLabel;
    LabelPVE valueLabel;
    juce::Path outline;

    static inline int liveEditors = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupValueEditor)
};

} // namespace plkv
