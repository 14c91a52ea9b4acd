/*
 * Drives a FilterView on a test bench and checks that its controls and the parameter tree stay in
 * step. Each test gets a fresh bench and panel, changes the tree or clicks a control, then reads
 * back bindings, menu entries, bounds, undo state or pixels. Tree writes reach the panel within
 * the call, so their effect is read at once, while simulated clicks need the message loop pumped
 * first. Parameter ids are checked as numbers: band b has a block starting at 88 + 8 * b, and menu
 * item ids are the type or position plus 1000. A new bench shows tab 0, so panel checks made
 * without changing the tab concern band 0.
 */
#include "SpectrumFixture.h"

#include "core/RangeTable.h"
#include "gui/spectrum/FilterView.h"
#include "gui/toolkit/ColourKeys.h"

#include <set>

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using plkv::test::pumpMessages;
using GK = GlobalKeySet;

int parameterIdOf (const juce::Component& c)
{
    // The default of -2 means the property was never set. It differs from -1, which the view
    // writes on a control that is bound to nothing, so a test can tell the two apart.
    return static_cast<int> (c.getProperties().getWithDefault (GK::parameterid, -2));
}

struct MenuEntry
{
    bool header;
    juce::String text;
    int id;
    bool enabled;
};

// Flattens a combo box's menu into plain copies in display order, section headers included, so
// indices count headers too. The false argument keeps the iterator out of submenus.
std::vector<MenuEntry> entriesOf (const juce::ComboBox& box)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), false); it.next();)
        entries.push_back ({ it.getItem().isSectionHeader, it.getItem().text, it.getItem().itemID, it.getItem().isEnabled });

    return entries;
}

// Returns a pointer into the given vector, or null when no item has the id. The result is valid
// only while that vector lives, so a temporary list may be used only within the same full
// expression.
const MenuEntry* entryWithId (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (! e.header && e.id == id)
            return &e;

    return nullptr;
}

struct FilterPanel : public ::testing::Test
{
    plkv::test::SpectrumBench bench;
    // Declared after the bench and reset in TearDown, so the view is gone before the editor it
    // points to.
    std::unique_ptr<FilterView> panel;

    void SetUp() override
    {
        panel = std::make_unique<FilterView> (&bench.editor());
        bench.add (*panel, { 10, 10, FilterView::panelWidth, FilterView::panelHeight });
    }

    void TearDown() override { panel.reset(); }

    // Switches tabs by writing the tree without an undo manager, so the switch leaves no undo
    // step. The value is not checked against the number of bands, which lets a test ask for a tab
    // that has none.
    void show (int b)
    {
        bench.filters().setProperty (GK::visibletab, b, nullptr);
    }

    /** The knob follows `key` of the band: a written value moves it. */
    static bool knobFollows (kvKnobVT& knob, juce::ValueTree band, const juce::Identifier& key)
    {
        const auto* range = knob.getParameterRange();

        // ValueTree comparison is by identity, not content: a knob bound to another band with
        // equal values still fails here.
        if (range == nullptr || knob.getTree() != band)
            return false;

        const float lo = range->minimum, hi = range->maximum;
        // A point 37 % up the range, away from both ends and the middle, so a knob resting there
        // does not pass by chance. For the slope range, -6.0206 to 48.1648, the probe is about
        // 14.03.
        const float probe = lo + (hi - lo) * 0.37f;
        const auto old = band[key];
        band.setProperty (key, static_cast<double> (probe), nullptr);
        // The knob works in normalised 0 to 1 positions, so the probe is converted before
        // comparing. The tolerance leaves room for rounding.
        const bool follows = std::abs (knob.getValue() - static_cast<double> (range->convertTo0to1 (probe))) < 0.02;
        // Puts the old value back, so later checks on the same band see it unchanged.
        band.setProperty (key, old, nullptr);
        return follows;
    }
};

// Expected layouts by type index (names and capability flags as the filter types declare them).
enum class Fourth
{
    poles,
    evenPoles,
    slope,
    // Unlike the other three, this replaces the whole layout: all four knobs get new names, keys
    // and ids, not just the last one.
    tone
};

struct TypeRow
{
    int type;
    bool gainEnabled, bandwidthEnabled;
    Fourth fourth;
};

