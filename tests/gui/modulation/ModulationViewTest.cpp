/*
 * Tests the modulation pane and its single rule rows against the cable list in the state. Each
 * rule is one child of that list and gets one row; an extra empty row at the end turns a pick into
 * a new rule. Tests change the list, pick menu ids or press buttons, then compare rows, menus,
 * stored values and undo steps. Menu ids are the stored value plus 1000. Picks are delivered
 * asynchronously, so messages must be pumped before their effect is read, whereas list changes
 * rebuild the rows at once.
 */
#include "../shaper/PanelFixture.h"

#include "core/Fonts.h"
#include "filters/Filter.h"
#include "gui/modulation/ModulationView.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace plkv;
using plkv::test::countUndoSteps;
using plkv::test::pumpMessages;
using GK = GlobalKeySet;
using PK = ProcessorKeySet;

using plkv::test::thin;
// The menus write the start of the filter entry with this single ligature character, so a
// comparison with plain letters would fail.
const juce::String fi = juce::String::charToString (static_cast<juce::juce_wchar> (0xfb01));

/** The root menu's entries without descending: texts, "-" for separators. */
std::vector<juce::String> rootEntries (const juce::ComboBox& box)
{
    std::vector<juce::String> entries;

    // Passing false keeps the iterator in the root menu; the entries of submenus are left out.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), false); it.next();)
        entries.push_back (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);

    return entries;
}

/** The first item of the root menu (not descending) with that text. */
const juce::PopupMenu::Item* rootItem (const juce::ComboBox& box, const juce::String& text)
{
    // The returned pointer leads into the box's own menu, so it must not be used after that menu
    // has been refilled.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), false); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

/** Entries of a submenu of the root menu. */
std::vector<juce::String> submenuEntries (const juce::ComboBox& box, const juce::String& name)
{
    std::vector<juce::String> entries;

    // Gives an empty list when the item is missing or has no submenu. Section headers are marked
    // with a leading "# " so that they can be told from entries with the same text.
    if (auto* item = rootItem (box, name); item != nullptr && item->subMenu != nullptr)
        for (juce::PopupMenu::MenuItemIterator it (*item->subMenu, false); it.next();)
            entries.push_back (it.getItem().isSeparator ? juce::String ("-")
                                                        : (it.getItem().isSectionHeader ? "# " + it.getItem().text : it.getItem().text));

    return entries;
}

/** The text of the item with that id anywhere in the menu, or "" when there is none. */
juce::String itemText (const juce::ComboBox& box, int id)
{
    // Passing true descends into submenus, where most of the ids are found.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
        if (it.getItem().itemID == id)
            return it.getItem().text;

    return {};
}

// Each test starts with at least three filter bands of type 0, no rules, shaper type 2 and an
// empty undo history.
struct ModulationPanes : public ::testing::Test
{
    plkv::test::PanelBench bench;
    TornelFilterFactory factory;

    ModulationPanes()
    {
        // The editor holds a plain pointer to the factory, which the tests can swap to see how the
        // menus cope.
        bench.editor().factory = &factory;
        auto filters = bench.child (GK::filters);

        // Bands are only added, so a state that already has three or more keeps them.
        while (filters.getNumChildren() < 3)
            filters.appendChild (juce::ValueTree (GK::filter), nullptr);

        for (int k = 0; k < 3; ++k)
            filters.getChild (k).setProperty (GK::type, 0, nullptr);

        bench.child (GK::cablelist).removeAllChildren (nullptr);
        // Type 2 is the engine that gives the target menu its "saturation" submenu, which several
        // tests rely on.
        bench.params().setProperty (PK::shapertype, 2, nullptr);
        bench.undo().clearUndoHistory();
    }

    juce::ValueTree cables() { return bench.child (GK::cablelist); }

    juce::ValueTree addCable (int source, int target, bool enabled = true, double amp = 50.0)
    {
        // The rule is filled in before it is appended, so a listening pane sees it complete. No
        // undo manager is passed, so preparing rules leaves the history empty.
        juce::ValueTree cable (GK::cable);
        cable.setProperty (GK::enabled, enabled, nullptr);
        cable.setProperty (GK::source, source, nullptr);
        cable.setProperty (GK::target, target, nullptr);
        cable.setProperty (GK::amp, amp, nullptr);
        cables().appendChild (cable, nullptr);
        return cable;
    }

    /** The pane as the main view places it: its bottom area of 322 x 131. */
    std::unique_ptr<ModulationView> makePane()
    {
        auto pane = std::make_unique<ModulationView> (&bench.editor());
        bench.add (*pane, { 258, 181, 322, 131 });
        return pane;
    }

    /** A lone row bound to a rule (or to nothing: the empty row). */
    std::unique_ptr<ModulationRuleView> makeRow (const juce::ValueTree& rule)
    {
        auto row = std::make_unique<ModulationRuleView> (&bench.editor());
        // An invalid tree may be passed too; the row then acts as the empty row.
        row->attachToVT (rule);
        bench.add (*row, { 0, 0, 310, 22 });
        return row;
    }

    static int typeWithCapabilities (const FilterFactory& f, std::function<bool (int)> test)
    {
        // Finds the first type whose flags pass the test, or returns -1, which callers must check
        // before using it as an index.
        for (int i = 0; i < f.size(); ++i)
            if (test (f.getPrototype (i).getFlags()))
                return i;

        return -1;
    }
};
} // namespace

