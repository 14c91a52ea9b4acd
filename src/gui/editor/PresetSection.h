#pragma once

#include "gui/toolkit/BoundButtons.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/ViewUpdates.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plkv
{

class PluginEditor;
class PresetInfoEditor;

/*  The preset bar of the top bar: the current preset's name ("progname"; a click opens the preset
    menu, a double-click edits the name with undo), arrows that step to the previous or next preset
    file, and an info button that opens the editor of the preset description ("presetdesc").

    Stepping posts a "loadprogram" request for the neighbouring file in the order of the preset
    menu: within the current preset's folder, or the whole tree while "cycleallpresets" is set.
    It does nothing when the name names no preset file inside the presets folder.

    The bar itself takes no clicks; its children do. Message thread only.
*/
class PresetSection : public juce::Component,
                      public PluginComponent
{
public:
    explicit PresetSection (PluginEditor* owningEditor);
    ~PresetSection() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    /** Posts a load of the next (or previous) preset file, wrapping around. */
    void stepPreset (bool next);

    /** Appends the preset files below `folder` in menu order (sub-folders' contents before the
        files beside them); depth 0 is the presets folder, deeper than 6 adds nothing. */
    static void collectPresetFiles (juce::Array<juce::String>& list, const juce::File& folder, const juce::String& extension,
                                    int depth);

    /** Opens the description editor in a call-out box over the info button; returns the editor
        (owned by the box, alive while it is open), or null without an owning editor. */
    PresetInfoEditor* openDescriptionEditor();

    juce::Label& getNameLabel() noexcept { return *nameLabel; }
    juce::Button& getNextButton() noexcept { return *nextButton; }
    juce::Button& getPreviousButton() noexcept { return *previousButton; }
    juce::Button& getDescriptionButton() noexcept { return *descriptionButton; }
    juce::Label& getInfoLabel() noexcept { return *infoLabel; }

    /** The arrow icons: equilateral triangles of side 10 centred on the origin, corners rounded. */
    static juce::Path makeTriangle (bool pointingDown);

private:
    /** The preset menu opens on the first click and takes the mouse while it is open, so the
        second click of a double-click never reaches the name: JUCE hands such a blocked click to
        the desktop's mouse listeners, and this one turns it into the name editor. */
    struct BlockedDoubleClick : public juce::MouseListener
    {
        explicit BlockedDoubleClick (PresetSection& s) : section (s) {}
        void mouseDown (const juce::MouseEvent&) override;
        PresetSection& section;
    };

    /** A property of "params", read under the tree lock. */
    juce::var readParam (const juce::Identifier& key);

    juce::ValueTree paramsTree;
    BlockedDoubleClick blockedDoubleClick { *this };
    TreeChangeRelay treeChanges { *this, this };
    std::unique_ptr<IconButtonVT> nextButton;
    std::unique_ptr<juce::TextButton> descriptionButton;
    std::unique_ptr<juce::Label> infoLabel;
    std::unique_ptr<LabelLeftEllipses> nameLabel;
    std::unique_ptr<IconButtonVT> previousButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSection)
};

/*  The preset description editor: a multi-line text editor whose every change writes the whole
    text to "presetdesc" through the undo manager. Opening writes nothing. While the description
    is the prompt a new state stores, focusing the editor (a click into it) selects the whole text,
    so typing replaces the prompt. Message thread only.
*/
class PresetInfoEditor : public juce::Component,
                         public juce::TextEditor::Listener,
                         private juce::KeyListener
{
public:
    /** The description a new state stores: a prompt rather than a description. */
    static constexpr const char* promptText = "Click to edit this preset description.";

    PresetInfoEditor (const juce::ValueTree& params, juce::UndoManager* undoManager);
    ~PresetInfoEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    juce::TextEditor& getTextEditor() noexcept { return *textEditor; }

private:
    /** Escape in the text closes the call-out box at once (the text editor would keep the key). */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    juce::ValueTree paramsTree;
    juce::UndoManager* undoManager = nullptr;
    std::unique_ptr<juce::TextEditor> textEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetInfoEditor)
};

} // namespace plkv
