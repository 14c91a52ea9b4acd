/*
 * Tests a borderless modal popup and the value editor that a knob opens in it on a double-click.
 * The popup part covers its placement, the ways it closes, the call to its listener and the
 * deletion of its content. The editor part types into the box and closes it by Return, Escape or a
 * click elsewhere, then reads the bound value tree and the undo history. Closing takes two stages:
 * the popup disappears at once, but it is deleted by the message loop. That is why tests run the
 * loop before they count deletions, and do not use the box afterwards.
 */
#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/Knob.h"
#include "gui/toolkit/PopupValueEditor.h"
#include "gui/toolkit/UiFonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace plkv;
using plkv::test::mouseEventOn;
using plkv::test::settle;

//==============================================================================
TEST (BorderlessPopupPlacement, CentresOverTheTargetAndStaysInsideTheArea)
{
    // The popup is centred on the target first and then moved inside this area. In the second case
    // the target's centre is x 485, which gives a left edge of 435; the right edge would be at
    // 535, so it moves to 400. In the fourth, 295 - 20 = 275 is raised to 260 by the height of
    // 300.
    const juce::Rectangle<int> editor (0, 0, 500, 300);

    struct Case
    {
        juce::Point<int> size;
        juce::Rectangle<int> target;
        juce::Rectangle<int> expected;
    };

    const Case cases[] {
        { { 100, 40 }, { 10, 10, 30, 30 }, { 0, 5, 100, 40 } },        // x0 = -25 raised to the left edge
        { { 100, 40 }, { 470, 100, 30, 30 }, { 400, 95, 100, 40 } },   // touches the right edge
        { { 600, 40 }, { 200, 100, 30, 30 }, { 0, 95, 500, 40 } },     // wider than the editor: cut, at the left
        { { 100, 40 }, { 200, 280, 30, 30 }, { 165, 260, 100, 40 } },  // at the bottom edge
        { { 100, 400 }, { 200, 100, 30, 30 }, { 165, 0, 100, 300 } },  // taller than the editor
    };

    for (const auto& c : cases)
        EXPECT_EQ (BorderlessPopup::placement (c.size, c.target, editor), c.expected) << c.target.toString();
}

/** Content that notes its deletion and the listener's calls. */
struct Probe : public juce::Component,
               public BorderlessPopupListener
{
    // The size matters: the popup takes it over, and the expected bounds in the tests follow from
    // it.
    explicit Probe (int& deletedCount) : deleted (deletedCount) { setSize (100, 40); }
    ~Probe() override { ++deleted; }
    void borderlessPopupDismissed (BorderlessPopup&) override { ++dismissed; }

    // A reference to a counter in the test, because the probe itself is gone by the time the count
    // is read.
    int& deleted;
    int dismissed = 0;
};

struct Listener : public BorderlessPopupListener
{
    void borderlessPopupDismissed (BorderlessPopup&) override { ++calls; }
    int calls = 0;
};

struct Popups : public ::testing::Test
{
    void SetUp() override { bench.show(); }
    // The test function is static and would stay in force for later tests, closing their popups
    // too.
    void TearDown() override { BorderlessPopupCallback::setHostActiveTest (nullptr); }

    plkv::test::WidgetBench bench;
};