//==============================================================================
TEST_F (ModulationPanes, AnEmptyListShowsTheEmptyRowAndTheSixthRowBringsTheScrollBar)
{
    auto pane = makePane();
    const auto& rows = pane->getRows();

    // Row n starts at 2 + 24 * n and the content is 2 + 24 * rows high: 26 for this single row.
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0]->getBounds(), juce::Rectangle<int> (0, 2, 310, 22));
    EXPECT_EQ (pane->getContent().getHeight(), 26);
    EXPECT_FALSE (pane->getViewport().getVerticalScrollBar().isVisible());
    EXPECT_EQ (pane->getViewport().getScrollBarThickness(), 10);

    auto& empty = *rows[0];
    EXPECT_TRUE (empty.isEmptyRow());
    EXPECT_EQ (empty.source->getText(), "new source..");
    EXPECT_EQ (empty.target->getText(), "new target..");
    EXPECT_FALSE (empty.amount->isVisible());
    EXPECT_FALSE (empty.enable->isVisible());
    EXPECT_TRUE (empty.arrow->isVisible());
    EXPECT_EQ (empty.arrow->getText(), juce::String::charToString (static_cast<juce::juce_wchar> (0x2192)));

    // Four rules and the empty row make 5 rows and a height of 122, which still fits into the
    // pane's 131.
    for (int i = 0; i < 4; ++i)
        addCable (28160, 33282);

    EXPECT_EQ (pane->getRows().size(), 5u);
    EXPECT_EQ (pane->getContent().getHeight(), 122);
    EXPECT_EQ (pane->getRows()[0]->getWidth(), 312);
    EXPECT_FALSE (pane->getViewport().getVerticalScrollBar().isVisible());

    // The sixth row brings the height to 146, more than the pane shows, so the scroll bar appears.
    addCable (28160, 33282);
    EXPECT_EQ (pane->getRows().size(), 6u);
    EXPECT_EQ (pane->getContent().getHeight(), 146);
    EXPECT_TRUE (pane->getViewport().getVerticalScrollBar().isVisible());
    EXPECT_EQ (pane->getRows().back()->getBounds(), juce::Rectangle<int> (0, 122, 312, 22));

    // A rule row shows all five controls at their places.
    auto& row = *pane->getRows()[0];
    EXPECT_TRUE (row.amount->isVisible());
    EXPECT_TRUE (row.enable->isVisible());
    EXPECT_EQ (row.enable->getBounds(), juce::Rectangle<int> (3, 4, 14, 14));
    // The boxes overlap on purpose in this layout: the source ends at 125 while the arrow starts
    // at 119, and the target starts at 137 before the arrow ends at 143.
    EXPECT_EQ (row.source->getBounds(), juce::Rectangle<int> (20, 3, 105, 16));
    EXPECT_EQ (row.arrow->getBounds(), juce::Rectangle<int> (119, 3, 24, 16));
    EXPECT_EQ (row.target->getBounds(), juce::Rectangle<int> (137, 3, 111, 16));
    EXPECT_EQ (row.amount->getBounds(), juce::Rectangle<int> (252, 3, 60, 16));
    EXPECT_FALSE (row.amount->isVertical());
    EXPECT_EQ (row.enable->getTooltip(), "Enable/disable this modulation rule.");
    // The rule's menus carry no host slot, unlike the controls of the modulator pages.
    EXPECT_FALSE (row.source->getProperties().contains ("parameterid"));

    // Resizing moves nothing until the next rebuild.
    pane->setSize (400, 131);
    EXPECT_EQ (pane->getRows()[0]->getWidth(), 312);
}

