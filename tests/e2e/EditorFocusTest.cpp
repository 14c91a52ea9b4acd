// The keyboard focus in the built VST3's editor, as a user meets it: the test host shows the editor
// in a window (guiscale 100), on a bare X server and under a window manager, and X input events
// double-click a knob or a slider, type into the popup value editor and press Ctrl+Z, type into
// the settings page's boxes and the preset description, pick from the preset menu, or click into
// another application's window. The keys must reach the editor without a click in between, and
// never be taken from the other application.
//
// Every step waits for what the user would see before going on (the box drawn, the X focus back
// on the plug-in's window, the value in the plug-in's parameters), read from the screen, the X
// server and the test host's control folder; a busy machine only makes the test slower.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <vector>

namespace
{

/** Whether a window manager runs: it moves the X focus to the host's window with a click, and the
    plug-in's window gets it back only afterwards. */
enum class Desktop
{
    bare,
    openbox
};

/** Generous: a busy machine may take seconds for each step. */
constexpr int patienceMs = 20000;

class EditorFocusInHost : public ::testing::TestWithParam<Desktop>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
        ASSERT_TRUE (e2e::canDriveWindows());

        if (GetParam() == Desktop::openbox)
        {
            windowManager = std::make_unique<e2e::WindowManager>();
            ASSERT_TRUE (windowManager->started());
        }