TEST_F (Popups, ClosesOnceWhenTheCloseIsPostedTwiceAndThenDeletesItsContent)
{
    int deleted = 0;
    Listener listener;
    auto& popup = BorderlessPopupCallback::open (std::make_unique<Probe> (deleted), bench.gallery(), { 10, 10, 30, 30 }, &listener);

    // The target's centre is (25, 25), which gives (-25, 5) for a box of 100 x 40, and the left
    // edge is then raised to 0.
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (0, 5, 100, 40));
    EXPECT_TRUE (popup.isCurrentlyModal());
    EXPECT_EQ (popup.getParentComponent(), &bench.gallery());

    popup.postCommandMessage (BorderlessPopup::closeCommandId);
    // The second message is queued before the first is handled, so it arrives for a popup that is
    // already closing. It must neither call the listener again nor delete the content twice.
    popup.postCommandMessage (BorderlessPopup::closeCommandId);
    settle (50);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (deleted, 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (Popups, ADeletedListenerIsNotCalled)
{
    int deleted = 0;
    auto listener = std::make_unique<Listener>();
    auto& popup = BorderlessPopupCallback::open (std::make_unique<Probe> (deleted), bench.gallery(), { 10, 10, 30, 30 }, listener.get());

    // The popup was handed a plain pointer, so it has to notice by itself that the listener is
    // gone before the close is handled.
    listener.reset();
    popup.postCommandMessage (BorderlessPopup::closeCommandId);
    settle (50);

    EXPECT_EQ (deleted, 1);
}

TEST_F (Popups, EscapeAndAClickOutsideClose)
{
    for (const bool escape : { true, false })
    {
        int deleted = 0;
        auto probe = std::make_unique<Probe> (deleted);
        auto* content = probe.get();
        // The content is its own listener here, so the popup has to make that call before it
        // deletes the content.
        auto& popup = BorderlessPopupCallback::open (std::move (probe), bench.gallery(), { 200, 200, 30, 30 }, content);

        if (escape)
        {
            EXPECT_TRUE (popup.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            // Other keys are reported as not used, which lets them travel on to other components.
            EXPECT_FALSE (popup.keyPressed (juce::KeyPress ('a')));
        }
        else
        {
            // A press in the editor outside the popup, through the window.
            bench.gallery().getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 350.0f },
                                                         juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                         juce::MouseInputSource::defaultPressure,
                                                         juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            // The release completes the click; without it the button would still count as down in
            // what follows.
            bench.gallery().getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 20.0f, 350.0f }, {},
                                                         juce::MouseInputSource::defaultPressure,
                                                         juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }

        // Hidden at once, in the same call. The content lives on until the message loop has run,
        // which is why its deletion is checked after settling.
        EXPECT_FALSE (popup.isVisible()) << (escape ? "Escape" : "click");
        settle (50);
        EXPECT_EQ (deleted, 1) << (escape ? "Escape" : "click");
    }
}

TEST_F (Popups, AnInactiveHostClosesItWithin200MillisecondsWhileOnThisPlatformItStaysOpen)
{
    int deleted = 0;
    BorderlessPopupCallback::open (std::make_unique<Probe> (deleted), bench.gallery(), { 10, 10, 30, 30 }, nullptr);

    // The default test: an embedded editor need not hold the X input focus. Two of the popup's
    // 200 ms checks have run once a 401 ms timer has.
    ASSERT_TRUE (plkv::test::pumpPastTimersDueWithin (401));
    EXPECT_EQ (deleted, 0);

    // Its next check closes it. A reference timer of the same 200 ms started at the same moment
    // shows how late this machine runs timers: a miss that lateness alone explains is no fault.
    constexpr double bound = 300.0;
    // Taken before both the reference timer and the new host test are set up, so the two measured
    // times share one starting point.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    double referenceRan = 0.0;
    juce::Timer::callAfterDelay (200, [&referenceRan] { referenceRan = juce::Time::getMillisecondCounterHiRes(); });
    BorderlessPopupCallback::setHostActiveTest ([] { return false; });

    ASSERT_TRUE (plkv::test::pumpUntil ([&deleted] { return deleted == 1; })) << "the popup closed";
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    // The lateness can only be worked out once the reference timer has run. Its lambda also writes
    // to a local variable, which has to exist until then.
    plkv::test::pumpUntil ([&referenceRan] { return referenceRan > 0.0; });
    const auto timerLateness = referenceRan - start - 200.0;

    // Suppose the popup took 340 ms and the reference ran at 350 ms: its lateness is 150, and 200
    // + 150 exceeds 300, so the test is skipped. With the reference at 210 ms the same 340 ms
    // would count as a failure.
    if (took > bound && 200.0 + timerLateness > bound)
        GTEST_SKIP() << "closed after " << took << " ms, but a 200 ms timer started with it ran " << timerLateness << " ms late";

    EXPECT_LE (took, bound) << "a 200 ms timer started with it ran " << timerLateness << " ms late";
}

//==============================================================================
TEST (PopupValueEditorSize, IsEightyWideForShortCaptionsElseCaptionWidthPlus16)
{
    plkv::test::WidgetBench bench; // the look-and-feel serves the embedded typeface

    const auto width = [] (const juce::String& caption) {
        // Rounded up to whole pixels, so that the box is not a fraction too narrow for its text.
        return static_cast<int> (std::ceil (makeUiFont().getStringWidthFloat (caption)));
    };

    for (const juce::String caption : { "gain: dB", "x", "a much longer caption: Hz" })
    {
        const auto w = width (caption);
        const auto size = PopupValueEditor::boxSizeForCaption (caption);
        // The two rules meet without a jump: a width of 64 gives 80, and a width of 65 gives 81.
        EXPECT_EQ (size, juce::Point<int> (w < 65 ? 80 : w + 16, 40)) << caption << " " << w;
    }

    // Makes sure that the sample captions lie on both sides of the limit; with another font the
    // loop might otherwise test a single rule.
    EXPECT_LT (width ("gain: dB"), 65);
    EXPECT_GE (width ("a much longer caption: Hz"), 65);
}

