// The filter band panel and the spectrum section in the built VST3's editor window, driven with
// real pointer and key events (xdotool): a band's enable button changes what the plug-in plays,
// Ctrl+Z takes it back, and an analyser switch is stored in the plug-in's state.

#include "E2eSupport.h"

#include "core/RangeTable.h"

#include "../../tools/testhost/X11Session.h"

#include <cmath>
#include <functional>

namespace
{
using testhost::FormatKind;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** xdotool's exit status (0 when it worked). */
int xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    juce::ChildProcess process;

    if (! process.start (command, 0))
        return -1;

    process.waitForProcessToFinish (10000);
    return static_cast<int> (process.getExitCode());
}

/** Amplitude of the 1 kHz component over the last `length` samples of channel 0. */
double amplitudeAt1k (const juce::AudioBuffer<float>& x, int length)
{
    const int start = x.getNumSamples() - length;
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate;
        re += x.getSample (0, start + i) * std::cos (phase);
        im += x.getSample (0, start + i) * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / length;
}

double dB (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-30)); }

class SpectrumEditorInHost : public e2e::HostedPluginTest
{
protected:
    void set (const juce::String& name, const plkv::ParameterRange& range, double value)
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, range.convertTo0to1 (static_cast<float> (value)));
    }

    /** Renders 0.3 s of the sine with the message loop running; the 1 kHz level of its end in dB. */
    double playSine()
    {
        const auto block = testhost::makeSine (2, blockSize, rate, 1000.0, -20.0);
        testhost::BlockPattern blocks (blockSize);
        testhost::RenderStats stats;
        juce::AudioBuffer<float> out;

        for (int i = 0; i < 28; ++i)
        {
            out = host->render (block, blocks, stats);
            testhost::pumpMessages (5);
        }

        return dB (amplitudeAt1k (out, 480));
    }

    /** Waits (rendering, message loop running) until the condition holds; false after 5 s. */
    bool playUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 50; ++i)
        {
            if (condition())
                return true;

            playSine();
        }

        return condition();
    }

    /** A pointer click at a point of the editor (unscaled view coordinates at "guiscale" 100). */
    void clickAt (juce::AudioProcessorEditor& editor, juce::Point<int> p)
    {
        const auto screen = editor.localPointToGlobal (p);
        ASSERT_EQ (xdotool ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y) }), 0);
        ASSERT_EQ (xdotool ({ "click", "1" }), 0);
        testhost::pumpMessages (50);
    }

    bool analyserInputSwitch()
    {
        const auto xml = juce::parseXML (host->getPluginState().toString());

        if (xml == nullptr)
            return false;

        const auto* analyzer = xml->getChildByName ("analyzer");
        return analyzer != nullptr && analyzer->getBoolAttribute ("analyzerpreenabled");
    }
};

TEST_P (SpectrumEditorInHost, TheBandEnableButtonUndoAndTheAnalyserSwitchWorkThroughTheWindow)
{
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
    ASSERT_EQ (xdotool ({ "version" }), 0) << "xdotool is missing (scripts/setup installs it)";

    // The view unscaled, so its coordinates are the window's.
    juce::StringPairArray settingsValues;
    settingsValues.set ("guiscale", "100");
    host.reset();
    ASSERT_TRUE (e2e::writePluginSettings (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                                           settingsValues));
    host = loadInstance (rate, blockSize);
    ASSERT_NE (host, nullptr) << loadError;

    // Band A: a +12 dB peak at 1 kHz, switched off.
    set ("Filter A Enabled", plkv::pr::onOff, 0.0);
    set ("Filter A Freq", plkv::pr::filterFreq, 1000.0);
    set ("Filter A Gain", plkv::pr::filterGain, 12.0);

    testhost::RenderSettings settings;
    settings.sampleRate = rate;
    settings.blocks = testhost::BlockPattern (blockSize);
    settings.channels = 2;
    settings.settleMilliseconds = 250;
    juce::String error;
    ASSERT_TRUE (host->prepare (settings, error)) << error;

    const double off = playSine();
    ASSERT_FALSE (analyserInputSwitch());

    std::unique_ptr<juce::AudioProcessorEditor> editor (host->instance().createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    playSine();
    ASSERT_EQ (editor->getWidth(), 684);

    // The enable button of tab A: filter panel at (258, 28), the button at (74, 3, 16, 16) in it.
    clickAt (*editor, { 258 + 82, 28 + 11 });
    ASSERT_TRUE (playUntil ([&] { return playSine() > off + 11.0; })) << "band A did not come on";
    EXPECT_NEAR (playSine() - off, 12.0, 1.0);

    // Ctrl+Z in the editor (which took the keyboard focus with the click).
    testhost::pumpMessages (600); // the undo step closes after 500 ms
    ASSERT_EQ (xdotool ({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    EXPECT_TRUE (playUntil ([&] { return std::abs (playSine() - off) < 0.5; })) << "undo did not switch band A off";

    // "in" on the SPECTRUM tab: the bottom panel at (258, 181), the toggle at (13, 116, 16, 14).
    clickAt (*editor, { 258 + 21, 181 + 123 });
    EXPECT_TRUE (playUntil ([&] { return analyserInputSwitch(); }));

    editor.reset();
    testhost::pumpMessages (20);
}

INSTANTIATE_TEST_SUITE_P (Formats, SpectrumEditorInHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
