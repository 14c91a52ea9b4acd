// The shaper panel in the built VST3's editor window, driven with real pointer and key events
// (xdotool) while a sine plays through the plug-in: the engine menu switches the tab, the engine
// and the output; a double-click on the wavefold curve adds a breakpoint that Ctrl+Z removes; a
// drag on the saturation drive knob raises the drive and the third harmonic, Ctrl+Z lowers both.

#include "E2eAudio.h"
#include "E2eDesktop.h"

#include <cmath>
#include <functional>

#include <unistd.h>

// Xlib last: its macros (None, Bool, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
using testhost::FormatKind;
using namespace e2e::audio;

/** The shaper panel in the main view (base pixels). */
const juce::Rectangle<int> shaperPanel { 55, 28, 202, 284 };

/** A point of the wavefold curve editor (0, 20, 202, 202 in the tab) in main-view pixels: both
    axes run from -1.1 to 1.1. */
juce::Point<int> wavefoldCurvePoint (double x, double y)
{
    const auto toPixel = [] (double v) { return (v + 1.1) / 2.2 * 202.0; };
    return { shaperPanel.getX() + juce::roundToInt (toPixel (x)), shaperPanel.getY() + 20 + juce::roundToInt (202.0 - toPixel (y)) };
}

/** One colour channel of an X pixel, by the channel's mask, scaled to 0-255. */
juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    const auto maximum = mask >> shift;
    return static_cast<juce::uint8> (((pixel & mask) >> shift) * 255 / maximum);
}

/** The screen's pixels in an area, or an invalid image (outside the screen, or a screen without
    true colour). */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    juce::Image result;

    if (auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                 static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()),
                                 AllPlanes, ZPixmap))
    {
        if (image->red_mask != 0 && image->green_mask != 0 && image->blue_mask != 0)
        {
            result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
            const juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < area.getHeight(); ++y)
            {
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto p = XGetPixel (image, x, y);
                    pixels.setPixelColour (x, y, juce::Colour (channelOf (p, image->red_mask), channelOf (p, image->green_mask),
                                                               channelOf (p, image->blue_mask)));
                }
            }
        }

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return result;
}

/** Mean absolute difference of the colour channels (0-255) of two pictures of the same size. */
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || a.getBounds() != b.getBounds())
        return 255.0;

    double sum = 0.0;

    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue());
        }
    }

    return sum / (3.0 * a.getWidth() * a.getHeight());
}

/** Level in dB, held at -140 heldDb (numerical noise below). */
double heldDb (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1.0e-7)); }

/** Levels (dBFS) of the first harmonics of the played sine. */
struct Harmonics
{
    double h1 = -600.0, h2 = -600.0, h3 = -600.0;

    /** The largest change of a harmonic's level against the fundamental, in dB. */
    double largestChangeFrom (const Harmonics& o) const
    {
        return std::max (std::abs ((h2 - h1) - (o.h2 - o.h1)), std::abs ((h3 - h1) - (o.h3 - o.h1)));
    }
};

class ShaperPanelEditorInHost : public EngineThroughTheHost
{
protected:
    static constexpr double frequency = 1000.0;

    // 1536 samples are 32 periods of the sine: played again and again, it has no seam.
    static constexpr int chunk = 1536;

    void TearDown() override
    {
        editor.reset();
        testhost::pumpMessages (20);
    }

    /** A fresh instance at "guiscale" 100 (so the view's pixels are the window's), its state edited
        as `edit` says, prepared, with its editor in a window on the screen. */
    void openEditor (const std::function<void (juce::XmlElement&)>& edit)
    {
        ASSERT_TRUE (e2e::canDriveWindows());

        juce::StringPairArray settings;
        settings.set ("guiscale", "100");
        host.reset();
        ASSERT_TRUE (e2e::writePluginSettings (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), settings));
        host = loadInstance (rate, blockSize);
        ASSERT_NE (host, nullptr) << loadError;

        editState (edit);
        prepare (250);

        if (HasFatalFailure())
            return;

        editor.reset (host->instance().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->toFront (true);
        play();
        ASSERT_EQ (editor->getWidth(), 684);
    }

