/*
 * Runs the preset menu and the save, load, import and export flows behind it. No preset data is
 * read or written here: a flow ends by appending a request with a file path to the guievents child
 * of the shared state tree, for the processor to act on. Questions to the user go through the
 * functions in dialogs, whose answers arrive later in callbacks; these hold a weak reference and
 * give up when the manager is gone. showPresetMenu records the editor, the current name and the
 * table from item ids to paths, which presetMenuAction relies on afterwards.
 */
#include "gui/editor/PresetManager.h"

#include "core/Keys.h"
#include "gui/editor/PresetFiles.h"
#include "gui/editor/PresetSection.h"
#include "gui/toolkit/OpenExternally.h"
#include "gui/toolkit/TextInputSheet.h"
#include "gui/toolkit/ViewUpdates.h"

namespace plkv
{

namespace
{
using GK = GlobalKeySet;

constexpr const char* saveTitle = "Add preset to menu.";
constexpr const char* savePrompt =
    "Edit the preset name here. Create preset subfolders by adding path separators (\"Category/Presetname\").";

/** Runs a callback once when the message box closes, with its result. */
juce::ModalComponentManager::Callback* onModalResult (std::function<void (int)> callback)
{
    // JUCE's modal manager takes ownership of the returned object and deletes it after the call,
    // so the pointer must be handed over once and not kept. An empty callback is accepted and
    // ignored.
    return juce::ModalCallbackFunction::create ([done = std::move (callback)] (int result) {
        if (done)
            done (result);
    });
}

/** The last part of a preset name: after its last "/" or "\". */
juce::String leafName (const juce::String& name)
{
    // lastIndexOfChar gives -1 for an absent character, so a name without separators starts at 0
    // and is returned whole. "Bass/Sub" finds 4 and returns "Sub"; "Bass/" returns an empty
    // string.
    const int slash = std::max (name.lastIndexOfChar ('/'), name.lastIndexOfChar ('\\'));
    return name.substring (slash + 1);
}
} // namespace

//==============================================================================
PresetManager::PresetManager (const juce::ValueTree& stateRoot, const juce::String& header, const juce::String& extension,
                              const juce::File& folder, const juce::Identifier& loadRequestType,
                              const juce::Identifier& exportRequestType)
    : headerText (header), presetsFolder (folder), state (stateRoot)
{
    // acceptedExtensions supplies both the import filter and the check in loadPresetFile, so the
    // two stay in step.
    acceptedExtensions.push_back (extension);

    // The request types are copied into the functions because the constructor receives them by
    // reference. The manager itself is captured as a plain pointer, so these functions must not be
    // copied to somewhere that outlives it.
    postLoadRequest = [this, loadRequestType] (const juce::String& path) { postRequest (loadRequestType, path); };
    postExportRequest = [this, exportRequestType] (const juce::String& path) { postRequest (exportRequestType, path); };

    dialogs = makeDefaultDialogs();
}

PresetManager::~PresetManager()
{
    // Closes a chooser that is still open; its callback then never runs.
    fileChooser.reset();
}

// Builds the dialogs on top of JUCE and the toolkit's text sheet. The chooser function captures
// this because the open chooser lives in fileChooser, so the returned struct must not be used
// after this manager is destroyed.
PresetManager::Dialogs PresetManager::makeDefaultDialogs()
{
    Dialogs d;

    d.askText = [] (const juce::String& title, const juce::String& prompt, const juce::String& defaultText,
                    juce::Component* editor, std::function<void (bool, const juce::String&)> callback) {
        showTextInputSheet (title.toStdString(), prompt.toStdString(), defaultText.toStdString(), editor,
                            [done = std::move (callback)] (bool cancelled, const std::string& text) {
                                // The text is decoded as UTF-8 with an explicit byte count,
                                // matching toStdString on the way in, so accented letters in a
                                // preset name survive the round trip.
                                done (cancelled, juce::String::fromUTF8 (text.c_str(), static_cast<int> (text.size())));
                            });
    };

    d.askOkCancel = [] (const juce::String& title, const juce::String& message, juce::Component* editor,
                        std::function<void (bool)> callback) {
        // The box reports 1 for OK; any other result counts as a refusal, so nothing gets
        // overwritten by dismissing it.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, " OK ", "Cancel", editor,
                                            onModalResult ([done = std::move (callback)] (int result) { done (result == 1); }));
    };

