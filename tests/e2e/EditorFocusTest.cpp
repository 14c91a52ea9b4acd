// The keyboard focus in the built VST3's editor, as a user meets it: the test host shows the editor
// in a window (guiscale 100), on a bare X server and under a window manager, and X input events
// double-click a knob or a slider, type into the popup value editor and press Ctrl+Z, type into
// the settings page's boxes and press Ctrl+Z, or pick "save current preset.." from the preset menu
// with the mouse and type the name at once. The keys must reach the editor without a click in
// between.

#include "E2eDesktop.h"
#include "E2eSupport.h"

#include "../../tools/testhost/X11Session.h"

#include <cstdint>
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
        host.kill();
        windowManager.reset();
        home.deleteRecursively();
    }

    /** Starts the host with the editor open for `seconds` and clicks empty top-bar space until the
        plug-in's window has the focus, as a user's first click does. The host's window, or empty. */
    juce::String openEditor (const juce::StringArray& extraArgs = {}, int seconds = 8)
    {
        juce::StringArray args { plugin.getFullPathName(), "--open-editor", juce::String (seconds), "--signal", "silence",
                                 "--length", "0.1s" };
        args.addArray (extraArgs);

        if (! host.start (testHost, home, args))
            return {};

        const auto window = host.findWindow (0, 0);

        for (int attempt = 0; attempt < 5 && window.isNotEmpty(); ++attempt)
            if (host.clickAt (180.0f, 14.0f, 1.0f))
                return window;

        return {};
    }

    /** Keys as a user types them: into whatever window holds the X focus. */
    static void keys (const juce::String& names)
    {
        e2e::xdotool ({ "key", "--clearmodifiers", names });
        e2e::pause (300);
    }

    /** A strip along the bottom left of the window: far from the preset menu, dimmed by a sheet. */
    static std::vector<std::uint32_t> bottomStrip (const juce::String& window)
    {
        const auto area = e2e::windowGeometry (window);
        int w = 0, h = 0;
        return testhost::grabScreen (area.getX() + 8, area.getBottom() - 40, 160, 32, w, h);
    }

    /** Whether a sheet dims the window: its bottom strip now differs from `undimmed`. */
    static bool dimmed (const juce::String& window, const std::vector<std::uint32_t>& undimmed)
    {
        const auto now = bottomStrip (window);

        if (now.size() != undimmed.size() || now.empty())
            return false;

        size_t changed = 0;

        for (size_t i = 0; i < now.size(); ++i)
            if (now[i] != undimmed[i])
                ++changed;

        return changed > now.size() / 2;
    }

    /** Opens the value editor with a double-click at a point of the view (base pixels). */
    static void doubleClick (const juce::String& window, float x, float y)
    {
        e2e::movePointerInto (window, x, y, 1.0f);
        e2e::pause (150);
        e2e::xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
        e2e::pause (600);
    }

    /** One click at a point of the view (base pixels times `scale`), then, as a user types only
        once the window has it, the X focus back on the plug-in's window (a window manager takes
        it to the host's window with the click, and a busy machine may hand it on late). */
    void click (const juce::String& window, float x, float y, float scale = 1.0f)
    {
        e2e::movePointerInto (window, x, y, scale);
        e2e::pause (150);
        e2e::xdotool ({ "click", "1" });
        e2e::pause (300);

        for (int i = 0; i < 100 && e2e::xdotool ({ "getwindowfocus" }) != host.getFocused(); ++i)
            e2e::pause (50);
    }

    /** Waits up to 5 s for the window to be `width` wide; the last width seen. */
    static int waitForWidth (const juce::String& window, int width)
    {
        auto now = e2e::windowGeometry (window).getWidth();

        for (int i = 0; i < 100 && now != width; ++i, now = e2e::windowGeometry (window).getWidth())
            e2e::pause (50);

        return now;
    }

    /** A setting of the plug-in's settings file under `home`, as a number (the file holds text). */
    static double pluginSetting (const juce::File& homeFolder, const juce::String& key)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile settings (homeFolder.getChildFile (".config/Korvane/ch.Korvane.Tornel/Tornel.settings"), options);
        return settings.getDoubleValue (key, -1.0);
    }

    /** The saved preset's params, or null. */
    static std::unique_ptr<juce::XmlElement> savedParams (const juce::File& file)
    {
        auto xml = juce::XmlDocument::parse (file);

        if (xml == nullptr || xml->getChildByName ("params") == nullptr)
            return {};

        return std::make_unique<juce::XmlElement> (*xml->getChildByName ("params"));
    }

    juce::File testHost, plugin, home;
    std::unique_ptr<e2e::WindowManager> windowManager;
    e2e::HostEditorProcess host;
};

