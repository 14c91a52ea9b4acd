#include "gui/toolkit/PopupValueEditor.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/FieldKeys.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/UiFonts.h"

#include <cmath>

namespace plkv
{

using CK = ColourKeys;

//==============================================================================
void LabelPVE::editorAboutToBeHidden (juce::TextEditor* textEditor)
{
    juce::Label::editorAboutToBeHidden (textEditor);

    auto* box = findParentComponentOfClass<PopupValueEditor>();
    auto* popup = box != nullptr ? box->findParentComponentOfClass<BorderlessPopup>() : nullptr;

    if (popup == nullptr)
        return;

    // The field closes because the window lost the window system's focus (a click into another
    // application): the label's modal state ends right after this, and JUCE would bring the
    // window of the popup still modal behind it to the front, taking the focus back from that
    // application. Closed now, both modal states end together and no window is raised.
    if (auto* peer = getPeer(); peer == nullptr || ! peer->isFocused())
    {
        popup->close();
        return;
    }

    popup->postCommandMessage (BorderlessPopup::closeCommandId);
}

void LabelPVE::textEditorReturnKeyPressed (juce::TextEditor& textEditor)
{
    // The text before this edit first; the box passes it on only when it differs from what the box
    // opened with, so Return without typing changes nothing.
    juce::Component::SafePointer<LabelPVE> self (this);

    if (auto* box = findParentComponentOfClass<PopupValueEditor>())
        box->labelTextChanged (this);

    if (self != nullptr)
        juce::Label::textEditorReturnKeyPressed (textEditor);
}

bool LabelPVE::keyPressed (const juce::KeyPress& key)
{
    // Keys arrive here, the modal component, when the window's focus lies outside the box (see
    // globalFocusChanged). A key the focused field did not use arrives here too: it is not given
    // to the field twice.
    auto* field = getCurrentTextEditor();

    if (field == nullptr || field->hasKeyboardFocus (false))
        return juce::Label::keyPressed (key);

    field->grabKeyboardFocus();
    return field->keyPressed (key);
}

bool LabelPVE::canModalEventBeSentToComponent (const juce::Component* target)
{
    // The editing label is modal: a press anywhere else would count as a click outside and
    // commit and close the box. The box around the field (its caption, padding and outline) is
    // the box: a user who aims for the field and hits the caption keeps it open, the focus stays
    // in the field (none of those parts takes it).
    auto* box = findParentComponentOfClass<PopupValueEditor>();
    return box != nullptr && target != nullptr && (target == box || box->isParentOf (target));
}

//==============================================================================
juce::Point<int> PopupValueEditor::boxSizeForCaption (const juce::String& caption)
{
    const int w = static_cast<int> (std::ceil (makeUiFont().getStringWidthFloat (caption)));
    return { w < 65 ? 80 : w + 16, 40 };
}

PopupValueEditor::PopupValueEditor (const juce::String& caption, const juce::String& valueText, juce::Component& parent,
                                    juce::Label::Listener* listener, juce::Label* target)
    : targetLabel (target),
      hasTargetLabel (target != nullptr),
      initialText (valueText),
      captionLabel ("new label"),
      valueLabel ("new label")
{
    ++liveEditors;

    const auto font = makeUiFont();

    addAndMakeVisible (captionLabel);

    if (captionLabel.getFont() != font)
        captionLabel.setFont (font);

    captionLabel.setJustificationType (juce::Justification::centredLeft);
    captionLabel.setEditable (false, false, false);

    addAndMakeVisible (valueLabel);

    if (valueLabel.getFont() != font)
        valueLabel.setFont (font);

    valueLabel.setJustificationType (juce::Justification::centredLeft);
    valueLabel.setEditable (true, true, false);
    valueLabel.addListener (this);
    actOnFieldKeysAtOnce (valueLabel);

    for (auto* label : { static_cast<juce::Label*> (&captionLabel), static_cast<juce::Label*> (&valueLabel) })
    {
        label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    }

    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setSize (120, 40);

    captionLabel.setText (caption, juce::dontSendNotification);
    valueLabel.setText (valueText, juce::dontSendNotification);

    const auto selection = findSchemeColour (&parent, CK::selectionmain);
    valueLabel.setColour (juce::TextEditor::highlightColourId, selection);
    valueLabel.setColour (juce::TextEditor::focusedOutlineColourId, selection);

    const auto size = boxSizeForCaption (caption);
    setSize (size.x, size.y);

    backgroundColour = findSchemeColour (&parent, CK::popupbackground);
    textColour = findSchemeColour (&parent, CK::popuptext);

    captionLabel.setColour (juce::Label::textColourId, textColour);

    for (int id : { static_cast<int> (juce::Label::textColourId), static_cast<int> (juce::Label::textWhenEditingColourId),
                     static_cast<int> (juce::TextEditor::highlightedTextColourId), static_cast<int> (juce::CaretComponent::caretColourId) })
        valueLabel.setColour (id, textColour);

    textListener = listener;
    textListenerComponent = dynamic_cast<juce::Component*> (listener);
    textListenerIsComponent = textListenerComponent != nullptr;
}

PopupValueEditor::~PopupValueEditor()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    valueLabel.removeListener (this);
    --liveEditors;
}