    d.showMessage = [] (const juce::String& title, const juce::String& message, juce::Component* editor) {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, editor);
    };

    d.chooseFiles = [this] (const juce::String& title, const juce::File& initial, const juce::String& filter, int chooserFlags,
                            std::function<void (const juce::Array<juce::File>&)> callback) {
        // A new chooser replaces (and so closes) the one in flight.
        fileChooser = std::make_unique<juce::FileChooser> (title, initial, filter, true);
        // launchAsync returns at once, and the chooser has to stay alive until it answers, which
        // is why it is a member. Cancelling yields an empty list, so callers test for exactly one
        // file.
        fileChooser->launchAsync (chooserFlags, [done = std::move (callback)] (const juce::FileChooser& chooser) {
            done (chooser.getResults());
        });
    };

    d.showMenu = [] (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> callback) {
        // JUCE passes the id of the chosen item, or 0 when the menu is dismissed.
        menu.showMenuAsync (options, std::move (callback));
    };

    d.openFolder = [] (const juce::File& folder) { return openExternally (folder); };
    return d;
}

//==============================================================================
void PresetManager::showPresetMenu (juce::Component* target, const juce::String& currentName, const juce::String& tickedPath)
{
    // Kept until the menu answers, since the save command then offers this name as the default
    // text.
    currentPresetName = currentName;

    // ownerEditor changes only when an editor is found, so a null target or one outside an editor
    // keeps the earlier value.
    if (target != nullptr)
        if (auto* editor = target->findParentComponentOfClass<PluginEditor>())
            ownerEditor = editor;

    auto menu = createPresetMenu (tickedPath);
    auto options = juce::PopupMenu::Options().withMaximumNumColumns (1);

    if (target != nullptr)
    {
        // The menu lines up with the whole preset section when there is one, and otherwise with
        // the target alone.
        juce::Component* area = target->findParentComponentOfClass<PresetSection>();

        if (area == nullptr)
            area = target;

        const auto screenArea = area->getScreenBounds();
        // The minimum width is converted from screen units to the target's own. In an editor shown
        // at scale 2, a section 600 units wide on screen gives 300 here.
        options = options.withTargetComponent (target)
                      .withTargetScreenArea (screenArea)
                      .withMinimumWidth (target->getLocalArea (nullptr, screenArea).getWidth());
    }

    dialogs.showMenu (menu, options, [weak = juce::WeakReference<PresetManager> (this)] (int result) {
        if (weak != nullptr)
            weak->presetMenuAction (result);
    });
}

// Refills menuItemPaths as a side effect, so the preset ids of a menu hold only until the next one
// is built.
juce::PopupMenu PresetManager::createPresetMenu (const juce::String& tickedPath)
{
    juce::PopupMenu menu;

    if (headerText.isNotEmpty())
        menu.addSectionHeader (headerText);

    buildPresetMenu (menu, menuItemPaths, presetsFolder, tickedPath, 0);

    menu.addSeparator();
    menu.addItem (saveId, "save current preset..");
    menu.addItem (importId, "import preset..");
    menu.addItem (exportId, "export current preset..");
    menu.addItem (showFolderId, "manage presets in file manager..");
    return menu;
}

