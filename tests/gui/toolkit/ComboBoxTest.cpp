/*
 * Drives a ComboBoxVT bound to one property of a juce::ValueTree node and checks both directions:
 * a selection is written to the node, and a change of the node moves the selection. The link
 * between them is the item id, which is the value plus 1000. juce::ComboBox reports a selection
 * from the message loop, so the tests call settle() before they read what a selection wrote, while
 * tree changes are checked at once. The last two tests show the bench and open the real popup
 * menu, which appears as a new child of the gallery.
 */
#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/ComboBoxes.h"

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using plkv::test::settle;

/** Counts property changes of one node. */
struct WriteCounter : public juce::ValueTree::Listener
{
    // JUCE keeps listeners on the ValueTree object they were added to, not on the node it refers
    // to. The counter therefore registers on its own member, which lives as long as it does, and
    // not on the parameter.
    explicit WriteCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~WriteCounter() override { tree.removeListener (this); }
    // JUCE calls this after a property has changed, so setting a property to the value it already
    // has is not counted.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++writes; }

    juce::ValueTree tree;
    int writes = 0;
};

std::vector<std::pair<int, juce::String>> itemsOf (const juce::ComboBox& box)
{
    // The flag true makes the iterator descend into submenus. Separators and section headers have
    // the id 0, which is no selectable item, so they are left out.
    std::vector<std::pair<int, juce::String>> items;

    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
        if (it.getItem().itemID != 0)
            items.emplace_back (it.getItem().itemID, it.getItem().text);

    return items;
}

/** A click on the box: JUCE marks its menu active and opens it from the message loop. */
void openByClick (juce::ComboBox& box)
{
    box.mouseDown (plkv::test::mouseEventOn (box, { 10.0f, 8.0f }, plkv::test::leftButton()));
    box.mouseUp (plkv::test::mouseEventOn (box, { 10.0f, 8.0f }));
    settle (20);
}

struct ComboBoxes : public ::testing::Test
{
    plkv::test::WidgetBench bench;
    ComboBoxVT box { "box" };

    void SetUp() override { bench.add (box, { 20, 20, 120, 16 }); }
};

TEST_F (ComboBoxes, RangesFillTheItemsWithIdsOffsetBy1000)
{
    const ParameterRangeStrings three ({ "one", "two", "three" });
    box.attachToProperty (bench.scratch(), "choice", &three, &bench.undo());
    // String ranges count from 0, so the ids run from 1000 to 1002.
    EXPECT_EQ (itemsOf (box), (std::vector<std::pair<int, juce::String>> { { 1000, "one" }, { 1001, "two" }, { 1002, "three" } }));

    const ParameterRangeInt sixteen ({ 1, 16 });
    ComboBoxVT channels ("channels");
    channels.attachToProperty (bench.scratch(), "channel", &sixteen, &bench.undo());
    const auto items = itemsOf (channels);
    ASSERT_EQ (items.size(), 16u);
    // The id comes from the value and not from the position: the range starts at 1, so the first
    // item is 1001 and the sixteenth 1016.
    EXPECT_EQ (items.front(), (std::pair<int, juce::String> { 1001, sixteen.getText (1.0f) }));
    EXPECT_EQ (items.back(), (std::pair<int, juce::String> { 1016, sixteen.getText (16.0f) }));

    // Another range leaves the owner's items alone.
    ComboBoxVT own ("own");
    own.addItem ("kept", 1007);
    own.attachToProperty (bench.scratch(), "own", &pr::ioGain, &bench.undo());
    EXPECT_EQ (itemsOf (own), (std::vector<std::pair<int, juce::String>> { { 1007, "kept" } }));
}

TEST_F (ComboBoxes, AChoiceWritesItsIntValueOnceThroughTheUndoManager)
{
    for (int v = 0; v <= 5; ++v)
        box.addValueItem ("item " + juce::String (v), v, {});

    bench.scratch().setProperty ("choice", 0, nullptr);
    box.attachToProperty (bench.scratch(), "choice", nullptr, &bench.undo());
    settle();
    // Cleared only after attaching has settled, so that the single undo step counted below can
    // come from the choice alone.
    bench.undo().clearUndoHistory();

    // No item has the value -1, so a callback that never ran would show up.
    int seenInOnChange = -1;
    box.onChange = [&] { seenInOnChange = box.getCurrentValue(); };

    WriteCounter counter (bench.scratch());
    box.setSelectedId (1002);
    settle();

    const auto stored = bench.scratch()["choice"];
    // The type matters as well as the number: a var holding the text "2" would also convert to 2.
    EXPECT_TRUE (stored.isInt());
    EXPECT_EQ (static_cast<int> (stored), 2);
    EXPECT_EQ (counter.writes, 1);
    EXPECT_EQ (seenInOnChange, 2);
    EXPECT_EQ (plkv::test::countUndoSteps (bench.undo()), 1);

    bench.undo().undo();
    // Undo changes the tree, and the box follows without another settle(): value 0 selects id
    // 1000.
    EXPECT_EQ (static_cast<int> (bench.scratch()["choice"]), 0);
    EXPECT_EQ (box.getSelectedId(), 1000);
}

