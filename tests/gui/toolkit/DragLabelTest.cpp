/*
 * Drives a DragLabelVT the way a user would and checks both its shown text and the property it is
 * bound to. The fixture binds the label to property "v" of the bench's scratch tree, and the tests
 * then either set that property directly or send hand-built mouse events to the label. Drag steps
 * reach the tree through a queued notification, so the order of drag, settle and release decides
 * when a write lands. The double-click test follows the value through the popup editor and back
 * into the tree.
 */
#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/DragLabel.h"
#include "gui/toolkit/PopupValueEditor.h"

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using plkv::test::mouseEventOn;
using plkv::test::settle;

const juce::String thinSpace = juce::String::charToString (static_cast<juce::juce_wchar> (0x2009));

// Counts property writes to the bound tree.
struct DragWriteCounter : public juce::ValueTree::Listener
{
    // Keeps a reference to the caller's counter, so that variable must outlive the listener.
    explicit DragWriteCounter (int& n) : count (n) {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++count; }
    int& count;
};

struct DragLabels : public ::testing::Test
{
    void SetUp() override { bench.add (label, { 10, 10, 90, 16 }); }

    // Writes the value before attaching, so the label starts from it. A second call rebinds the
    // same label to another range.
    void bind (const ParameterRange& range, const juce::var& value)
    {
        bench.scratch().setProperty ("v", value, nullptr);
        label.attachWithParamRange (bench.scratch(), "v", &range, "label", &bench.undo());
    }

    juce::String text() { return label.getValueLabel().getText(); }

    plkv::test::WidgetBench bench;
    DragLabelVT label { "label" };
};

TEST_F (DragLabels, ShowTheRangesTextWithAThinSpaceAndTheUnitButNotAfterOff)
{
    bind (pr::dynamicsLookahead, 0.0);
    EXPECT_EQ (text(), "off");

    // Writing to the tree behind the label's back must refresh the text at once, as no message
    // loop runs before the check.
    bench.scratch().setProperty ("v", 10.0, nullptr);
    EXPECT_EQ (text(), pr::dynamicsLookahead.getDisplayText (10.0f) + thinSpace + "ms");

    // An empty unit appends nothing.
    bind (pr::zeroToOne, 0.25);
    EXPECT_EQ (text(), pr::zeroToOne.getDisplayText (0.25f));
}

TEST_F (DragLabels, ShowPlaceholdersUnboundAndOnAnInvalidTree)
{
    // The text of a label that was never attached.
    EXPECT_EQ (text(), "1234");

    label.attachWithParamRange (juce::ValueTree(), "v", &pr::ioGain, "label", &bench.undo());
    EXPECT_EQ (text(), " - ");

    // Without a tree nothing is written, but a typed value still shows.
    label.getValueLabel().setText ("-3", juce::sendNotification);
    EXPECT_EQ (text(), pr::ioGain.getDisplayText (-3.0f) + thinSpace + "dB");
}

TEST_F (DragLabels, AFrequencyTurnsToKilohertzFrom999Point9Hertz)
{
    // The unit switches between 999.8 and 999.9, not at 1000. The last step goes back to 120 to
    // show that the switch works in both directions.
    bind (pr::filterFreq, 999.8);
    EXPECT_TRUE (text().endsWith (thinSpace + "Hz")) << text();
    EXPECT_EQ (label.getUnitText(), "Hz");

    bench.scratch().setProperty ("v", 999.9, nullptr);
    EXPECT_TRUE (text().endsWith (thinSpace + "kHz")) << text();

    bench.scratch().setProperty ("v", 120.0, nullptr);
    EXPECT_TRUE (text().endsWith (thinSpace + "Hz")) << text();
}

TEST_F (DragLabels, HoveringMakesTheTextBoldOnlyWhenEnabled)
{
    bind (pr::ioGain, 0.0);
    // Reads the font afresh at each call, since hovering replaces it.
    const auto isBold = [this] { return label.getValueLabel().getFont().isBold(); };

    label.mouseEnter (mouseEventOn (label.getValueLabel(), { 5.0f, 5.0f }));
    EXPECT_TRUE (isBold());
    // x = 200 lies outside the 90 px wide label, so this is a real departure.
    label.mouseExit (mouseEventOn (label.getValueLabel(), { 200.0f, 5.0f }));
    EXPECT_FALSE (isBold());

    label.setEnabled (false);
    label.mouseEnter (mouseEventOn (label.getValueLabel(), { 5.0f, 5.0f }));
    EXPECT_FALSE (isBold());
}