// Walks the folders depth first, with all levels sharing one map so that ids stay unique across
// submenus. A file's id is firstPresetId plus the number of paths recorded so far. With two files
// in a sub-folder and one beside it, the sub-folder's files get offsets 0 and 1 and the outer file
// gets 2.
void PresetManager::buildPresetMenu (juce::PopupMenu& menu, std::map<int, juce::String>& paths, const juce::File& folder,
                                     const juce::String& tickedPath, int depth)
{
    // Only the outermost call clears the map; a nested clear would drop ids already handed out and
    // give them to other files.
    if (depth == 0)
        paths.clear();

    // The presets folder is depth 0, so folders six levels below it are still read. The depth
    // limit also ends the recursion when a folder link leads back to a parent. The count is tested
    // on entry, so a folder once entered has its files listed in full.
    if (static_cast<int> (paths.size()) > presetTreeMaxEntries || depth > presetTreeMaxDepth)
        return;

    juce::Array<juce::File> subfolders, files;
    listPresetFolder (folder, getExtension(), subfolders, files);

    for (const auto& sub : subfolders)
    {
        juce::PopupMenu submenu;
        buildPresetMenu (submenu, paths, sub, tickedPath, depth + 1);

        bool holdsItems = false;

        // Nested submenus count as items, and they are added only when they hold something
        // themselves. A folder with no matching file anywhere in the part that was read therefore
        // gets no entry.
        for (juce::PopupMenu::MenuItemIterator it (submenu); it.next();)
            holdsItems = holdsItems || ! it.getItem().isSeparator;

        if (holdsItems)
            menu.addSubMenu (sub.getFileNameWithoutExtension(), submenu);
    }

    for (const auto& file : files)
    {
        const int id = firstPresetId + static_cast<int> (paths.size());
        const auto path = file.getFullPathName();
        // The tick needs an exact match of the full path, including case.
        menu.addItem (id, file.getFileNameWithoutExtension(), true, path == tickedPath);
        paths[id] = path;
    }
}

// Handles the commands first and then looks the id up among the presets of the last menu built. An
// id found in neither place has no effect.
void PresetManager::presetMenuAction (int itemId)
{
    switch (itemId)
    {
        case saveId: saveCurrentProgramFlow (editorUndoManager(), currentPresetName); return;
        case importId: importPreset(); return;
        case exportId: exportPreset(); return;

        case showFolderId:
            // Tested at the time of the click, because the folder may be unset or may have been
            // removed while the menu was open.
            if (presetsFolder != juce::File() && presetsFolder.isDirectory())
            {
                if (! dialogs.openFolder (presetsFolder))
                    dialogs.showMessage (folderNotOpenedTitle, describeOpenFailure(), ownerEditor);
            }
            else
                dialogs.showMessage ("Presets folder not found.", "The presets folder is not available.", ownerEditor);
            return;

        default: break;
    }

    // Uses find because indexing the map would insert an empty path for an unknown id and request
    // a load of it.
    if (itemId >= firstPresetId)
        if (const auto found = menuItemPaths.find (itemId); found != menuItemPaths.end())
            postLoadRequest (found->second);
}

