// The LFO page in the built VST3, driven as a user drives it: with a rule from LFO A onto the
// input gain, a click on "sqr" in the test host's editor window turns the gliding level of a
// steady sine into one that jumps between two values, and Ctrl+Z gives the glide back.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include <cmath>

namespace
{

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
    driven (open until finish()), writing the plug-in's state to `savedPreset` when it ends.
*/
class EditorRun
{
public:
    EditorRun (const juce::File& testHost, const juce::File& plugin, const juce::File& preset, const juce::File& savedPreset,
               const juce::File& home)
    {
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        ready = e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && process.start (testHost, home,
                                  { plugin.getFullPathName(), "--preset", preset.getFullPathName(), "--save-preset",
                                    savedPreset.getFullPathName(), "--open-editor", "300", "--signal", "silence", "--length",
                                    "0.1s" },
                                  true);
    }

    /** Waits for a visible window of the host, moves it clear of other tests' windows and waits
        until it is painted there. */
    ::testing::AssertionResult showWindow() { return process.showEditor ({ 40, 620, 855, 390 }); }

    /** Clicks a point of the main view (base pixels) and waits until one of the host's windows
        has the keyboard focus (the click gives it to the plug-in's window). */
    ::testing::AssertionResult clickAt (float x, float y) { return process.clickAt (x, y, 1.25f); }

    /** Waits until LFO A's waveform ("type" of the first "lfo") in the plug-in's state is `type`. */
    ::testing::AssertionResult lfoATypeIs (int type, const char* after)
    {
        juce::String seen;

        if (e2e::waitForState (process, [type] (const juce::XmlElement& state) {
                const auto* list = state.getChildByName ("lfolist");
                const auto* lfo = list != nullptr ? list->getChildByName ("lfo") : nullptr;
                return lfo != nullptr && lfo->getIntAttribute ("type", -1) == type;
            }, 20000, &seen))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "after " << after << " LFO A's waveform is not " << type << "; the plug-in's state: " << seen;
    }

    bool key (const juce::String& keys) { return process.key (keys); }
    juce::String finish() { return process.finish(); }

    bool ready = false;

private:
    e2e::HostEditorProcess process;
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
    juce::File testHost, plugin;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
    ASSERT_TRUE (e2e::canDriveWindows());

    const auto folder = testhost::createPrivateTempFolder ("e2e-modpanel");
    ASSERT_TRUE (folder.isDirectory());
    const struct Cleanup
    {
        juce::File f;
        ~Cleanup() { f.deleteRecursively(); }
    } cleanup { folder };

    // The default state with LFO A (sine, 4 Hz, full amplitude) on the input gain, its page shown.
    const auto base = folder.getChildFile ("base.xml");
    auto report = runHost (testHost, { plugin.getFullPathName(), "--signal", "silence", "--length", "10ms", "--save-preset",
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
        const auto out = runHost (testHost, { plugin.getFullPathName(), "--preset", preset.getFullPathName(), "--signal",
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
        EditorRun run (testHost, plugin, base, clicked, folder.getChildFile ("home1"));
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.showWindow());
        ASSERT_TRUE (run.clickAt (sqrX, sqrY));
        ASSERT_TRUE (run.lfoATypeIs (2, "the click on \"sqr\""));
        run.finish();
    }
    {
        EditorRun run (testHost, plugin, base, undone, folder.getChildFile ("home2"));
        ASSERT_TRUE (run.ready);
        ASSERT_TRUE (run.showWindow());
        ASSERT_TRUE (run.clickAt (sqrX, sqrY));
        ASSERT_TRUE (run.lfoATypeIs (2, "the click on \"sqr\""));

        // Ctrl+Z as a user presses it, a while after the click: by then the editor has usually
        // closed the click's undo step (after 500 ms of its timer); Ctrl+Z takes the click back
        // either way.
        e2e::pause (700);
        ASSERT_TRUE (run.key ("ctrl+z"));
        ASSERT_TRUE (run.lfoATypeIs (0, "Ctrl+Z"));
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