TEST_F (ComboBoxes, TreeChangesSelectWithoutWritingAndShowDisplayTexts)
{
    box.addValueItem ("off", 0, {});
    box.addValueItem ("tape", 2, "TAPE");
    // The value 2 is already known with the display text "TAPE". Adding it again does not replace
    // that text, as the check after the second write shows.
    box.addValueItem ("tape again", 2, "ignored");
    // Gives the value 5 a text without adding a menu item for it. The box can show it when the
    // tree holds 5, although the user could not pick it.
    box.setValueText (5, "five");
    // With nothing attached and nothing selected the current value is -1.
    EXPECT_EQ (box.getCurrentValue(), -1);

    box.attachToProperty (bench.scratch(), "choice", nullptr, &bench.undo());
    settle();

    WriteCounter counter (bench.scratch());

    bench.scratch().setProperty ("choice", 5, nullptr);
    EXPECT_EQ (box.getText(), "five");
    EXPECT_EQ (box.getCurrentValue(), 5);

    bench.scratch().setProperty ("choice", 2, nullptr);
    EXPECT_EQ (box.getText(), "TAPE");

    // No item or text is known for 9: the box goes blank but still reports the value in the tree.
    bench.scratch().setProperty ("choice", 9, nullptr);
    EXPECT_EQ (box.getText(), "");
    EXPECT_EQ (box.getCurrentValue(), 9);

    settle();
    EXPECT_EQ (counter.writes, 3) << "only the test's own writes";

    // An item the owner handles itself (no known value): nothing is written.
    box.addItem ("an action", 1077);
    // The box reports 1077 - 1000 = 77, but 77 was not added as a value, so the tree keeps the 9
    // written above.
    box.setSelectedId (1077);
    settle();
    EXPECT_EQ (box.getCurrentValue(), 77);
    EXPECT_EQ (static_cast<int> (bench.scratch()["choice"]), 9);
}

TEST_F (ComboBoxes, BoundAgainABoxFollowsOnlyTheNewNode)
{
    juce::ValueTree bandA ("band"), bandB ("band");
    bandA.setProperty ("type", 1, nullptr);
    bandB.setProperty ("type", 2, nullptr);
    const ParameterRangeStrings types ({ "lp", "hp", "peak" });

    box.attachToProperty (bandA, "type", &types, &bench.undo());
    // The second attach replaces the first, and the value 2 already in bandB selects id 1002.
    box.attachToProperty (bandB, "type", &types, &bench.undo());
    settle();
    EXPECT_EQ (box.getSelectedId(), 1002);

    bandA.setProperty ("type", 0, nullptr);
    EXPECT_EQ (box.getSelectedId(), 1002);

    // The same key on a child of the bound node is another node.
    juce::ValueTree child ("child");
    // A ValueTree listener also hears of changes in the node's children. The box has to compare
    // the node as well as the key, or the child's 0 would select id 1000.
    bandB.appendChild (child, nullptr);
    child.setProperty ("type", 0, nullptr);
    EXPECT_EQ (box.getSelectedId(), 1002);

    box.setSelectedId (1001);
    settle();
    // The choice of 1001 reaches bandB as 1, while bandA still holds the 0 the test wrote itself.
    EXPECT_EQ (static_cast<int> (bandB["type"]), 1);
    EXPECT_EQ (static_cast<int> (bandA["type"]), 0);
}

TEST_F (ComboBoxes, OpensItsMenuWithItemsTwoPixelsTallerThanTheBoxAtLeastAsWideAndTheSelectionTicked)
{
    ASSERT_NE (bench.show(), nullptr);

    for (int v = 0; v < 4; ++v)
        box.addValueItem ("item " + juce::String (v), v, {});

    bench.scratch().setProperty ("choice", 2, nullptr);
    box.attachToProperty (bench.scratch(), "choice", nullptr, &bench.undo());
    settle();

    // The menu window can't be asked for directly, so it is found as the child that was not there
    // before the click.
    const auto before = bench.gallery().getChildren();
    openByClick (box);

    juce::Component* window = nullptr;

    for (auto* child : bench.gallery().getChildren())
        if (! before.contains (child))
            window = child;

    ASSERT_NE (window, nullptr) << "the menu opens inside the editor";
    EXPECT_GE (window->getWidth(), box.getWidth());

    int items = 0;

    for (auto* item : window->getChildren())
    {
        // Children without height are not counted as item rows.
        if (item->getHeight() > 0)
        {
            // The box is 16 px high, and each row is 2 px more.
            EXPECT_EQ (item->getHeight(), 18);
            ++items;
        }
    }

    EXPECT_EQ (items, 4);

    // The tick follows the tree's value: 2 was set before attaching, so id 1002 is the one ticked.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu(), true); it.next();)
        EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 1002) << it.getItem().text;

    juce::PopupMenu::dismissAllActiveMenus();
    // Dismissing is completed from the message loop; the box counts as open until then.
    settle (50);
    EXPECT_FALSE (box.isPopupActive());
}

TEST_F (ComboBoxes, AnEmptyMenuOpensWithoutAPlaceholderAndTheBoxStaysUsable)
{
    ASSERT_NE (bench.show(), nullptr);
    box.attachToProperty (bench.scratch(), "choice", nullptr, &bench.undo());

    // A plain juce::ComboBox would open a menu with one disabled "no choices" row here. The
    // unchanged child count and the empty root menu show that neither a window nor such a row was
    // made.
    const auto before = bench.gallery().getChildren().size();
    openByClick (box);
    EXPECT_EQ (bench.gallery().getChildren().size(), before);
    EXPECT_EQ (box.getRootMenu()->getNumItems(), 0);
    // JUCE ignores a click while the box believes its menu is open, so this flag has to be reset
    // even though no window appeared, or the second click below would do nothing.
    EXPECT_FALSE (box.isPopupActive());

    // Items added later open normally.
    box.addValueItem ("now", 1, {});
    openByClick (box);
    EXPECT_EQ (bench.gallery().getChildren().size(), before + 1);
    juce::PopupMenu::dismissAllActiveMenus();
    settle (50);
}

} // namespace