//==============================================================================
void PresetManager::saveCurrentProgramFlow (juce::UndoManager* undoManager, const juce::String& currentName)
{
    // The flow runs in stages: ask for the name, refuse an unusable one, store it in the tree,
    // then write the file at once or after a second question. undoManager may be null, in which
    // case the name change cannot be undone.
    dialogs.askText (saveTitle, savePrompt, currentName, ownerEditor,
                     [weak = juce::WeakReference<PresetManager> (this), undoManager] (bool cancelled, const juce::String& name) {
                         if (weak == nullptr || cancelled)
                             return;

                         // The reference is good for the rest of this callback only; the later
                         // answer about overwriting tests the weak reference again.
                         auto& self = *weak;

                         // Nothing is written for a name that would not name a file inside the
                         // presets folder, the program name included.
                         if (const auto problem = presetNameProblem (name); problem.isNotEmpty())
                         {
                             self.dialogs.showMessage (nameRefusedTitle, "\"" + name + "\" cannot be saved as a preset. " + problem,
                                                       self.ownerEditor);
                             return;
                         }

                         // presetFileForName returns the empty file both for a refused name and
                         // for an unset folder. Testing the folder separately lets the user see
                         // the right reason.
                         if (self.presetsFolder == juce::File())
                         {
                             self.dialogs.showMessage (notSavedTitle, "The presets folder is not available.", self.ownerEditor);
                             return;
                         }

                         const auto target = presetFileForName (self.presetsFolder, name, self.getExtension());

                         // The extension is already appended, so a folder "Bass" does not clash
                         // with a preset named "Bass"; only a folder whose own name carries the
                         // extension does.
                         if (target.isDirectory())
                         {
                             self.dialogs.showMessage (nameRefusedTitle,
                                                       "\"" + name + "\" is a folder in the presets folder.", self.ownerEditor);
                             return;
                         }

                         // The name changes before any question, so Cancel there keeps it (undo reverts it).
                         if (auto params = self.state.getChildWithName (GK::params); params.isValid())
                         {
                             const EditorTreeLock lock (self.ownerEditor);
                             params.setProperty (GK::progname, name, undoManager);
                             // Read after progname is set, so a changed name already belongs to
                             // the transaction whose time this is. Without an undo manager the
                             // stamp is 0.
                             const auto stamp = undoManager != nullptr ? undoManager->getTimeOfUndoTransaction().toMilliseconds()
                                                                       : juce::int64 { 0 };
                             params.setProperty (GK::presetundotimestamp, stamp, undoManager);
                         }

                         if (! target.exists())
                         {
                             self.writePreset (target);
                             return;
                         }

                         // Case is ignored, so "INIT" and "Init" get the same wording. The flag
                         // affects only the text of the question; the write that follows is the
                         // same.
                         const bool isInit = target.getFileNameWithoutExtension().equalsIgnoreCase ("init");
                         const juce::String title = isInit ? "Replace Init preset?" : "Replace existing preset?";
                         const juce::String message =
                             isInit ? juce::String ("The Init preset gets automatically loaded when new instances of Tornel are "
                                                    "created. Do you want to overwrite the initial settings?")
                                    : "\"" + name + "\" already exists in the presets folder. Do you want to overwrite the file?";

                         // The file is captured by value, so a yes writes exactly the file the
                         // question was about, even if another save has started since.
                         self.dialogs.askOkCancel (title, message, self.ownerEditor, [weak, target] (bool ok) {
                             if (ok && weak != nullptr)
                                 weak->writePreset (target);
                         });
                     });
}

// Does not ask before replacing a file, so callers must have settled that question first.
void PresetManager::writePreset (const juce::File& target)
{
    // createDirectory also makes missing parents and succeeds for a folder that already exists, so
    // the name "A/B/Lead" works on its first save.
    if (! target.getParentDirectory().createDirectory())
    {
        dialogs.showMessage (notSavedTitle, "The folder \"" + target.getParentDirectory().getFullPathName() + "\" could not be created.",
                             ownerEditor);
        return;
    }

    postExportRequest (target.getFullPathName());

    // The processor writes while the request is being added; a file that is not there now was not written.
    if (! target.existsAsFile())
        dialogs.showMessage (notSavedTitle, "The preset file \"" + target.getFullPathName() + "\" could not be written.", ownerEditor);
}

//==============================================================================
void PresetManager::loadPresetFile (const juce::String& fullPath)
{
    // juce::File expects an absolute path, so empty and relative strings are dropped before one is
    // constructed. Unusable paths are ignored here without a message.
    if (fullPath.isEmpty() || ! juce::File::isAbsolutePath (fullPath))
        return;

    const juce::File file (fullPath);

    if (! file.existsAsFile())
        return;

    // getFileExtension includes the dot, so ".abc" becomes "abc" for the comparison. Returning at
    // the first match keeps a file from being requested twice if an extension is listed twice.
    for (const auto& extension : acceptedExtensions)
        if (file.getFileExtension().substring (1).equalsIgnoreCase (extension))
        {
            postLoadRequest (fullPath);
            return;
        }
}