    /** Plays the sine (-6 dBFS) for about 100 ms with the message loop running in between; the
        harmonics of the last chunk, on channel 0. */
    Harmonics play()
    {
        const auto sine = testhost::makeSine (2, chunk, rate, frequency, -6.0);
        juce::AudioBuffer<float> out;

        for (int i = 0; i < 3; ++i)
        {
            out = render (sine);
            testhost::pumpMessages (10);
        }

        Harmonics h;
        h.h1 = heldDb (amplitudeAt (out, 0, 0, chunk, frequency));
        h.h2 = heldDb (amplitudeAt (out, 0, 0, chunk, 2.0 * frequency));
        h.h3 = heldDb (amplitudeAt (out, 0, 0, chunk, 3.0 * frequency));
        last = h;
        return h;
    }

    /** Plays until the condition holds; false when it still does not after 20 s. Meanwhile the
        editor's window is woken (see e2e::wakeWindowsOf): input that the plug-in's X connection
        read during a round trip of its own would otherwise wait for more. */
    bool playUntil (const std::function<bool()>& condition)
    {
        for (const auto end = juce::Time::getMillisecondCounterHiRes() + 20000.0; juce::Time::getMillisecondCounterHiRes() < end;)
        {
            if (condition())
                return true;

            e2e::wakeWindowsOf (static_cast<int> (::getpid()));
            play();
        }

        return condition();
    }

    /** Plays until two plays in a row give the same harmonics (the chunk is played again and
        again, so the output repeats once whatever the last change started, a fade or a ramp, has
        run its course); the harmonics then. */
    Harmonics playUntilSteady()
    {
        auto previous = play();
        EXPECT_TRUE (playUntil ([&] {
            const auto now = play();
            const bool steady = now.largestChangeFrom (previous) < 0.01 && std::abs (now.h1 - previous.h1) < 0.01;
            previous = now;
            return steady;
        })) << "the sound did not settle";
        return last;
    }

    /** Reloads the plug-in's own state, which clears the undo history: the next edit is then the
        only step Ctrl+Z can take back. The editor closes an undo step after 500 ms of its timer's
        ticks, which a busy machine delays, so an edit made a second after another may still share
        its step. */
    void startNewUndoHistory()
    {
        juce::String error;
        ASSERT_TRUE (host->setPluginState (host->getPluginState(), error)) << error;
        play();
    }

    /** Plays for a while, e.g. past the 500 ms after which the editor closes an undo step. */
    void playFor (int milliseconds)
    {
        for (const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds; juce::Time::getMillisecondCounterHiRes() < end;)
            play();
    }

    /** The plug-in's saved state. */
    std::unique_ptr<juce::XmlElement> state() { return juce::parseXML (host->getPluginState().toString()); }

    int shaperType()
    {
        const auto xml = state();
        const auto* params = xml == nullptr ? nullptr : xml->getChildByName ("params");
        return params == nullptr ? -1 : params->getIntAttribute ("shapertype", -1);
    }

    int breakpointCount()
    {
        const auto xml = state();
        const auto* wavefold = xml == nullptr ? nullptr : xml->getChildByName ("wavefold");
        const auto* list = wavefold == nullptr ? nullptr : wavefold->getChildByName ("breakpointlist");
        return list == nullptr ? -1 : list->getNumChildElements();
    }

    double saturationDrive()
    {
        const auto xml = state();
        const auto* saturation = xml == nullptr ? nullptr : xml->getChildByName ("saturation");
        return saturation == nullptr ? std::nan ("") : saturation->getDoubleAttribute ("drive", std::nan (""));
    }

    /** The screen position of a point of the main view. */
    juce::Point<int> onScreen (juce::Point<int> p) const { return editor->localPointToGlobal (p); }

    void moveTo (juce::Point<int> p)
    {
        const auto s = onScreen (p);
        e2e::xdotool ({ "mousemove", "--sync", juce::String (s.x), juce::String (s.y) });
        testhost::pumpMessages (30);
    }

    void click (juce::Point<int> p, int clicks = 1)
    {
        moveTo (p);
        e2e::xdotool ({ "click", "--repeat", juce::String (clicks), "--delay", "60", "1" });
        testhost::pumpMessages (50);
    }

    void keys (const juce::String& keyNames)
    {
        e2e::xdotool ({ "key", "--clearmodifiers", keyNames });
        testhost::pumpMessages (80);
    }