constexpr TypeRow typeTable[] {
    { 0, true, false, Fourth::poles },      { 1, true, false, Fourth::poles },      { 2, true, true, Fourth::evenPoles },
    { 3, false, true, Fourth::evenPoles },  { 4, true, true, Fourth::evenPoles },   { 5, true, false, Fourth::poles },
    { 6, true, false, Fourth::poles },      { 7, true, false, Fourth::poles },      { 8, true, false, Fourth::slope },
    { 9, true, true, Fourth::tone },        { 10, true, true, Fourth::tone },       { 11, true, true, Fourth::tone },
    { 12, true, true, Fourth::tone },
};

// Runs all 13 types on each of the three bands. After type 12 on one band, the next band goes back
// to type 0, so the knobs must also return from the tone layout to the ordinary one.
TEST_F (FilterPanel, EveryTypeOnEveryBandBindsTheKnobsItsLayoutNames)
{
    for (int b = 0; b < 3; ++b)
    {
        show (b);
        auto band = bench.band (b);
        const int slot = 88 + 8 * b;

        for (const auto& row : typeTable)
        {
            SCOPED_TRACE ("band " + std::to_string (b) + ", type " + std::to_string (row.type));
            band.setProperty (GK::type, row.type, nullptr);

            EXPECT_EQ (parameterIdOf (panel->typeMenu), slot + 1);
            EXPECT_EQ (parameterIdOf (panel->positionMenu), slot + 2);
            EXPECT_EQ (panel->typeMenu.getSelectedId(), row.type + 1000);

            if (row.fourth == Fourth::tone)
            {
                const char* labels[] { "bass", "mid", "treble", "gain" };
                const juce::Identifier keys[] { GK::bass, GK::middle, GK::treble, GK::gain };
                const ParameterRange* ranges[] { &pr::toneStackControl, &pr::toneStackControl, &pr::toneStackControl,
                                                 &pr::filterGain };
                // Ids go with the parameter, not the knob's place. Gain keeps slot + 4 in both
                // layouts although it moves from the second knob to the fourth, while bass, mid
                // and treble use the ids that freq, bandwidth and slope have elsewhere. On band 1
                // the row reads 99, 101, 103, 100.
                const int ids[] { slot + 3, slot + 5, slot + 7, slot + 4 };

                for (size_t i = 0; i < 4; ++i)
                {
                    EXPECT_EQ (panel->knobLabels[i]->getText(), labels[i]);
                    EXPECT_EQ (panel->knobs[i]->getName(), labels[i]);
                    EXPECT_TRUE (panel->knobs[i]->isEnabled());
                    EXPECT_TRUE (panel->knobLabels[i]->isEnabled());
                    EXPECT_EQ (panel->knobs[i]->getParameterRange(), ranges[i]);
                    EXPECT_TRUE (knobFollows (*panel->knobs[i], band, keys[i])) << labels[i];
                    EXPECT_EQ (parameterIdOf (*panel->knobs[i]), ids[i]);
                }

                continue;
            }

            EXPECT_EQ (panel->knob1Label.getText(), "freq");
            EXPECT_TRUE (panel->knob1.isEnabled());
            // Ranges are compared by address, so the knob must use this very object and not an
            // equal copy.
            EXPECT_EQ (panel->knob1.getParameterRange(), &pr::filterFreq);
            EXPECT_TRUE (knobFollows (panel->knob1, band, GK::freq));
            EXPECT_EQ (parameterIdOf (panel->knob1), slot + 3);

            // A knob the type does not use stays bound and shows the band's value.
            EXPECT_EQ (panel->knob2Label.getText(), "gain");
            EXPECT_EQ (panel->knob2.isEnabled(), row.gainEnabled);
            EXPECT_EQ (panel->knob2Label.isEnabled(), row.gainEnabled);
            EXPECT_TRUE (knobFollows (panel->knob2, band, GK::gain));
            EXPECT_EQ (parameterIdOf (panel->knob2), slot + 4);

            EXPECT_EQ (panel->knob3Label.getText(), "bw");
            EXPECT_EQ (panel->knob3.getName(), "bandwidth");
            EXPECT_EQ (panel->knob3.isEnabled(), row.bandwidthEnabled);
            EXPECT_EQ (panel->knob3.getParameterRange(), &pr::filterBandwidth);
            EXPECT_TRUE (knobFollows (panel->knob3, band, GK::bw));
            EXPECT_EQ (parameterIdOf (panel->knob3), slot + 5);

            EXPECT_TRUE (panel->knob4.isEnabled());

            if (row.fourth == Fourth::slope)
            {
                EXPECT_EQ (panel->knob4Label.getText(), "slope");
                EXPECT_EQ (panel->knob4.getParameterRange(), &pr::filterSlope);
                // The limits are -1 and 8 times 6.0206.
                EXPECT_FLOAT_EQ (panel->knob4.getParameterRange()->minimum, -6.0206f);
                EXPECT_FLOAT_EQ (panel->knob4.getParameterRange()->maximum, 48.1648f);
                EXPECT_EQ (panel->knob4.getParameterRange()->getUnit (0.0f), "dB");
                EXPECT_TRUE (knobFollows (panel->knob4, band, GK::slope));
                EXPECT_EQ (parameterIdOf (panel->knob4), slot + 7);
            }
            else
            {
                EXPECT_EQ (panel->knob4Label.getText(), "poles");
                EXPECT_EQ (panel->knob4.getParameterRange(),
                           row.fourth == Fourth::evenPoles ? static_cast<const ParameterRange*> (&pr::filterPolesEven)
                                                           : &pr::filterPoles);
                // Poles and slope share the fourth knob but have separate ids, so the id must
                // change along with the range when the type does.
                EXPECT_EQ (parameterIdOf (panel->knob4), slot + 6);
            }
        }
    }
}