TEST_P (EditorFocusInHost, TheValueEditorsFieldTakesTheTypedValueAtOnceAndAfterAClickIntoIt)
{
    const auto saved = home.getChildFile ("saved.trnlpreset");
    const auto window = openEditor ({ "--save-preset", saved.getFullPathName() });
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";

    // The input gain knob (13, 49, 38, 38): the value is typed over the selected text at once.
    doubleClick (window, 32.0f, 68.0f);
    e2e::xdotool ({ "type", "--delay", "40", "--", "-6" });
    keys ("Return");

    // The output gain knob (629, 251, 40, 40): its box sits at the editor's bottom right corner,
    // with the field at y 285 to 300; a click into it places the caret, Ctrl+A selects again.
    doubleClick (window, 649.0f, 268.0f);
    e2e::movePointerInto (window, 620.0f, 292.0f, 1.0f);
    e2e::pause (150);
    e2e::xdotool ({ "click", "1" });
    e2e::pause (300);
    keys ("ctrl+a");
    e2e::xdotool ({ "type", "--delay", "40", "--", "-12" });
    keys ("Return");

    const auto output = host.finish();
    const auto params = savedParams (saved);
    ASSERT_NE (params, nullptr) << output;
    EXPECT_EQ (params->getDoubleAttribute ("inputgain", 99.0), -6.0) << "typed into the box as it opened";
    EXPECT_EQ (params->getDoubleAttribute ("outputgain", 99.0), -12.0) << "typed after a click into the field";
}

TEST_P (EditorFocusInHost, AClickOnTheValueEditorsCaptionKeepsItOpenForTheTypedValue)
{
    const auto saved = home.getChildFile ("saved.trnlpreset");
    const auto window = openEditor ({ "--save-preset", saved.getFullPathName() });
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";

    // The mix knob (607, 178, 40, 40): its box (587, 191, 80, 40) has the caption at y 195 to 210,
    // above the field. A click that aims for the field and hits the caption keeps the box open.
    doubleClick (window, 627.0f, 198.0f);
    click (window, 627.0f, 199.0f);
    e2e::xdotool ({ "type", "--delay", "40", "--", "40" });
    keys ("Return");

    const auto output = host.finish();
    const auto params = savedParams (saved);
    ASSERT_NE (params, nullptr) << output;
    EXPECT_EQ (params->getDoubleAttribute ("drywetmix", 99.0), 40.0) << "typed after a click on the caption";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterThePopupValueEditorCloses)
{
    const auto saved = home.getChildFile ("saved.trnlpreset");
    const auto window = openEditor ({ "--save-preset", saved.getFullPathName() });
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";

    // The input gain knob (13, 49, 38, 38): a double-click opens the value editor on it.
    e2e::movePointerInto (window, 32.0f, 68.0f, 1.0f);
    e2e::pause (150);
    e2e::xdotool ({ "click", "--repeat", "2", "--delay", "80", "1" });
    e2e::pause (600);

    e2e::xdotool ({ "type", "--delay", "40", "--", "-6" });
    keys ("Return");
    keys ("ctrl+z");

    const auto output = host.finish();
    const auto params = savedParams (saved);
    ASSERT_NE (params, nullptr) << output;
    EXPECT_EQ (params->getDoubleAttribute ("inputgain", 99.0), 0.0) << "Ctrl+Z undid the typed -6 dB";
}

