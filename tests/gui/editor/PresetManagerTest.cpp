/*
 * Drives a PresetManager through its menu, save, import and export paths with scripted dialogs in
 * place of real ones. A test sets properties on the state tree, triggers an action and then plays
 * the user by calling the answer stored with a recorded dialog. What the manager decides shows up
 * as requests in the events tree, where the recorder picks them up, or as messages and questions
 * in the script. gtest builds a fresh fixture for each test, but within a test the recorded lists
 * grow until they are cleared or the manager is rebuilt, so the indexes used on them matter.
 */
#include "gui/editor/PresetManager.h"

#include "gui/editor/PresetFiles.h"

#include "PresetTestSupport.h"
#include "support/EditorFixture.h"
#include "support/ScopedEnvironment.h"
#include "gui/toolkit/OpenExternally.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using GK = plkv::GlobalKeySet;
using plkv::PresetManager;
using plkv::test::entriesOf;

/** A state tree with the three children the manager uses, a presets folder made by the test and
    a manager on them with scripted dialogs; requests are recorded (exports written). */
struct PresetManagerFixture : public ::testing::Test
{
    // The children go into the state before the manager is built on it, and the presets folder is
    // created on disk so that a test starts with an existing, empty folder.
    PresetManagerFixture()
    {
        state.appendChild (params, nullptr);
        state.appendChild (globals, nullptr);
        state.appendChild (events, nullptr);
        presets.createDirectory();
        makeManager (presets);
    }

    void makeManager (const juce::File& folder)
    {
        // Assigning the new manager destroys the one before it, if any. The script is reset and
        // installed afterwards, since a new manager does not have the scripted dialogs yet;
        // recorded messages and questions are lost at this point, while recorded requests stay.
        manager = std::make_unique<PresetManager> (state, juce::String(), "trnlpreset", folder, GK::loadprogram, GK::exportprogram);
        dialogs = {};
        dialogs.install (*manager);
    }

    /** The save flow up to the name entry, answered with OK and the name. */
    void saveAs (const juce::String& name)
    {
        manager->saveCurrentProgramFlow (&undo, params.getProperty (GK::progname).toString());
        // A fatal assertion in a helper returns from the helper only, so the calling test goes on
        // after a failure here.
        ASSERT_FALSE (dialogs.texts.empty());
        // Copied out of the list, so the callback stays valid even if answering changes the list
        // it came from.
        auto answer = dialogs.texts.back().answer;
        answer (false, name);
    }

    juce::String progname() const { return params.getProperty (GK::progname).toString(); }

    // Members are destroyed in reverse order, so the manager goes first, while the trees, the undo
    // manager and the script it was given still exist, and the GUI scope goes last.
    plkv::test::ScopedGui gui;
    plkv::test::TempFolder tmp;
    juce::File presets = tmp.file ("Presets");
    // A juce::ValueTree is a handle to shared data, so what the manager changes through the state
    // is visible through params and globals here without looking them up again.
    juce::ValueTree state { GK::plugindata }, params { GK::params }, globals { GK::globalparams }, events { GK::guievents };
    juce::UndoManager undo;
    plkv::test::RequestRecorder recorder { events };
    plkv::test::ScriptedDialogs dialogs;
    std::unique_ptr<PresetManager> manager;
};

//==============================================================================
using PresetMenu = PresetManagerFixture;

