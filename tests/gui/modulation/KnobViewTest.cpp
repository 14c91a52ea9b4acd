/*
 * Checks the knob page: its layout and host slots, and how a knob's name travels. A name typed
 * into a label is stored in the knobs tree, and a name changed in the tree comes back to the label
 * and into the source menus of the modulation rows. The tree is thus the one place where both
 * views meet, and label updates may need messages to run first.
 */
#include "ModPanelFixture.h"

#include "gui/modulation/ModulationView.h"

namespace
{
using namespace plkv;
using KK = KnobKeys;

class KnobPage : public plkv::test::ModPanel
{
protected:
    KnobView& page() { return *panel().knobPage; }
};

TEST_F (KnobPage, LaysOutThreeColumnsAroundTheCentreWithTheirHostSlots)
{
    auto& p = page();
    EXPECT_EQ (p.getWidth(), 227);
    EXPECT_EQ (p.knobs[0]->getBounds(), juce::Rectangle<int> (14, 40, 50, 50));
    EXPECT_EQ (p.labels[1]->getBounds(), juce::Rectangle<int> (76, 6, 74, 32));
    EXPECT_EQ (p.knobs[2]->getBounds(), juce::Rectangle<int> (162, 40, 50, 50));

    const int slots[] { 65, 66, 87 };
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (parameterIdOf (*p.knobs[k]), juce::var (slots[k]));
        EXPECT_EQ (p.knobs[k]->getParameterRange(), &pr::zeroToOne);
    }

    // The columns stay 74 apart and move together around the middle: at a width of 301 the centre
    // knob is at 150.
    p.setSize (301, 108);
    EXPECT_EQ (p.knobs[1]->getBounds().getCentreX(), 150);
    EXPECT_EQ (p.labels[2]->getX() - p.labels[1]->getX(), 74);
    p.setSize (227, 108);

    knobs().setProperty (KK::knob1val, 0.75, nullptr);
    EXPECT_NEAR (p.knobs[0]->getValue(), 0.75, 1.0e-9);
}

TEST_F (KnobPage, ARenameShowsInTheLabelAndRefillsEveryRuleRow)
{
    // The pane is created before the rule and the new name exist, so it has to pick up both from
    // change messages.
    ModulationView pane (&editor());
    child (GlobalKeySet::cablelist).appendChild (juce::ValueTree ("cable"), nullptr);
    ASSERT_GE (pane.getRows().size(), 2u);

    knobs().setProperty (KK::knob2name, "drive", &undo());
    EXPECT_TRUE (plkv::test::pumpUntil ([this] { return page().labels[1]->getText() == "drive"; }));

    // The menu text joins its parts with a thin space, so a plain space would not match.
    const auto expected = "knob" + juce::String::charToString (0x2009) + "drive";
    for (const auto& row : pane.getRows())
    {
        bool found = false;
        for (int i = 0; i < row->source->getNumItems(); ++i)
            found = found || row->source->getItemText (i) == expected;
        EXPECT_TRUE (found) << "a rule row's source menu";
    }

    // Tooltips keep the knob's fixed letter, whatever name it has been given.
    EXPECT_TRUE (page().labels[0]->getTooltip().startsWith ("**User knob a**"));
    EXPECT_TRUE (page().knobs[1]->getTooltip().startsWith ("**User knob b**"));
}

TEST_F (KnobPage, AnEmptyNameIsStoredAndAnEditIsOneUndoStep)
{
    auto& label = *page().labels[1];
    // The synchronous notification makes the label store its text before the next line reads it.
    label.setText ("", juce::sendNotificationSync);
    EXPECT_TRUE (knobs().hasProperty (KK::knob2name));
    EXPECT_EQ (knobs().getProperty (KK::knob2name).toString(), "");

    // Ends the step holding the empty name, so the undo below returns to that empty name and not
    // to the state before it.
    h.closeUndoStep();
    label.setText ("wobble", juce::sendNotificationSync);
    EXPECT_EQ (knobs().getProperty (KK::knob2name).toString(), "wobble");
    h.closeUndoStep();
    undo().undo();
    EXPECT_EQ (knobs().getProperty (KK::knob2name).toString(), "");
    EXPECT_TRUE (plkv::test::pumpUntil ([&label] { return label.getText().isEmpty(); }));
}

TEST_F (KnobPage, TheInlineEditorTakesTheLabelsBottomStrip)
{
    // The editor takes the lowest 16 pixels: in a label 32 high it starts at 16. A label lower
    // than that is covered completely.
    EXPECT_EQ (KnobView::editorBoundsIn ({ 0, 0, 74, 32 }), juce::Rectangle<int> (0, 16, 74, 16));
    EXPECT_EQ (KnobView::editorBoundsIn ({ 0, 0, 74, 10 }), juce::Rectangle<int> (0, 0, 74, 10));

    auto& label = *page().labels[0];
    // The text editor takes keyboard focus, which a component can have only while it is showing.
    plkv::test::showOnDesktop (label);
    label.showEditor();
    auto* editorBox = label.getCurrentTextEditor();
    ASSERT_NE (editorBox, nullptr);
    EXPECT_EQ (editorBox->getBounds(), juce::Rectangle<int> (0, 16, 74, 16));
    // Passing true discards the editor's text, so closing it renames nothing.
    label.hideEditor (true);
}

} // namespace
