#include "gui/toolkit/TextInputSheet.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/UiFonts.h"

namespace plkv
{

using CK = ColourKeys;

namespace
{
    juce::String fromUtf8 (const std::string& s)
    {
        return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size()));
    }
} // namespace

void showTextInputSheet (const std::string& title, const std::string& prompt, const std::string& defaultText,
                         juce::Component* editorComponent, std::function<void (bool, const std::string&)> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (callback != nullptr);

    if (editorComponent == nullptr)
    {
        juce::MessageManager::callAsync ([cb = std::move (callback)]
                                         {
                                             if (cb != nullptr)
                                                 cb (true, {});
                                         });
        return;
    }

    // Owns itself: deleted after its callback, or together with its host.
    new TextInputSheet (fromUtf8 (title), fromUtf8 (prompt), fromUtf8 (defaultText), *editorComponent, std::move (callback));
}

//==============================================================================
bool TextInputSheet::Field::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        sheet.okPressed();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        sheet.cancelPressed();
        return true;
    }

    return juce::TextEditor::keyPressed (key);
}

void TextInputSheet::Panel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (sheet.getSchemeColour (CK::backgroundtop));
    g.fillRoundedRectangle (bounds.reduced (0.5f), 4.0f);
    g.setColour (sheet.getSchemeColour (CK::calloutoutline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);
}

//==============================================================================
TextInputSheet::TextInputSheet (const juce::String& title, const juce::String& prompt, const juce::String& defaultText,
                                juce::Component& hostComponent, std::function<void (bool, const std::string&)> cb)
    : PluginComponent (findOwningEditor (&hostComponent)),
      host (&hostComponent),
      callback (std::move (cb))
{
    setName ("textinputsheet");
    setAlwaysOnTop (true);

    // Tab cycles through the field and the buttons and never reaches the editor underneath.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (uiTypefaceName, 15.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);

    promptLabel.setText (prompt, juce::dontSendNotification);
    promptLabel.setFont (defaultUiFont());
    promptLabel.setJustificationType (juce::Justification::topLeft);
    promptLabel.setMinimumHorizontalScale (1.0f);

    field.setMultiLine (false);
    field.setFont (defaultUiFont());
    field.setText (defaultText, false);
    field.setSelectAllWhenFocused (true);
    field.selectAll();
    field.setEscapeAndReturnKeysConsumed (true);

    ok.onClick = [this] { okPressed(); };
    cancel.onClick = [this] { cancelPressed(); };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &promptLabel, &field, &cancel, &ok })
        dialog.addAndMakeVisible (c);

    addAndMakeVisible (dialog);
    applyColours();

    host->addAndMakeVisible (this);
    host->addComponentListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    setBounds (host->getLocalBounds());

    // Keys that reach the host or its parents from outside the sheet belong to the field; see keyPressed.
    for (auto* c = host; c != nullptr; c = c->getParentComponent())
    {
        c->addKeyListener (this);
        keyRoutes.emplace_back (c);
    }

    // Focus now when the host is on screen, and once more after the message loop has shown it.
    if (field.isShowing())
        field.grabKeyboardFocus();
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::TextEditor> (&field)]
                                     {
                                         if (safe != nullptr && safe->isShowing())
                                             safe->grabKeyboardFocus();
                                     });
}

TextInputSheet::~TextInputSheet()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    stopRoutingKeys();

    if (host != nullptr)
        host->removeComponentListener (this);
}

void TextInputSheet::applyColours()
{
    applySchemeColours (dialog);

    titleLabel.setColour (juce::Label::textColourId, getSchemeColour (CK::texttitle));

    field.setColour (juce::TextEditor::backgroundColourId, getSchemeColour (CK::backgroundtopmost));
    field.setColour (juce::TextEditor::textColourId, getSchemeColour (CK::textmain));
    field.setColour (juce::TextEditor::highlightColourId, getSchemeColour (CK::selectionmain).withMultipliedAlpha (0.4f));
    field.setColour (juce::TextEditor::highlightedTextColourId, getSchemeColour (CK::textmain));
    field.setColour (juce::TextEditor::outlineColourId, getSchemeColour (CK::calloutoutline));
    field.setColour (juce::TextEditor::focusedOutlineColourId, getSchemeColour (CK::selectionmain));
    field.setColour (juce::CaretComponent::caretColourId, getSchemeColour (CK::textmain));
    field.applyColourToAllText (getSchemeColour (CK::textmain));
}