TEST_F (PresetMenu, SubmenusComeBeforeFilesAndIdsRunInOrderOfAppearance)
{
    tmp.make ({ "Presets/Lead 10.trnlpreset", "Presets/Lead 2.trnlpreset", "Presets/readme.txt",
                "Presets/Pads/Warm.trnlpreset", "Presets/Pads/Cold.trnlpreset",
                "Presets/v1.5/Old.trnlpreset",                                        // shown as "v1"
                "Presets/Empty/", "Presets/Empty/Deeper/", "Presets/Empty/Deeper/notes.txt", // no preset below: absent
                "Presets/d1/d2/d3/d4/d5/d6/Six.trnlpreset",                           // six levels down: shown
                "Presets/d1/d2/d3/d4/d5/d6/d7/Seven.trnlpreset" });                   // seven: absent

    const auto menu = manager->createPresetMenu ({});
    const auto top = entriesOf (menu);

    // Three folders with presets below them, two preset files, one separator and four actions make
    // ten.
    ASSERT_EQ (top.size(), 10u);
    EXPECT_EQ (top[0].text, "d1");
    EXPECT_EQ (top[1].text, "Pads");
    EXPECT_EQ (top[2].text, "v1");
    EXPECT_EQ (top[3].text, "Lead 2");
    EXPECT_EQ (top[4].text, "Lead 10");
    EXPECT_TRUE (top[5].separator);
    EXPECT_EQ (top[6].id, 1);
    EXPECT_EQ (top[6].text, "save current preset..");
    EXPECT_EQ (top[7].id, 2);
    EXPECT_EQ (top[7].text, "import preset..");
    EXPECT_EQ (top[8].id, 3);
    EXPECT_EQ (top[8].text, "export current preset..");
    EXPECT_EQ (top[9].id, 9);
    EXPECT_EQ (top[9].text, "manage presets in file manager..");

    // d1 .. d6 nest one submenu each; d6 holds "Six" and no "d7".
    const juce::PopupMenu* level = top[0].submenu;

    // Starts at 2 because the first submenu, d1, was already taken from the top level; after the
    // round for depth 6 the pointer stands on the contents of d6.
    for (int depth = 2; depth <= 6; ++depth)
    {
        ASSERT_NE (level, nullptr);
        const auto entries = entriesOf (*level);
        ASSERT_EQ (entries.size(), 1u) << "depth " << depth;
        EXPECT_EQ (entries[0].text, "d" + juce::String (depth));
        level = entries[0].submenu;
    }

    ASSERT_NE (level, nullptr);
    const auto six = entriesOf (*level);
    ASSERT_EQ (six.size(), 1u);
    EXPECT_EQ (six[0].text, "Six");

    std::vector<std::pair<int, juce::String>> items;
    plkv::test::flattenPresetItems (menu, items);
    // Ids count up from 1024 as the entries appear, and the contents of a folder come before the
    // files beside it: the deeply nested "Six" gets 1024, and "Lead 10" in the top folder gets the
    // last one, 1029.
    const std::vector<std::pair<int, juce::String>> expected {
        { 1024, "Six" }, { 1025, "Cold" }, { 1026, "Warm" }, { 1027, "Old" }, { 1028, "Lead 2" }, { 1029, "Lead 10" }
    };
    EXPECT_EQ (items, expected);

    const auto& paths = manager->getMenuItemPaths();
    ASSERT_EQ (paths.size(), 6u);
    EXPECT_EQ (paths.at (1026), presets.getChildFile ("Pads/Warm.trnlpreset").getFullPathName());
    EXPECT_EQ (paths.at (1029), presets.getChildFile ("Lead 10.trnlpreset").getFullPathName());
}

TEST_F (PresetMenu, AnEmptyOrMissingFolderGivesTheFourActionsWithoutSeparator)
{
    for (const bool missing : { false, true })
    {
        // The second round swaps in a manager on a folder that was never created; its menu has to
        // match that of the empty folder.
        if (missing)
            makeManager (tmp.file ("nowhere"));

        const auto entries = entriesOf (manager->createPresetMenu ({}));
        ASSERT_EQ (entries.size(), 4u) << "missing " << missing;

        const int ids[] = { 1, 2, 3, 9 };

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_FALSE (entries[i].separator);
            EXPECT_EQ (entries[i].id, ids[i]);
        }

        EXPECT_TRUE (manager->getMenuItemPaths().empty());
    }
}