        home = e2e::homeWithGuiScale ("tornel-focus-home", 100);
        ASSERT_TRUE (home.isDirectory());
    }

    void TearDown() override
    {
        // What the host and the plug-in said, for a failure that is hard to repeat.
        if (HasFailure() && host.isRunning())
            std::cout << "the test host's report:\n" << host.finish() << std::endl;

        host.kill();
        windowManager.reset();
        home.deleteRecursively();
    }

    /** Starts the host with the editor open until the test ends it, and clicks empty top-bar space
        until the plug-in's window has the X focus, as a user's first click does. False when no
        window showed or took the focus. */
    bool openEditor (const juce::StringArray& extraArgs = {})
    {
        juce::StringArray args { plugin.getFullPathName(), "--open-editor", "900", "--signal", "silence", "--length", "0.1s" };
        args.addArray (extraArgs);

        if (! host.start (testHost, home, args, true))
            return false;

        window = host.findWindow (0, 0);

        for (int attempt = 0; attempt < 5 && window.isNotEmpty() && pluginWindow.isEmpty(); ++attempt)
        {
            clickAt (180.0f, 14.0f);
            pluginWindow = e2e::waitForFocusOn (host.getPid(), patienceMs / 5);
        }

        return pluginWindow.isNotEmpty();
    }

    /** A click (or a double-click) at a point of the view (base pixels times `scale`), timed by
        the X server as a user's hand times it, however late the test runs. */
    void clickAt (float x, float y, float scale = 1.0f, int clicks = 1) const
    {
        const auto origin = e2e::windowGeometry (window).getPosition();
        EXPECT_TRUE (testhost::clickOnScreen (origin.x + juce::roundToInt (x * scale), origin.y + juce::roundToInt (y * scale), clicks))
            << "no XTEST on the display";
    }

    /** A click at a point of the screen. */
    static void clickOnScreen (juce::Point<int> at) { EXPECT_TRUE (testhost::clickOnScreen (at.x, at.y)); }

    /** Waits up to the patience for `done`, waking the host's windows meanwhile (see
        e2e::wakeWindowsOf): on a bare X server a button release that the plug-in's own round
        trips read off its connection would wait there for the next event. */
    bool waitUntil (const std::function<bool()>& done) const { return e2e::waitForWaking (host.getPid(), done, patienceMs); }

    /** Waits until the screen area differs from `before` in more than `fraction` of its pixels. */
    bool screenChanges (juce::Rectangle<int> area, const std::vector<std::uint32_t>& before, double fraction) const
    {
        return e2e::waitForScreenChange (host.getPid(), area, before, fraction, patienceMs);
    }

    /** Waits until the plug-in's window holds the X focus, as a user types only once it does (a
        window manager takes it to the host's window with a click and hands it back later). */
    bool waitForPluginFocus() const
    {
        return waitUntil ([this] { return e2e::xdotool ({ "getwindowfocus" }) == pluginWindow; });
    }

    /** A click, then the X focus back on the plug-in's window. */
    bool click (float x, float y, float scale = 1.0f) const
    {
        clickAt (x, y, scale);
        return waitForPluginFocus();
    }

    /** An area of the view (base pixels times `scale`) on the screen. */
    juce::Rectangle<int> onScreen (juce::Rectangle<int> viewArea, float scale = 1.0f) const
    {
        return (viewArea.toFloat() * scale).toNearestInt() + e2e::windowGeometry (window).getPosition();
    }

    /** Opens the value editor with a double-click on a control (its bounds in base pixels) and waits
        until the box covers it and the window has the keys. */
    ::testing::AssertionResult openValueEditor (juce::Rectangle<int> control)
    {
        const auto area = onScreen (control);
        const auto before = e2e::screenPixels (area);
        const auto centre = control.getCentre().toFloat();
        clickAt (centre.x, centre.y, 1.0f, 2);

        if (! screenChanges (area, before, 0.3))
            return ::testing::AssertionFailure() << "no value editor showed over " << control.toString();

        if (! waitForPluginFocus())
            return ::testing::AssertionFailure() << "the X focus did not come back to the plug-in's window";

        return ::testing::AssertionSuccess();
    }

    static void type (const juce::String& text) { e2e::xdotool ({ "type", "--delay", "40", "--", text }); }

    /** Keys as a user types them: into whatever window holds the X focus. */
    static void keys (const juce::String& names) { e2e::xdotool ({ "key", "--clearmodifiers", names }); }

    /** Waits until the plug-in's parameter shows `text`; the failure names what it showed. */
    ::testing::AssertionResult paramBecomes (const juce::String& name, const juce::String& text) const
    {
        juce::String seen;

        if (host.waitForParam (name, [&text] (const juce::String& t) { return t == text; }, patienceMs, &seen))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "\"" << name << "\" still reads \"" << seen << "\", not \"" << text << "\"";
    }

    /** Waits up to the patience for the window to be `width` wide; the last width seen. */
    int waitForWidth (int width) const
    {
        int now = 0;
        waitUntil ([&] { return (now = e2e::windowGeometry (window).getWidth()) == width; });
        return now;
    }

    /** A setting of the plug-in's settings file (written 3 s after a change), as a number. */
    double pluginSetting (const juce::String& key) const
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (home.getChildFile (".config/Korvane/ch.Korvane.Tornel/Tornel.settings"), options);
        return settings.getDoubleValue (key, -1.0);
    }

    ::testing::AssertionResult settingBecomes (const juce::String& key, double value) const
    {
        double seen = -1.0;

        if (waitUntil ([&] { return (seen = pluginSetting (key)) == value; }))
            return ::testing::AssertionSuccess();

        return ::testing::AssertionFailure() << "the settings file's " << key << " is " << seen << ", not " << value;
    }

    /** The host's windows now. */
    juce::StringArray hostWindows() const { return e2e::visibleWindowsOf (host.getPid()); }

    /** Opens the preset menu (a window of its own, named "menu" by JUCE) by a click on the preset
        name, and waits until it is shown, laid out and takes a click on an item; its window and
        area, or empty. */
    std::pair<juce::String, juce::Rectangle<int>> openPresetMenu() const
    {
        const auto before = hostWindows();
        clickAt (342.0f, 14.0f);
        const auto menu = e2e::waitForMenuWindow (host.getPid(), before, patienceMs);
        const auto seen = juce::Time::getMillisecondCounterHiRes();

        // Its place and size once JUCE has laid it out: the same in two reads in a row.
        juce::Rectangle<int> area, previous;
        waitUntil ([&] {
            previous = std::exchange (area, e2e::windowGeometry (menu));
            return ! area.isEmpty() && area == previous;
        });

        e2e::waitUntilMenuTakesClicks (seen);
        return { menu, area };
    }

    juce::File testHost, plugin, home;
    std::unique_ptr<e2e::WindowManager> windowManager;
    e2e::HostEditorProcess host;
    juce::String window, pluginWindow;
};

/** The controls the tests use, in the view's base pixels at 100 %. */
const juce::Rectangle<int> inputGainKnob { 13, 49, 38, 38 };
const juce::Rectangle<int> outputGainKnob { 629, 251, 40, 40 };
const juce::Rectangle<int> mixKnob { 607, 178, 40, 40 };
const juce::Rectangle<int> harmonicLevel3 { 106, 225, 24, 40 }; // the middle of its slider (106, 197, 24, 96)
const juce::Rectangle<int> settingsPage { 132, 45, 420, 222 };
const juce::Rectangle<int> descriptionBox { 60, 40, 300, 160 };