void TextInputSheet::parentHierarchyChanged()
{
    // A host that joins an editor only later gets the scheme's colours then.
    applyColours();
}

void TextInputSheet::paint (juce::Graphics& g)
{
    // The rest of the editor dimmed: it takes no input while the sheet is open.
    g.fillAll (getSchemeColour (CK::textmain).withAlpha (static_cast<juce::uint8> (0x33)));
}

void TextInputSheet::resized()
{
    // The field's edges on multiples of 4 px: whole device pixels at 100, 125, 150 and 200 %, so
    // its outline is drawn sharp on every side.
    dialog.setBounds ((getWidth() - panelWidth) / 8 * 4, 0, panelWidth, panelHeight);

    // The sheet's layout, top-down.
    titleLabel.setBounds (20, 20, 360, 28);
    promptLabel.setBounds (20, 57, 360, 48);
    field.setBounds (20, 116, 360, 24);
    cancel.setBounds (215, 158, 80, 27);
    ok.setBounds (305, 158, 80, 27);
}

bool TextInputSheet::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
        okPressed();
    else if (key == juce::KeyPress::escapeKey)
        cancelPressed();

    // Tab still moves the focus between the field and the buttons; nothing reaches the editor.
    return ! key.isKeyCode (juce::KeyPress::tabKey);
}

void TextInputSheet::okPressed()
{
    finish (false);
}

void TextInputSheet::cancelPressed()
{
    finish (true);
}

void TextInputSheet::finish (bool cancelled)
{
    if (finished)
        return;

    finished = true;

    const std::string text = cancelled ? std::string() : field.getText().toStdString();
    auto cb = std::move (callback);
    callback = nullptr;
    setVisible (false);

    // Deleted from the message loop: this may run inside the field's or a button's own handler.
    // Should the host go first, componentBeingDeleted deletes the sheet and this finds nothing.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<TextInputSheet> (this)] { delete safe.getComponent(); });

    if (cb != nullptr)
        cb (cancelled, text);
}

void TextInputSheet::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (wasResized && &component == host)
        setBounds (host->getLocalBounds());
}

void TextInputSheet::globalFocusChanged (juce::Component* focused)
{
    // The grabs when the sheet opened fail while another window (the menu that asked for the sheet)
    // holds the focus; the window then hands it to the component that had it before. Focus that
    // left the window altogether is never taken back.
    if (finished || focused == nullptr || focused == this || isParentOf (focused) || ! isShowing()
        || focused->getPeer() != getPeer())
        return;

    field.grabKeyboardFocus();
}

bool TextInputSheet::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A window that gets the focus back (from the menu that asked for the sheet) first hands it to
    // the component that had it; the field takes it over only from the message loop. Keys the
    // user types meanwhile arrive at that component and would be lost, or act on the editor
    // behind the sheet: they go to the field. Keys from the sheet itself took their usual way.
    if (finished || ! isShowing())
        return false;

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused == this || isParentOf (focused))
        return false;

    field.grabKeyboardFocus();
    field.keyPressed (key);
    return true;
}

void TextInputSheet::stopRoutingKeys()
{
    for (auto& c : keyRoutes)
        if (c != nullptr)
            c->removeKeyListener (this);

    keyRoutes.clear();
}

void TextInputSheet::componentBeingDeleted (juce::Component& component)
{
    if (&component != host)
        return;

    // The host's captures die with it: no callback.
    stopRoutingKeys();
    host->removeComponentListener (this);
    host = nullptr;
    delete this;
}

} // namespace plkv