void PresetManager::importPreset()
{
    juce::StringArray patterns;

    // Extensions "a" and "b" end up as "*.a;*.b", the pattern list a JUCE file chooser takes.
    for (const auto& extension : acceptedExtensions)
        patterns.add ("*." + extension);

    const auto filter = patterns.isEmpty() ? juce::String ("*.*") : patterns.joinIntoString (";");

    dialogs.chooseFiles ("Import a preset file (" + filter + ")", {}, filter,
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [weak = juce::WeakReference<PresetManager> (this)] (const juce::Array<juce::File>& files) {
                             // The choice goes through loadPresetFile, so existence and extension
                             // are tested there whatever the chooser let through.
                             if (weak != nullptr && files.size() == 1)
                                 weak->loadPresetFile (files.getFirst().getFullPathName());
                         });
}

void PresetManager::exportPreset()
{
    juce::String leaf, lastFolder;

    {
        // The lock covers just these reads and is released at the end of the block, before the
        // chooser opens. A missing child tree reads as empty strings, which lead to the fallbacks
        // below. A progname of "Bass/Sub" proposes "Sub".
        const EditorTreeLock lock (ownerEditor);
        leaf = leafName (state.getChildWithName (GK::params).getProperty (GK::progname).toString());
        lastFolder = state.getChildWithName (GK::globalparams).getProperty (GK::lastexportfolder).toString();
    }

    // The remembered folder comes from the settings file: only an absolute path is used.
    const auto folder = lastFolder.isNotEmpty() && juce::File::isAbsolutePath (lastFolder)
                            ? juce::File (lastFolder)
                            : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // The leaf only proposes a file name: one that would name another folder proposes none.
    const bool usableLeaf = leaf.isNotEmpty() && leaf != "." && leaf != ".." && presetNameProblem (leaf).isEmpty();
    // With no usable leaf the chooser opens on the folder and proposes no file name.
    const auto initial = usableLeaf ? folder.getChildFile (leaf) : folder;

    // The chooser is told to ask about overwriting itself, which is why the callback posts the
    // request without a question of its own, unlike the save flow.
    dialogs.chooseFiles ("Export current preset to disk.", initial, "*." + getExtension(),
                         juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [weak = juce::WeakReference<PresetManager> (this)] (const juce::Array<juce::File>& files) {
                             if (weak == nullptr || files.size() != 1)
                                 return;

                             const auto& file = files.getFirst();
                             weak->postExportRequest (file.getFullPathName());

                             // Taken after the request is posted, because postRequest takes its
                             // own lock.
                             const EditorTreeLock lock (weak->ownerEditor);

                             // Remembered as the starting folder of the next export. It is stored
                             // without an undo manager, so undo does not change it.
                             if (auto g = weak->state.getChildWithName (GK::globalparams); g.isValid())
                                 g.setProperty (GK::lastexportfolder, file.getParentDirectory().getFullPathName(), nullptr);
                         });
}

//==============================================================================
void PresetManager::postRequest (const juce::Identifier& type, const juce::String& path)
{
    // Held from the lookup of the events tree until the child is appended. ValueTree calls its
    // listeners synchronously, so they run before this lock is released.
    const EditorTreeLock lock (ownerEditor);
    auto events = state.getChildWithName (GK::guievents);

    // Without a guievents child the request is dropped silently.
    if (! events.isValid())
        return;

    // The path is set before the request joins the tree, so a listener told of the new child can
    // already read it. Both steps pass no undo manager, which keeps requests out of the undo
    // history.
    juce::ValueTree request (type);
    request.setProperty (GK::filepath, path, nullptr);
    events.appendChild (request, nullptr);
}

juce::UndoManager* PresetManager::editorUndoManager()
{
    // Null until an editor is known; the save flow accepts that.
    return ownerEditor != nullptr ? &ownerEditor->getUndoManager() : nullptr;
}

} // namespace plkv