TEST_F (ModulationPanes, SixteenRowsAtMostAndNoEmptyRowOnceSixteenRulesExist)
{
    // Fifteen rules leave room for the empty row as the sixteenth.
    for (int i = 0; i < 15; ++i)
        addCable (28160, 33282);

    auto pane = makePane();
    EXPECT_EQ (pane->getRows().size(), 16u);
    EXPECT_TRUE (pane->getRows().back()->isEmptyRow());

    // The sixteenth rule takes the place of the empty row, so the number of rows does not change.
    addCable (28416, 33538);
    EXPECT_EQ (pane->getRows().size(), 16u);

    for (const auto& row : pane->getRows())
        EXPECT_FALSE (row->isEmptyRow());

    // Rules beyond sixteen stay in the list but get no row: there are 20 children and still 16
    // rows, 386 pixels high.
    for (int i = 0; i < 4; ++i)
        addCable (28416, 33538);

    EXPECT_EQ (cables().getNumChildren(), 20);
    EXPECT_EQ (pane->getRows().size(), 16u);
    EXPECT_EQ (pane->getContent().getHeight(), 2 + 24 * 16);
}

TEST_F (ModulationPanes, PickingASourceInTheEmptyRowAppendsARuleAsOneUndoStep)
{
    for (int i = 0; i < 7; ++i)
        addCable (28160, 33282);

    auto pane = makePane();
    // Lets notifications from filling the menus arrive first. The count below shows that they add
    // no rule, and only then is the history cleared.
    pumpMessages (20);
    EXPECT_EQ (cables().getNumChildren(), 7);
    bench.undo().clearUndoHistory();

    // The first controller of the "midi" submenu, picked as the menu picks it.
    auto& empty = *pane->getRows().back();
    // 71400 is 1000 plus the stored source 70400.
    EXPECT_EQ (itemText (*empty.source, 71400), "cc" + thin + "#1");
    empty.source->setSelectedId (71400, juce::sendNotificationAsync);
    pumpMessages (20);

    ASSERT_EQ (cables().getNumChildren(), 8);
    const auto rule = cables().getChild (7);
    // Only the source was picked; the other properties are the defaults for a new rule: enabled,
    // no target, an amount of 50.
    EXPECT_TRUE (rule.hasType (GK::cable));
    EXPECT_EQ (rule.getProperty (GK::enabled), juce::var (true));
    EXPECT_EQ (rule.getProperty (GK::source), juce::var (70400));
    EXPECT_EQ (rule.getProperty (GK::target), juce::var (0));
    EXPECT_EQ (rule.getProperty (GK::amp), juce::var (50.0));

    // Eight rules and a new empty row. The earlier reference to the empty row is not used again,
    // since the list was rebuilt.
    ASSERT_EQ (pane->getRows().size(), 9u);
    auto& row = *pane->getRows()[7];
    EXPECT_FALSE (row.isEmptyRow());
    EXPECT_EQ (row.source->getText(), "midi cc" + thin + "#1");
    EXPECT_EQ (row.target->getText(), "no target");
    EXPECT_TRUE (pane->getRows().back()->isEmptyRow());

    // Scrolled to the end.
    auto& viewport = pane->getViewport();
    // The greatest possible scroll position is the content height less the visible height.
    EXPECT_EQ (viewport.getViewPositionY(), pane->getContent().getHeight() - viewport.getViewHeight());

    // The refill of the new empty row adds nothing when its notifications land.
    pumpMessages (20);
    EXPECT_EQ (cables().getNumChildren(), 8);

    EXPECT_EQ (countUndoSteps (bench.undo()), 1);
    bench.undo().undo();
    EXPECT_EQ (cables().getNumChildren(), 7);
    EXPECT_EQ (pane->getRows().size(), 8u);

    // Redo must restore the rule with all its properties, and the rebuilt row must show them.
    bench.undo().redo();
    ASSERT_EQ (cables().getNumChildren(), 8);
    EXPECT_EQ (cables().getChild (7).getProperty (GK::amp), juce::var (50.0));
    // The slider holds a position from 0 to 1 and not the amount: 50 lies at 0.75.
    EXPECT_EQ (pane->getRows()[7]->amount->getValue(), 0.75);
    EXPECT_TRUE (pane->getRows()[7]->enable->getToggleState());
}