TEST_F (PresetMenu, AScanPastTheEntryLimitEntersNoFurtherFolderButListsTheFilesBesideIt)
{
    tmp.make ({ "Presets/A/a1.trnlpreset", "Presets/B/b1.trnlpreset", "Presets/f1.trnlpreset", "Presets/f2.trnlpreset" });

    std::map<int, juce::String> paths;

    // Fills the map exactly up to the limit with negative keys, which cannot collide with preset
    // ids, as those start at 1024.
    for (int i = 0; i < plkv::presetTreeMaxEntries; ++i)
        paths[-1 - i] = {};

    // Called as the scan of a folder one level down, so the map is not cleared first.
    juce::PopupMenu menu;
    manager->buildPresetMenu (menu, paths, presets, {}, 1);

    const auto entries = entriesOf (menu);
    ASSERT_EQ (entries.size(), 3u) << "A read at the limit, B past it";
    EXPECT_EQ (entries[0].text, "A");
    EXPECT_EQ (entries[1].text, "f1");
    EXPECT_EQ (entries[2].text, "f2");
    // With N entries to begin with, reading A adds a1 and gives N + 1, which is past the limit, so
    // B is not entered; f1 and f2 still go in and bring it to N + 3.
    EXPECT_EQ (paths.size(), static_cast<size_t> (plkv::presetTreeMaxEntries + 3));
}

TEST_F (PresetMenu, ChoosingAPresetPostsExactlyOneLoadRequestForItsFile)
{
    tmp.make ({ "Presets/Pads/Warm.trnlpreset", "Presets/Bass.trnlpreset", "Presets/Lead.trnlpreset" });
    manager->createPresetMenu ({});
    // A copy, so the loop does not walk the manager's own map while the actions run.
    const auto paths = manager->getMenuItemPaths();
    ASSERT_EQ (paths.size(), 3u);

    for (const auto& [id, path] : paths)
    {
        recorder.requests.clear();
        manager->presetMenuAction (id);
        ASSERT_EQ (recorder.requests.size(), 1u) << id;
        EXPECT_EQ (recorder.requests[0].type, GK::loadprogram);
        EXPECT_EQ (recorder.requests[0].path, path);
    }

    recorder.requests.clear();

    // 0 is what a juce::PopupMenu gives when it is dismissed; 4, 8 and 10 lie beside the action
    // ids, 1023 just below the first preset id, and 1027 one past the last, as three presets take
    // 1024 to 1026.
    for (const int id : { 0, 4, 8, 10, 1023, 1027 })
        manager->presetMenuAction (id);

    EXPECT_TRUE (recorder.requests.empty());
    EXPECT_TRUE (dialogs.texts.empty() && dialogs.choosers.empty() && dialogs.openedFolders.empty());

    manager->presetMenuAction (PresetManager::showFolderId);
    ASSERT_EQ (dialogs.openedFolders.size(), 1u);
    EXPECT_EQ (dialogs.openedFolders[0], presets);
}

TEST_F (PresetMenu, AFolderThatCannotBeOpenedSaysWhatIsMissing)
{
    // The folder opener reports failure: the user reads why, once.
    dialogs.folderOpens = false;
    manager->presetMenuAction (PresetManager::showFolderId);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, PresetManager::folderNotOpenedTitle);
    EXPECT_EQ (dialogs.messages[0].message, plkv::describeOpenFailure());

    // The desktop's own opener without xdg-open on PATH: the message names it and its package.
    const plkv::test::NothingOnPath nothing;
    // Checks that the changed search path took effect before the real opener is used, as otherwise
    // the next action could open a window on the desktop.
    ASSERT_FALSE (plkv::isOpenerInstalled());
    // Only the folder opener is replaced. The message dialog stays scripted, so the second failure
    // lands in the same list as the first.
    manager->dialogs.openFolder = manager->makeDefaultDialogs().openFolder;
    manager->presetMenuAction (PresetManager::showFolderId);
    ASSERT_EQ (dialogs.messages.size(), 2u);
    EXPECT_EQ (dialogs.messages[1].title, PresetManager::folderNotOpenedTitle);
    EXPECT_TRUE (dialogs.messages[1].message.contains ("xdg-open")) << dialogs.messages[1].message;
    EXPECT_TRUE (dialogs.messages[1].message.contains ("xdg-utils")) << dialogs.messages[1].message;
}