TEST_P (EditorFocusInHost, TheValueEditorsFieldTakesTheTypedValueAtOnceAndAfterAClickIntoIt)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // The input gain knob: the value is typed over the selected text at once.
    ASSERT_TRUE (openValueEditor (inputGainKnob));
    type ("-6");
    keys ("Return");
    EXPECT_TRUE (paramBecomes ("Input Gain", "-6")) << "typed into the box as it opened";

    // The output gain knob: its box sits at the editor's bottom right corner, with the field at
    // y 284 to 299; a click into it places the caret, Ctrl+A selects again.
    ASSERT_TRUE (openValueEditor (outputGainKnob));
    ASSERT_TRUE (click (620.0f, 292.0f));
    keys ("ctrl+a");
    type ("-12");
    keys ("Return");
    EXPECT_TRUE (paramBecomes ("OutputGain", "-12")) << "typed after a click into the field";
}

TEST_P (EditorFocusInHost, AClickOnTheValueEditorsCaptionKeepsItOpenForTheTypedValue)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // The mix knob's box (587, 191, 80, 40) has the caption at y 195 to 210, above the field. A
    // click that aims for the field and hits the caption keeps the box open.
    ASSERT_TRUE (openValueEditor (mixKnob));
    ASSERT_TRUE (click (627.0f, 199.0f));
    type ("40");
    keys ("Return");
    EXPECT_TRUE (paramBecomes ("Dry Wet Mix", "40")) << "typed after a click on the caption";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterThePopupValueEditorCloses)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    ASSERT_TRUE (openValueEditor (inputGainKnob));
    type ("-6");
    keys ("Return");
    ASSERT_TRUE (paramBecomes ("Input Gain", "-6"));

    keys ("ctrl+z");
    EXPECT_TRUE (paramBecomes ("Input Gain", "0")) << "Ctrl+Z undid the typed -6 dB";
}

