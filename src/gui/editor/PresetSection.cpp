/*
 * Shows the current preset's name and description from the shared `params` tree and turns clicks
 * into edits or load requests. Edits are written to that tree under the tree lock and with undo;
 * the tree's change callback brings them, and changes made elsewhere, back to the widgets without
 * notifying again. Stepping resolves the name to a file, lists the presets in menu order, finds
 * the file there and appends its neighbour to `guievents` as a request; no preset is loaded here.
 * The bar listens to the tree, the name label and the desktop, and has to leave all three before
 * its widgets go.
 */
#include "gui/editor/PresetSection.h"

#include "core/DataFolders.h"
#include "core/Keys.h"
#include "gui/editor/PresetFiles.h"
#include "gui/editor/PresetManager.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/FieldKeys.h"
#include "gui/toolkit/KeyboardFocusReturn.h"
#include "gui/toolkit/PluginEditor.h"
#include "gui/toolkit/UiFonts.h"

namespace plkv
{

namespace
{
using GK = GlobalKeySet;
using CK = ColourKeys;

std::unique_ptr<juce::Drawable> makeArrowIcon (bool pointingDown, juce::Colour colour)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (PresetSection::makeTriangle (pointingDown));
    icon->setFill (colour);
    return icon;
}
} // namespace

//==============================================================================
PresetSection::PresetSection (PluginEditor* owningEditor)
    : PluginComponent (owningEditor),
      paramsTree (getStateChild (GK::params))
{
    const auto text = getSchemeColour (CK::presettext);
    const auto transparent = juce::Colour (0x00000000);

    descriptionButton = std::make_unique<juce::TextButton> ("new button");
    // A TextButton starts out showing its name as its text, so the text is cleared; the visible
    // "i" is the label laid over the button.
    descriptionButton->setButtonText ({});
    descriptionButton->setTooltip (paramsTree.getProperty (GK::presetdesc).toString());
    descriptionButton->setColour (juce::TextButton::buttonColourId, transparent);
    descriptionButton->setColour (juce::TextButton::textColourOnId, text);
    descriptionButton->setColour (juce::TextButton::textColourOffId, text);
    descriptionButton->onClick = [this] { openDescriptionEditor(); };
    addAndMakeVisible (*descriptionButton);

    infoLabel = std::make_unique<juce::Label> ("new label", "i");
    infoLabel->setTooltip ("Show a user-editable description of the current preset.");
    infoLabel->setFont (juce::Font (17.0f, juce::Font::bold));
    infoLabel->setJustificationType (juce::Justification::centred);
    infoLabel->setEditable (false, false, false);
    // The label covers the description button, so clicks have to fall through it to reach the
    // button's onClick.
    infoLabel->setInterceptsMouseClicks (false, false);
    infoLabel->setColour (juce::Label::textColourId, text);
    addAndMakeVisible (*infoLabel);

    nameLabel = std::make_unique<LabelLeftEllipses> ("preset name", "Preset Name");
    nameLabel->setTooltip ("The name of the current preset.\nClick to switch presets. Double-click to edit the name.\n"
                           "This name is used when adding presets to the presets menu.");
    nameLabel->setFont (makeUiFont());
    nameLabel->setJustificationType (juce::Justification::centred);
    nameLabel->setBorderSize (juce::BorderSize<int> (1, 2, 1, 2));
    // A single click does not edit, a double-click does, and losing the focus keeps the typed text
    // instead of discarding it.
    nameLabel->setEditable (false, true, false);
    nameLabel->setColour (juce::Label::textColourId, text);
    nameLabel->setColour (juce::Label::backgroundColourId, juce::Colour (0x00FFFFFF));
    nameLabel->setColour (juce::Label::backgroundWhenEditingColourId, transparent);
    nameLabel->setColour (juce::Label::textWhenEditingColourId, text);
    nameLabel->setColour (juce::TextEditor::highlightColourId, getSchemeColour (CK::selectionmain));
    nameLabel->setColour (juce::TextEditor::highlightedTextColourId, text);
    nameLabel->setColour (juce::TextEditor::focusedOutlineColourId, getSchemeColour (CK::selectionmain));
    nameLabel->setColour (juce::CaretComponent::caretColourId, text);

    // Bound by hand rather than through the label's Value: a Value on a missing property would
    // write it (an undo step) just by opening the editor.
    if (paramsTree.hasProperty (GK::progname))
        nameLabel->setText (paramsTree.getProperty (GK::progname).toString(), juce::dontSendNotification);

    // Runs for edits made in the label. Text set from the tree uses dontSendNotification and does
    // not come through here, so a change of "progname" from elsewhere is not written back as a new
    // undo step.
    nameLabel->onTextChange = [this] {
        if (auto* owner = getEditor(); owner != nullptr && paramsTree.isValid())
        {
            const EditorTreeLock lock (owner);
            paramsTree.setProperty (GK::progname, nameLabel->getText(), &owner->getUndoManager());
        }
    };

    actOnFieldKeysAtOnce (*nameLabel);
    // Brings the label's clicks to mouseDown below. With false, clicks on the label's children are
    // left out, so placing the caret in the open name editor does not open the menu.
    nameLabel->addMouseListener (this, false);
    addAndMakeVisible (*nameLabel);
    juce::Desktop::getInstance().addGlobalMouseListener (&blockedDoubleClick);

    // `down` is both the look and the direction: the arrow pointing down steps forwards through
    // the list, the one pointing up steps backwards.
    const auto setUpArrow = [&] (IconButtonVT& button, bool down, const juce::String& tooltip) {
        button.setTooltip (tooltip);
        button.iconInset = 1.5f;
        button.iconOffset = { 0.0f, down ? 0.25f : -0.25f };
        button.setColour (juce::TextButton::buttonColourId, transparent);
        const auto icon = makeArrowIcon (down, text);
        button.setImages (icon.get());
        button.onClick = [this, down] { stepPreset (down); };
        addAndMakeVisible (button);
    };

    nextButton = std::make_unique<IconButtonVT> ("next preset");
    setUpArrow (*nextButton, true,
                "Replace the currently loaded preset file with the next one inside the same folder (alphabetically).");

    previousButton = std::make_unique<IconButtonVT> ("previous preset");
    setUpArrow (*previousButton, false,
                "Replace the currently loaded preset file with the previous one inside the same folder (alphabetically).");

    setInterceptsMouseClicks (false, true);
    paramsTree.addListener (this);
    // Has to come after the children are created: the size change calls resized(), which
    // dereferences each of them.
    setSize (280, 20);
}