TEST_F (PresetMenu, WithoutGuiEventsRequestsAreDropped)
{
    tmp.make ({ "Presets/Bass.trnlpreset" });
    state.removeChild (events, nullptr);
    // The menu is built so that the first preset id is mapped to a file; without that, the missing
    // request could just as well come from an unknown id.
    manager->createPresetMenu ({});
    manager->presetMenuAction (PresetManager::firstPresetId);
    EXPECT_TRUE (recorder.requests.empty());
}

//==============================================================================
using PresetSave = PresetManagerFixture;

TEST_F (PresetSave, ANewNameCreatesItsFolderAndRequestsTheWrite)
{
    // Set without the undo manager, so this value is not a step of its own and is what a single
    // undo returns to.
    params.setProperty (GK::progname, "Init", nullptr);
    manager->saveCurrentProgramFlow (&undo, "Init");

    ASSERT_EQ (dialogs.texts.size(), 1u);
    EXPECT_EQ (dialogs.texts[0].title, "Add preset to menu.");
    EXPECT_EQ (dialogs.texts[0].prompt,
               "Edit the preset name here. Create preset subfolders by adding path separators (\"Category/Presetname\").");
    EXPECT_EQ (dialogs.texts[0].defaultText, "Init");

    const auto before = juce::Time::currentTimeMillis();
    // Starts a transaction just before the answer, so the undo further down takes back what the
    // answer did and nothing else. The clock readings around it bracket the stamp.
    undo.beginNewTransaction();
    dialogs.texts[0].answer (false, "Pads/Warm");
    const auto after = juce::Time::currentTimeMillis();

    EXPECT_TRUE (presets.getChildFile ("Pads").isDirectory());
    ASSERT_EQ (recorder.requests.size(), 1u);
    EXPECT_EQ (recorder.requests[0].type, GK::exportprogram);
    EXPECT_EQ (recorder.requests[0].path, presets.getChildFile ("Pads/Warm.trnlpreset").getFullPathName());
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_TRUE (dialogs.messages.empty());

    EXPECT_EQ (progname(), "Pads/Warm");
    const auto stamp = static_cast<juce::int64> (params.getProperty (GK::presetundotimestamp));
    EXPECT_EQ (stamp, undo.getTimeOfUndoTransaction().toMilliseconds()) << "the transaction holding the new name";
    EXPECT_GE (stamp, before);
    EXPECT_LE (stamp, after);

    // One undo step reverts the name and the stamp.
    undo.undo();
    EXPECT_EQ (progname(), "Init");
    EXPECT_FALSE (params.hasProperty (GK::presetundotimestamp));
}

TEST_F (PresetSave, ReplacingAFileAsksFirstAndCancelKeepsTheFileButNotTheOldName)
{
    tmp.make ({ "Presets/Keys/INIT.trnlpreset", "Presets/Warm.trnlpreset", "Presets/init.trnlpreset" });

    struct Case
    {
        const char* name;
        const char* title;
        juce::String message;
    };

    const juce::String initMessage = "The Init preset gets automatically loaded when new instances of Tornel are created. "
                                     "Do you want to overwrite the initial settings?";
    // The Init question goes by the last part of the name, ignoring case: "Keys/INIT" in a
    // subfolder gets the same text as "init", while "Warm" gets the ordinary one.
    const Case cases[] = {
        { "Keys/INIT", "Replace Init preset?", initMessage },
        { "init", "Replace Init preset?", initMessage },
        { "Warm", "Replace existing preset?",
          "\"Warm\" already exists in the presets folder. Do you want to overwrite the file?" },
    };

    for (const auto& c : cases)
    {
        const auto target = presets.getChildFile (juce::String (c.name) + ".trnlpreset");
        ASSERT_TRUE (target.existsAsFile());

        params.setProperty (GK::progname, "Before", nullptr);
        recorder.requests.clear();
        dialogs.questions.clear();
        saveAs (c.name);

        ASSERT_EQ (dialogs.questions.size(), 1u) << c.name;
        EXPECT_EQ (dialogs.questions[0].title, c.title);
        EXPECT_EQ (dialogs.questions[0].message, c.message);
        EXPECT_EQ (progname(), c.name) << "the name changes before the question";
        EXPECT_TRUE (recorder.requests.empty());

        dialogs.questions[0].answer (false);
        EXPECT_TRUE (recorder.requests.empty()) << "Cancel writes nothing";
        EXPECT_EQ (progname(), c.name);
        EXPECT_EQ (target.loadFileAsString(), "<preset/>");

        // The file is still there after Cancel, so the same name asks again; the question list was
        // not cleared in between and now holds two.
        saveAs (c.name);
        ASSERT_EQ (dialogs.questions.size(), 2u);
        dialogs.questions[1].answer (true);
        ASSERT_EQ (recorder.requests.size(), 1u);
        EXPECT_EQ (recorder.requests[0].path, target.getFullPathName());
    }
}

