#pragma once

#include "gui/toolkit/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plkv
{

/*  The editor's preset manager: builds the preset menu from the folder tree of preset files and
    carries out its actions (load, save under a name, import, export, show the presets folder).

    It never reads or writes a preset file itself: a load or save becomes a "loadprogram" or
    "exportprogram" request appended to "guievents" (without undo), which the processor handles
    and removes while it is being added. A name entered for saving is checked before anything is
    written: it must name a file inside the presets folder (see presetNameProblem).

    Never shown; the editor owns it in its preset-manager slot. Every dialog goes through the
    `dialogs` seams, so tests run each flow without windows; their callbacks hold a weak reference
    and do nothing once the manager is gone. Message thread only.
*/
class PresetManager : public juce::Component,
                      public PresetGUIManager
{
public:
    /** The dialogs the flows use, each asynchronous. The defaults show the toolkit's text sheet,
        JUCE's message boxes and native file choosers, the popup menu and openExternally (xdg-open). */
    struct Dialogs
    {
        /** Asks for one line of text over `editor`; the callback gets (cancelled, text). */
        std::function<void (const juce::String& title, const juce::String& prompt, const juce::String& defaultText,
                            juce::Component* editor, std::function<void (bool, const juce::String&)>)> askText;

        /** An OK/Cancel question; the callback gets true for OK. */
        std::function<void (const juce::String& title, const juce::String& message, juce::Component* editor,
                            std::function<void (bool)>)> askOkCancel;

        /** A failure the user should know about. */
        std::function<void (const juce::String& title, const juce::String& message, juce::Component* editor)> showMessage;

        /** A file chooser: title, initial file or folder, filter, JUCE's FileBrowserComponent flags;
            the callback gets the chosen files (none when cancelled). */
        std::function<void (const juce::String& title, const juce::File& initial, const juce::String& filter, int flags,
                            std::function<void (const juce::Array<juce::File>&)>)> chooseFiles;

        /** Shows a menu; the callback gets the chosen id (0 when dismissed). */
        std::function<void (juce::PopupMenu, const juce::PopupMenu::Options&, std::function<void (int)>)> showMenu;

        /** Opens a folder in the desktop's file browser; false when that could not be started. */
        std::function<bool (const juce::File& folder)> openFolder;
    };

    /** The menu's action ids; presets get ids from firstPresetId in the order they appear. */
    enum MenuIds
    {
        saveId = 1,
        importId = 2,
        exportId = 3,
        showFolderId = 9,
        firstPresetId = 1024
    };

    /** `stateRoot` is the plug-in state tree ("plugindata"); `headerText` heads the menu when not
        empty; `extension` is the preset extension without the dot; `presetsFolder` the root of the
        preset tree; the two types are the request node types for loading and writing. */
    PresetManager (const juce::ValueTree& stateRoot, const juce::String& headerText, const juce::String& extension,
                   const juce::File& presetsFolder, const juce::Identifier& loadRequestType,
                   const juce::Identifier& exportRequestType);
    ~PresetManager() override;

    /** Builds the menu and shows it over the target's nearest PresetSection (or the target),
        at least as wide as that; the choice goes to presetMenuAction. `currentName` becomes the
        default of the save name. */
    void showPresetMenu (juce::Component* target, const juce::String& currentName, const juce::String& tickedPath);

    /** The whole menu: header, preset tree, separator and the four actions. Fills the menu item
        paths. */
    juce::PopupMenu createPresetMenu (const juce::String& tickedPath);

    /** Carries out a menu result; 0 and unknown ids do nothing. */
    void presetMenuAction (int itemId);

    /** The save flow: asks for a name, checks it, stores it in "progname" (with the undo
        transaction's time in "presetundotimestamp"), asks before replacing a file, then requests
        the write. */
    void saveCurrentProgramFlow (juce::UndoManager* undoManager, const juce::String& currentName);

    /** Fills `menu` with the sub-folders (as submenus, when they hold a preset somewhere) and then
        the preset files of `folder`, recording each item's id and full path in `paths`. Depth 0
        is the presets folder; deeper than 6 adds nothing. */
    void buildPresetMenu (juce::PopupMenu& menu, std::map<int, juce::String>& paths, const juce::File& folder,
                          const juce::String& tickedPath, int depth);

    /** Requests a load of an existing file with the preset extension (any case). */
    void loadPresetFile (const juce::String& fullPath);

    void importPreset();
    void exportPreset();

    /** The menu item id -> full path map of the last menu built. */
    const std::map<int, juce::String>& getMenuItemPaths() const noexcept { return menuItemPaths; }

    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    const juce::String& getExtension() const noexcept { return acceptedExtensions.front(); }

    /** The editor last set by showPresetMenu (dialogs are associated with it); settable directly. */
    PluginEditor* ownerEditor = nullptr;

    std::function<void (const juce::String&)> postLoadRequest;
    std::function<void (const juce::String&)> postExportRequest;

    Dialogs dialogs;

    /** The dialogs of a desktop session (the constructor's choice). */
    Dialogs makeDefaultDialogs();

    /** Title and message of the failure boxes. */
    static constexpr const char* nameRefusedTitle = "Preset name not accepted.";
    static constexpr const char* notSavedTitle = "Preset not saved.";
    static constexpr const char* folderNotOpenedTitle = "The presets folder could not be opened.";

private:
    void writePreset (const juce::File& target);
    void postRequest (const juce::Identifier& type, const juce::String& path);
    juce::UndoManager* editorUndoManager();

    juce::String headerText;
    juce::File presetsFolder;
    juce::ValueTree state;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::map<int, juce::String> menuItemPaths;
    std::vector<juce::String> acceptedExtensions;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace plkv