/** A knob in the editor, bound to ioGain, and the value editor its double-click opens. */
struct ValueEditor : public ::testing::Test
{
    void SetUp() override
    {
        bench.show();
        // Set before the knob is attached, so the knob starts from -6. The history is cleared
        // last, and any undo step found later comes from the test's own edit.
        bench.scratch().setProperty ("gain", -6.0, nullptr);
        bench.add (knob, { 100, 100, 60, 60 });
        knob.attachWithParamRange (bench.scratch(), "gain", &pr::ioGain, &bench.undo());
        bench.undo().clearUndoHistory();
    }

    // Boxes left open close with their editor; the message loop then deletes them.
    void TearDown() override { settle (50); }

    PopupValueEditor* open()
    {
        // Counted before the click, because boxes of earlier popups may still be waiting for
        // deletion.
        const int before = PopupValueEditor::getNumLiveEditors();
        knob.mouseDoubleClick (mouseEventOn (knob, { 30.0f, 30.0f }, {}, juce::Time::getCurrentTime(), 2));
        EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), before + 1);

        for (auto* child : bench.gallery().getChildren())
            if (auto* popup = dynamic_cast<BorderlessPopup*> (child))
                if (auto* box = dynamic_cast<PopupValueEditor*> (popup->getContent()); box != nullptr && popup->isVisible())
                    return box;

        ADD_FAILURE() << "no value editor";
        return nullptr;
    }

    // Needs a box that is being edited, as the label has a text editor only during an edit. The
    // reference is invalid once the edit has ended.
    static juce::TextEditor& field (PopupValueEditor& box)
    {
        auto* ed = box.getValueLabel().getCurrentTextEditor();
        EXPECT_NE (ed, nullptr);
        return *ed;
    }

    // Reads the tree and not the knob, so it shows what was really written.
    double gain() { return static_cast<double> (bench.scratch()["gain"]); }

    // Declared before the knob, which is bound to the bench's tree and undo manager and so must be
    // destroyed first.
    plkv::test::WidgetBench bench;
    kvKnob2 knob { "gain" };
};

TEST_F (ValueEditor, OpensOverTheKnobsLabelWithCaptionUnitAndTheWholeTextSelected)
{
    auto* box = open();
    ASSERT_NE (box, nullptr);

    EXPECT_EQ (box->getCaptionLabel().getText(), "gain: dB");
    EXPECT_EQ (box->getValueLabel().getText(), pr::ioGain.getText (-6.0f));
    EXPECT_EQ (box->getWidth(), 80);
    EXPECT_EQ (box->getHeight(), 40);

    auto& ed = field (*box);
    EXPECT_EQ (ed.getHighlightedRegion(), juce::Range<int> (0, box->getValueLabel().getText().length()));

    // Centred over the knob's value label (in the editor's coordinates).
    const auto labelArea = bench.gallery().getLocalArea (&knob.getValueLabel(), knob.getValueLabel().getLocalBounds());
    auto* popup = box->findParentComponentOfClass<BorderlessPopup>();
    EXPECT_EQ (popup->getBounds().getCentre().x, labelArea.getCentre().x);
    EXPECT_EQ (popup->getTarget(), labelArea);

    // Drawn in the popup colours.
    const auto image = plkv::test::renderToImage (*box);
    // Row 20 lies in the gap between the caption, which ends at 19, and the field, which begins at
    // 21, so the pixel shows the bare background.
    EXPECT_EQ (image.getPixelAt (40, 20).getARGB(), bench.gallery().getSchemeColour ("popupbackground").getARGB());
}

