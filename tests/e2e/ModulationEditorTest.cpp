// The modulation pane in the built VST3's editor, driven as a user drives it: the test host
// shows the editor on the MODULATION page, X input events open the empty row's menus and pick
// "lfo A" and "input gain" with the keyboard, Ctrl+Z takes the target back; the preset the host
// saves at the end tells what the plug-in's state became. (The level that such a rule swings is
// measured in-process by ModulationPaneInTheEditor in test_gui: the test host renders its input
// before the editor takes input.)

#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

juce::String xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return process.getExitCode() == 0 ? output.trim() : juce::String();
}

void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

/** The id of the process running `executable` with HOME set to `home`, or 0. */
int findProcess (const juce::File& executable, const juce::File& home)
{
    namespace fs = std::filesystem;
    const fs::path exe (executable.getFullPathName().toStdString());
    const auto wantedHome = "HOME=" + home.getFullPathName().toStdString();
    std::error_code ec;

    for (const auto& entry : fs::directory_iterator ("/proc", ec))
    {
        const auto name = entry.path().filename().string();

        if (name.empty() || name.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        std::error_code linkError;

        if (fs::read_symlink (entry.path() / "exe", linkError) != exe || linkError)
            continue;

        std::ifstream environ (entry.path() / "environ", std::ios::binary);

        for (std::string variable; std::getline (environ, variable, '\0');)
            if (variable == wantedHome)
                return std::stoi (name);
    }

    return 0;
}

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
        juce::String window;

        for (int attempt = 0; attempt < 300 && window.isEmpty() && process.isRunning(); ++attempt)
        {
            if (const int pid = findProcess (testHost, home); pid != 0)
                window = xdotool ({ "search", "--onlyvisible", "--pid", juce::String (pid) }).upToFirstOccurrenceOf ("\n", false, false);

            if (window.isEmpty())
                pause (50);
        }

        log << "window " << window << "\n";

        if (window.isNotEmpty())
        {
            xdotool ({ "windowmove", window, "0", "0" });
            xdotool ({ "windowraise", window });
            pause (1000);

            // A point of the main view (base pixels) in the window at 125 %.
            const auto clickAt = [&] (int x, int y) {
                xdotool ({ "mousemove", "--window", window, juce::String (juce::roundToInt (x * 1.25)),
                           juce::String (juce::roundToInt (y * 1.25)) });
                pause (150);
                xdotool ({ "click", "1" });
                pause (600);
            };

            const auto keys = [] (std::initializer_list<const char*> names) {
                for (auto* k : names)
                {
                    xdotool ({ "key", "--clearmodifiers", k });
                    pause (200);
                }
            };

            // The empty row (the page's first row) at (258, 183): source menu, first item "lfo A".
            clickAt (258 + 72, 183 + 11);
            keys ({ "Down", "Return" });
            pause (800);

            // The new rule row in its place: target menu, "no target", then "input gain".
            clickAt (258 + 192, 183 + 11);
            keys ({ "Down", "Down", "Return" });
            pause (1000);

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
    std::string problem;
    const auto testHost = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testHost.has_value()) << problem;
    const auto plugin = e2e::pathFromEnvironment ("TORNEL_VST3", problem);
    ASSERT_TRUE (plugin.has_value()) << problem;
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
    ASSERT_TRUE (xdotool ({ "version" }).isNotEmpty()) << "xdotool is missing (scripts/setup installs it)";

    juce::String log;
    EXPECT_EQ (pickLfoOntoInputGain (*testHost, *plugin, false, log), (std::vector<std::pair<int, int>> { { 28160, 33282 } })) << log;

    log.clear();
    EXPECT_EQ (pickLfoOntoInputGain (*testHost, *plugin, true, log), (std::vector<std::pair<int, int>> { { 28160, 0 } })) << log;
}

} // namespace
