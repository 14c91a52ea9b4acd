#pragma once

// Preset tests: fixture folders of preset files made on the spot, a recorder of the requests that
// reach "guievents", and scripted dialogs for the preset manager's seams.

#include "core/Keys.h"
#include "gui/editor/PresetManager.h"
#include "support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace plkv::test
{

/** A fresh folder under the temporary directory, deleted with the object: made by mkdtemp, since
    test processes running side by side picked the same "nonexistent" name and listed each
    other's files. */
class TempFolder
{
public:
    TempFolder() : root (unique.get()) {}

    /** Creates the files (relative paths; a trailing "/" makes a folder) below the root. */
    void make (std::initializer_list<const char*> paths) const
    {
        for (const char* p : paths)
        {
            const juce::String path (p);

            if (path.endsWith ("/"))
                root.getChildFile (path.dropLastCharacters (1)).createDirectory();
            else
            {
                root.getChildFile (path).getParentDirectory().createDirectory();
                root.getChildFile (path).replaceWithText ("<preset/>");
            }
        }
    }

    juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }

private:
    UniqueTempFolder unique { "tornel-presets" };

public:
    const juce::File root;
};

/** The requests appended to a "guievents" node: type and "filepath" of each, in order. Optionally
    writes the file of an "exportprogram" request, as the processor does. */
class RequestRecorder : private juce::ValueTree::Listener
{
public:
    struct Request
    {
        juce::Identifier type;
        juce::String path;
    };

    explicit RequestRecorder (juce::ValueTree guiEvents, bool writeExports = true)
        : events (std::move (guiEvents)), write (writeExports)
    {
        events.addListener (this);
    }

    ~RequestRecorder() override { events.removeListener (this); }

    std::vector<Request> requests;

private:
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        if (parent != events)
            return;

        requests.push_back ({ child.getType(), child.getProperty (GlobalKeySet::filepath).toString() });

        if (write && child.hasType (GlobalKeySet::exportprogram))
            juce::File (child.getProperty (GlobalKeySet::filepath).toString()).replaceWithText ("<preset/>");

        if (parent.indexOf (child) >= 0)
            parent.removeChild (child, nullptr);
    }

    juce::ValueTree events;
    bool write;
};

/** The preset manager's dialogs as a script: every call is recorded and its callback kept until
    the test answers it. */
struct ScriptedDialogs
{
    struct Question
    {
        juce::String title, message;
        std::function<void (bool)> answer;
    };

    struct Chooser
    {
        juce::String title;
        juce::File initial;
        juce::String filter;
        int flags = 0;
        std::function<void (const juce::Array<juce::File>&)> answer;
    };

    struct TextRequest
    {
        juce::String title, prompt, defaultText;
        juce::Component* editor = nullptr;
        std::function<void (bool, const juce::String&)> answer;
    };

    struct Menu
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void (int)> choose;
    };

    void install (PresetManager& manager)
    {
        auto& d = manager.dialogs;
        d.askText = [this] (const juce::String& t, const juce::String& p, const juce::String& def, juce::Component* e,
                            std::function<void (bool, const juce::String&)> cb) { texts.push_back ({ t, p, def, e, std::move (cb) }); };
        d.askOkCancel = [this] (const juce::String& t, const juce::String& m, juce::Component*, std::function<void (bool)> cb) {
            questions.push_back ({ t, m, std::move (cb) });
        };
        d.showMessage = [this] (const juce::String& t, const juce::String& m, juce::Component*) { messages.push_back ({ t, m, {} }); };
        d.chooseFiles = [this] (const juce::String& t, const juce::File& initial, const juce::String& filter, int flags,
                                std::function<void (const juce::Array<juce::File>&)> cb) {
            choosers.push_back ({ t, initial, filter, flags, std::move (cb) });
        };
        d.showMenu = [this] (juce::PopupMenu m, const juce::PopupMenu::Options& o, std::function<void (int)> cb) {
            menus.push_back ({ std::move (m), o, std::move (cb) });
        };
        d.openFolder = [this] (const juce::File& f) {
            openedFolders.push_back (f);
            return folderOpens;
        };
    }

    std::vector<TextRequest> texts;
    std::vector<Question> questions;
    std::vector<Question> messages;
    std::vector<Chooser> choosers;
    std::vector<Menu> menus;
    std::vector<juce::File> openedFolders;
    bool folderOpens = true; // what the folder opener reports
};

/** The items of a menu, walked with its iterator: (text, id, is separator, has submenu). */
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool separator = false;
    const juce::PopupMenu* submenu = nullptr;
};

inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.text, item.itemID, item.isSeparator, item.subMenu.get() });
    }

    return out;
}

/** Every preset item of a menu, submenus opened, in order: (id, text). */
inline void flattenPresetItems (const juce::PopupMenu& menu, std::vector<std::pair<int, juce::String>>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.subMenu != nullptr)
            flattenPresetItems (*item.subMenu, out);
        else if (item.itemID >= PresetManager::firstPresetId)
            out.emplace_back (item.itemID, item.text);
    }
}

} // namespace plkv::test