TEST_F (ValueEditor, TheCaretStandsBesideTheSelectedTextNotOverItsFirstCharacter)
{
    auto* box = open();
    ASSERT_NE (box, nullptr);
    auto& ed = field (*box);
    ASSERT_EQ (ed.getCaretPosition(), 0) << "the whole text selected, the caret at its start";

    std::vector<juce::CaretComponent*> carets;
    plkv::test::collect (ed, carets);
    ASSERT_EQ (carets.size(), 1u);
    // The caret may sit in an inner component of the field, so its bounds are converted before
    // they are compared with the character's position.
    const auto caret = ed.getLocalArea (carets[0]->getParentComponent(), carets[0]->getBounds());

    // Both in the field's coordinates.
    const auto firstCharacter = ed.getCaretRectangleForCharIndex (0);
    // A caret without width would pass the next check without being visible.
    EXPECT_GT (caret.getWidth(), 0);
    EXPECT_LE (caret.getRight(), firstCharacter.getX()) << "the caret " << caret.toString() << ", the character " << firstCharacter.toString();
    EXPECT_GE (caret.getX(), 0) << "inside the field";
}

TEST_F (ValueEditor, TypingAndReturnWritesOneUndoStep)
{
    auto* box = open();
    ASSERT_NE (box, nullptr);

    auto& ed = field (*box);
    ed.setText ("12", true);
    ed.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle (50);

    EXPECT_EQ (gain(), 12.0);
    // Typing alone records nothing; the one step comes from the commit.
    EXPECT_EQ (plkv::test::countUndoSteps (bench.undo()), 1);
    EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), 0);
}

TEST_F (ValueEditor, EscapeKeepsTheValue)
{
    auto* box = open();
    ASSERT_NE (box, nullptr);

    auto& ed = field (*box);
    ed.setText ("3", true);
    ed.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    settle (50);

    EXPECT_EQ (gain(), -6.0);
    EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), 0);
    // The history was empty when the box opened, so nothing to undo means that not even an
    // unchanged value was written.
    EXPECT_FALSE (bench.undo().canUndo());
}

TEST_F (ValueEditor, AClickElsewhereCommitsTheTypedText)
{
    auto* box = open();
    ASSERT_NE (box, nullptr);
    field (*box).setText ("-20", true);

    auto* peer = bench.gallery().getPeer();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 500.0f, 350.0f },
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 500.0f, 350.0f }, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 10);

    // Checked before the message loop runs: the click commits the text within the mouse event, and
    // only the deletion of the box has to wait.
    EXPECT_EQ (gain(), -20.0);
    settle (50);
    EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), 0);
}

TEST_F (ValueEditor, AClickAnywhereInTheBoxKeepsItOpenWithTheFieldFocusedAndItsEditIntact)
{
    // A user who aims for the field and hits the box around it. The editing label is modal: a
    // press anywhere else counts as a click outside, which commits and closes.
    auto* peer = bench.gallery().getPeer();
    ASSERT_NE (peer, nullptr);

    // The field can get the keyboard focus only when its window has it, and the focus checks below
    // depend on that.
    ASSERT_TRUE (plkv::test::focusWindowOf (bench.gallery())) << "the window has the keys";

    struct Case
    {
        const char* part;
        juce::Point<float> at; // in the box, 80 x 40: caption (0, 4, 80, 15), field (4, 21, 72, 15)
    };

    // One point for each area around the field: x 2 lies left of the field's edge at 4, and y 39
    // is the last row of the box.
    const Case cases[] {
        { "caption", { 40.0f, 11.0f } },
        { "gap between caption and field", { 40.0f, 20.0f } },
        { "padding left of the field", { 2.0f, 28.0f } },
        { "outline", { 40.0f, 39.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.part);
        // The previous round ended with -12, so each round starts again from -6.
        bench.scratch().setProperty ("gain", -6.0, nullptr);

        auto* box = open();
        ASSERT_NE (box, nullptr);
        auto* ed = box->getValueLabel().getCurrentTextEditor();
        ASSERT_NE (ed, nullptr);
        ASSERT_TRUE (plkv::test::pumpUntil ([ed] { return ed->hasKeyboardFocus (false); }));
        ed->setText ("-1", true);

        plkv::test::clickInWindow (*box, c.at, juce::Time::currentTimeMillis());

        // The same pointer shows that the edit was not ended and started anew, which would have
        // lost the typed text.
        ASSERT_EQ (box->getValueLabel().getCurrentTextEditor(), ed) << "still editing";
        EXPECT_EQ (ed->getText(), "-1");
        EXPECT_TRUE (ed->hasKeyboardFocus (false));
        EXPECT_EQ (gain(), -6.0) << "nothing written yet";

        // A close the click posted lands before a message posted after it.
        ASSERT_TRUE (plkv::test::drainMessages());
        ASSERT_EQ (PopupValueEditor::getNumLiveEditors(), 1);
        ASSERT_TRUE (box->isShowing());

        // Appending to the "-1" gives "-12". If the click had replaced or reset the text, Return
        // would write some other value.
        ed->moveCaretToEnd();
        ed->insertTextAtCaret ("2");
        ed->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        EXPECT_TRUE (plkv::test::pumpUntil ([this] { return gain() == -12.0; })) << "the edit went on after the click";
        // The next round may begin only when this box is gone, so that exactly one live box can be
        // expected again.
        EXPECT_TRUE (plkv::test::pumpUntil ([] { return PopupValueEditor::getNumLiveEditors() == 0; }));
    }
}

TEST_F (ValueEditor, ReturnWithoutEditingChangesNothingEvenWhenTheTextRoundsTheValue)
{
    // -6.123456 shows "-6.12" on the knob and opens as "-6.12346": neither is the stored value.
    bench.scratch().setProperty ("gain", -6.123456, nullptr);
    bench.undo().clearUndoHistory();

    auto* box = open();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getValueLabel().getText(), "-6.12346");

    field (*box).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle (50);

    // Compared exactly: reading the shown text back would store -6.12346, close to the old value
    // but still a change with an undo step.
    EXPECT_EQ (gain(), -6.123456);
    EXPECT_FALSE (bench.undo().canUndo());
}