// The ordinary values are written before the switch to a tone type and read after it. The test
// fails if rebinding a knob writes its new position or clamped value back to the key it showed
// before.
TEST_F (FilterPanel, AToneStackKeepsTheBandsOrdinaryValues)
{
    show (1);
    auto band = bench.band (1);
    band.setProperty (GK::freq, 321.0, nullptr);
    band.setProperty (GK::bw, 2.5, nullptr);
    band.setProperty (GK::poles, 6, nullptr);
    band.setProperty (GK::type, 10, nullptr); // "vintage 2"

    EXPECT_EQ (panel->knob2Label.getText(), "mid");
    EXPECT_EQ (parameterIdOf (panel->knob2), 93 + 8);
    EXPECT_EQ (parameterIdOf (panel->knob3), 95 + 8);
    EXPECT_DOUBLE_EQ (static_cast<double> (band[GK::freq]), 321.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (band[GK::bw]), 2.5);
    EXPECT_EQ (static_cast<int> (band[GK::poles]), 6);
}

TEST_F (FilterPanel, EvenPoleKnobOfABandStopWritesEvenCountsOnly)
{
    auto band = bench.band (0);
    band.setProperty (GK::type, 3, nullptr);
    // Stops here if the wrong range is bound, since the loop below would then test another knob
    // layout.
    ASSERT_EQ (panel->knob4.getParameterRange(), &pr::filterPolesEven);

    // Arbitrary positions across the range, so the knob has to snap to an even count before it
    // writes.
    for (double position : { 0.1, 0.27, 0.5, 0.66, 0.93 })
    {
        // Synchronous notification makes the knob write to the band inside this call, so the next
        // line can read it without pumping messages.
        panel->knob4.setValue (position, juce::sendNotificationSync);
        EXPECT_EQ (static_cast<int> (band[GK::poles]) % 2, 0) << position;
    }
}

TEST_F (FilterPanel, LayoutAtTheBaseWidth)
{
    // The tabs fill the width from x 52: 49 + 49 + 48 ends at 198, so the last one is a pixel
    // narrower. Each enable button sits 22 px into its tab. The knob columns repeat every 50 px,
    // with a 42 px knob centred under a 48 px label.
    panel->setSize (198, 125);

    const std::pair<juce::Component*, juce::Rectangle<int>> expected[] {
        { &panel->headerLabel, { 0, 1, 51, 21 } },     { &panel->tabs[0], { 52, 0, 49, 22 } },
        { &panel->enableButtons[0], { 74, 3, 16, 16 } }, { &panel->tabs[1], { 101, 0, 49, 22 } },
        { &panel->enableButtons[1], { 123, 3, 16, 16 } }, { &panel->tabs[2], { 150, 0, 48, 22 } },
        { &panel->enableButtons[2], { 172, 3, 16, 16 } }, { &panel->typeLabel, { 30, 23, 42, 20 } },
        { &panel->typeMenu, { 6, 42, 90, 16 } },         { &panel->positionLabel, { 130, 23, 36, 20 } },
        { &panel->positionMenu, { 104, 42, 88, 16 } },   { &panel->knob1Label, { 0, 63, 48, 20 } },
        { &panel->knob1, { 3, 80, 42, 42 } },            { &panel->knob2Label, { 50, 63, 48, 20 } },
        { &panel->knob2, { 53, 80, 42, 42 } },           { &panel->knob3Label, { 100, 63, 48, 20 } },
        { &panel->knob3, { 103, 80, 42, 42 } },          { &panel->knob4Label, { 150, 63, 48, 20 } },
        { &panel->knob4, { 153, 80, 42, 42 } },
    };

    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();

    // Only the position menu is tied to the right edge, among the two checked here: its 6 px
    // margin stays, 250 - 6 - 88 = 156, while the tab keeps its place.
    panel->setSize (250, 125);
    EXPECT_EQ (panel->positionMenu.getBounds(), juce::Rectangle<int> (156, 42, 88, 16));
    EXPECT_EQ (panel->tabs[2].getBounds(), juce::Rectangle<int> (150, 0, 48, 22));
}