    /** Opens the engine menu through the switch at `switchCentre` and picks the item at `index`
        (0 harmonic ... 4 wavefold) with the keyboard. The keys wait for the menu: the box opens it
        asynchronously, and before that the box itself would take them as steps of its choice. */
    ::testing::AssertionResult pickEngine (juce::Point<int> switchCentre, int index)
    {
        // The menu opens below the switch, over the tab.
        const auto below = juce::Rectangle<int> (switchCentre.x - 20, switchCentre.y + 12, 40, 100) + editor->getScreenPosition();
        const auto closed = grabScreen (below);
        click (switchCentre);

        if (! playUntil ([&] { return meanDifference (grabScreen (below), closed) > 5.0; }))
            return ::testing::AssertionFailure() << "the engine menu did not open";

        for (int i = 0; i <= index; ++i)
            keys ("Down");

        keys ("Return");
        return ::testing::AssertionSuccess();
    }

    /** The shaper panel as the screen shows it. */
    juce::Image panelOnScreen() { return grabScreen (shaperPanel + editor->getScreenPosition()); }

    /** Whether the screen shows the panel as in `expected` rather than as in `other`: the live
        window differs from the offscreen picture only where the curve marks the signal's range. */
    ::testing::AssertionResult screenShows (const juce::Image& expected, const juce::Image& other)
    {
        const auto screen = panelOnScreen();
        const double toExpected = meanDifference (screen, expected), toOther = meanDifference (screen, other);

        if (toExpected < 3.0 && 3.0 * toExpected < toOther)
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "mean difference " << toExpected << " to the expected tab, " << toOther
                                             << " to the other";
    }

    /** The shaper panel as the test host renders it offscreen (--area) with `presetText` loaded,
        at 100 %; invalid when the picture is not the panel's size. */
    juce::Image referencePanel (const juce::String& presetText)
    {
        juce::File testHost, vst3;

        if (! e2e::findTestHostAndVst3 (testHost, vst3))
            return {};

        const juce::TemporaryFile presetFile (".trnlpreset"), pictureFile (".png");
        const auto& preset = presetFile.getFile();
        const auto& picture = pictureFile.getFile();

        if (! preset.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugindata magic=\"Tornel\" version=\"0.9.0\" "
                                      "pluginversion=\"1.2.7\">" + presetText + "</plugindata>"))
            return {};

        juce::ChildProcess process;

        const auto area = juce::StringArray { juce::String (shaperPanel.getX()), juce::String (shaperPanel.getY()),
                                              juce::String (shaperPanel.getWidth()), juce::String (shaperPanel.getHeight()) };

        if (! process.start (juce::StringArray { testHost.getFullPathName(), "--screenshot", picture.getFullPathName(), "--scale",
                                                 "100", "--preset", preset.getFullPathName(), "--area", area.joinIntoString (",") }))
            return {};

        process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        const auto panel = juce::ImageFileFormat::loadFrom (picture);
        return panel.getBounds() == shaperPanel.withZeroOrigin() ? panel : juce::Image();
    }

    /** Opens the editor on engine `from` ("shapertype": 0 harmonic ... 4 wavefold) and waits for
        its tab on the screen; the harmonics then (`atFrom`). Then picks engine `to` through the
        tab's engine switch at `switchInPanel` (in the shaper panel) and waits for the state and the
        screen to show it. */
    void switchEngineInTheEditor (int from, juce::Point<int> switchInPanel, int to, Harmonics& atFrom)
    {
        openEditor ([from] (juce::XmlElement& xml) {
            ASSERT_NE (xml.getChildByName ("params"), nullptr);
            xml.getChildByName ("params")->setAttribute ("shapertype", from);
        });

        if (HasFatalFailure())
            return;

        const auto reference = [this] (int type) { return referencePanel ("<params shapertype=\"" + juce::String (type) + "\"/>"); };
        const auto fromReference = reference (from), toReference = reference (to);
        ASSERT_TRUE (fromReference.isValid() && toReference.isValid()) << "the test host made no picture";

        ASSERT_TRUE (playUntil ([&] { return screenShows (fromReference, toReference); }))
            << "the window does not show the " << engineNames[from] << " tab: " << screenShows (fromReference, toReference).message();
        atFrom = play();
        ASSERT_EQ (shaperType(), from);

        ASSERT_TRUE (pickEngine (shaperPanel.getPosition() + switchInPanel, to));
        ASSERT_TRUE (playUntil ([&] { return shaperType() == to; })) << "shapertype " << shaperType();
        ASSERT_TRUE (playUntil ([&] { return screenShows (toReference, fromReference); }))
            << "the window does not show the " << engineNames[to] << " tab: " << screenShows (toReference, fromReference).message();
    }

    static constexpr const char* engineNames[] = { "harmonic", "tube", "saturation", "steps", "wavefold" };

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Harmonics last;
};