TEST_P (EditorFocusInHost, DoubleClicksOnALinearSliderLeaveOnlyTheTypedValueInTheHistory)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // -6 dB into the input gain knob; an undo and a redo end its step (the undo manager starts a
    // new one after each), so what follows cannot join it.
    ASSERT_TRUE (openValueEditor (inputGainKnob));
    type ("-6");
    keys ("Return");
    ASSERT_TRUE (paramBecomes ("Input Gain", "-6"));
    keys ("ctrl+z");
    ASSERT_TRUE (paramBecomes ("Input Gain", "0"));
    keys ("ctrl+shift+z");
    ASSERT_TRUE (paramBecomes ("Input Gain", "-6"));

    // Harmonic level 3: a double-click and Escape leave no step, so Ctrl+Z undoes the -6 dB (and
    // Ctrl+Shift+Z brings it back).
    ASSERT_TRUE (openValueEditor (harmonicLevel3));
    keys ("Escape");
    ASSERT_TRUE (waitForPluginFocus());
    keys ("ctrl+z");
    EXPECT_TRUE (paramBecomes ("Input Gain", "0")) << "the double-click and Escape left a step";
    keys ("ctrl+shift+z");
    ASSERT_TRUE (paramBecomes ("Input Gain", "-6"));

    // A double-click and a typed level are one step from the level before the double-click.
    ASSERT_TRUE (openValueEditor (harmonicLevel3));
    type ("-12");
    keys ("Return");
    ASSERT_TRUE (paramBecomes ("Harmonic Level 3", "-12"));
    keys ("ctrl+z");
    EXPECT_TRUE (paramBecomes ("Harmonic Level 3", "off")) << "the first Ctrl+Z undid the typed level and the click before it";
    keys ("ctrl+z");
    EXPECT_TRUE (paramBecomes ("Input Gain", "0")) << "the second Ctrl+Z undid the -6 dB";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterTheGuiScaleBoxClosesByReturnEscapeOrAClickElsewhere)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";
    ASSERT_EQ (e2e::windowGeometry (window).getWidth(), 684);

    // The gear opens the settings page; the gui scale box's text is at (474, 193, 40, 17), and a
    // click on it edits the text with the whole text selected.
    const auto pageArea = onScreen (settingsPage.reduced (20));
    const auto withoutPage = e2e::screenPixels (pageArea);
    ASSERT_TRUE (click (14.0f, 14.0f));
    ASSERT_TRUE (screenChanges (pageArea, withoutPage, 0.3)) << "the settings page opened";

    const auto typeScale = [this] (const char* percent, float scale) -> ::testing::AssertionResult {
        const auto box = onScreen ({ 474, 193, 40, 17 }, scale);
        const auto closed = e2e::screenPixels (box);

        if (! click (494.0f, 201.5f, scale))
            return ::testing::AssertionFailure() << "the X focus did not come back to the plug-in's window";

        if (! screenChanges (box, closed, 0.05))
            return ::testing::AssertionFailure() << "the box's text is not selected for editing";

        type (percent);
        return ::testing::AssertionSuccess();
    };

    // Return: the window takes the new scale; Ctrl+Z gives the old one back.
    ASSERT_TRUE (typeScale ("125", 1.0f));
    keys ("Return");
    ASSERT_EQ (waitForWidth (855), 855) << "125 % written";
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (684), 684) << "Ctrl+Z after Return";

    // A click elsewhere on the page (the credits on its left half) commits too.
    ASSERT_TRUE (typeScale ("150", 1.0f));
    ASSERT_TRUE (click (232.0f, 145.0f));
    ASSERT_EQ (waitForWidth (1026), 1026) << "150 % written";
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (684), 684) << "Ctrl+Z after a click elsewhere";

    // Escape writes nothing: Ctrl+Z then undoes the step before.
    ASSERT_TRUE (typeScale ("125", 1.0f));
    keys ("Return");
    ASSERT_EQ (waitForWidth (855), 855) << "125 % written";
    ASSERT_TRUE (typeScale ("150", 1.25f));
    keys ("Escape");
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (684), 684) << "Ctrl+Z after Escape";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterAValueTypedIntoTheRedrawRateBox)
{
    juce::StringPairArray settings;
    settings.set ("guiscale", "100");
    settings.set ("guirate", "20");
    ASSERT_TRUE (e2e::writePluginSettings (home.getChildFile (".config"), settings));
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // The gear, then the redraw rate box's text (474, 215, 40, 17) on the settings page.
    const auto box = onScreen ({ 474, 215, 40, 17 });
    const auto beforePage = e2e::screenPixels (box);
    ASSERT_TRUE (click (14.0f, 14.0f));
    ASSERT_TRUE (screenChanges (box, beforePage, 0.05)) << "the settings page opened";
    const auto closed = e2e::screenPixels (box);
    ASSERT_TRUE (click (494.0f, 223.5f));
    ASSERT_TRUE (screenChanges (box, closed, 0.05)) << "the box's text is selected for editing";

    type ("25");
    keys ("Return");
    ASSERT_TRUE (settingBecomes ("guirate", 25.0));
    keys ("ctrl+z");
    EXPECT_TRUE (settingBecomes ("guirate", 20.0)) << "Ctrl+Z undid the typed 25";
}

TEST_P (EditorFocusInHost, TheSaveSheetTakesTheNameRightAfterItsMenuItemIsClicked)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";
    const auto bottomStrip = onScreen ({ 8, 272, 160, 32 });
    const auto undimmed = e2e::screenPixels (bottomStrip);
    ASSERT_FALSE (undimmed.empty());

    const auto [menu, area] = openPresetMenu();
    ASSERT_TRUE (menu.isNotEmpty()) << "the preset menu did not open";

    // The Init preset, a separator (10 px), then four actions of one row height each:
    // "save current preset.." is the fourth row from the bottom.
    const int row = (area.getHeight() - 10) / 5;
    clickOnScreen ({ area.getX() + 40, area.getBottom() - row * 7 / 2 });

    // A user types once the sheet shows (the editor behind it dims) and the window has the keys.
    ASSERT_TRUE (screenChanges (bottomStrip, undimmed, 0.5))
        << "the save sheet did not open; the menu at " << area.toString() << " is "
        << (hostWindows().contains (menu) ? "still open" : "closed");
    ASSERT_TRUE (waitForPluginFocus());

    type ("Focus Test");
    keys ("Return");

    const auto preset = home.getChildFile (".config/Korvane/ch.Korvane.Tornel/Presets/Focus Test.trnlpreset");
    EXPECT_TRUE (waitUntil ([&preset] { return preset.existsAsFile(); })) << "the sheet's field took the typed name and Return";
}