TEST_P (EditorFocusInHost, DoubleClicksOnALinearSliderLeaveOnlyTheTypedValueInTheHistory)
{
    const auto saved = home.getChildFile ("saved.trnlpreset");
    const auto window = openEditor ({ "--save-preset", saved.getFullPathName() }, 20);
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";

    // -6 dB into the input gain knob (13, 49, 38, 38), then time for the editor to close its step.
    doubleClick (window, 32.0f, 68.0f);
    e2e::xdotool ({ "type", "--delay", "40", "--", "-6" });
    keys ("Return");
    e2e::pause (1500);

    // Harmonic level 3 (106, 197, 24, 96): a double-click and Escape, then a double-click and a
    // typed level. Neither leaves a step that changes nothing, so two Ctrl+Z take back the typed
    // level and the -6 dB.
    doubleClick (window, 118.0f, 207.0f);
    keys ("Escape");
    doubleClick (window, 118.0f, 207.0f);
    e2e::xdotool ({ "type", "--delay", "40", "--", "-12" });
    keys ("Return");
    e2e::pause (1500);
    keys ("ctrl+z");
    keys ("ctrl+z");

    const auto output = host.finish();
    const auto preset = juce::XmlDocument::parse (saved);
    ASSERT_NE (preset, nullptr) << output;
    const auto* params = preset->getChildByName ("params");
    const auto* harmonic = preset->getChildByName ("harmonic");
    ASSERT_TRUE (params != nullptr && harmonic != nullptr) << output;
    EXPECT_NE (harmonic->getDoubleAttribute ("h3", -12.0), -12.0) << "the first Ctrl+Z undid the typed level";
    EXPECT_EQ (params->getDoubleAttribute ("inputgain", 99.0), 0.0) << "the second Ctrl+Z undid the -6 dB";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterTheGuiScaleBoxClosesByReturnEscapeOrAClickElsewhere)
{
    const auto window = openEditor ({}, 40);
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";
    ASSERT_EQ (e2e::windowGeometry (window).getWidth(), 684);

    // The gear opens the settings page (132, 45, 420, 222); the gui scale box's text is at
    // (474, 193, 40, 17), and a click on it edits the text with the whole text selected.
    click (window, 14.0f, 14.0f);

    const auto typeScale = [this, &window] (const char* percent, float scale) {
        click (window, 494.0f, 201.5f, scale);
        e2e::xdotool ({ "type", "--delay", "40", "--", percent });
    };

    // Return: the window takes the new scale; Ctrl+Z gives the old one back.
    typeScale ("125", 1.0f);
    keys ("Return");
    ASSERT_EQ (waitForWidth (window, 855), 855) << "125 % written";
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (window, 684), 684) << "Ctrl+Z after Return";

    // A click elsewhere on the page (the credits on its left half) commits too.
    typeScale ("150", 1.0f);
    click (window, 232.0f, 145.0f);
    ASSERT_EQ (waitForWidth (window, 1026), 1026) << "150 % written";
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (window, 684), 684) << "Ctrl+Z after a click elsewhere";

    // Escape writes nothing: Ctrl+Z then undoes the step before.
    typeScale ("125", 1.0f);
    keys ("Return");
    ASSERT_EQ (waitForWidth (window, 855), 855) << "125 % written";
    typeScale ("150", 1.25f);
    keys ("Escape");
    keys ("ctrl+z");
    EXPECT_EQ (waitForWidth (window, 684), 684) << "Ctrl+Z after Escape";
}

TEST_P (EditorFocusInHost, CtrlZReachesTheEditorRightAfterAValueTypedIntoTheRedrawRateBox)
{
    juce::StringPairArray settings;
    settings.set ("guiscale", "100");
    settings.set ("guirate", "20");
    ASSERT_TRUE (e2e::writePluginSettings (home.getChildFile (".config"), settings));

    const auto window = openEditor();
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";

    // The gear, then the redraw rate box's text (474, 215, 40, 17) on the settings page.
    click (window, 14.0f, 14.0f);
    click (window, 494.0f, 223.5f);
    e2e::xdotool ({ "type", "--delay", "40", "--", "25" });
    keys ("Return");
    keys ("ctrl+z");

    // The host writes the settings file as it ends.
    const auto output = host.finish();
    EXPECT_EQ (pluginSetting (home, "guirate"), 20.0) << "Ctrl+Z undid the typed 25\n" << output;
}