TEST_F (PresetSave, NamesThatWouldLeaveThePresetsFolderWriteNothing)
{
    // This file is the one "Pad 1.5" would hit if ".5" were taken for an extension and replaced:
    // the target would become "Pad 1.trnlpreset", and a question would come up instead of a
    // request.
    tmp.make ({ "Presets/Pad 1.trnlpreset" });
    params.setProperty (GK::progname, "Before", nullptr);

    struct Case
    {
        juce::String name;
        const char* written; // relative to the presets folder; null: refused
    };

    const Case cases[] = {
        { "../x", nullptr },
        { "/x", nullptr },
        { "/tmp/x", nullptr },
        { "~/x", nullptr },
        { "a/../../b", nullptr },
        { "", nullptr },
        { "Pads/", nullptr },
        { "a\\b", nullptr },
        { "x" + juce::String::charToString (0x1b) + "y", nullptr },
        { "Pad 1.5", "Pad 1.5.trnlpreset" },
        { "Cat/Sub/Name", "Cat/Sub/Name.trnlpreset" },
        { "Lead.TRNLPRESET", "Lead.TRNLPRESET" },
    };

    for (const auto& c : cases)
    {
        recorder.requests.clear();
        dialogs.messages.clear();
        dialogs.questions.clear();
        // Read again for each row, because accepted rows change the name; the refused ones come
        // first and all see "Before".
        const auto before = progname();
        saveAs (c.name);

        if (c.written == nullptr)
        {
            EXPECT_TRUE (recorder.requests.empty()) << c.name;
            EXPECT_EQ (progname(), before) << c.name;
            ASSERT_EQ (dialogs.messages.size(), 1u) << c.name;
            EXPECT_EQ (dialogs.messages[0].title, PresetManager::nameRefusedTitle);
            EXPECT_TRUE (dialogs.messages[0].message.startsWith ("\"" + c.name + "\" cannot be saved as a preset."));
        }
        else
        {
            EXPECT_TRUE (dialogs.messages.empty()) << c.name;
            EXPECT_TRUE (dialogs.questions.empty()) << c.name << ": a new file, no question";
            ASSERT_EQ (recorder.requests.size(), 1u) << c.name;
            EXPECT_EQ (recorder.requests[0].path, presets.getChildFile (c.written).getFullPathName());
            EXPECT_EQ (progname(), c.name);
        }
    }

    // Nothing appeared beside or above the presets folder, and "Pad 1" was left alone.
    EXPECT_FALSE (tmp.file ("x.trnlpreset").exists());
    // Where "a/../../b" leads when resolved from Presets: into a, back to Presets, then up to its
    // parent.
    EXPECT_FALSE (tmp.file ("b.trnlpreset").exists());
    // Where an empty name would land if the extension were attached to the path of the presets
    // folder itself.
    EXPECT_FALSE (tmp.file ("Presets.trnlpreset").exists());
    EXPECT_FALSE (juce::File ("/tmp/x.trnlpreset").exists());
    EXPECT_EQ (presets.getChildFile ("Pad 1.trnlpreset").loadFileAsString(), "<preset/>");
}

