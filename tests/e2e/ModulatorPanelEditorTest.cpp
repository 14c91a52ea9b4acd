// The LFO page in the built VST3, driven as a user drives it: with a rule from LFO A onto the
// input gain, a click on "sqr" in the test host's editor window turns the gliding level of a
// steady sine into one that jumps between two values, and Ctrl+Z gives the glide back.

#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <chrono>
#include <cmath>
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

/** Runs the test host to its end; its report. */
juce::String runHost (const juce::File& testHost, const juce::StringArray& args)
{
    juce::StringArray command { testHost.getFullPathName() };
    command.addArray (args);
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start the test host";

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

/*  The test host showing the VST3's editor (guiscale 125, a HOME of its own) with a preset loaded,
    writing the plug-in's state to `savedPreset` when it ends. */
class EditorRun
{
public:
    EditorRun (const juce::File& testHost, const juce::File& plugin, const juce::File& preset, const juce::File& savedPreset,
               const juce::File& homeFolder)
        : host (testHost), home (homeFolder)
    {
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        ready = e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && process.start (juce::StringArray { "env", "HOME=" + home.getFullPathName(), testHost.getFullPathName(),
                                                      plugin.getFullPathName(), "--preset", preset.getFullPathName(),
                                                      "--save-preset", savedPreset.getFullPathName(), "--open-editor", "5",
                                                      "--signal", "silence", "--length", "0.1s" },
                                  juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    ~EditorRun()
    {
        if (process.isRunning())
            process.kill();
    }

    /** Waits for a visible window of the host and moves it clear of other tests' windows. */
    bool findWindow()
    {
        for (int attempt = 0; attempt < 300 && window.isEmpty() && process.isRunning(); ++attempt)
        {
            if ((pid = findProcess (host, home)) != 0)
                window = xdotool ({ "search", "--onlyvisible", "--pid", juce::String (pid) }).upToFirstOccurrenceOf ("\n", false, false);

            if (window.isEmpty())
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        if (window.isEmpty())
            return false;

        xdotool ({ "windowmove", window, "40", "620" });
        xdotool ({ "windowraise", window });
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        return true;
    }

    /** Clicks a point of the main view (base pixels) until the click focuses one of the host's
        windows; a repeated click on the same radio button writes nothing new. */
    bool clickAt (float x, float y)
    {
        for (int attempt = 0; attempt < 5 && process.isRunning(); ++attempt)
        {
            xdotool ({ "mousemove", "--window", window, juce::String (juce::roundToInt (x * 1.25f)),
                       juce::String (juce::roundToInt (y * 1.25f)) });
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            xdotool ({ "click", "1" });
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            focused = xdotool ({ "getwindowfocus" });

            if (focused.isNotEmpty() && juce::StringArray::fromLines (xdotool ({ "search", "--pid", juce::String (pid) })).contains (focused))
                return true;
        }

        return false;
    }

    bool key (const juce::String& keys)
    {
        xdotool ({ "windowfocus", "--sync", focused });
        return xdotool ({ "key", "--clearmodifiers", keys }).isEmpty() && process.isRunning();
    }

    juce::String finish()
    {
        auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (30000);
        return output;
    }

    bool ready = false;

private:
    juce::File host, home;
    juce::ChildProcess process;
    juce::String window, focused;
    int pid = 0;
};

/** Level in dB of channel 0 per 1 ms window (one period of the 1 kHz sine each). */
std::vector<double> levels (const juce::AudioBuffer<float>& audio, double rate)
{
    const int window = static_cast<int> (rate / 1000.0);
    std::vector<double> result;

    for (int start = 0; start + window <= audio.getNumSamples(); start += window)
    {
        double sum = 0.0;

        for (int i = 0; i < window; ++i)
            sum += static_cast<double> (audio.getSample (0, start + i)) * audio.getSample (0, start + i);

        result.push_back (10.0 * std::log10 (2.0 * sum / window + 1.0e-30));
    }

    return result;
}

struct LevelShape
{
    double range = 0.0;       // highest minus lowest level, dB
    double largestStep = 0.0; // largest change between neighbouring windows, dB
    double atExtremes = 0.0;  // share of windows within 1 dB of the lowest or highest level
};

LevelShape shapeOf (const std::vector<double>& level)
{
    LevelShape shape;

    if (level.size() < 2)
        return shape;

    // Past the first 100 ms: the LFO and the gain have settled.
    const auto first = std::min<size_t> (100, level.size() - 2);
    const auto [lo, hi] = std::minmax_element (level.begin() + static_cast<long> (first), level.end());
    shape.range = *hi - *lo;
    size_t near = 0;

    for (size_t i = first; i < level.size(); ++i)
    {
        if (i > first)
            shape.largestStep = std::max (shape.largestStep, std::abs (level[i] - level[i - 1]));

        if (level[i] - *lo < 1.0 || *hi - level[i] < 1.0)
            ++near;
    }

    shape.atExtremes = static_cast<double> (near) / static_cast<double> (level.size() - first);
    return shape;
}

TEST (ModulatorPanelEditorInHost, SqrOnTheLfoPageMakesTheLevelJumpAndCtrlZGivesTheGlideBack)
{
    std::string problem;
    const auto testHost = e2e::pathFromEnvironment ("TORNEL_TESTHOST", problem);
    ASSERT_TRUE (testHost.has_value()) << problem;
    const auto plugin = e2e::pathFromEnvironment ("TORNEL_VST3", problem);
    ASSERT_TRUE (plugin.has_value()) << problem;
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
    ASSERT_TRUE (xdotool ({ "version" }).isNotEmpty()) << "xdotool is missing (scripts/setup installs it)";

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("e2e-modpanel", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const struct Cleanup
    {
        juce::File f;
        ~Cleanup() { f.deleteRecursively(); }
    } cleanup { folder };

    // The default state with LFO A (sine, 4 Hz, full amplitude) on the input gain, its page shown.
    const auto base = folder.getChildFile ("base.xml");
    auto report = runHost (*testHost, { plugin->getFullPathName(), "--signal", "silence", "--length", "10ms", "--save-preset",
                                        base.getFullPathName() });
    auto xml = juce::parseXML (base);
    ASSERT_NE (xml, nullptr) << report;
    auto* lfoA = xml->getChildByName ("lfolist") != nullptr ? xml->getChildByName ("lfolist")->getChildByName ("lfo") : nullptr;
    ASSERT_NE (lfoA, nullptr) << xml->toString();
    lfoA->setAttribute ("type", 0);
    lfoA->setAttribute ("freq", 4.0);
    lfoA->setAttribute ("amp", 100.0);
    lfoA->setAttribute ("smoothing", 0.0);
    xml->getChildByName ("params")->setAttribute ("visibleenvlfotab", 2);
    auto* rule = xml->getChildByName ("cablelist")->createNewChildElement ("cable");
    rule->setAttribute ("enabled", 1);
    rule->setAttribute ("source", 110 * 256);     // LFO A
    rule->setAttribute ("target", 130 * 256 + 2); // input gain, modulation input
    rule->setAttribute ("amp", 25.0);
    ASSERT_TRUE (xml->writeTo (base));

    const auto render = [&] (const juce::File& preset) {
        const auto wav = preset.withFileExtension ("wav");
        const auto out = runHost (*testHost, { plugin->getFullPathName(), "--preset", preset.getFullPathName(), "--signal",
                                               "sine", "--freq", "1000", "--level", "-12", "--length", "1s", "--output",
                                               wav.getFullPathName() });
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        juce::String error;
        EXPECT_TRUE (testhost::readWav (wav, audio, rate, error)) << error << out;
        return shapeOf (levels (audio, rate));
    };

    // The centre of "sqr" on the LFO A page: panel (457, 28), page area 22 below, button (177, 7, 20, 18).
    constexpr float sqrX = 457.0f + 187.0f, sqrY = 28.0f + 22.0f + 16.0f;

    const auto clicked = folder.getChildFile ("clicked.xml"), undone = folder.getChildFile ("undone.xml");
    {
        EditorRun run (*testHost, *plugin, base, clicked, folder.getChildFile ("home1"));
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow()) << "no visible editor window of the test host";
        ASSERT_TRUE (run.clickAt (sqrX, sqrY));
        run.finish();
    }
    {
        EditorRun run (*testHost, *plugin, base, undone, folder.getChildFile ("home2"));
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.findWindow()) << "no visible editor window of the test host";
        ASSERT_TRUE (run.clickAt (sqrX, sqrY));
        std::this_thread::sleep_for (std::chrono::milliseconds (700)); // past the undo step's pause
        ASSERT_TRUE (run.key ("ctrl+z"));
        run.finish();
    }

    const auto sine = render (base), square = render (clicked), back = render (undone);

    // A sine at 4 Hz glides: about 0.25 dB per millisecond at most, most windows between the ends.
    EXPECT_GT (sine.range, 10.0);
    EXPECT_LT (sine.largestStep, 1.5);
    EXPECT_LT (sine.atExtremes, 0.5);

    // The square jumps: the same span, crossed at once, nearly every window at one of two levels.
    EXPECT_GT (square.range, 10.0);
    EXPECT_GT (square.largestStep, 5.0);
    EXPECT_GT (square.atExtremes, 0.85);

    EXPECT_LT (back.largestStep, 1.5);
    EXPECT_LT (back.atExtremes, 0.5);
}

} // namespace