PresetSection::~PresetSection()
{
    // The listeners go before the widgets: the desktop listener and the tree callback both
    // dereference `nameLabel`, so a call arriving after its reset would use a null pointer.
    juce::Desktop::getInstance().removeGlobalMouseListener (&blockedDoubleClick);
    paramsTree.removeListener (this);

    if (nameLabel != nullptr)
        nameLabel->removeMouseListener (this);

    previousButton.reset();
    nameLabel.reset();
    infoLabel.reset();
    descriptionButton.reset();
    nextButton.reset();
    paramsTree = {};
}

juce::Path PresetSection::makeTriangle (bool pointingDown)
{
    constexpr float h = 4.330127f; // half the height of an equilateral triangle of side 10
    const float s = pointingDown ? 1.0f : -1.0f;

    juce::Path p;
    // The y axis points downwards. For the down arrow s is 1: the base lies at y = -4.33 and the
    // tip at +4.33. With s = -1 the two swap and the tip is at the top. The full height is 8.66,
    // which is 5 times the square root of 3.
    p.addTriangle (-5.0f, -h * s, 5.0f, -h * s, 0.0f, h * s);
    return p.createPathWithRoundedCorners (1.0f);
}

//==============================================================================
void PresetSection::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != nameLabel.get())
        return;

    // The second click of a double-click that reaches the name (the menu let it through) edits
    // the name: the label opens its editor on the release, and no second menu opens.
    if (e.getNumberOfClicks() >= 2)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        return;
    }

    auto* owner = getEditor();
    // The slot may be empty or hold another kind of manager; the cast then gives null and the
    // click does nothing.
    auto* manager = owner != nullptr ? dynamic_cast<PresetManager*> (owner->presetManager.get()) : nullptr;

    if (manager != nullptr)
        manager->showPresetMenu (nameLabel.get(), readParam (GK::progname).toString(), {});
}

juce::var PresetSection::readParam (const juce::Identifier& key)
{
    // A copy, taken under the lock: a state load on another thread may replace the value meanwhile.
    const EditorTreeLock lock (this);
    // The returned var is built before `lock` is released at the end of the scope, so callers can
    // use it without holding the lock.
    return paramsTree.getProperty (key);
}

// Registered with the desktop, so it also hears clicks that have nothing to do with the name. The
// test lets through just a second, non-context click on the enabled label while a modal component
// blocks it; a double-click that is not blocked would otherwise be handled twice.
void PresetSection::BlockedDoubleClick::mouseDown (const juce::MouseEvent& e)
{
    auto& name = *section.nameLabel;

    // Only the click the open menu blocked: an unblocked double-click reaches the label itself.
    if (e.eventComponent != &name || e.getNumberOfClicks() < 2 || e.mods.isPopupMenu() || ! name.isEnabled()
        || ! name.isCurrentlyBlockedByAnotherModalComponent())
        return;

    // The menu goes first: while it is modal it blocks the name, and with it the editor about to
    // open inside.
    juce::PopupMenu::dismissAllActiveMenus();
    name.showEditor();
}

