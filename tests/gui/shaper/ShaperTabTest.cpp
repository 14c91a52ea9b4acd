/*
 * Checks the engine switch that a shaper tab hands to its base class, using the smallest possible
 * tab in a bench editor. Engine n has item id 1000 + n, and the tests follow that mapping both
 * ways: a write to "shapertype" must select the item, and a pick must write the number. Switches
 * are refreshed through the message loop, so the tests pump messages between a change and the
 * check. The undo history shows whether a tab wrote anything itself.
 */
#include "PanelFixture.h"

#include "gui/shaper/ShaperTab.h"

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using plkv::test::pumpMessages;
using PK = ProcessorKeySet;

/** The smallest tab: its switch, the scheme colours, then the base's set-up. */
class TestTab : public ShaperTab
{
public:
    explicit TestTab (PluginEditor* owner) : ShaperTab (owner)
    {
        // The set-up runs in this body and not in the base constructor, because engineSwitch is a
        // member of the derived class and does not exist until the base has been constructed.
        addAndMakeVisible (engineSwitch);
        applySchemeColours (*this);
        setupCommonControls (&engineSwitch);
        setSize (202, 284);
    }

    void resized() override { engineSwitch.setBounds (0, 0, 100, 20); }

    ComboBoxLargeItems engineSwitch { "test tab" };
};

std::vector<std::pair<int, juce::String>> itemsOf (const juce::ComboBox& box)
{
    std::vector<std::pair<int, juce::String>> items;

    // The flag makes the iterator enter submenus too, so an item nested there would also appear in
    // the list.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);

    return items;
}

struct ShaperTabs : public ::testing::Test
{
    plkv::test::PanelBench bench;

    // Writes without the undo manager, as a change from outside the tabs, so any undo step found
    // afterwards came from a tab.
    void setType (const juce::var& value) { bench.params().setProperty (PK::shapertype, value, nullptr); }
    juce::var type() { return bench.params().getProperty (PK::shapertype); }
};
} // namespace

TEST_F (ShaperTabs, TheSwitchListsTheFiveEnginesInvisiblyWithItsHelpAndHostSlot)
{
    TestTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    auto& box = tab.engineSwitch;

    EXPECT_EQ (tab.getShaperTypeSwitch(), &box);
    EXPECT_EQ (itemsOf (box), (std::vector<std::pair<int, juce::String>> {
                                  { 1000, "harmonic" }, { 1001, "tube" }, { 1002, "saturation" }, { 1003, "steps" }, { 1004, "wavefold" } }));
    EXPECT_EQ (box.getTooltip(), "Click to switch the shaper engine.");
    EXPECT_EQ (static_cast<int> (box.getProperties()["parameterid"]), 1);
    // An alpha of zero: the box draws neither background nor text but still takes clicks.
    EXPECT_EQ (box.findColour (juce::ComboBox::backgroundColourId).getARGB(), 0x00ffffffu);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId).getARGB(), 0x00ffffffu);

    // Items tall enough for the curve icons, whatever the box's height.
    EXPECT_EQ (box.getStandardItemHeight(), 30);
    EXPECT_EQ (box.popupOptions().getStandardItemHeight(), 30);

    // The host's question for the parameter under the mouse.
    EXPECT_EQ (bench.editor().getControlParameterIndex (box), 1);
}

TEST_F (ShaperTabs, EverySwitchFollowsTheEngineFromTheStartAndAfterEveryChange)
{
    // Set before the tabs exist, so the first checks cover the initial selection and not a
    // reaction to a change.
    setType (3);
    TestTab first (&bench.editor()), second (&bench.editor());
    bench.add (first, { 0, 0, 202, 284 });
    bench.add (second, { 210, 0, 202, 284 });
    pumpMessages (20);

    EXPECT_EQ (first.engineSwitch.getSelectedId(), 1003);
    EXPECT_EQ (second.engineSwitch.getSelectedId(), 1003);
    EXPECT_EQ (first.engineSwitch.getText(), "steps");

    // A preset load or an automation write moves both; their change handlers write nothing back.
    setType (1);
    pumpMessages (20);
    EXPECT_EQ (first.engineSwitch.getSelectedId(), 1001);
    EXPECT_EQ (second.engineSwitch.getSelectedId(), 1001);
    EXPECT_FALSE (bench.undo().canUndo());
}

TEST_F (ShaperTabs, PickingAnEngineIsOneUndoStep)
{
    setType (0);
    TestTab harmonicTab (&bench.editor()), other (&bench.editor());
    bench.add (harmonicTab, { 0, 0, 202, 284 });
    bench.add (other, { 210, 0, 202, 284 });
    pumpMessages (20);
    bench.undo().clearUndoHistory();

    // What the menu does with a pick: select the id with an asynchronous notification.
    harmonicTab.engineSwitch.setSelectedId (1004, juce::sendNotificationAsync);
    pumpMessages (20);

    EXPECT_EQ (static_cast<int> (type()), 4);
    // The number must be stored as an int, since a string or a double holding 4 would also pass
    // the cast above.
    EXPECT_TRUE (type().isInt());
    EXPECT_EQ (plkv::test::countUndoSteps (bench.undo()), 1);
    EXPECT_EQ (other.engineSwitch.getSelectedId(), 1004);

    // The undo changes the state only; both switches must then follow it back from 1004 to 1000.
    bench.undo().undo();
    pumpMessages (20);
    EXPECT_EQ (static_cast<int> (type()), 0);
    EXPECT_EQ (harmonicTab.engineSwitch.getSelectedId(), 1000);
    EXPECT_EQ (other.engineSwitch.getSelectedId(), 1000);
}

TEST_F (ShaperTabs, AnEngineOutsideTheListShowsNothingAndWritesNothingBack)
{
    TestTab tab (&bench.editor());
    bench.add (tab, { 0, 0, 202, 284 });
    pumpMessages (20);
    bench.undo().clearUndoHistory();

    setType (9);
    pumpMessages (20);

    // In a JUCE ComboBox the id 0 means that nothing is selected. Clearing the selection must not
    // overwrite the 9 in the state.
    EXPECT_EQ (tab.engineSwitch.getSelectedId(), 0);
    EXPECT_EQ (static_cast<int> (type()), 9);
    EXPECT_FALSE (bench.undo().canUndo());
}

TEST_F (ShaperTabs, TheMenuIsFilledOnlyOnceASwitchIsGiven)
{
    struct LateTab : public ShaperTab
    {
        // Asks for the menu while no switch has been given, which must simply do nothing.
        explicit LateTab (PluginEditor* e) : ShaperTab (e) { setupShaperTypeMenu(); }
    };

    LateTab tab (&bench.editor());
    EXPECT_EQ (tab.getShaperTypeSwitch(), nullptr);

    // Items the owner put in are replaced.
    ComboBoxLargeItems box ("late");
    box.addItem ("stale", 77);
    tab.addAndMakeVisible (box);
    tab.setupCommonControls (&box);
    EXPECT_EQ (itemsOf (box).size(), 5u);
    // With five items and 1000 in front, the stale item 77 is gone and was not merely pushed down
    // the list.
    EXPECT_EQ (itemsOf (box).front().first, 1000);
}