PopupValueEditor* PopupValueEditor::show (const juce::String& caption, const juce::String& valueText,
                                          juce::Rectangle<int> targetArea, juce::Component* parent,
                                          juce::Label::Listener* listener, juce::Label* target)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (parent == nullptr)
        return nullptr;

    std::unique_ptr<PopupValueEditor> box (new PopupValueEditor (caption, valueText, *parent, listener, target));
    auto* result = box.get();

    BorderlessPopupCallback::open (std::move (box), *parent, targetArea, result);
    result->valueLabel.showEditor();
    juce::Desktop::getInstance().addFocusChangeListener (result);

    // Once more from the message loop: the grab fails while another window holds the X focus,
    // which a window manager may keep for a moment after the click that opened the box.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PopupValueEditor> (result)]
                                     {
                                         if (safe != nullptr)
                                             safe->focusField();
                                     });
    return result;
}

void PopupValueEditor::focusField()
{
    if (auto* field = valueLabel.getCurrentTextEditor(); field != nullptr && field->isShowing() && ! field->hasKeyboardFocus (false))
        field->grabKeyboardFocus();
}

void PopupValueEditor::globalFocusChanged (juce::Component* focused)
{
    // A window that gets the X focus back hands the keyboard focus to the component that had it
    // when the window last lost it, past the modal box; under a window manager that happens with
    // the click that opens the box, or any click into the window. Focus that left the window
    // altogether is never taken back.
    if (focused == nullptr || ! isShowing() || focused->getPeer() != getPeer())
        return;

    focusField();
}

void PopupValueEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    captionLabel.setBounds (0, 4, w, 15);
    valueLabel.setBounds (4, h - 19, w - 8, 15);

    outline.clear();
    outline.addRoundedRectangle (1.0f, 1.0f, static_cast<float> (w - 2), static_cast<float> (h - 2), 4.0f);
}

void PopupValueEditor::paint (juce::Graphics& g)
{
    g.setColour (backgroundColour);
    g.fillPath (outline);

    g.setColour (textColour.withAlpha (static_cast<juce::uint8> (0x99)));
    g.strokePath (outline, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void PopupValueEditor::labelTextChanged (juce::Label* label)
{
    if (label != &valueLabel)
        return;

    const auto text = valueLabel.getText();

    // The text the box opened with need not read back to exactly the stored value: only a changed
    // text is an edit.
    if (text == initialText)
        return;

    // A target or listener that is gone belongs to a control that closed while the box was open.
    if (hasTargetLabel)
    {
        if (targetLabel != nullptr)
            targetLabel->setText (text, juce::sendNotification);

        return;
    }

    if (textListener == nullptr || (textListenerIsComponent && textListenerComponent == nullptr))
        return;

    textListener->labelTextChanged (&valueLabel);
}

} // namespace plkv
