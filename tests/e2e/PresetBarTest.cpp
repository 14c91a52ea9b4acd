// The preset bar in the built VST3's editor: the test host shows the editor in a window, xdotool
// clicks an arrow (or the name), and the state the host saves afterwards (and the sound it
// renders) shows which preset was loaded (or what the name became).

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include <string>

namespace
{

/** A preset's params "progname" and saturation "drive". */
struct PresetFacts
{
    juce::String progname;
    double drive = -1.0;
};

PresetFacts readFacts (const juce::File& file)
{
    PresetFacts facts;

    if (auto xml = juce::XmlDocument::parse (file))
    {
        if (auto* params = xml->getChildByName ("params"))
            facts.progname = params->getStringAttribute ("progname");

        if (auto* saturation = xml->getChildByName ("saturation"))
            facts.drive = saturation->getDoubleAttribute ("drive", -1.0);
    }

    return facts;
}

class PresetBarInTheEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
        ASSERT_TRUE (e2e::canDriveWindows());

        home = e2e::homeWithGuiScale ("tornel-preset-home", 100);
        ASSERT_TRUE (home.isDirectory());
        folder = home.getChildFile (".config/Korvane/ch.Korvane.Tornel/Presets/Test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { home.deleteRecursively(); }

    /** Runs the test host with its own HOME; returns its exit code (-1 when it did not finish). */
    int runHost (const juce::StringArray& args, juce::String* output = nullptr)
    {
        juce::StringArray command { "env", "HOME=" + home.getFullPathName(), testHost.getFullPathName() };
        command.addArray (args);
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;

        const auto text = process.readAllProcessOutput();

        if (output != nullptr)
            *output = text;

        return process.waitForProcessToFinish (120000) ? static_cast<int> (process.getExitCode()) : -1;
    }

    /** Two presets of the saturation engine in Presets/Test, A without drive and B with 24 dB. */
    void makePresets()
    {
        const auto base = home.getChildFile ("base.trnlpreset");
        juce::String output;
        ASSERT_EQ (runHost ({ plugin.getFullPathName(), "--save-preset", base.getFullPathName() }, &output), 0) << output;

        for (const auto& [name, drive] : { std::pair<const char*, double> { "A", 0.0 }, { "B", 24.0 } })
        {
            auto xml = juce::XmlDocument::parse (base);
            ASSERT_NE (xml, nullptr);
            auto* params = xml->getChildByName ("params");
            auto* saturation = xml->getChildByName ("saturation");
            ASSERT_TRUE (params != nullptr && saturation != nullptr);
            params->setAttribute ("progname", "Test/" + juce::String (name));
            params->setAttribute ("shapertype", 2); // saturation
            saturation->setAttribute ("drive", drive);
            ASSERT_TRUE (xml->writeTo (folder.getChildFile (juce::String (name) + ".trnlpreset")));
        }
    }

    /** Starts the host from `preset`, driven (the editor stays open until the test is done, however
        long a busy machine takes), to save the plug-in's state into `saved` as it ends; then waits
        until the editor is painted in its window at the screen's origin. */
    ::testing::AssertionResult startWithEditor (e2e::HostEditorProcess& host, const juce::File& preset, const juce::File& saved)
    {
        if (! host.start (testHost, home, { plugin.getFullPathName(), "--preset", preset.getFullPathName(), "--open-editor", "300",
                                            "--save-preset", saved.getFullPathName() },
                          true))
            return ::testing::AssertionFailure() << "the test host did not start";

        return host.showEditor ({ 0, 0, 684, 312 });
    }

    /** Starts from `preset` with the editor open, clicks the main view's point, waits until the
        plug-in's preset is `wanted` and saves the plug-in's state into `saved` as the host ends. */
    void clickInEditor (const juce::File& preset, juce::Point<float> point, const juce::String& wanted, const juce::File& saved)
    {
        e2e::HostEditorProcess host;
        ASSERT_TRUE (startWithEditor (host, preset, saved));

        e2e::clickInto (host.getWindow(), point.x, point.y, 1.0f);
        juce::String seen;
        EXPECT_TRUE (e2e::waitForState (host, [&] (const juce::XmlElement& state) { return progname (state) == wanted; }, 20000, &seen))
            << "the click did not load " << wanted << "; the plug-in's state: " << seen;

        const auto report = host.finish();
        EXPECT_EQ (host.exitCode(), 0) << report;
    }

    static juce::String progname (const juce::XmlElement& state)
    {
        const auto* params = state.getChildByName ("params");
        return params != nullptr ? params->getStringAttribute ("progname") : juce::String();
    }

    /** The first channel of a −12 dBFS 200 Hz sine rendered through the preset. */
    juce::AudioBuffer<float> render (const juce::File& preset)
    {
        const auto wav = home.getChildFile (preset.getFileNameWithoutExtension() + ".wav");
        juce::String output;
        EXPECT_EQ (runHost ({ plugin.getFullPathName(), "--preset", preset.getFullPathName(), "--signal", "sine", "--freq", "200",
                              "--level", "-12", "--length", "4800", "--output", wav.getFullPathName() },
                            &output),
                   0)
            << output;

        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        juce::String error;
        EXPECT_TRUE (testhost::readWav (wav, buffer, rate, error)) << error;
        return buffer;
    }

    static float rms (const juce::AudioBuffer<float>& b) { return b.getNumSamples() > 0 ? b.getRMSLevel (0, 0, b.getNumSamples()) : 0.0f; }

    juce::File testHost, plugin, home, folder;
};

// Main view coordinates at "guiscale" 100: the bar at (226, 5), its arrows 16 x 18 at x 216 and 232.
constexpr juce::Point<float> previousArrow { 226 + 224, 5 + 9 }, nextArrow { 226 + 240, 5 + 9 };

TEST_F (PresetBarInTheEditor, TheNextArrowLoadsTheOtherPresetAndThePreviousArrowBringsTheFirstBack)
{
    makePresets();
    const auto a = folder.getChildFile ("A.trnlpreset");
    ASSERT_TRUE (a.existsAsFile());

    const auto afterNext = home.getChildFile ("after-next.trnlpreset");
    clickInEditor (a, nextArrow, "Test/B", afterNext);
    const auto next = readFacts (afterNext);
    EXPECT_EQ (next.progname, "Test/B");
    EXPECT_EQ (next.drive, 24.0);

    const auto afterPrevious = home.getChildFile ("after-previous.trnlpreset");
    clickInEditor (afterNext, previousArrow, "Test/A", afterPrevious);
    const auto previous = readFacts (afterPrevious);
    EXPECT_EQ (previous.progname, "Test/A");
    EXPECT_EQ (previous.drive, 0.0);

    // The sound follows: B's drive is louder, and stepping back gives A's output again.
    const auto soundA = render (a);
    const auto soundNext = render (afterNext);
    const auto soundPrevious = render (afterPrevious);
    ASSERT_GT (rms (soundA), 0.0f);
    EXPECT_GT (juce::Decibels::gainToDecibels (rms (soundNext) / rms (soundA)), 3.0f);
    ASSERT_EQ (soundPrevious.getNumSamples(), soundA.getNumSamples());

    float largestDifference = 0.0f;

    for (int i = 0; i < soundA.getNumSamples(); ++i)
        largestDifference = std::max (largestDifference, std::abs (soundA.getSample (0, i) - soundPrevious.getSample (0, i)));

    EXPECT_LT (largestDifference, 1.0e-6f);
}

//==============================================================================
// The centre of the preset name at "guiscale" 100: the bar at (226, 5), its name label (16, 1, 200, 16).
constexpr juce::Point<float> presetName { 226.0f + 16.0f + 100.0f, 5.0f + 1.0f + 8.0f };

// The name editor over the name (text selected, a caret) changes about half its pixels.
constexpr double nameEditorFraction = 0.2;

// Empty top-bar background, clear of every control: a click there only focuses the window.
constexpr juce::Point<float> topBarBackground { 180.0f, 14.0f };

TEST_F (PresetBarInTheEditor, ADoubleClickOnTheNameEditsItAndASingleClickOpensTheMenu)
{
    makePresets();
    const auto a = folder.getChildFile ("A.trnlpreset");
    const auto saved = home.getChildFile ("saved.trnlpreset");

    e2e::HostEditorProcess host;
    ASSERT_TRUE (startWithEditor (host, a, saved));
    const auto window = host.getWindow();

    ASSERT_TRUE (host.clickAt (topBarBackground.x, topBarBackground.y, 1.0f)) << "a click on the top bar";
    const auto windows = e2e::visibleWindowsOf (host.getPid());
    ASSERT_GE (windows.size(), 1);

    // The host's windows that are menus, shown besides the editor's.
    const auto menus = [&] { return e2e::menuWindowsOf (host.getPid(), windows); };
    const auto noMenu = [&] { return menus().isEmpty(); };

    // A single click opens the preset menu (a window of its own); Escape closes it.
    e2e::clickInto (window, presetName.x, presetName.y, 1.0f);
    const auto menu = e2e::waitForMenuWindow (host.getPid(), windows);
    ASSERT_TRUE (menu.isNotEmpty()) << "a single click on the preset name did not open the preset menu; the host's windows: "
                                    << e2e::visibleWindowsOf (host.getPid()).joinIntoString (" ");
    e2e::xdotool ({ "key", "Escape" });
    ASSERT_TRUE (e2e::waitForWaking (host.getPid(), noMenu)) << "Escape did not close the preset menu";

    // Past the double-click time, so that the double-click's first click does not pair with the
    // click before it (JUCE times clicks by the X server's event times).
    e2e::pause (600);

    // A double-click opens the name editor over the name, and no menu stays open.
    const auto nameArea = juce::Rectangle<int> (226 + 16, 5 + 1, 200, 16) + e2e::windowGeometry (window).getPosition();
    const auto label = e2e::screenPixels (nameArea);
    e2e::xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    ASSERT_TRUE (e2e::waitForScreenChange (host.getPid(), nameArea, label, nameEditorFraction))
        << "the double-click did not open the name editor: " << e2e::changedFraction (label, e2e::screenPixels (nameArea)) * 100.0
        << " % of the name's pixels changed";
    EXPECT_TRUE (e2e::waitForWaking (host.getPid(), noMenu)) << "the double-click left a menu open: " << menus().joinIntoString (" ");

    EXPECT_TRUE (host.key ("ctrl+a"));
    e2e::xdotool ({ "type", "--delay", "40", "Renamed" });
    EXPECT_TRUE (host.key ("Return"));
    juce::String seen;
    EXPECT_TRUE (e2e::waitForState (host, [] (const juce::XmlElement& state) { return progname (state) == "Renamed"; }, 20000, &seen))
        << "the name did not become the typed one; the plug-in's state: " << seen;

    const auto output = host.finish();
    EXPECT_EQ (readFacts (saved).progname, "Renamed") << output;
}

} // namespace