TEST_F (FilterPanel, TypeMenuListsTheBandsThenTheToneControls)
{
    const auto entries = entriesOf (panel->typeMenu);
    // Two headers plus 13 types. Types 0 to 8 sit at index type + 1, and types 9 to 12 at type + 2
    // because of the second header.
    ASSERT_EQ (entries.size(), 15u);

    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "Filter Bands");
    EXPECT_TRUE (entries[10].header);
    EXPECT_EQ (entries[10].text, "Tone Controls");

    const char* names[] { "Low pass",   "High pass",   "Peak",      "Band stop", "Band pass",    "Low shelf", "High shelf",
                          "Tilt shelf", "low pass vs", "vintage 1", "vintage 2", "vintage bass", "modern" };
    int type = 0;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (i == 0 || i == 10)
            continue;

        EXPECT_FALSE (entries[i].header);
        EXPECT_EQ (entries[i].text, names[type]);
        // Ids run on across the second header: "vintage 1" at index 11 is type 9, id 1009. The
        // offset also keeps type 0 off id 0, which a ComboBox reserves for no selection.
        EXPECT_EQ (entries[i].id, type + 1000);
        ++type;
    }

    // A type change rebuilds the menu the same way.
    bench.band (0).setProperty (GK::type, 9, nullptr);
    const auto again = entriesOf (panel->typeMenu);
    // A rebuild that appended without clearing first would give 30 entries.
    ASSERT_EQ (again.size(), 15u);
    EXPECT_EQ (again[0].text, "Filter Bands");
    EXPECT_EQ (again[10].text, "Tone Controls");
    EXPECT_EQ (again[11].text, "vintage 1");
}

TEST_F (FilterPanel, PositionMenuOrderAndTexts)
{
    const auto entries = entriesOf (panel->positionMenu);
    // The text holds bytes outside ASCII, so it must be passed as UTF-8 explicitly; juce::String's
    // plain char constructor expects ASCII.
    const juce::String inOut (juce::CharPointer_UTF8 ("in\xe2\x80\x89+ out\xe2\x80\x89\xe2\x88\x92"));
    // Display order is not id order: 1007 comes before 1006. Code must therefore map a choice to a
    // position by its id and not by its index.
    const std::vector<std::pair<int, juce::String>> expected { { 1000, "input" },        { 1001, "shaper in" },
                                                               { 1002, "shaper out" },   { 1003, "direct" },
                                                               { 1004, "output" },       { 1005, "dynamics a in" },
                                                               { 1007, "dynamics b in" }, { 1006, inOut } };
    ASSERT_EQ (entries.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].first);
        EXPECT_EQ (entries[i].text, expected[i].second);
    }

    EXPECT_EQ (panel->positionMenu.getSelectedId(), static_cast<int> (bench.band (0)[GK::position]) + 1000);
}

// The two menus limit each other: the chosen position disables types, and the chosen type disables
// positions. Refused entries stay listed but disabled.
TEST_F (FilterPanel, PositionSixAllowsOnlyInvertibleTypesAndPassFiltersRefuseIt)
{
    auto band = bench.band (0);
    // The type goes first, so the band does not hold position 6 with a type that refuses it,
    // whatever type it began with.
    band.setProperty (GK::type, 2, nullptr);
    band.setProperty (GK::position, 6, nullptr);

    const auto types = entriesOf (panel->typeMenu);
    const std::set<int> allowed { 2, 5, 6, 7, 12 };

    for (int t = 0; t < 13; ++t)
    {
        const auto* e = entryWithId (types, t + 1000);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->enabled, allowed.count (t) == 1) << t;
    }

    EXPECT_TRUE (entryWithId (entriesOf (panel->positionMenu), 1006)->enabled);

    // Leaves position 6 before choosing a pass filter, for the same reason.
    band.setProperty (GK::position, 4, nullptr);
    band.setProperty (GK::type, 1, nullptr); // "High pass"
    const auto positions = entriesOf (panel->positionMenu);
    EXPECT_FALSE (entryWithId (positions, 1006)->enabled);
    EXPECT_TRUE (entryWithId (positions, 1007)->enabled);

    // With position 4 the limit on types is lifted, so all 13 are enabled again.
    for (int t = 0; t < 13; ++t)
        EXPECT_TRUE (entryWithId (entriesOf (panel->typeMenu), t + 1000)->enabled) << t;
}