TEST_F (ModulationPanes, PickingOnlyATargetAddsARuleWithoutSource)
{
    auto pane = makePane();
    pumpMessages (20);

    // The empty row accepts a target first as well. The rule is then stored with source 0, shown
    // as "no source".
    pane->getRows().back()->target->setSelectedId (1000 + 33538, juce::sendNotificationAsync);
    pumpMessages (20);

    ASSERT_EQ (cables().getNumChildren(), 1);
    EXPECT_EQ (cables().getChild (0).getProperty (GK::source), juce::var (0));
    EXPECT_EQ (cables().getChild (0).getProperty (GK::target), juce::var (33538));
    EXPECT_EQ (pane->getRows()[0]->source->getText(), "no source");
    EXPECT_EQ (pane->getRows()[0]->target->getText(), "output gain");
}

TEST_F (ModulationPanes, RemovingARuleKeepsTheRelativeScrollPosition)
{
    // The targets alternate between 33282 and 33538, so that neighbouring rules can be told apart
    // after a removal.
    for (int i = 0; i < 10; ++i)
        addCable (28160, 33282 + (i % 2) * 256);

    auto pane = makePane();
    auto& viewport = pane->getViewport();
    // Eleven rows are 266 high, so a view of 131 leaves 135 pixels to scroll.
    const int range = pane->getContent().getHeight() - viewport.getViewHeight();
    ASSERT_GT (range, 100);

    viewport.setViewPosition (0, range / 2);
    // Taken from the position the viewport really has, because half of an odd range is rounded.
    // Removing a row shortens the range by 24, to 111 here, and the same fraction of it gives
    // about 55.
    const double fraction = static_cast<double> (viewport.getViewPositionY()) / range;

    pane->getRows()[4]->removeRule();
    EXPECT_EQ (cables().getNumChildren(), 9);
    const int shorter = pane->getContent().getHeight() - viewport.getViewHeight();
    EXPECT_NEAR (viewport.getViewPositionY(), fraction * shorter, 1.0);

    // Gives the second removal its own step, so the undo below brings back one rule and not both.
    bench.undo().beginNewTransaction();
    viewport.setViewPosition (0, 0);
    pane->getRows()[0]->removeRule();
    EXPECT_EQ (cables().getNumChildren(), 8);
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // One undo step per removal; the rule comes back whole, at its place.
    bench.undo().undo();
    EXPECT_EQ (cables().getNumChildren(), 9);
    // Once the first rule is gone, a rule with target 33538 leads the list. Finding 33282 here
    // shows that the removed rule returned to the front and was not appended.
    EXPECT_EQ (cables().getChild (0).getProperty (GK::target), juce::var (33282));
}

TEST_F (ModulationPanes, TheRemoveItemOfBothMenusRemovesItsRuleAfterTheMenuCloses)
{
    addCable (28160, 33282);
    addCable (30720, 33538);
    auto pane = makePane();
    pumpMessages (20);

    // Each removal rebuilds the rows: the boxes are looked up afresh.
    for (int pick = 0; pick < 2; ++pick)
    {
        // The first round removes the second rule through its target menu, the second round the
        // remaining rule through its source menu.
        auto* box = pick == 0 ? pane->getRows()[1]->target.get() : pane->getRows()[0]->source.get();
        const auto* item = rootItem (*box, "remove rule");
        ASSERT_NE (item, nullptr);
        // The item carries its own action, which does the removal; it is checked because calling
        // an empty function would throw.
        ASSERT_NE (item->action, nullptr);

        // What a pick does: the box selects the item, the menu runs the action asynchronously.
        juce::MessageManager::callAsync (item->action);
        box->setSelectedId (item->itemID, juce::sendNotificationAsync);
        pumpMessages (20);
        // Without a new transaction both removals could merge, and the count of 2 below would
        // fail.
        bench.undo().beginNewTransaction();
    }

    EXPECT_EQ (cables().getNumChildren(), 0);
    EXPECT_EQ (pane->getRows().size(), 1u);
    EXPECT_EQ (countUndoSteps (bench.undo()), 2);

    // A rule that has left the list: nothing to remove.
    auto row = makeRow (addCable (28160, 33282));
    cables().removeAllChildren (nullptr);
    row->removeRule();
    EXPECT_EQ (cables().getNumChildren(), 0);
}