TEST_F (DragLabels, DragsStartAndEndThroughTheCallbacksAndOneDragStepWritesOnce)
{
    bind (pr::zeroToOne, 0.0);
    int starts = 0, ends = 0, writes = 0;
    label.onDragStart = [&] { ++starts; };
    label.onDragEnd = [&] { ++ends; };

    DragWriteCounter counter (writes);

    // Added only after bind, whose own write of the start value would otherwise be counted.
    bench.scratch().addListener (&counter);

    // The events name the inner value label as their source but are handed to the outer label's
    // handlers.
    auto& source = label.getValueLabel();
    label.mouseDown (mouseEventOn (source, { 5.0f, 5.0f }, plkv::test::leftButton()));

    // Three steps before the message loop runs: one write.
    for (const float y : { 0.0f, -5.0f, -10.0f })
        label.mouseDrag (mouseEventOn (source, { 5.0f, y }, plkv::test::leftButton()));

    // Runs the queued notification while the button is still down, so the write seen here comes
    // from the message loop and not from the release.
    settle();
    label.mouseUp (mouseEventOn (source, { 5.0f, -10.0f }));
    bench.scratch().removeListener (&counter);

    EXPECT_EQ (starts, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_EQ (writes, 1);
    // The pointer went from y = 5 up to y = -10, which is 15 px. The expected 0.06 is thus 0.004
    // per pixel, and upward increases the value.
    EXPECT_NEAR (static_cast<double> (bench.scratch()["v"]), 0.06, 1.0e-6);
}

TEST_F (DragLabels, AReleaseBeforeTheLastStepsNotificationWritesItInsideTheDrag)
{
    bind (pr::zeroToOne, 0.0);
    int writes = 0;
    // Starts outside the 0 to 1 range, so a callback that never ran cannot pass for a written
    // value.
    double atDragEnd = -1.0;
    label.onDragEnd = [&] { atDragEnd = bench.scratch()["v"]; };

    DragWriteCounter counter (writes);

    bench.scratch().addListener (&counter);
    auto& source = label.getValueLabel();

    label.mouseDown (mouseEventOn (source, { 5.0f, 5.0f }, plkv::test::leftButton()));
    label.mouseDrag (mouseEventOn (source, { 5.0f, -10.0f }, plkv::test::leftButton()));
    label.mouseUp (mouseEventOn (source, { 5.0f, -10.0f })); // the step's notification still queued
    // The tree must already hold the final value when onDragEnd runs, or a listener ending its
    // gesture there would miss the last step.
    EXPECT_NEAR (atDragEnd, 0.06, 1.0e-6);

    settle(); // the queued notification writes the same value: no second change
    EXPECT_EQ (writes, 1);

    // A press and release without a drag writes nothing.
    label.mouseDown (mouseEventOn (source, { 5.0f, 5.0f }, plkv::test::leftButton()));
    label.mouseUp (mouseEventOn (source, { 5.0f, 5.0f }));
    settle();
    bench.scratch().removeListener (&counter);
    EXPECT_EQ (writes, 1);
}

TEST_F (DragLabels, ADoubleClickOpensTheEditorWithCaptionAndUnit)
{
    bind (pr::dynamicsRelease, 120.0);
    // Attaches again to add the last argument, the caption that the popup shows in place of the
    // plain name.
    label.attachWithParamRange (bench.scratch(), "v", &pr::dynamicsRelease, "release", &bench.undo(), "rel time");
    bench.show();

    // The live editor count is shared by the whole process, so the test compares against it and
    // does not assume zero.
    const int before = PopupValueEditor::getNumLiveEditors();
    label.mouseDoubleClick (mouseEventOn (label.getValueLabel(), { 5.0f, 5.0f }, {}, juce::Time::getCurrentTime(), 2));
    ASSERT_EQ (PopupValueEditor::getNumLiveEditors(), before + 1);

    // The editor is not a direct child of the gallery: it is the content of a BorderlessPopup, so
    // the search goes through the popup.
    PopupValueEditor* box = nullptr;

    for (auto* child : bench.gallery().getChildren())
        if (auto* popup = dynamic_cast<BorderlessPopup*> (child))
            box = dynamic_cast<PopupValueEditor*> (popup->getContent());

    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getCaptionLabel().getText(), "rel time ms");
    // The editor is filled from getText, while the label itself shows getDisplayText.
    EXPECT_EQ (box->getValueLabel().getText(), pr::dynamicsRelease.getText (120.0f));

    // A juce::Label has a current text editor only while it is being edited, so this line also
    // relies on the popup opening in edit mode.
    box->getValueLabel().getCurrentTextEditor()->setText ("250", true);
    box->getValueLabel().getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Lets the message loop run before the tree is read.
    settle (50);

    EXPECT_EQ (static_cast<double> (bench.scratch()["v"]), 250.0);
    EXPECT_EQ (text(), pr::dynamicsRelease.getDisplayText (250.0f) + thinSpace + "ms");
}

} // namespace