TEST_F (PresetSave, FailuresAreShownAndLeaveTheFilesAlone)
{
    // A file where the category folder should be: the folder cannot be created.
    tmp.make ({ "Presets/Pads" });
    // The subfolder has to exist before the write is requested, so this failure leaves no request
    // behind, only one message.
    saveAs ("Pads/Warm");
    EXPECT_TRUE (recorder.requests.empty());
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, PresetManager::notSavedTitle);

    // The request went out but no file appeared: here a "guievents" that nobody writes for.
    dialogs.messages.clear();
    state.removeChild (events, nullptr);
    // The fixture's recorder stays with the removed tree, so requests from here on show up in
    // nonWriting instead.
    juce::ValueTree freshEvents (GK::guievents);
    state.appendChild (freshEvents, nullptr);
    // With false the recorder notes requests but writes no file. The manager can then notice the
    // lost save only by looking for the file after posting, which is why a request and a message
    // both come about.
    plkv::test::RequestRecorder nonWriting (freshEvents, false);
    saveAs ("Lost");
    ASSERT_EQ (nonWriting.requests.size(), 1u);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, PresetManager::notSavedTitle);

    // A folder where the file should be.
    tmp.make ({ "Presets/Folder.trnlpreset/" });
    dialogs.messages.clear();
    nonWriting.requests.clear();
    saveAs ("Folder");
    EXPECT_TRUE (nonWriting.requests.empty());
    EXPECT_EQ (dialogs.messages.size(), 1u);

    // No presets folder at all: nothing is written anywhere, the name included.
    makeManager (juce::File());
    // Rebuilding the manager also reset the script, so the message list is empty again without
    // being cleared here.
    params.setProperty (GK::progname, "Kept", nullptr);
    // The name entry still opens without a presets folder, as saveAs requires; the refusal comes
    // only after the answer.
    saveAs ("Warm");
    EXPECT_TRUE (nonWriting.requests.empty());
    EXPECT_EQ (progname(), "Kept");
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, PresetManager::notSavedTitle);
}

TEST_F (PresetSave, CallbacksAfterTheManagerIsGoneDoNothing)
{
    manager->saveCurrentProgramFlow (&undo, "x");
    auto answer = dialogs.texts.back().answer;
    manager.reset();
    answer (false, "Warm");
    EXPECT_TRUE (recorder.requests.empty());
    // The property was never set in this test, so its absence shows that the late answer did not
    // store a name.
    EXPECT_FALSE (params.hasProperty (GK::progname));
}

//==============================================================================
using PresetImportExport = PresetManagerFixture;

