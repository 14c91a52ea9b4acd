// The main view in the built VST3, driven as a user drives it: the test host shows the editor in
// a window on the (virtual) screen while audio runs, and X input events click its controls and
// press its keys.

#include "E2eDesktop.h"
#include "E2eSupport.h"

namespace
{

/** The test host with the VST3's editor open for a while, in a HOME of its own (with Pictures/),
    at guiscale 125. */
class HostWithEditor
{
public:
    HostWithEditor (const juce::File& testHost, const juce::File& plugin, double seconds)
    {
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("e2e-mainview", "", false);
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        ready = home.getChildFile ("Pictures").createDirectory()
                && e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && process.start (testHost, home,
                                  { plugin.getFullPathName(), "--open-editor", juce::String (seconds), "--signal", "silence",
                                    "--length", "0.1s" });
    }

    ~HostWithEditor()
    {
        process.kill();
        home.deleteRecursively();
    }

    /** Waits for the editor's window and moves it where no other test's window is; its id, or empty. */
    juce::String findWindow() { return process.findWindow (windowX, windowY); }

    /** A click at a point of the main view (base pixels, scaled by 1.25 into the window); false
        when it did not focus one of this process's windows. */
    bool clickAt (float x, float y) { return process.clickAt (x, y, 1.25f); }

    bool key (const juce::String& keys) { return process.key (keys); }
    juce::String finish() { return process.finish(); }

    /** Where the input went, for failure messages. */
    juce::String describe()
    {
        return "focus " + process.getFocused() + ", windows of the host: "
               + e2e::xdotool ({ "search", "--pid", juce::String (process.getPid()) }).replaceCharacter ('\n', ' ')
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
    e2e::HostEditorProcess process;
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
    juce::File testHost, plugin;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
    ASSERT_TRUE (e2e::canDriveWindows());

    // The quality the default state reports, with the editor left alone.
    int defaultLatency = -1;
    {
        HostWithEditor untouched (testHost, plugin, 0.5);
        ASSERT_TRUE (untouched.ready);
        defaultLatency = HostWithEditor::latencyIn (untouched.finish());
        ASSERT_GE (defaultLatency, 0);
    }

    // "max" clicked, then Ctrl+S.
    {
        HostWithEditor run (testHost, plugin, 6.0);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow().isNotEmpty()) << "no visible editor window of the test host";
        ASSERT_TRUE (clickUntilFocused (run)) << run.describe();
        ASSERT_TRUE (run.key ("ctrl+s")) << run.describe();

        const auto pdf = run.home.getChildFile ("Pictures/Tornel.pdf");

        for (int i = 0; i < 100 && ! pdf.existsAsFile(); ++i)
            e2e::pause (50);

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
        HostWithEditor run (testHost, plugin, 6.0);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow().isNotEmpty()) << "no visible editor window of the test host";
        ASSERT_TRUE (clickUntilFocused (run)) << run.describe();

        // As a user would: the host hears the new value and its echo comes back before the undo.
        e2e::pause (1500);
        ASSERT_TRUE (run.key ("ctrl+z")) << run.describe();

        const auto report = run.finish();
        EXPECT_EQ (HostWithEditor::latencyIn (report), defaultLatency) << report;
    }
}

} // namespace