TEST_F (ValueEditor, EveryDoubleClickBuildsANewBox)
{
    auto* first = open();
    ASSERT_NE (first, nullptr);
    field (*first).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    settle (50);
    EXPECT_EQ (gain(), -6.0);
    // The first box must be gone here; otherwise the count of 1 below would not show that a new
    // one was built.
    ASSERT_EQ (PopupValueEditor::getNumLiveEditors(), 0);

    auto* second = open();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), 1);
    field (*second).setText ("7", true);
    field (*second).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    settle (50);
    EXPECT_EQ (gain(), 7.0);
}

TEST (ValueEditorLifetime, ClosingTheEditorWithABoxOpenCrashesNothingAndWritesNothing)
{
    // Clears out boxes that earlier tests may have left to the message loop, so that the count
    // starts at zero.
    settle (50);
    ASSERT_EQ (PopupValueEditor::getNumLiveEditors(), 0);

    plkv::test::WidgetBench bench (true);
    std::vector<juce::ValueTree> scratchTrees;

    for (int i = 0; i < 100; ++i)
    {
        ASSERT_NE (bench.show(), nullptr);

        kvKnobVT* knob = nullptr;

        for (auto* section : bench.gallery().getChildren())
            for (auto* child : section->getChildren())
                if (auto* k = dynamic_cast<kvKnobVT*> (child); k != nullptr && k->getName() == "gain")
                    knob = k;

        ASSERT_NE (knob, nullptr);

        // Boxes of closed editors wait for the message loop to delete them.
        const int before = PopupValueEditor::getNumLiveEditors();
        knob->mouseDoubleClick (mouseEventOn (*knob, { 20.0f, 20.0f }, {}, juce::Time::getCurrentTime(), 2));
        ASSERT_EQ (PopupValueEditor::getNumLiveEditors(), before + 1);

        // An edit in progress: the text field's focus loss would commit it into the gone knob.
        for (auto* child : bench.gallery().getChildren())
            if (auto* popup = dynamic_cast<BorderlessPopup*> (child))
                if (auto* box = dynamic_cast<PopupValueEditor*> (popup->getContent()))
                    if (auto* field = box->getValueLabel().getCurrentTextEditor())
                        field->setText ("3", true);

        // A value tree is a shared handle to its data, so this copy keeps the round's values
        // readable after its editor is closed.
        scratchTrees.push_back (bench.scratch());
        bench.closeEditor();

        // The message loop runs only after every tenth round. In between, boxes whose knobs no
        // longer exist pile up, which is the state this test is about.
        if (i % 10 == 9)
            settle (20);

        bench.makeEditor (true);
    }

    settle (50);
    EXPECT_EQ (PopupValueEditor::getNumLiveEditors(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // A late commit would have left 3 in one of the trees. Checking all of them at the end also
    // catches a write that came long after its editor had closed.
    for (const auto& tree : scratchTrees)
        EXPECT_EQ (static_cast<double> (tree["gain"]), -6.0);
}

} // namespace