TEST_F (PresetImportExport, ImportPostsOnlyAnExistingFileWithThePresetExtension)
{
    tmp.make ({ "elsewhere/Good.trnlpreset", "elsewhere/Loud.TrnlPreset", "elsewhere/notes.txt", "elsewhere/Dir.trnlpreset/" });

    struct Case
    {
        juce::Array<juce::File> chosen;
        bool posts;
    };

    // A choice is posted only if it is exactly one file that exists, is no folder and has the
    // extension in upper or lower case; two good files together are refused just like an empty
    // choice.
    const Case cases[] = {
        { { tmp.file ("elsewhere/Good.trnlpreset") }, true },
        { { tmp.file ("elsewhere/Loud.TrnlPreset") }, true },
        { { tmp.file ("elsewhere/notes.txt") }, false },
        { { tmp.file ("elsewhere/Gone.trnlpreset") }, false },
        { { tmp.file ("elsewhere/Dir.trnlpreset") }, false },
        { { tmp.file ("elsewhere/Good.trnlpreset"), tmp.file ("elsewhere/Loud.TrnlPreset") }, false },
        { {}, false }, // cancelled
    };

    for (const auto& c : cases)
    {
        recorder.requests.clear();
        dialogs.choosers.clear();
        manager->presetMenuAction (PresetManager::importId);

        ASSERT_EQ (dialogs.choosers.size(), 1u);
        EXPECT_EQ (dialogs.choosers[0].title, "Import a preset file (*.trnlpreset)");
        EXPECT_EQ (dialogs.choosers[0].filter, "*.trnlpreset");
        EXPECT_EQ (dialogs.choosers[0].initial, juce::File());
        EXPECT_EQ (dialogs.choosers[0].flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

        dialogs.choosers[0].answer (c.chosen);

        if (c.posts)
        {
            ASSERT_EQ (recorder.requests.size(), 1u);
            EXPECT_EQ (recorder.requests[0].type, GK::loadprogram);
            EXPECT_EQ (recorder.requests[0].path, c.chosen.getFirst().getFullPathName());
        }
        else
        {
            EXPECT_TRUE (recorder.requests.empty());
        }
    }

    // Paths that are not absolute are never turned into files.
    manager->loadPresetFile ("Good.trnlpreset");
    manager->loadPresetFile ({});
    EXPECT_TRUE (recorder.requests.empty());
}

TEST_F (PresetImportExport, ExportStartsAtTheLastFolderWithTheLeafNameAndRemembersTheNewFolder)
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Only the part after the last separator becomes the proposed file name, so "Pads/Warm"
    // proposes "Warm" and the category is left out.
    params.setProperty (GK::progname, "Pads/Warm", nullptr);
    manager->presetMenuAction (PresetManager::exportId);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers[0].title, "Export current preset to disk.");
    EXPECT_EQ (dialogs.choosers[0].filter, "*.trnlpreset");
    EXPECT_EQ (dialogs.choosers[0].initial, documents.getChildFile ("Warm")) << "documents until one export was made";
    EXPECT_EQ (dialogs.choosers[0].flags, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                              | juce::FileBrowserComponent::warnAboutOverwriting);

    // Cancelled: nothing posted, nothing remembered.
    dialogs.choosers[0].answer ({});
    EXPECT_TRUE (recorder.requests.empty());
    EXPECT_FALSE (globals.hasProperty (GK::lastexportfolder));

    // Completed: posted, and the folder remembered without undo.
    const auto out = tmp.file ("out/My Warm.trnlpreset");
    // The recorder writes the file for an export request, which needs the folder to be there.
    out.getParentDirectory().createDirectory();
    manager->presetMenuAction (PresetManager::exportId);
    dialogs.choosers[1].answer ({ out });
    ASSERT_EQ (recorder.requests.size(), 1u);
    EXPECT_EQ (recorder.requests[0].type, GK::exportprogram);
    EXPECT_EQ (recorder.requests[0].path, out.getFullPathName());
    EXPECT_EQ (globals.getProperty (GK::lastexportfolder).toString(), out.getParentDirectory().getFullPathName());
    EXPECT_FALSE (undo.canUndo());

    struct Case
    {
        const char* progname;
        juce::File initial;
    };

    const auto folder = out.getParentDirectory();
    // Both slashes and backslashes split the name. juce::File::getChildFile treats a part starting
    // with a tilde as an absolute path on Unix-like systems, so "~root" would lead out of the
    // folder; like the empty part after "Cat/", it proposes the bare folder.
    const Case cases[] = {
        { "Keys\\Bright", folder.getChildFile ("Bright") },
        { "Plain", folder.getChildFile ("Plain") },
        { "Cat/..", folder },    // a leaf that would name another folder proposes none
        { "Cat/", folder },
        { "", folder },
        { "~root", folder },
    };

    for (const auto& c : cases)
    {
        params.setProperty (GK::progname, c.progname, nullptr);
        manager->presetMenuAction (PresetManager::exportId);
        EXPECT_EQ (dialogs.choosers.back().initial, c.initial) << c.progname;
    }

    // A remembered folder that is no absolute path (hand-edited settings) is not used.
    globals.setProperty (GK::lastexportfolder, "relative/folder", nullptr);
    params.setProperty (GK::progname, "Warm", nullptr);
    manager->presetMenuAction (PresetManager::exportId);
    // The start folder falls back to the documents folder, as before the first export, while the
    // leaf name is still proposed.
    EXPECT_EQ (dialogs.choosers.back().initial, documents.getChildFile ("Warm"));
}

} // namespace