TEST_P (ShaperPanelEditorInHost, PickingWavefoldShowsItsTabAndADoubleClickOnTheCurveAddsABreakpointThatCtrlZRemoves)
{
    // The tube engine (its default curve is far from symmetric: a strong second harmonic); the
    // wavefold engine's default polygon is the identity, which keeps the -6 dBFS sine clean. The
    // tube tab's engine switch (0, 2, 45, 16), then "wavefold".
    Harmonics tube;
    ASSERT_NO_FATAL_FAILURE (switchEngineInTheEditor (1, { 22, 10 }, 4, tube));
    EXPECT_TRUE (playUntil ([&] { return last.largestChangeFrom (tube) > 20.0 && last.h2 - last.h1 < -60.0; }))
        << "tube h2 " << tube.h2 - tube.h1 << " dB, now " << last.h2 - last.h1 << " dB";
    ASSERT_NO_FATAL_FAILURE (startNewUndoHistory());
    const auto identity = playUntilSteady();

    // A double-click on empty space at (0.5, 0) adds a breakpoint there: the polygon folds.
    click (wavefoldCurvePoint (0.5, 0.0), 2);
    ASSERT_TRUE (playUntil ([&] { return breakpointCount() == 3; })) << "breakpoints " << breakpointCount();
    EXPECT_TRUE (playUntil ([&] { return last.h3 - last.h1 > identity.h3 - identity.h1 + 30.0; }))
        << "h3 " << identity.h3 - identity.h1 << " dB before the breakpoint, " << last.h3 - last.h1 << " dB after";

    // Ctrl+Z as a user presses it, a while after the double-click (by then the editor has usually
    // closed its undo step; Ctrl+Z takes it back either way): the breakpoint goes, the engine stays.
    playFor (1000);
    keys ("ctrl+z");
    ASSERT_TRUE (playUntil ([&] { return breakpointCount() == 2; })) << "breakpoints " << breakpointCount();
    EXPECT_EQ (shaperType(), 4);
    EXPECT_TRUE (playUntil ([&] { return last.largestChangeFrom (identity) < 1.0; }))
        << "h3 " << identity.h3 - identity.h1 << " dB before the breakpoint, " << last.h3 - last.h1 << " dB after the undo";
}

TEST_P (ShaperPanelEditorInHost, DraggingTheSaturationDriveUpRaisesDriveAndTheThirdHarmonicAndCtrlZRestoresBoth)
{
    // The harmonic tab's engine switch (0, 2, 84, 16), then "saturation".
    Harmonics harmonic;
    ASSERT_NO_FATAL_FAILURE (switchEngineInTheEditor (0, { 42, 10 }, 2, harmonic));
    ASSERT_NO_FATAL_FAILURE (startNewUndoHistory());

    const double drive = saturationDrive();
    ASSERT_FALSE (std::isnan (drive));
    const auto before = playUntilSteady();

    // The drive knob (4, 240, 38, 39 in the tab): pressed, dragged 50 px up, released.
    const auto knob = shaperPanel.getPosition() + juce::Point<int> (4 + 19, 240 + 19);
    moveTo (knob);
    e2e::xdotool ({ "mousedown", "1" });
    testhost::pumpMessages (50);

    for (int i = 0; i < 10; ++i)
    {
        e2e::xdotool ({ "mousemove_relative", "--sync", "--", "0", "-5" });
        testhost::pumpMessages (20);
    }

    e2e::xdotool ({ "mouseup", "1" });
    ASSERT_TRUE (playUntil ([&] { return saturationDrive() > drive + 3.0; })) << "drive " << drive << " -> " << saturationDrive();
    EXPECT_TRUE (playUntil ([&] { return last.h3 > before.h3 + 3.0; })) << "h3 " << before.h3 << " dBFS -> " << last.h3;
    const double raised = saturationDrive();

    // Ctrl+Z a while after the drag, as a user presses it (the step it takes back is the drag's).
    playFor (1000);
    keys ("ctrl+z");
    ASSERT_TRUE (playUntil ([&] { return saturationDrive() != raised; })) << "drive stays " << raised;
    EXPECT_EQ (saturationDrive(), drive);
    EXPECT_TRUE (playUntil ([&] { return std::abs (last.h3 - before.h3) < 0.5; })) << "h3 " << before.h3 << " dBFS -> " << last.h3;
    EXPECT_EQ (shaperType(), 2);
}

INSTANTIATE_TEST_SUITE_P (Formats, ShaperPanelEditorInHost, ::testing::Values (FormatKind::vst3), e2e::formatName);

} // namespace
