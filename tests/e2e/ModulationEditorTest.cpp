// The modulation pane in the built VST3's editor, driven as a user drives it: the test host
// shows the editor on the MODULATION page, X input events open the empty row's menus and pick
// "lfo A" and "input gain" with the keyboard, Ctrl+Z takes the target back; the preset the host
// saves at the end tells what the plug-in's state became. Each step waits for what the one before
// brought about (the window painted, a menu on the screen, the rule in the plug-in's state), so a
// busy machine only makes the test slower. (The level that such a rule swings is measured
// in-process by ModulationPaneInTheEditor in test_gui: the test host renders its input before the
// editor takes input.)

#include "E2eDesktop.h"
#include "E2eSupport.h"

namespace
{

using Rules = std::vector<std::pair<int, int>>;

/** The rules of a plug-in state or saved preset: (source, target) per "cable". */
Rules rulesIn (const juce::XmlElement* state)
{
    Rules rules;

    if (auto* list = state != nullptr ? state->getChildByName ("cablelist") : nullptr)
        for (auto* cable : list->getChildWithTagNameIterator ("cable"))
            rules.emplace_back (cable->getIntAttribute ("source"), cable->getIntAttribute ("target"));

    return rules;
}

constexpr float modulationScale = 1.25f;

/** The page's first row at (258, 183) (the empty row on an empty page): its source and target boxes' centres. */
constexpr juce::Point<float> sourceBox { 258.0f + 72.0f, 183.0f + 11.0f }, targetBox { 258.0f + 192.0f, 183.0f + 11.0f };

/** Where a box's menu shows on the screen (the window at the screen's origin): it opens above the
    box (the rows below leave it no room), over the filter panel; this part of it lies inside the
    menu of either box. */
juce::Rectangle<int> menuAreaAbove (juce::Point<float> box)
{
    return juce::Rectangle<float> (box.x - 45.0f, 50.0f, 90.0f, 125.0f).transformedBy (juce::AffineTransform::scale (modulationScale)).toNearestInt();
}

/** More than this share of a menu's area differs while the menu covers it. */
constexpr double menuShownFraction = 0.3;

/** The test host with the editor on the MODULATION page (guiscale 125, a HOME of its own),
    driven: it stays open until the test is done. */
class ModulationRun
{
public:
    /** `rules` are the page's rules at the start, (source, target) each, amount 50. */
    ModulationRun (const juce::File& testHost, const juce::File& plugin, const Rules& rules)
    {
        juce::StringPairArray settings;
        settings.set ("guiscale", "125");
        const auto page = home.getChildFile ("page.trnlpreset");
        juce::String cables;

        for (const auto& [source, target] : rules)
            cables << "<cable enabled=\"1\" source=\"" << source << "\" target=\"" << target << "\" amp=\"50.0\"/>";

        ready = home.isDirectory() && e2e::writePluginSettings (home.getChildFile (".config"), settings)
                && page.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugindata magic=\"Tornel\" version=\"0.9.0\" pluginversion=\"1.2.7\">"
                                         "<params widescopetab=\"2\"/><cablelist>" + cables + "</cablelist></plugindata>")
                && host.start (testHost, home,
                               { plugin.getFullPathName(), "--preset", page.getFullPathName(), "--open-editor", "300", "--signal",
                                 "silence", "--length", "0.1s", "--save-preset", saved.getFullPathName() },
                               true);
    }

    ~ModulationRun()
    {
        host.kill();
        home.deleteRecursively();
    }

    /** Waits for the window, moves it to the screen's origin and waits until it is painted there. */
    ::testing::AssertionResult showWindow() { return host.showEditor ({ 0, 0, 855, 390 }); }

    /** Clicks a box and waits until its menu covers the area above it and the keyboard focus is on
        the host's window (both before a key goes to the menu); the area as the menu shows it. */
    ::testing::AssertionResult openMenu (juce::Point<float> box, const char* name, std::vector<std::uint32_t>& shown)
    {
        const auto area = menuAreaAbove (box);
        const auto closed = e2e::screenPixels (area);
        e2e::clickInto (host.getWindow(), box.x, box.y, modulationScale);

        if (! shows (area, closed))
            return ::testing::AssertionFailure() << "the " << name << " menu did not open: "
                                                 << e2e::changedFraction (closed, e2e::screenPixels (area)) * 100.0
                                                 << " % of its area " << area.toString() << " changed after the click";

        juce::String focus;

        if (e2e::waitForFocusOn (host.getPid(), 20000, &focus).isEmpty())
            return ::testing::AssertionFailure() << "the " << name << " menu is open, but the keyboard focus is on " << focus;

        shown = e2e::screenPixels (area);
        return ::testing::AssertionSuccess();
    }

