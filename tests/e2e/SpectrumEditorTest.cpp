// The filter band panel and the spectrum section in the built VST3's editor window, driven with
// real pointer and key events (xdotool): a band's enable button and a drag of a band's handle on
// the spectrum change what the plug-in plays, Ctrl+Z takes them back, and an analyser switch is
// stored in the plug-in's state.

#include "E2eAudio.h"
#include "E2eDesktop.h"
#include "E2eSupport.h"

#include "core/RangeTable.h"

#include "../../tools/testhost/X11Session.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include <unistd.h>

namespace
{
using testhost::FormatKind;

constexpr double spectrumRate = 48000.0;
constexpr int spectrumBlockSize = 512;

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
        const double phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * i / spectrumRate;
        re += x.getSample (0, start + i) * std::cos (phase);
        im += x.getSample (0, start + i) * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / length;
}


class SpectrumEditorInHost : public e2e::HostedPluginTest
{
protected:
    /** Reloads the plug-in with the view unscaled ("guiscale" 100), so its coordinates are the
        window's. */
    void reloadUnscaled()
    {
        juce::StringPairArray settingsValues;
        settingsValues.set ("guiscale", "100");
        host.reset();
        ASSERT_TRUE (e2e::writePluginSettings (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory),
                                               settingsValues));
        host = loadInstance (spectrumRate, spectrumBlockSize);
        ASSERT_NE (host, nullptr) << loadError;
    }

    void prepare()
    {
        ASSERT_TRUE (e2e::prepared (*host, { .sampleRate = spectrumRate, .blocks = testhost::BlockPattern (spectrumBlockSize), .channels = 2,
                                             .settleMilliseconds = 250 }));
    }

    /** Opens the editor in a window at (40, 40) and lets it lay out and paint (audio running). */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->instance().createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);

            for (int i = 0; i < 20 && ! editor->isShowing(); ++i)
                playSine();

            playSine();
        }

        return editor;
    }

    void set (const juce::String& name, const plkv::ParameterRange& range, double value)
    {
        auto* p = host->findParameter (name);
        ASSERT_NE (p, nullptr) << name;
        host->setParameter (*p, range.convertTo0to1 (static_cast<float> (value)));
    }

    /** Renders 0.3 s of the sine with the message loop running; the 1 kHz level of its end in dB. */
    double playSine()
    {
        const auto block = testhost::makeSine (2, spectrumBlockSize, spectrumRate, 1000.0, -20.0);
        testhost::BlockPattern blocks (spectrumBlockSize);
        testhost::RenderStats stats;
        juce::AudioBuffer<float> out;

        for (int i = 0; i < 28; ++i)
        {
            out = host->render (block, blocks, stats);
            testhost::pumpMessages (5);
        }

        return e2e::audio::levelDb (amplitudeAt1k (out, 480));
    }

    /** Waits (rendering, message loop running) until the condition holds; false after `rounds`
        renders of the sine. Meanwhile the editor's window is woken (see e2e::wakeWindowsOf):
        input that the plug-in's X connection read during a round trip of its own would otherwise
        wait for more. */
    bool playUntil (const std::function<bool()>& condition, int rounds = 50)
    {
        for (int i = 0; i < rounds; ++i)
        {
            if (condition())
                return true;

            e2e::wakeWindowsOf (static_cast<int> (::getpid()));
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

    /** Presses the left button at a point of the editor, moves the pointer by `delta` in `steps`
        steps with the message loop running between them, and releases it there. No --sync on
        the moves: it waits for a movement that never comes when the pointer is already there. */
    void dragBy (juce::AudioProcessorEditor& editor, juce::Point<int> from, juce::Point<int> delta, int steps)
    {
        const auto move = [] (juce::Point<int> screen) {
            EXPECT_EQ (xdotool ({ "mousemove", juce::String (screen.x), juce::String (screen.y) }), 0);
            testhost::pumpMessages (40);
        };

        const auto start = editor.localPointToGlobal (from);
        move (start + juce::Point<int> (0, 3)); // an entry first, as a hand comes to the handle
        move (start);
        ASSERT_EQ (xdotool ({ "mousedown", "1" }), 0);
        testhost::pumpMessages (40);

        for (int i = 1; i <= steps; ++i)
            move (start + delta * i / steps);

        ASSERT_EQ (xdotool ({ "mouseup", "1" }), 0);
        testhost::pumpMessages (40);
    }

    /** A property of filter band k ("filters" child k) in the plug-in's state; void without one. */
    juce::var bandProperty (int k, const char* key)
    {
        const auto xml = juce::parseXML (host->getPluginState().toString());
        const auto* filters = xml != nullptr ? xml->getChildByName ("filters") : nullptr;
        const auto* band = filters != nullptr ? filters->getChildElement (k) : nullptr;
        return band != nullptr && band->hasAttribute (key) ? juce::var (band->getStringAttribute (key)) : juce::var();
    }

    /** Band k's "gain" in the state; NaN without one. */
    double bandGain (int k)
    {
        const auto v = bandProperty (k, "gain");
        return v.isVoid() ? std::numeric_limits<double>::quiet_NaN() : static_cast<double> (v);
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

    reloadUnscaled();
    ASSERT_FALSE (HasFatalFailure());

    // Band A: a +12 dB peak at 1 kHz, switched off.
    set ("Filter A Enabled", plkv::pr::onOff, 0.0);
    set ("Filter A Freq", plkv::pr::filterFreq, 1000.0);
    set ("Filter A Gain", plkv::pr::filterGain, 12.0);

    prepare();
    ASSERT_FALSE (HasFatalFailure());

    const double off = playSine();
    ASSERT_FALSE (analyserInputSwitch());

    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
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

TEST_P (SpectrumEditorInHost, DraggingAPeakBandsHandleUpRaisesItsGainAndTheSineCtrlZLowersBoth)
{
    ASSERT_TRUE (testhost::prepareX11ForWindows()) << "needs a display: run under xvfb-run";
    ASSERT_EQ (xdotool ({ "version" }), 0) << "xdotool is missing (scripts/setup installs it)";

    reloadUnscaled();
    ASSERT_FALSE (HasFatalFailure());

    // Band B: an enabled 0 dB peak at 1 kHz (bandwidth 1 octave); A at 250 Hz and C at 4 kHz, off.
    constexpr int b = 1;
    set ("Filter B Freq", plkv::pr::filterFreq, 1000.0);
    set ("Filter B Gain", plkv::pr::filterGain, 0.0);
    set ("Filter B Enabled", plkv::pr::onOff, 1.0);
    prepare();
    ASSERT_FALSE (HasFatalFailure());

    ASSERT_TRUE (playUntil ([&] { return static_cast<bool> (bandProperty (b, "enabled")); }));
    ASSERT_EQ (host->findParameter ("Filter B Type")->getCurrentValueAsText(), "Peak");
    const double before = bandGain (b);
    ASSERT_NEAR (before, 0.0, 1.0e-6);
    const double flat = playSine();

    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 684);

    // The display of the SPECTRUM tab ("out" on, level slider shown): the bottom panel at
    // (258, 181), the display at (12, 0, 310, 115) in it, its frequency axis 50 Hz … 15 kHz over the
    // width, ±20 dB from 111.5 down to 4.5. Band B's handle sits on 1 kHz at 0 dB.
    const double x = 310.0 * std::log (1000.0 / 50.0) / std::log (15000.0 / 50.0);
    const double y = 111.5 - (111.5 - 4.5) * 0.5;
    const juce::Point<int> handle { 258 + 12 + juce::roundToInt (x), 181 + juce::roundToInt (y) };

    // 30 px up at 2.675 px/dB: about +11 dB. A press that came before the window took input
    // changes nothing, so the gesture is repeated until the gain moved.
    for (int attempt = 0; attempt < 3 && ! (bandGain (b) >= 1.0); ++attempt)
    {
        dragBy (*editor, handle, { 0, -30 }, 6);
        ASSERT_FALSE (HasFatalFailure());
        playUntil ([&] { return bandGain (b) >= 1.0; }, 5);
    }

    // Every event of the gesture handled: the gain holds still.
    double raised = bandGain (b);
    playUntil ([&] {
        const double now = bandGain (b);
        const bool still = now == raised;
        raised = now;
        return still;
    }, 10);
    EXPECT_NEAR (raised, 30.0 / 2.675, 1.5) << "band B's gain after the drag";
    EXPECT_NEAR (static_cast<double> (bandProperty (b, "freq")), 1000.0, 1.0) << "a vertical drag keeps the frequency";
    EXPECT_NEAR (host->findParameter ("Filter B Gain")->getValue(), plkv::pr::filterGain.convertTo0to1 (static_cast<float> (raised)), 1.0e-3)
        << "the host hears the new gain";

    // The sine at the band's centre rises by the gain once the node's ramp has run (the rest of
    // the default path, not quite linear, adds about half a decibel less at the raised level).
    EXPECT_TRUE (playUntil ([&] { return std::abs (playSine() - flat - raised) < 1.0; }))
        << "level " << playSine() - flat << " dB above the flat band's, gain " << raised << " dB";
    std::printf ("band B dragged 30 px up: gain %.2f dB, 1 kHz sine %+.2f dB\n", raised, playSine() - flat);

    // Ctrl+Z in the editor (which took the keyboard focus with the press) after the undo step
    // closed (500 ms after the release).
    testhost::pumpMessages (600);
    ASSERT_EQ (xdotool ({ "key", "--clearmodifiers", "ctrl+z" }), 0);
    EXPECT_TRUE (playUntil ([&] { return std::abs (bandGain (b) - before) < 1.0e-6; })) << "gain " << bandGain (b) << " after Ctrl+Z";
    EXPECT_TRUE (playUntil ([&] { return std::abs (playSine() - flat) < 0.3; })) << "level " << playSine() - flat << " dB after Ctrl+Z";

    editor.reset();
    testhost::pumpMessages (20);
}

INSTANTIATE_TEST_SUITE_P (Formats, SpectrumEditorInHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