TEST_F (ModulationPanes, TheEnableButtonWritesThroughTheUndoManager)
{
    addCable (28160, 33282);
    auto pane = makePane();
    auto& button = *pane->getRows()[0]->enable;
    EXPECT_TRUE (button.getToggleState());

    // The click is delivered through the message queue, hence the pump before the property is
    // read.
    button.triggerClick();
    pumpMessages (20);
    EXPECT_EQ (cables().getChild (0).getProperty (GK::enabled), juce::var (false));

    bench.undo().undo();
    EXPECT_EQ (cables().getChild (0).getProperty (GK::enabled), juce::var (true));
    // The same button object is read after the undo: changing a property of a rule does not
    // rebuild the rows, so the reference stays valid.
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (ModulationPanes, RefillingTheEmptyRowAddsNoRule)
{
    auto pane = makePane();
    pumpMessages (20);

    // A knob name, the engine and a filter type each appear in the menus, so these three writes
    // make the boxes refill. A refill must not be taken for a pick.
    bench.child ("knobs").setProperty ("knob1name", "tone", nullptr);
    bench.params().setProperty (PK::shapertype, 4, nullptr);
    bench.child (GK::filters).getChild (0).setProperty (GK::type, 2, nullptr);
    pumpMessages (20);

    EXPECT_EQ (cables().getNumChildren(), 0);
    EXPECT_EQ (pane->getRows().size(), 1u);
    // The new name proves that the refill did happen, so the unchanged rule count is a real
    // result.
    EXPECT_EQ (itemText (*pane->getRows()[0]->source, 1000 + 32000), "knob" + thin + "tone");
    EXPECT_EQ (pane->getRows()[0]->source->getText(), "new source..");
}

TEST_F (ModulationPanes, NoCableListGivesTheEmptyRowThatAddsNothing)
{
    // Removes the list itself and not just its rules, so the lookup afterwards gives an invalid
    // tree.
    bench.state().removeChild (cables(), nullptr);
    auto pane = makePane();
    ASSERT_EQ (pane->getRows().size(), 1u);

    pane->getRows()[0]->source->setSelectedId (1000 + 28160, juce::sendNotificationAsync);
    pumpMessages (20);
    // The pick is dropped: no list is created to hold the rule, and the pane keeps its one empty
    // row.
    EXPECT_FALSE (cables().isValid());
    EXPECT_EQ (pane->getRows().size(), 1u);
}

//==============================================================================
TEST_F (ModulationPanes, MenusOfARuleRowAndOfTheEmptyRow)
{
    // 25858 is a target of engine type 2, which the fixture has selected, so its submenu is
    // present.
    auto row = makeRow (addCable (28160, 25858));
    auto empty = makeRow ({});

    const std::vector<juce::String> sourceRoot { "no source", "lfo" + thin + "A", "lfo" + thin + "B", "dynamics" + thin + "A",
                                                 "dynamics" + thin + "B", "knob" + thin + "a", "knob" + thin + "b", "knob" + thin + "c",
                                                 "midi", "-", "remove rule" };
    EXPECT_EQ (rootEntries (*row->source), sourceRoot);

    // The fifth entry is the submenu of the selected engine and changes with the shaper type; the
    // others do not depend on it.
    const std::vector<juce::String> targetRoot { "no target", "input gain", "output gain", "direct/shaped mix", "saturation",
                                                 "lfo", fi + "lter", "-", "remove rule" };
    EXPECT_EQ (rootEntries (*row->target), targetRoot);

    EXPECT_EQ (submenuEntries (*row->target, "saturation"),
               (std::vector<juce::String> { "drive", "floor" + thin + "+", "floor" + thin + "-", "knee" + thin + "+", "knee" + thin + "-" }));
    // A separator follows the entries of each LFO, the last one included.
    EXPECT_EQ (submenuEntries (*row->target, "lfo"),
               (std::vector<juce::String> { "A freq", "A smooth", "A phase", "A amp", "-", "B freq", "B smooth", "B phase", "B amp", "-" }));
    // The thirteen entries match the stored values 70400 to 70412, with the pitchbend last.
    EXPECT_EQ (submenuEntries (*row->source, "midi").size(), 13u);
    EXPECT_EQ (submenuEntries (*row->source, "midi").back(), "pitchbend");

    // The empty row has no "no ..." items and no "remove rule".
    EXPECT_EQ (rootEntries (*empty->source), std::vector<juce::String> (sourceRoot.begin() + 1, sourceRoot.end() - 1));
    // Only the first and last entries are cut off, so the separator before "remove rule" is still
    // expected in the empty row.
    EXPECT_EQ (rootEntries (*empty->target), std::vector<juce::String> (targetRoot.begin() + 1, targetRoot.end() - 1));
}

TEST_F (ModulationPanes, ItemValuesAndTheirLongTexts)
{
    // One row of the table: which box, the engine to select, the stored value, the text in the
    // open menu, and the longer text in the closed box, which names the group as well.
    struct Case
    {
        bool isSource;
        int shaperType;
        int value;
        juce::String menuText;
        juce::String closedText;
    };

    // Inside a submenu the short text is enough, as in "A amp". The closed box shows nothing of
    // the submenu, so there the value 28161 reads as "lfo" and "A amp" together.
    const Case cases[] {
        { false, 2, 28161, "A amp", "lfo" + thin + "A amp" },
        { false, 2, 28419, "B smooth", "lfo" + thin + "B smooth" },
        { false, 0, 26377, "level" + thin + "8", "harmonic level" + thin + "8" },
        { false, 4, 26641, "y" + thin + "8", "wavefold y" + thin + "8" },
        { false, 4, 26626, "x" + thin + "1", "wavefold x" + thin + "1" },
        { false, 1, 25603, "floor", "tube floor" },
        { false, 3, 26114, "2^n", "steps 2^n" },
        { false, 2, 25862, "knee" + thin + "-", "saturation knee" + thin + "-" },
        { false, 2, 34564, "direct/shaped mix", "direct/shaped mix" },
        { true, 2, 70407, "cc" + thin + "#70", "midi cc" + thin + "#70" },
        { true, 2, 70403, "cc" + thin + "#7", "midi cc" + thin + "#7" },
        { true, 2, 70412, "pitchbend", "midi pitchbend" },
        { true, 2, 30976, "dynamics" + thin + "B", "dynamics" + thin + "B" },
        { true, 2, 32002, "knob" + thin + "c", "knob" + thin + "c" },
    };

    for (const auto& c : cases)
    {
        // The engine has to be chosen before the row is built, because the menu lists the targets
        // of that engine only.
        bench.params().setProperty (PK::shapertype, c.shaperType, nullptr);
        // The other end of the rule is 0, so one box is under test at a time.
        auto rule = c.isSource ? addCable (c.value, 0) : addCable (0, c.value);
        auto row = makeRow (rule);
        auto& box = c.isSource ? *row->source : *row->target;

        EXPECT_EQ (itemText (box, c.value + 1000), c.menuText) << c.value;
        EXPECT_EQ (box.getText(), c.closedText) << c.value;
    }
}

TEST_F (ModulationPanes, ChoosingAControllerWritesItsListPositionAndShowsTheLongText)
{
    auto rule = addCable (28160, 33282);
    auto row = makeRow (rule);
    pumpMessages (20);
    // Filling the menus and showing the stored values must leave no undo step behind.
    EXPECT_FALSE (bench.undo().canUndo());

    row->source->setSelectedId (1000 + 70403, juce::sendNotificationAsync);
    pumpMessages (20);

    // What is stored is the controller's place in the list and not its number: 70403 is the fourth
    // entry, and it reads "#7".
    EXPECT_EQ (rule.getProperty (GK::source), juce::var (70403));
    EXPECT_EQ (row->source->getText(), "midi cc" + thin + "#7");
    EXPECT_EQ (countUndoSteps (bench.undo()), 1);
}

TEST_F (ModulationPanes, ATargetOfAnotherEngineKeepsItsRuleAndItsText)
{
    auto rule = addCable (28160, 25858);
    auto row = makeRow (rule);
    EXPECT_EQ (row->target->getText(), "saturation drive");

    // Engine type 1 replaces the saturation submenu with the tube one, so the rule's target is no
    // longer in the menu.
    bench.params().setProperty (PK::shapertype, 1, nullptr);
    pumpMessages (20);

    EXPECT_EQ (rule.getProperty (GK::target), juce::var (25858));
    EXPECT_EQ (row->target->getText(), "saturation drive");
    EXPECT_NE (rootItem (*row->target, "tube"), nullptr);
    EXPECT_EQ (rootItem (*row->target, "saturation"), nullptr);
    // Keeping the target means writing nothing at all, so the engine change adds no undo step for
    // the rule.
    EXPECT_FALSE (bench.undo().canUndo());

    // No engine at all: no engine submenu, texts kept.
    bench.params().setProperty (PK::shapertype, 7, nullptr);
    // With no engine submenu the LFO entry moves up from index 5 to 4, directly after the mix.
    EXPECT_EQ (rootEntries (*row->target)[4], "lfo");
    EXPECT_EQ (row->target->getText(), "saturation drive");
}

TEST_F (ModulationPanes, KnobNamesAreListedAndShownAtOnce)
{
    auto rule = addCable (32001, 33282);
    auto row = makeRow (rule);
    EXPECT_EQ (row->source->getText(), "knob" + thin + "b");

    // No messages are pumped before the checks, so the menu and the closed text must both follow
    // the new name at once.
    bench.child ("knobs").setProperty ("knob2name", "drive", nullptr);
    EXPECT_EQ (itemText (*row->source, 1000 + 32001), "knob" + thin + "drive");
    EXPECT_EQ (row->source->getText(), "knob" + thin + "drive");

    // Without "knobs" the defaults.
    bench.state().removeChild (bench.child ("knobs"), nullptr);
    // The row is built after the tree is gone, so it cannot take over names that an older row has
    // read.
    auto late = makeRow (rule);
    EXPECT_EQ (itemText (*late->source, 1000 + 32000), "knob" + thin + "a");
}

TEST_F (ModulationPanes, FilterItemsFollowEachBandsCapabilities)
{
    // Looks for a type by its flags and not by a fixed index, so the order of the factory's list
    // does not matter. This one offers gain, bass, mid and treble, but no frequency, bandwidth or
    // slope.
    const int toneStack = typeWithCapabilities (factory, [] (int f) {
        return (f & 0x10) != 0 && (f & 0x4) != 0 && (f & 0x1000000) != 0 && (f & 0x1) == 0 && (f & 0x80) == 0;
    });
    // The second type offers frequency, gain and bandwidth, which makes its submenu differ clearly
    // from the first.
    const int peak = typeWithCapabilities (factory, [] (int f) {
        return (f & 0x10) == 0 && (f & 0x4) != 0 && (f & 0x1) != 0 && (f & 0x80) == 0 && (f & 0x1000000) == 0;
    });
    // A result of -1 would be used as an index below, so the test stops if either type is not
    // found.
    ASSERT_GE (toneStack, 0);
    ASSERT_GE (peak, 0);

    auto filters = bench.child (GK::filters);
    filters.getChild (0).setProperty (GK::type, toneStack, nullptr);
    filters.getChild (1).setProperty (GK::type, peak, nullptr);
    filters.getChild (2).setProperty (GK::type, 999, nullptr); // beyond the list: the last type

    // Targets of neighbouring bands are 256 apart: band A begins at 51202 and band B at 51458, so
    // this target is 51460.
    auto rule = addCable (28160, 51202 + 256 + 2);
    auto row = makeRow (rule);

    const auto name = [&] (int type) { return juce::String (factory.getPrototype (type).getName()); };
    const auto header = [&] (const char* letter, int type) { return "# " + juce::String (letter) + thin + "-" + thin + name (type); };
    const auto last = factory.size() - 1;

    std::vector<juce::String> expected { header ("A", toneStack), "gain", "bass", "mid", "treble", "-", header ("B", peak), "freq", "gain",
                                         "bandwidth", "-", header ("C", last) };

    // The last type depends on the factory, so its expected entries are worked out from its flags
    // in the order the menu lists them.
    const int lastFlags = factory.getPrototype (last).getFlags();

    // Bit 0 marks the frequency, whose rule is reversed: it is listed when flag 0x10 is clear. The
    // other entries are listed when their own bit is set, and one bit brings all three of bass,
    // mid and treble.
    for (const auto& [bit, text] : std::vector<std::pair<int, const char*>> { { 0, "freq" }, { 0x4, "gain" }, { 0x1, "bandwidth" }, { 0x80, "slope" },
                                                                           { 0x1000000, "bass" }, { 0x1000000, "mid" }, { 0x1000000, "treble" } })
        if (bit == 0 ? (lastFlags & 0x10) == 0 : (lastFlags & bit) != 0)
            expected.push_back (text);

    expected.push_back ("-");
    EXPECT_EQ (submenuEntries (*row->target, fi + "lter"), expected);

    // Band B's bandwidth: base 51458, channel 4.
    EXPECT_EQ (row->target->getText(), fi + "lter" + thin + "B bandwidth");
    EXPECT_EQ (itemText (*row->target, 1000 + 51202 + 5), "mid");

    // A type change refills every row; the rule keeps its target.
    filters.getChild (1).setProperty (GK::type, toneStack, nullptr);
    // Band B no longer offers a bandwidth, so nothing in the menu has that id.
    EXPECT_EQ (itemText (*row->target, 1000 + 51458 + 2), "");
    EXPECT_EQ (rule.getProperty (GK::target), juce::var (51460));
    // The text is no longer in the menu; this row shows it because it learned it while the item
    // was still listed.
    EXPECT_EQ (row->target->getText(), fi + "lter" + thin + "B bandwidth");

    // A row built now never registered that text.
    auto late = makeRow (rule);
    EXPECT_EQ (late->target->getText(), "");
}

TEST_F (ModulationPanes, WithoutBandsOrFactoryTheFilterSubmenuIsDisabled)
{
    // Builds a new row for each situation. An ASSERT inside leaves just this lambda, so the later
    // situations are still checked.
    auto check = [this] (const char* what) {
        auto row = makeRow (addCable (28160, 33282));
        const auto* item = rootItem (*row->target, fi + "lter");
        ASSERT_NE (item, nullptr) << what;
        // The entry stays visible with an empty submenu, so the root menu keeps its shape.
        EXPECT_FALSE (item->isEnabled) << what;
        ASSERT_NE (item->subMenu, nullptr) << what;
        EXPECT_EQ (item->subMenu->getNumItems(), 0) << what;
    };

    bench.editor().factory = nullptr;
    check ("no factory");

    // A factory with no types must behave like no factory at all, although the pointer is valid.
    FilterFactory empty;
    bench.editor().factory = &empty;
    check ("empty factory");

    // Puts the filled factory back, so that the missing bands are the only cause in the last case.
    // It also ends the editor's use of the local object.
    bench.editor().factory = &factory;
    bench.child (GK::filters).removeAllChildren (nullptr);
    check ("no bands");
}

TEST (ModulationTexts, TheEmbeddedFaceDrawsEverySpecialCharacterOfThePanels)
{
    const auto face = EmbeddedFonts::createRegularTypeface();
    ASSERT_NE (face, nullptr);

    // Turns a character into the text form of its outline, so that two glyphs can be compared as
    // strings. Anything other than exactly one glyph gives the outline of an empty path.
    const auto outline = [&] (juce::juce_wchar c) {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path p;

        if (glyphs.size() == 1)
            face->getOutlineForGlyph (glyphs[0], p);

        return p.toString();
    };

    // A character from the private use area stands for one the face does not draw, and its outline
    // is the mark for a missing glyph.
    const auto missing = outline (0xe000);

    // The rule arrow, the thin space, the ligature, the circumflex, the empty set, infinity, degree.
    for (juce::juce_wchar c : { 0x2192, 0x2009, 0xfb01, 0x02c6, 0x00d8, 0x221e, 0x00b0 })
        EXPECT_NE (outline (c), missing) << "U+" << juce::String::toHexString (static_cast<int> (c));
}