    /** Waits until the menu no longer covers its area (drawn over by the page again). */
    ::testing::AssertionResult menuGone (juce::Point<float> box, const char* name, const std::vector<std::uint32_t>& shown)
    {
        const auto area = menuAreaAbove (box);

        if (! shows (area, shown))
            return ::testing::AssertionFailure() << "the " << name << " menu still shows: "
                                                 << e2e::changedFraction (shown, e2e::screenPixels (area)) * 100.0
                                                 << " % of its area changed since it opened";

        return ::testing::AssertionSuccess();
    }

    /** Waits until more than menuShownFraction of the area differs from `before`. */
    bool shows (juce::Rectangle<int> area, const std::vector<std::uint32_t>& before) const
    {
        return e2e::waitForScreenChange (host.getPid(), area, before, menuShownFraction);
    }

    /** Keys as a user types them, into the window that has the keyboard focus. */
    static void keys (std::initializer_list<const char*> names)
    {
        for (auto* k : names)
        {
            e2e::xdotool ({ "key", "--clearmodifiers", k });
            e2e::pause (200); // a user's pace between keys
        }
    }

    /** Waits until the plug-in's state holds exactly these rules. */
    ::testing::AssertionResult stateHolds (const Rules& wanted, const char* after)
    {
        juce::String seen;

        if (! e2e::waitForState (host, [&] (const juce::XmlElement& state) { return rulesIn (&state) == wanted; }, 20000, &seen))
            return ::testing::AssertionFailure() << "after " << after << " the plug-in's rules are not " << ::testing::PrintToString (wanted)
                                                 << "; its state: " << seen;

        return ::testing::AssertionSuccess();
    }

    /** Ends the host; the rules of the preset it saved as it ended. */
    Rules finish (juce::String& report)
    {
        report = host.finish();
        const auto xml = juce::XmlDocument::parse (saved);
        const auto rules = rulesIn (xml.get());

        if (rules.empty())
            report << saved.loadFileAsString().substring (0, 2000);

        return rules;
    }

    bool ready = false;

private:
    const juce::File home = testhost::createPrivateTempFolder ("e2e-modulation");
    const juce::File saved = home.getChildFile ("saved.trnlpreset");
    e2e::HostEditorProcess host;
};

TEST (ModulationEditorInHost, PickingLfoAOntoInputGainAddsTheRuleAndCtrlZTakesTheTargetBack)
{
    juce::File testHost, plugin;
    ASSERT_TRUE (e2e::findTestHostAndVst3 (testHost, plugin));
    ASSERT_TRUE (e2e::canDriveWindows());

    std::vector<std::uint32_t> shown;
    juce::String report;

    // The empty row's source menu, its first item "lfo A"; then the new rule row in the empty
    // row's place: its target menu, "no target", then "input gain".
    {
        SCOPED_TRACE ("lfo A onto input gain");
        ModulationRun run (testHost, plugin, {});
        ASSERT_TRUE (run.ready) << "the test host did not start";
        ASSERT_TRUE (run.showWindow());

        ASSERT_TRUE (run.openMenu (sourceBox, "source", shown));
        ModulationRun::keys ({ "Down", "Return" });
        ASSERT_TRUE (run.stateHolds ({ { 28160, 0 } }, "picking lfo A"));
        ASSERT_TRUE (run.menuGone (sourceBox, "source", shown));

        ASSERT_TRUE (run.openMenu (targetBox, "target", shown));
        ModulationRun::keys ({ "Down", "Down", "Return" });
        ASSERT_TRUE (run.stateHolds ({ { 28160, 33282 } }, "picking input gain"));
        EXPECT_EQ (run.finish (report), (Rules { { 28160, 33282 } })) << report;
    }

    // The editor closes an undo step on its timer, which a busy machine delays: a source picked in
    // the same run could still share the target's step. This run starts from the rule without a
    // target, so its only step is the target's.
    {
        SCOPED_TRACE ("then Ctrl+Z");
        ModulationRun run (testHost, plugin, { { 28160, 0 } });
        ASSERT_TRUE (run.ready) << "the test host did not start";
        ASSERT_TRUE (run.showWindow());

        ASSERT_TRUE (run.openMenu (targetBox, "target", shown));
        ModulationRun::keys ({ "Down", "Down", "Return" });
        ASSERT_TRUE (run.stateHolds ({ { 28160, 33282 } }, "picking input gain"));
        ASSERT_TRUE (run.menuGone (targetBox, "target", shown));

        ModulationRun::keys ({ "ctrl+z" });
        ASSERT_TRUE (run.stateHolds ({ { 28160, 0 } }, "Ctrl+Z"));
        EXPECT_EQ (run.finish (report), (Rules { { 28160, 0 } })) << report;
    }
}

} // namespace
