// The modulation pane in the built VST3's editor, driven as a user drives it: the test host
// shows the editor on the MODULATION page, X input events open the empty row's menus and pick
// "lfo A" and "input gain" with the keyboard, Ctrl+Z takes the target back; the preset the host
// saves at the end tells what the plug-in's state became. (The level that such a rule swings is
// measured in-process by ModulationPaneInTheEditor in test_gui: the test host renders its input
// before the editor takes input.)

#include "E2eDesktop.h"
#include "E2eSupport.h"

namespace
{

/** The rules of a saved preset: (source, target) per "cable". */
std::vector<std::pair<int, int>> rulesIn (const juce::File& preset)
{
    std::vector<std::pair<int, int>> rules;

    if (auto xml = juce::XmlDocument::parse (preset))
        if (auto* list = xml->getChildByName ("cablelist"))
            for (auto* cable : list->getChildWithTagNameIterator ("cable"))
                rules.emplace_back (cable->getIntAttribute ("source"), cable->getIntAttribute ("target"));

    return rules;
}

/** One run of the test host with the editor open on the MODULATION page (guiscale 125, a HOME of
    its own); `undo` presses Ctrl+Z after the two picks. The rules of the preset saved at the end. */
std::vector<std::pair<int, int>> pickLfoOntoInputGain (const juce::File& testHost, const juce::File& plugin, bool undo,
                                                       juce::String& log)
{
    auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("e2e-modulation", "", false);
    juce::StringPairArray settings;
    settings.set ("guiscale", "125");

    const auto page = home.getChildFile ("page.trnlpreset");
    const auto saved = home.getChildFile ("saved.trnlpreset");
    juce::ChildProcess process;

    const bool started = home.createDirectory() && e2e::writePluginSettings (home.getChildFile (".config"), settings)
                         && page.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugindata magic=\"Tornel\" version=\"0.9.0\" pluginversion=\"1.2.7\">"
                                                  "<params widescopetab=\"2\"/><cablelist/></plugindata>")
                         && process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), testHost.getFullPathName(),
                                                               plugin.getFullPathName(), "--preset", page.getFullPathName(),
                                                               "--open-editor", "8", "--signal", "silence", "--length", "0.1s",
                                                               "--save-preset", saved.getFullPathName() },
                                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);

    std::vector<std::pair<int, int>> rules;

    if (started)
    {
        // The host's window, found through the host's process (started through env).
        const auto window = e2e::findVisibleWindow (process, testHost, home, 50);

        log << "window " << window << "\n";

        if (window.isNotEmpty())
        {
            e2e::moveAndRaise (window, 0, 0);
            e2e::pause (1000);

            // A point of the main view (base pixels) in the window at 125 %.
            const auto clickAt = [&] (int x, int y) {
                e2e::movePointerInto (window, x, y, 1.25f);
                e2e::pause (150);
                e2e::xdotool ({ "click", "1" });
                e2e::pause (600);
            };

            const auto keys = [] (std::initializer_list<const char*> names) {
                for (auto* k : names)
                {
                    e2e::xdotool ({ "key", "--clearmodifiers", k });
                    e2e::pause (200);
                }
            };

            // The empty row (the page's first row) at (258, 183): source menu, first item "lfo A".
            clickAt (258 + 72, 183 + 11);
            keys ({ "Down", "Return" });
            e2e::pause (800);

            // The new rule row in its place: target menu, "no target", then "input gain".
            clickAt (258 + 192, 183 + 11);
            keys ({ "Down", "Down", "Return" });
            e2e::pause (1000);

            if (undo)
                keys ({ "ctrl+z" });
        }

        log << process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        rules = rulesIn (saved);

        if (rules.empty())
            log << saved.loadFileAsString().substring (0, 2000);
    }

    if (process.isRunning())
        process.kill();

    home.deleteRecursively();
    return rules;
}

TEST (ModulationEditorInHost, PickingLfoAOntoInputGainAddsTheRuleAndCtrlZTakesTheTargetBack)
{
    juce::File testHost, plugin;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
    ASSERT_TRUE (e2e::canDriveWindows());

    juce::String log;
    EXPECT_EQ (pickLfoOntoInputGain (testHost, plugin, false, log), (std::vector<std::pair<int, int>> { { 28160, 33282 } })) << log;

    log.clear();
    EXPECT_EQ (pickLfoOntoInputGain (testHost, plugin, true, log), (std::vector<std::pair<int, int>> { { 28160, 0 } })) << log;
}

} // namespace