TEST_P (EditorFocusInHost, AClickIntoAnotherApplicationWhileTheValueEditorIsOpenLeavesItTheKeys)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // Another X client's window beside the editor.
    const auto editorArea = e2e::windowGeometry (window);
    testhost::ForeignWindow otherApplication (editorArea.getRight() + 40, editorArea.getY() + 40, 300, 200);
    ASSERT_TRUE (otherApplication.isOpen());

    ASSERT_TRUE (openValueEditor (inputGainKnob));
    type ("-6");

    // A click into it: a window manager gives it the focus; on a bare server its own toolkit takes
    // it, as another JUCE program does.
    clickOnScreen (e2e::windowGeometry (juce::String (otherApplication.id())).getCentre());

    if (GetParam() == Desktop::bare)
    {
        ASSERT_TRUE (otherApplication.takeFocus());
    }

    // The focus loss commits the typed value and closes the box.
    ASSERT_TRUE (paramBecomes ("Input Gain", "-6"));
    EXPECT_TRUE (waitUntil ([&otherApplication] { return otherApplication.hasFocus(); }))
        << "the other application has the X focus";

    // What the user types next goes to the other application.
    type ("abc");
    EXPECT_TRUE (waitUntil ([&otherApplication] { return otherApplication.keyPresses() >= 3; }))
        << "the other application got " << otherApplication.keyPresses() << " of the 3 keys typed into it; the X focus is on "
        << e2e::xdotool ({ "getwindowfocus" }) << " (the plug-in's window is " << pluginWindow << ")";
}

TEST_P (EditorFocusInHost, ThePresetDescriptionTakesTheTypedTextAfterEveryClickIntoItAndClosesByEscape)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // Several rounds: under a window manager the click into the text found the window without the
    // X focus in most of them, and the typed text went nowhere.
    const auto area = onScreen (descriptionBox);
    juce::String expected;

    for (int round = 1; round <= 5; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        const auto closed = e2e::screenPixels (area);

        // The info button (226 + 1, 5, 15, 18) opens the description below it.
        ASSERT_TRUE (click (234.0f, 14.0f));
        ASSERT_TRUE (screenChanges (area, closed, 0.3)) << "the description opened";

        // A click into its text (the first round's selects the prompt, later ones put the caret at the end).
        ASSERT_TRUE (click (250.0f, 100.0f));
        const auto word = "d" + juce::String (round) + " ";
        type (word);
        expected += word;

        const auto open = e2e::screenPixels (area);
        keys ("Escape");
        ASSERT_TRUE (screenChanges (area, open, 0.3)) << "Escape closed the description";

        const auto state = host.pluginState();
        ASSERT_NE (state, nullptr);
        const auto* params = state->getChildByName ("params");
        ASSERT_NE (params, nullptr);
        EXPECT_EQ (params->getStringAttribute ("presetdesc"), expected) << "the typed text arrived";
    }
}

TEST_P (EditorFocusInHost, EscapeAndCtrlZAfterAPressOnThePresetMenusSeparatorActOnTheEditor)
{
    ASSERT_TRUE (openEditor()) << "no focused editor window of the test host";

    // A step to undo: the "max" quality button.
    ASSERT_TRUE (click (30.0f, 230.0f));
    ASSERT_TRUE (paramBecomes ("Quality", "max"));

    const auto [menu, area] = openPresetMenu();
    ASSERT_TRUE (menu.isNotEmpty()) << "the preset menu did not open";

    // The separator below the Init preset's row. The press gives the menu's window the X focus and
    // closes nothing.
    const int row = (area.getHeight() - 10) / 5;
    clickOnScreen ({ area.getX() + 40, area.getY() + row + 5 });
    ASSERT_TRUE (waitUntil ([&menu] { return e2e::xdotool ({ "getwindowfocus" }) == menu; }))
        << "the press gave the menu the X focus";
    ASSERT_TRUE (hostWindows().contains (menu)) << "the press on the separator closed the menu";

    // One Escape closes the menu, and the next key acts on the editor.
    keys ("Escape");
    ASSERT_TRUE (waitUntil ([&] { return ! hostWindows().contains (menu); })) << "Escape closed the menu";
    keys ("ctrl+z");
    EXPECT_TRUE (paramBecomes ("Quality", "high")) << "Ctrl+Z undid the quality; the X focus is on "
                                                   << e2e::xdotool ({ "getwindowfocus" });
}

INSTANTIATE_TEST_SUITE_P (Desktops, EditorFocusInHost, ::testing::Values (Desktop::bare, Desktop::openbox),
                          [] (const ::testing::TestParamInfo<Desktop>& desktop) {
                              return desktop.param == Desktop::openbox ? "openbox" : "bare";
                          });

} // namespace
