// The main view in the built VST3, driven as a user drives it: the test host shows the editor in
// a window on the (virtual) screen while audio runs, and X input events click its controls and
// press its keys.

#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

/** xdotool's output, or empty when it failed. */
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

/** The test host with the VST3's editor open for a while, in a HOME of its own (with Pictures/),
    at guiscale 125. */
class HostWithEditor
{
public:
    HostWithEditor (const juce::File& testHost, const juce::File& plugin, double seconds) : host (testHost)
    {
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("e2e-mainview", "", false);
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        ready = home.getChildFile ("Pictures").createDirectory()
                && e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), testHost.getFullPathName(),
                                                      plugin.getFullPathName(), "--open-editor", juce::String (seconds),
                                                      "--signal", "silence", "--length", "0.1s" },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    ~HostWithEditor()
    {
        if (process.isRunning())
            process.kill();

        home.deleteRecursively();
    }

    /** Waits for the editor's window; its id, or empty. */
    juce::String findWindow()
    {
        for (int attempt = 0; attempt < 300 && window.isEmpty() && process.isRunning(); ++attempt)
        {
            if ((pid = findProcess (host, home)) != 0)
                window = xdotool ({ "search", "--onlyvisible", "--pid", juce::String (pid) }).upToFirstOccurrenceOf ("\n", false, false);

            if (window.isEmpty())
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        // Other tests show their windows at the host's place at the same time: move this one
        // where none is, on top. Then let it paint and take input.
        if (window.isNotEmpty())
        {
            xdotool ({ "windowmove", window, juce::String (windowX), juce::String (windowY) });
            xdotool ({ "windowraise", window });
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        return window;
    }

    /** A click at a point of the main view (base pixels, scaled by 1.25 into the window). The
        click gives the keyboard focus to the plug-in's own window, which is embedded in the
        host's: that window is remembered for the keys. False when the click did not focus one of
        this process's windows. */
    bool clickAt (float x, float y)
    {
        // No --sync: it waits for a movement that never comes when the pointer is already there.
        xdotool ({ "mousemove", "--window", window, juce::String (juce::roundToInt (x * 1.25f)),
                   juce::String (juce::roundToInt (y * 1.25f)) });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const bool clicked = process.isRunning() && xdotool ({ "click", "1" }).isEmpty();
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        focused = xdotool ({ "getwindowfocus" });
        return clicked && ownsWindow (focused);
    }

    bool ownsWindow (const juce::String& id)
    {
        // The host's and the plug-in's windows (the latter embedded in the former).
        return id.isNotEmpty() && juce::StringArray::fromLines (xdotool ({ "search", "--pid", juce::String (pid) })).contains (id);
    }

    /** Keys pressed in the window the last click focused (other tests' windows share the display). */
    bool key (const juce::String& keys)
    {
        xdotool ({ "windowfocus", "--sync", focused });
        return xdotool ({ "key", "--clearmodifiers", keys }).isEmpty() && process.isRunning();
    }

    /** Waits for the host to end; its report. */
    juce::String finish()
    {
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        return output;
    }

    /** Where the input went, for failure messages. */
    juce::String describe()
    {
        return "focus " + focused + ", windows of the host: "
               + xdotool ({ "search", "--pid", juce::String (pid) }).replaceCharacter ('\n', ' ')
               + (process.isRunning() ? "" : " (the host has ended)");
    }

    static constexpr int windowX = 1000, windowY = 620;

    static int latencyIn (const juce::String& report)
    {
        const auto line = report.fromLastOccurrenceOf ("latency: ", false, false);
        return line.isEmpty() ? -1 : line.getIntValue();
    }

    juce::File home;
    bool ready = false;

private:
    juce::File host;
    juce::ChildProcess process;
    juce::String window, focused;
    int pid = 0;
};

constexpr float maxButtonX = 27.0f, maxButtonY = 230.0f; // the centre of "max" (8, 222, 38, 16)

/** Clicks "max" until the click has focused the plug-in's window (a busy display may deliver the
    first click before the window takes input); a repeated click writes nothing new. */
bool clickUntilFocused (HostWithEditor& run)
{
    for (int attempt = 0; attempt < 5; ++attempt)
        if (run.clickAt (maxButtonX, maxButtonY))
            return true;

    return false;
}

TEST (MainViewEditorInHost, ClickingMaxChangesTheLatencyCtrlZRestoresItAndCtrlSWritesOnePdfPage)
{
    std::string problem;
    const auto testHost = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testHost.has_value()) << problem;
    const auto plugin = e2e::pathFromEnvironment ("TORNEL_VST3", problem);
    ASSERT_TRUE (plugin.has_value()) << problem;
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
    ASSERT_TRUE (xdotool ({ "version" }).isNotEmpty()) << "xdotool is missing (scripts/setup installs it)";

    // The quality the default state reports, with the editor left alone.
    int defaultLatency = -1;
    {
        HostWithEditor untouched (*testHost, *plugin, 0.5);
        ASSERT_TRUE (untouched.ready);
        defaultLatency = HostWithEditor::latencyIn (untouched.finish());
        ASSERT_GE (defaultLatency, 0);
    }

    // "max" clicked, then Ctrl+S.
    {
        HostWithEditor run (*testHost, *plugin, 6.0);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow().isNotEmpty()) << "no visible editor window of the test host";
        ASSERT_TRUE (clickUntilFocused (run)) << run.describe();
        ASSERT_TRUE (run.key ("ctrl+s")) << run.describe();

        const auto pdf = run.home.getChildFile ("Pictures/Tornel.pdf");

        for (int i = 0; i < 100 && ! pdf.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const auto report = run.finish();
        EXPECT_NE (HostWithEditor::latencyIn (report), defaultLatency) << report;

        ASSERT_TRUE (pdf.existsAsFile()) << report;
        juce::ChildProcess info;
        ASSERT_TRUE (info.start (juce::StringArray { "pdfinfo", pdf.getFullPathName() }));
        const auto text = info.readAllProcessOutput();
        const auto field = [&text] (const char* name) {
            return text.fromFirstOccurrenceOf (juce::String (name) + ":", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        };
        EXPECT_EQ (field ("Pages"), "1") << text;
        EXPECT_EQ (field ("Page size"), "684 x 312 pts") << text;
    }

    // "max" clicked, then Ctrl+Z.
    {
        HostWithEditor run (*testHost, *plugin, 6.0);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow().isNotEmpty()) << "no visible editor window of the test host";
        ASSERT_TRUE (clickUntilFocused (run)) << run.describe();

        // As a user would: the host hears the new value and its echo comes back before the undo.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        ASSERT_TRUE (run.key ("ctrl+z")) << run.describe();

        const auto report = run.finish();
        EXPECT_EQ (HostWithEditor::latencyIn (report), defaultLatency) << report;
    }
}

} // namespace
