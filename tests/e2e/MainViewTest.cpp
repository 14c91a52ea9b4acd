// The main view in the built VST3, driven as a user drives it: the test host shows the editor in
// a window on the (virtual) screen while audio runs, and X input events click its controls and
// press its keys.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include <functional>

namespace
{

/** The test host with the VST3's editor open, in a HOME of its own (with Pictures/), at guiscale
    125: for `seconds`, or (driven) until finish(). */
class HostWithEditor
{
public:
    HostWithEditor (const juce::File& testHost, const juce::File& plugin, double seconds, bool driven)
    {
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("e2e-mainview", "", false);
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        ready = home.getChildFile ("Pictures").createDirectory()
                && e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && process.start (testHost, home,
                                  { plugin.getFullPathName(), "--open-editor", juce::String (seconds), "--signal", "silence",
                                    "--length", "0.1s" },
                                  driven);
    }

    ~HostWithEditor()
    {
        process.kill();
        home.deleteRecursively();
    }

    /** Waits for the editor's window, moves it where no other test's window is and waits until it
        is painted there. */
    ::testing::AssertionResult showWindow() { return process.showEditor ({ windowX, windowY, 855, 390 }); }

    /** A click at a point of the main view (base pixels, scaled by 1.25 into the window), then a
        wait until one of the host's windows has the keyboard focus (the click gives it to the
        plug-in's window). */
    ::testing::AssertionResult clickAt (float x, float y)
    {
        auto clicked = process.clickAt (x, y, 1.25f);

        if (! clicked)
            clicked << ", " << describe();

        return clicked;
    }

    /** Keys pressed in the window that the last click focused. */
    ::testing::AssertionResult key (const juce::String& keys)
    {
        if (process.key (keys))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "xdotool could not press " << keys << ", " << describe();
    }

    /** Waits until the host has heard the "Quality" the test wants (see e2e::waitForParamHeard). */
    ::testing::AssertionResult qualityHeard (const juce::String& wanted, const char* after)
    {
        juce::String seen;

        if (e2e::waitForParamHeard (process, "Quality", [&] (const juce::String& text) { return text == wanted; }, 20000, &seen))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "after " << after << " the host's \"Quality\" is \"" << seen << "\", not \"" << wanted
                                             << "\", " << describe();
    }

    /** Waits until the latency the host publishes satisfies `holds` (the rewiring that a quality
        change starts has run). */
    ::testing::AssertionResult latencyHolds (const std::function<bool (int)>& holds, const char* what)
    {
        if (e2e::waitForWaking (process.getPid(), [&] { return holds (process.latency()); }))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the plug-in's latency " << process.latency() << " is not " << what;
    }

    /** The host's "Quality" text once the host has published its parameters. */
    juce::String quality()
    {
        juce::String text;
        e2e::waitFor ([&] { return (text = process.paramText ("Quality")).isNotEmpty(); });
        return text;
    }

    int pid() const { return process.getPid(); }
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

TEST (MainViewEditorInHost, ClickingMaxChangesTheLatencyCtrlZRestoresItAndCtrlSWritesOnePdfPage)
{
    juce::File testHost, plugin;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
    ASSERT_TRUE (e2e::canDriveWindows());

    // The quality the default state reports, with the editor left alone.
    int defaultLatency = -1;
    {
        HostWithEditor untouched (testHost, plugin, 0.5, false);
        ASSERT_TRUE (untouched.ready);
        defaultLatency = HostWithEditor::latencyIn (untouched.finish());
        ASSERT_GE (defaultLatency, 0);
    }

    // "max" clicked, then Ctrl+S. Driven: each run waits for what its input brought about.
    {
        HostWithEditor run (testHost, plugin, 300.0, true);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.showWindow());
        ASSERT_TRUE (run.clickAt (maxButtonX, maxButtonY));
        ASSERT_TRUE (run.qualityHeard ("max", "the click on \"max\""));
        ASSERT_TRUE (run.latencyHolds ([&] (int latency) { return latency >= 0 && latency != defaultLatency; }, "the new one"));
        ASSERT_TRUE (run.key ("ctrl+s"));

        const auto pdf = run.home.getChildFile ("Pictures/Tornel.pdf");
        EXPECT_TRUE (e2e::waitForWaking (run.pid(), [&] { return pdf.existsAsFile(); })) << "Ctrl+S wrote no " << pdf.getFullPathName();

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

    // "max" clicked, then Ctrl+Z once the host has heard the new value and the plug-in its echo.
    {
        HostWithEditor run (testHost, plugin, 300.0, true);
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.showWindow());
        const auto before = run.quality();
        ASSERT_TRUE (before.isNotEmpty() && before != "max") << "the host's \"Quality\" at the start: " << before;
        ASSERT_TRUE (run.clickAt (maxButtonX, maxButtonY));
        ASSERT_TRUE (run.qualityHeard ("max", "the click on \"max\""));
        ASSERT_TRUE (run.latencyHolds ([&] (int latency) { return latency >= 0 && latency != defaultLatency; }, "the new one"));
        ASSERT_TRUE (run.key ("ctrl+z"));
        ASSERT_TRUE (run.qualityHeard (before, "Ctrl+Z"));
        ASSERT_TRUE (run.latencyHolds ([&] (int latency) { return latency == defaultLatency; }, "the default one again"));

        const auto report = run.finish();
        EXPECT_EQ (HostWithEditor::latencyIn (report), defaultLatency) << report;
    }
}

} // namespace