// The menu and the knob layout treat a bad type differently. The menu selects nothing, as no item
// has id 1040, and falls back to its placeholder text, while the layout clamps to the nearest
// valid type so the knobs still have something to show.
TEST_F (FilterPanel, OutOfRangeTypeAndPositionShowNothingSelected)
{
    auto band = bench.band (0);
    band.setProperty (GK::type, 40, nullptr);
    EXPECT_EQ (panel->typeMenu.getSelectedId(), 0);
    EXPECT_EQ (panel->typeMenu.getTextWhenNothingSelected(), "peak");
    EXPECT_EQ (panel->knob1Label.getText(), "bass"); // the last type, "modern"

    band.setProperty (GK::type, -3, nullptr);
    EXPECT_EQ (panel->knob4Label.getText(), "poles"); // the first type, "Low pass"

    band.setProperty (GK::position, 9, nullptr);
    EXPECT_EQ (panel->positionMenu.getSelectedId(), 0);
    EXPECT_EQ (panel->positionMenu.getTextWhenNothingSelected(), "input");
}

TEST_F (FilterPanel, AClickOnATabShowsAndSelectsItsBandAsOneUndoStep)
{
    ASSERT_TRUE (panel->tabs[0].getToggleState());
    EXPECT_TRUE (static_cast<bool> (bench.band (0)[GK::selected]));
    EXPECT_FALSE (static_cast<bool> (bench.band (1)[GK::selected]));
    EXPECT_EQ (parameterIdOf (panel->knob1), 91);

    // Empties the history so that the single undo below can only revert the click.
    bench.clearUndo();
    panel->tabs[2].triggerClick();
    // triggerClick posts the click as a message, so nothing has changed until the loop runs.
    pumpMessages (30);

    EXPECT_EQ (static_cast<int> (bench.filters()[GK::visibletab]), 2);
    EXPECT_FALSE (panel->tabs[0].getToggleState());
    EXPECT_FALSE (panel->tabs[1].getToggleState());
    EXPECT_TRUE (panel->tabs[2].getToggleState());

    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (static_cast<bool> (bench.band (b)[GK::selected]), b == 2) << b;

    // Band 2 starts at 88 + 16 = 104, which gives 105, 106 and 107.
    EXPECT_EQ (parameterIdOf (panel->typeMenu), 105);
    EXPECT_EQ (parameterIdOf (panel->positionMenu), 106);
    EXPECT_EQ (parameterIdOf (panel->knob1), 107);
    EXPECT_EQ (panel->knob1.getTree(), bench.band (2));

    // One undo must restore the visible tab and both selection flags. Had the click opened several
    // steps, some of these would still hold the new state.
    ASSERT_TRUE (bench.undo().undo());
    EXPECT_EQ (static_cast<int> (bench.filters()[GK::visibletab]), 0);
    EXPECT_TRUE (panel->tabs[0].getToggleState());

    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (static_cast<bool> (bench.band (b)[GK::selected]), b == 0) << b;

    EXPECT_EQ (panel->knob1.getTree(), bench.band (0));
}

TEST_F (FilterPanel, OpeningThePanelSelectsTheShownBandWithoutAnUndoStep)
{
    // The old view goes first so that it cannot react to the writes below. They leave tab 1 shown
    // while band 0 is marked selected, a mismatch that the new view has to settle in its
    // constructor.
    panel.reset();
    bench.filters().setProperty (GK::visibletab, 1, nullptr);
    bench.band (0).setProperty (GK::selected, true, nullptr);
    bench.clearUndo();

    panel = std::make_unique<FilterView> (&bench.editor());
    EXPECT_TRUE (static_cast<bool> (bench.band (1)[GK::selected]));
    EXPECT_FALSE (static_cast<bool> (bench.band (0)[GK::selected]));
    EXPECT_EQ (bench.actionsInStep(), 0);
    EXPECT_FALSE (bench.undo().canUndo());
}