TEST_P (EditorFocusInHost, TheSaveSheetTakesTheNameRightAfterItsMenuItemIsClicked)
{
    // Ended by the test: the editor may stay open as long as a busy machine needs.
    const auto window = openEditor ({}, 60);
    ASSERT_TRUE (window.isNotEmpty()) << "no focused editor window of the test host";
    const auto before = juce::StringArray::fromLines (e2e::xdotool ({ "search", "--onlyvisible", "--pid", juce::String (host.getPid()) }));
    const auto undimmed = bottomStrip (window);
    ASSERT_FALSE (undimmed.empty());

    // The preset name (226 + 16, 5 + 1, 200, 16) opens the preset menu, a window of its own.
    e2e::movePointerInto (window, 342.0f, 14.0f, 1.0f);
    e2e::pause (150);
    e2e::xdotool ({ "click", "1" });

    // A busy machine may take seconds to show it. JUCE names a menu's window "menu" (another new
    // window, such as a tooltip, is not it).
    const auto hostWindows = [this] {
        return juce::StringArray::fromLines (e2e::xdotool ({ "search", "--onlyvisible", "--pid", juce::String (host.getPid()) }));
    };
    juce::String menu;

    for (int i = 0; i < 250 && menu.isEmpty(); ++i, e2e::pause (40))
        for (const auto& w : hostWindows())
            if (w.isNotEmpty() && ! before.contains (w) && e2e::xdotool ({ "getwindowname", w }).trim() == "menu")
                menu = w;

    ASSERT_TRUE (menu.isNotEmpty()) << "the preset menu did not open";

    // Its place and size once JUCE has laid it out: the same in two reads in a row.
    juce::Rectangle<int> area;

    for (int i = 0; i < 100; ++i, e2e::pause (100))
    {
        const auto now = e2e::windowGeometry (menu);

        if (! now.isEmpty() && now == area)
            break;

        area = now;
    }

    // The Init preset, a separator (10 px), then four actions of one row height each:
    // "save current preset.." is the fourth row from the bottom.
    const int row = (area.getHeight() - 10) / 5;
    e2e::xdotool ({ "mousemove", juce::String (area.getX() + 40), juce::String (area.getBottom() - row * 7 / 2) });
    e2e::pause (200);
    e2e::xdotool ({ "click", "1" });

    // A user types once the sheet shows (the editor behind it dims): on a busy machine the host
    // may take longer than a user's reaction to show it.
    bool shown = false;

    for (int i = 0; i < 200 && ! shown; ++i)
        if (! (shown = dimmed (window, undimmed)))
            e2e::pause (50);

    ASSERT_TRUE (shown) << "the save sheet did not open; the menu at " << area.toString() << " is "
                        << (hostWindows().contains (menu) ? "still open" : "closed");
    e2e::pause (200);

    e2e::xdotool ({ "type", "--delay", "40", "Focus Test" });
    keys ("Return");

    const auto preset = home.getChildFile (".config/Korvane/ch.Korvane.Tornel/Presets/Focus Test.trnlpreset");

    for (int i = 0; i < 100 && ! preset.existsAsFile(); ++i)
        e2e::pause (50);

    EXPECT_TRUE (preset.existsAsFile()) << "the sheet's field took the typed name and Return";
    host.kill();
}

INSTANTIATE_TEST_SUITE_P (Desktops, EditorFocusInHost, ::testing::Values (Desktop::bare, Desktop::openbox),
                          [] (const ::testing::TestParamInfo<Desktop>& desktop) {
                              return desktop.param == Desktop::openbox ? "openbox" : "bare";
                          });

} // namespace