void PresetSection::paint (juce::Graphics& g)
{
    g.setColour (getSchemeColour (ColourKeys::presetbackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

void PresetSection::resized()
{
    // At the initial 280 by 20 the name spans x 16 to 246, the previous arrow 246 to 262 and the
    // next arrow 262 to 278, leaving 2 pixels at the right. The name takes up all extra width; the
    // other children keep theirs.
    const int w = getWidth(), h = getHeight();
    descriptionButton->setBounds (1, 0, 15, h);
    infoLabel->setBounds (1, 0, 16, h);
    nameLabel->setBounds (16, 1, w - 50, h - 2);
    previousButton->setBounds (w - 34, 0, 16, h);
    nextButton->setBounds (w - 18, 0, 16, h);
}

void PresetSection::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Trees compare by identity, so changes in child nodes or other trees are ignored. The order
    // matters too: the relay is asked last, and so is only handed the two properties shown here.
    // When it returns true the widgets are left alone in this call.
    if (tree != paramsTree || (key != GK::presetdesc && key != GK::progname) || treeChanges.deferProperty (tree, key))
        return;

    if (key == GK::presetdesc)
        descriptionButton->setTooltip (tree.getProperty (key).toString());
    else if (key == GK::progname)
        nameLabel->setText (tree.getProperty (key).toString(), juce::dontSendNotification);
}

//==============================================================================
void PresetSection::stepPreset (bool next)
{
    // Each early return leaves the current preset as it is; a request is posted only once a
    // neighbour has been found.
    if (getEditor() == nullptr)
        return;

    // The lambda limits the lock to this one read, so it is not held during the folder scan below.
    // If the tree or the property is missing, the value is void and reads as false, which keeps
    // stepping within the current folder.
    const bool cycleAll = [this] {
        const EditorTreeLock lock (this);
        return static_cast<bool> (getStateChild (GK::globalparams).getProperty (GK::cycleallpresets));
    }();
    const auto name = readParam (GK::progname).toString();
    const juce::String extension (PluginProcessor::presetFileExtension);

    const auto presets = getDataSubfolder (PluginProcessor::presetsFolderName);
    const auto current = presetFileForName (presets, name, extension);

    if (current == juce::File())
        return;

    // Only ever inside the presets folder, as MIDI program change.
    const auto folder = cycleAll ? presets : current.getParentDirectory();

    if (! isInsidePresetsFolder (folder, presets) || ! folder.isDirectory())
        return;

    juce::Array<juce::String> paths;
    paths.ensureStorageAllocated (256);
    // The starting depth decides whether sub-folders count. From 0 the whole tree is walked. From
    // the maximum, the folder's own files are listed, but each sub-folder is entered one level too
    // deep and returns at once: with a maximum of 6, depth 6 passes and 7 does not.
    collectPresetFiles (paths, folder, extension, cycleAll ? 0 : presetTreeMaxDepth);

    if (paths.size() < 2)
        return;

    const auto currentPath = current.getFullPathName();
    int index = -1;

    // Stops at the first match. Case is ignored, so a name typed in different case from the file's
    // still finds its place in the list.
    for (int i = 0; i < paths.size() && index < 0; ++i)
        if (paths.getReference (i).equalsIgnoreCase (currentPath))
            index = i;

    // The name can resolve to a path that is not in the list, for instance when no such file
    // exists; there is then no position to step from.
    if (index < 0)
        return;

    const int n = paths.size();
    // Wraps at both ends. With n = 3, next from index 2 gives 3 % 3 = 0, and previous from 0 gives
    // (0 + 3 - 1) % 3 = 2. Adding n keeps the left side from becoming -1, whose remainder in C++
    // is negative.
    const auto& chosen = paths.getReference (next ? (index + 1) % n : (index + n - 1) % n);

    if (chosen == currentPath)
        return;

    const EditorTreeLock lock (this);

    if (auto events = getStateChild (GK::guievents); events.isValid())
    {
        // The path is set before the node is appended, because the request is handled while it is
        // being added; a path set afterwards would come too late.
        juce::ValueTree request (GK::loadprogram);
        request.setProperty (GK::filepath, chosen, nullptr);
        events.appendChild (request, nullptr);
    }
}

void PresetSection::collectPresetFiles (juce::Array<juce::String>& list, const juce::File& folder, const juce::String& extension,
                                        int depth)
{
    // The entry limit is tested only on entering a folder. The files of the folder that crosses it
    // are still added in full, as are those of the parents already being walked, so the list can
    // end up longer than the limit.
    if (list.size() > presetTreeMaxEntries || depth > presetTreeMaxDepth)
        return;

    juce::Array<juce::File> subfolders, files;
    listPresetFolder (folder, extension, subfolders, files);

    // Recursing before adding this folder's files gives the menu's order: a folder holding the
    // file A and a sub-folder with B yields B, then A. Stepping relies on this to match what the
    // menu shows.
    for (const auto& sub : subfolders)
        collectPresetFiles (list, sub, extension, depth + 1);

    for (const auto& file : files)
        list.add (file.getFullPathName());
}

//==============================================================================
PresetInfoEditor* PresetSection::openDescriptionEditor()
{
    auto* owner = getEditor();

    if (owner == nullptr)
        return nullptr;

    auto content = std::make_unique<PresetInfoEditor> (paramsTree, &owner->getUndoManager());
    content->setSize (300, 180);

    auto& text = content->getTextEditor();
    const auto background = getSchemeColour (ColourKeys::popupbackground);
    const auto popupText = getSchemeColour (ColourKeys::popuptext);
    text.setColour (juce::TextEditor::backgroundColourId, background);
    text.setColour (juce::TextEditor::textColourId, popupText);
    text.setColour (juce::TextEditor::highlightedTextColourId, popupText);
    text.setColour (juce::TextEditor::highlightColourId, getSchemeColour (ColourKeys::selectionmain));
    text.setColour (juce::CaretComponent::caretColourId, popupText);
    // Passing false suppresses the change message for this text.
    text.setText (readParam (GK::presetdesc).toString(), false);
    text.applyColourToAllText (popupText, true);
    text.setSelectAllWhenFocused (text.getText() == PresetInfoEditor::promptText);

    // Only now: filling the editor must not write the description back.
    text.addListener (content.get());

    // The raw pointer is taken before `content` is moved into the box, which owns the editor from
    // then on; callers must not keep it beyond the life of the box.
    auto* infoEditor = content.get();
    // The box is placed inside the plug-in editor, so the button's bounds are converted from this
    // bar's coordinates to the editor's.
    const auto area = owner->getLocalArea (this, descriptionButton->getBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, owner);
    box.setColour (0x70000000, background);
    box.setColour (0x70000001, popupText);

    // Done after the launch, so the text does not start out focused; a click into it gives it the
    // focus.
    juce::Component::unfocusAllComponents();
    return infoEditor;
}

//==============================================================================
PresetInfoEditor::PresetInfoEditor (const juce::ValueTree& params, juce::UndoManager* um)
    : paramsTree (params), undoManager (um), textEditor (std::make_unique<juce::TextEditor> ("preset info editor"))
{
    textEditor->setMultiLine (true, true);
    textEditor->setReturnKeyStartsNewLine (true);
    textEditor->setReadOnly (false);
    textEditor->setScrollbarsShown (true);
    textEditor->setCaretVisible (true);
    textEditor->setPopupMenuEnabled (true);
    // Key listeners are asked before the component's own key handling, which is how Escape gets
    // here ahead of the text editor.
    textEditor->addKeyListener (this);
    addAndMakeVisible (*textEditor);
}

PresetInfoEditor::~PresetInfoEditor()
{
    textEditor->removeKeyListener (this);
    // The text listener is added by openDescriptionEditor, not by the constructor; removing one
    // that was never added does nothing.
    textEditor->removeListener (this);
}

bool PresetInfoEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Returning false passes the key on to the text editor, so ordinary typing is unaffected.
    if (key != juce::KeyPress::escapeKey)
        return false;

    // Closed now, as the box closes itself on Escape when it has the keys: the next key (Ctrl+Z)
    // goes to the editor even when the message loop hands both over at once. The box deletes
    // this editor later, through the message loop.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
    {
        box->setVisible (false);
        box->exitModalState (0);

        // The box still has its parent at this point, because its deletion comes later; that is
        // how the plug-in editor is reached from here.
        if (auto* editor = box->getParentComponent())
            KeyboardFocusReturn::takeDroppedFocus (*editor);
    }

    // Escape counts as handled even when no box encloses this editor.
    return true;
}

void PresetInfoEditor::paint (juce::Graphics& g)
{
    // Looked up on each paint instead of once in the constructor. A parent paints before its
    // children, so the outline is drawn with the colour set here.
    textEditor->setColour (juce::TextEditor::focusedOutlineColourId, findSchemeColour (this, ColourKeys::selectionmain));
    g.setColour (findSchemeColour (this, ColourKeys::popupbackground));
    g.fillRect (getLocalBounds());
}

void PresetInfoEditor::resized()
{
    textEditor->setBounds (getLocalBounds());
}

void PresetInfoEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    // Once the user has written a description, clicks place the caret again.
    editor.setSelectAllWhenFocused (editor.getText() == promptText);

    const EditorTreeLock lock (this);

    // The bar listens to the same tree, so the description button's tooltip follows the text as it
    // is typed.
    if (paramsTree.isValid())
        paramsTree.setProperty (GK::presetdesc, editor.getText(), undoManager);
}

} // namespace plkv