// Band 1 is selected while tab 0 is shown. A new type makes the view write the flag false and then
// true: setting a ValueTree property to the value it already has notifies nobody, so the detour
// through false is what makes listeners hear of it.
TEST_F (FilterPanel, ANewTypeOfAHiddenSelectedBandReannouncesItsSelectionWithoutUndo)
{
    auto b = bench.band (1);
    b.setProperty (GK::selected, true, nullptr);
    bench.clearUndo();

    // Created after the selection is set, so it records only what the type change causes.
    plkv::test::ChangeRecorder recorder (b);
    b.setProperty (GK::type, 4, nullptr);

    ASSERT_EQ (recorder.changes.size(), 3u);
    EXPECT_EQ (recorder.changes[0].first, GK::type);
    EXPECT_EQ (recorder.changes[1].first, GK::selected);
    EXPECT_FALSE (static_cast<bool> (recorder.changes[1].second));
    EXPECT_EQ (recorder.changes[2].first, GK::selected);
    EXPECT_TRUE (static_cast<bool> (recorder.changes[2].second));

    EXPECT_EQ (bench.actionsInStep(), 0);
    EXPECT_FALSE (bench.undo().canUndo());
    // The announcement must not switch the panel, which still shows band 0.
    EXPECT_EQ (panel->knob1.getTree(), bench.band (0));
    EXPECT_EQ (parameterIdOf (panel->typeMenu), 89);

    // An unselected band's new type announces nothing.
    plkv::test::ChangeRecorder other (bench.band (2));
    bench.band (2).setProperty (GK::type, 0, nullptr);
    // The one change is the type write itself. This relies on band 2 not starting with type 0,
    // because an equal value would send no change at all.
    EXPECT_EQ (other.changes.size(), 1u);
}

TEST_F (FilterPanel, TheEnableButtonOfAnotherTabTogglesItsBandOnly)
{
    auto b = bench.band (1);
    const bool before = static_cast<bool> (b[GK::enabled]);

    bench.clearUndo();
    panel->enableButtons[1].triggerClick();
    pumpMessages (30);

    EXPECT_EQ (static_cast<bool> (b[GK::enabled]), ! before);
    // The button lies inside tab 1's area, yet pressing it must not count as a click on the tab.
    EXPECT_EQ (static_cast<int> (bench.filters()[GK::visibletab]), 0);
    EXPECT_TRUE (panel->enableButtons[1].getToggleState() != before);

    ASSERT_TRUE (bench.undo().undo());
    // Lets the button catch up with the restored value before its state is read.
    pumpMessages (30);
    EXPECT_EQ (static_cast<bool> (b[GK::enabled]), before);
    EXPECT_EQ (panel->enableButtons[1].getToggleState(), before);
}

TEST_F (FilterPanel, ATabThatNamesNoBandLeavesTheControlsDisabledAndUnbound)
{
    // Only tabs 0 to 2 have a band, so this one leaves the panel nothing to bind.
    show (5);

    for (auto* knob : panel->knobs)
    {
        EXPECT_FALSE (knob->isEnabled());
        EXPECT_FALSE (knob->getTree().isValid());
        // -1 and not -2: the view clears the id by writing it, so no control keeps the id of the
        // band shown before.
        EXPECT_EQ (parameterIdOf (*knob), -1);
    }

    EXPECT_FALSE (panel->typeMenu.isEnabled());
    EXPECT_EQ (parameterIdOf (panel->typeMenu), -1);
    EXPECT_EQ (parameterIdOf (panel->positionMenu), -1);

    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE (static_cast<bool> (bench.band (b)[GK::selected]));

    // The empty state must be reversible: a valid tab binds and enables the controls again, with
    // knob 1 at 88 + 8 + 3 = 99.
    show (1);
    EXPECT_TRUE (panel->knob1.isEnabled());
    EXPECT_TRUE (panel->typeMenu.isEnabled());
    EXPECT_EQ (parameterIdOf (panel->knob1), 99);
}

TEST_F (FilterPanel, PaintJoinsTheShownTabToTheBody)
{
    show (1);
    const auto image = plkv::test::renderToImage (*panel);
    const auto body = bench.editor().getSchemeColour (ColourKeys::backgroundtop);

    // Below tab B (x 101..150) the 4-px strip from y 20 is the body colour; the header box too.
    EXPECT_EQ (image.getPixelAt (125, 23).withAlpha (1.0f), body.withAlpha (1.0f));
    EXPECT_EQ (image.getPixelAt (1, 21).withAlpha (1.0f), body.withAlpha (1.0f)) << "header box";
}

} // namespace
