/*
 * Drives linear sliders with synthetic presses, drags and wheel moves, and checks the stored
 * value, the handle's position and the painted result. The fixture binds a 20 x 200 vertical
 * slider to property "v" over 0..1; its track runs from y 4 (value 1) to y 196 (value 0), so a
 * press at y stores 1 - (y - 4) / 192. Further sliders are bound to properties of their own in the
 * same scratch tree. The last two tests follow a click that stays held after the button is
 * released: it is either entered into the undo history or taken back when a second click makes it
 * a double-click.
 */
#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/BorderlessPopup.h"
#include "gui/toolkit/LinearSlider.h"
#include "gui/toolkit/PopupValueEditor.h"

#include <gtest/gtest.h>

namespace
{
using namespace plkv;
using CK = ColourKeys;
using plkv::test::leftButton;
using plkv::test::mouseEventOn;
using plkv::test::settle;
using plkv::test::wheelDelta;

struct LinearSliders : public ::testing::Test
{
    void SetUp() override
    {
        bench.add (slider, { 0, 0, 20, 200 });
        bench.scratch().setProperty ("v", 0.0, nullptr);
        slider.attachWithParamRange (bench.scratch(), "v", &pr::zeroToOne, &bench.undo());
    }

    // A whole click at `p`. The value is read back only after settle(), and the release carries
    // the same keys as the press with the mouse buttons removed.
    double press (juce::Point<float> p, juce::ModifierKeys mods = leftButton())
    {
        slider.mouseDown (mouseEventOn (slider, p, mods));
        slider.mouseUp (mouseEventOn (slider, p, mods.withoutMouseButtons()));
        settle();
        return static_cast<double> (bench.scratch()["v"]);
    }

    plkv::test::WidgetBench bench;
    kvSlider2VT slider { "slider" };
};

TEST_F (LinearSliders, AVerticalSliderOf200PixelsMapsItsTrackFromY4ToY196)
{
    EXPECT_FLOAT_EQ (slider.getTrackStart(), 4.0f);
    EXPECT_FLOAT_EQ (slider.getTrackLength(), 192.0f);

    // The two ends and the middle, worked out: y 4 gives 1 - 0 / 192 = 1, y 196 gives 1 - 192 /
    // 192 = 0, and y 100 gives 1 - 96 / 192 = 0.5. These are exact in floating point, so plain
    // equality holds.
    EXPECT_EQ (press ({ 10.0f, 4.0f }), 1.0);
    EXPECT_EQ (press ({ 10.0f, 196.0f }), 0.0);
    EXPECT_EQ (press ({ 10.0f, 100.0f }), 0.5);

    // Beyond the ends: limited.
    EXPECT_EQ (press ({ 10.0f, -20.0f }), 1.0);
    EXPECT_EQ (press ({ 10.0f, 199.0f }), 0.0);
}

TEST_F (LinearSliders, ReadOutAndLabelledHandleShortenTheTrack)
{
    struct Case
    {
        bool readOut, labelled;
        float track, start;
    };

    // The read-out takes 14 px from the far end only: the track still starts at 4 and ends at 182
    // instead of 196. A labelled handle takes 2 px at each end, giving 6 to 194. Both together
    // take 18 px, so 192 becomes 174 and the track runs from 6 to 180.
    for (const auto c : { Case { false, false, 192.0f, 4.0f }, Case { true, false, 178.0f, 4.0f }, Case { false, true, 188.0f, 6.0f },
                          Case { true, true, 174.0f, 6.0f } })
    {
        // A fresh slider for each case, neither bound nor added to the bench: the track depends on
        // size, label and read-out alone, and nothing carries over from the case before.
        kvSlider2 s ("s");

        if (c.labelled)
            s.setHandleText ("1");

        s.setValueLabelVisible (c.readOut);
        s.setSize (20, 200);

        EXPECT_FLOAT_EQ (s.getTrackLength(), c.track) << c.readOut << c.labelled;
        EXPECT_FLOAT_EQ (s.getTrackStart(), c.start) << c.readOut << c.labelled;
        EXPECT_EQ (s.getValueLabel().isVisible(), c.readOut);
    }
}

TEST_F (LinearSliders, AnInvertedHorizontalSliderHasZeroAtTheRight)
{
    kvSlider2VT horizontal ("h");
    horizontal.setVertical (false);
    horizontal.setInverted (true);
    bench.add (horizontal, { 0, 0, 200, 20 });
    bench.scratch().setProperty ("h", 0.5, nullptr);
    horizontal.attachWithParamRange (bench.scratch(), "h", &pr::zeroToOne, &bench.undo());

    // Captures by reference, so the same helper serves both directions after setInverted() is
    // called further down.
    const auto pressAt = [&] (float x) {
        horizontal.mouseDown (mouseEventOn (horizontal, { x, 10.0f }, leftButton()));
        horizontal.mouseUp (mouseEventOn (horizontal, { x, 10.0f }));
        settle();
        return static_cast<double> (bench.scratch()["h"]);
    };

    // On a 200 px width the track runs from x 4 to x 196, as on the vertical slider. Inverted, the
    // right end stores 0 and the left end 1, and coordinateOf() has to agree with the presses.
    EXPECT_EQ (pressAt (196.0f), 0.0);
    EXPECT_EQ (pressAt (4.0f), 1.0);
    EXPECT_FLOAT_EQ (horizontal.coordinateOf (0.0f), 196.0f);

    // Not inverted: 0 at the left.
    horizontal.setInverted (false);
    EXPECT_EQ (pressAt (196.0f), 1.0);
}

TEST_F (LinearSliders, ACtrlDragOf100PixelsMovesTheHandle5Pixels)
{
    const auto ctrl = leftButton (juce::ModifierKeys::ctrlModifier);
    // The press puts the handle under the pointer at y 100, even with Ctrl held; the slower rate
    // applies to the movement after it.
    slider.mouseDown (mouseEventOn (slider, { 10.0f, 100.0f }, ctrl));
    // The 100 px are split into two moves of 50, each worth 2.5 px of handle travel. The total
    // must come to 5 however many events the drag arrives in.
    slider.mouseDrag (mouseEventOn (slider, { 10.0f, 150.0f }, ctrl));
    slider.mouseDrag (mouseEventOn (slider, { 10.0f, 200.0f }, ctrl));
    slider.mouseUp (mouseEventOn (slider, { 10.0f, 200.0f }));
    settle();

    // The handle ends at y 105, so the value is 1 - 101 / 192, about 0.474.
    EXPECT_NEAR (static_cast<double> (bench.scratch()["v"]), 1.0 - (105.0 - 4.0) / 192.0, 1.0e-6);
    EXPECT_NEAR (slider.handlePoint().y, 105.0f, 1.0e-4f);

    // Without Ctrl the handle follows the pointer.
    slider.mouseDown (mouseEventOn (slider, { 10.0f, 100.0f }, leftButton()));
    slider.mouseDrag (mouseEventOn (slider, { 10.0f, 150.0f }, leftButton()));
    EXPECT_NEAR (slider.handlePoint().y, 150.0f, 1.0e-4f);
    slider.mouseUp (mouseEventOn (slider, { 10.0f, 150.0f }));
}

TEST_F (LinearSliders, TheWheelMovesAVerticalSliderAlongItsAxisAndAHorizontalOneByEitherWheel)
{
    kvSlider2VT horizontal ("h");
    horizontal.setVertical (false);
    bench.add (horizontal, { 0, 0, 200, 20 });
    horizontal.attachWithParamRange (bench.scratch(), "h", &pr::zeroToOne, &bench.undo());

    struct Case
    {
        bool vertical;
        float deltaY, deltaX;
        double change;
        const char* what;
    };

    // X11 reports only a vertical delta: a horizontal slider must take it, like the knobs.
    const Case cases[] {
        { true, 0.5f, 1.0f, 0.0, "vertical, mostly sideways" },
        { true, 1.0f, 1.0f, 0.15, "vertical, equal deltas" },
        { true, -1.0f, 0.0f, -0.15, "vertical, down" },
        { false, 1.0f, 0.0f, 0.15, "horizontal, the vertical wheel up" },
        { false, -1.0f, 0.0f, -0.15, "horizontal, the vertical wheel down" },
        { false, 0.0f, 1.0f, 0.15, "horizontal, sideways" },
        { false, 0.5f, -1.0f, -0.15, "horizontal, mostly sideways" },
        { false, 1.0f, 1.0f, 0.15, "horizontal, equal deltas" },
    };

    // Advanced with each event, so that no two wheel moves carry the same time.
    juce::int64 t = 100;

    for (const auto& c : cases)
    {
        kvSlider2VT& s = c.vertical ? slider : horizontal;
        const juce::Identifier key (c.vertical ? "v" : "h");
        // Starting from 0.5 each time makes the cases independent and leaves room for 0.15 either
        // way without reaching an end of the range.
        bench.scratch().setProperty (key, 0.5, nullptr);
        s.mouseWheelMove (mouseEventOn (s, { 5.0f, 5.0f }, {}, juce::Time (t++)), wheelDelta (c.deltaY, c.deltaX));
        EXPECT_NEAR (static_cast<double> (bench.scratch()[key]), 0.5 + c.change, 1.0e-6) << c.what;
    }
}

TEST_F (LinearSliders, TheOriginMovesOnlyToValuesInsideTheRange)
{
    kvSlider2VT level ("level");
    bench.add (level, { 0, 0, 20, 200 });
    level.attachWithParamRange (bench.scratch(), "l", &pr::harmonicLevel, &bench.undo());

    const float zero = pr::harmonicLevel.convertTo0to1 (0.0f);
    EXPECT_FLOAT_EQ (level.getBipolarOrigin(), zero);

    // -20 lies inside the range and is taken. The 50 that follows lies outside, and the origin
    // stays where -20 put it instead of moving to the nearest end or back to 0.
    level.setOriginValue (-20.0f);
    EXPECT_FLOAT_EQ (level.getBipolarOrigin(), pr::harmonicLevel.convertTo0to1 (-20.0f));

    level.setOriginValue (50.0f);
    EXPECT_FLOAT_EQ (level.getBipolarOrigin(), pr::harmonicLevel.convertTo0to1 (-20.0f));

    // Bound anew to a range without 0 (10..25000 Hz): the bar fills from the start of the track.
    level.attachWithParamRange (bench.scratch(), "f", &pr::filterFreq, &bench.undo());
    EXPECT_EQ (level.getBipolarOrigin(), 0.0f);
}

TEST_F (LinearSliders, PaintsRailBarAndAHandleThatGrowsWhilePressed)
{
    bench.scratch().setProperty ("v", 0.75, nullptr);
    const float scale = 8.0f;
    const auto accent = bench.gallery().getSchemeColour (CK::selectionmain);
    const auto handle = bench.gallery().getSchemeColour (CK::handle);
    const auto rail = bench.gallery().getSchemeColour (CK::backgroundbottom);

    const auto at = [scale] (const juce::Image& picture, float x, float y) {
        return picture.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
    };

    // Counts the pixels of exactly the handle's colour in the picture row through the handle's
    // centre and converts them back to component pixels. The blended edge pixels do not count,
    // which the tolerance of half a pixel below allows for.
    const auto handleWidth = [&] (const juce::Image& picture) {
        const int y = juce::roundToInt (slider.handlePoint().y * scale);
        int n = 0;

        for (int x = 0; x < picture.getWidth(); ++x)
            if (picture.getPixelAt (x, y) == handle)
                ++n;

        return static_cast<float> (n) / scale;
    };

    auto picture = plkv::test::renderToImage (slider, scale);
    const float handleY = slider.handlePoint().y;
    // At 0.75 a quarter of the track lies above the handle: 4 + 48 = 52. The sample at y 150 is
    // therefore inside the bar and the one at y 20 on the rail above it.
    EXPECT_FLOAT_EQ (handleY, 4.0f + 0.25f * 192.0f);

    // The bar runs from the origin (0, at the bottom) to the handle; above it the rail.
    EXPECT_EQ (at (picture, 10.0f, 150.0f), accent);
    EXPECT_EQ (at (picture, 10.0f, 20.0f), rail);
    EXPECT_NEAR (handleWidth (picture), 6.0f, 0.5f);

    // Pressing exactly at the handle's centre leaves the value as it is, so the two pictures
    // differ by the pressed state. The second picture has to be rendered before the release.
    slider.mouseDown (mouseEventOn (slider, { 10.0f, handleY }, leftButton()));
    EXPECT_NEAR (handleWidth (plkv::test::renderToImage (slider, scale)), 7.0f, 0.5f);
    slider.mouseUp (mouseEventOn (slider, { 10.0f, handleY }));
}

TEST_F (LinearSliders, TheReadOutShowsTheRangesTextOfTheStoredValue)
{
    slider.setValueLabelVisible (true);
    bench.scratch().setProperty ("v", 0.3333, nullptr);
    EXPECT_EQ (slider.getValueLabel().getText(), pr::zeroToOne.getDisplayText (0.3333f));

    // A Ctrl+right press resets to the range's default (0 here).
    slider.mouseDown (mouseEventOn (slider, { 10.0f, 50.0f },
                                    juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier)));
    EXPECT_EQ (static_cast<double> (bench.scratch()["v"]), 0.0);
}

TEST_F (LinearSliders, TheEditorReadsAHeldClickAsTheHistoryWillHoldItAndSaysWhenThatChanges)
{
    auto& editor = bench.gallery();
    int changes = 0;
    editor.onHeldEditsChange = [&changes] { ++changes; };

    struct Case
    {
        const char* what;
        float dragBackTo; // a drag after the jump, to this y; none when negative
        bool otherWriter; // the property written by someone else while the click is held
        bool adds;        // entering the click adds a step
    };

    // The value starts at 0 and the press at y 100 makes it 0.5. The plain click leaves 0.5 and so
    // adds a step. The drag to y 196 brings back 0, which leaves nothing to enter. In the third
    // case the stored value is no longer the click's own, so entering it adds nothing.
    const Case cases[] {
        { "a click", -1.0f, false, true },
        { "a drag back to where it started", 196.0f, false, false },
        { "a click whose value another writer replaced", -1.0f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Nothing to undo, one step to redo.
        bench.undo().clearUndoHistory();
        // Writing 0.5 as a step and undoing it leaves 0 stored with one step to redo. That redo
        // step is the probe: a new entry in the history discards it, while a held click that adds
        // nothing has to leave it in place.
        bench.scratch().setProperty ("v", 0.5, &bench.undo());
        bench.undo().beginNewTransaction();
        bench.undo().undo();
        ASSERT_EQ (static_cast<double> (bench.scratch()["v"]), 0.0);
        ASSERT_TRUE (! editor.canUndoStep() && editor.canRedoStep());

        int seen = changes;
        slider.mouseDown (mouseEventOn (slider, { 10.0f, 100.0f }, leftButton()));
        settle();
        ASSERT_TRUE (slider.isHoldingClick());
        EXPECT_GT (changes, seen) << "held";
        seen = changes;

        if (c.dragBackTo >= 0.0f)
        {
            slider.mouseDrag (mouseEventOn (slider, { 10.0f, c.dragBackTo }, leftButton()));
            settle();
            EXPECT_GT (changes, seen) << "changed while held";
        }

        slider.mouseUp (mouseEventOn (slider, { 10.0f, c.dragBackTo >= 0.0f ? c.dragBackTo : 100.0f }));

        // This write comes after the release and bypasses the undo manager. The click is still
        // held at that point, so the answers below must take the new value into account.
        if (c.otherWriter)
            bench.scratch().setProperty ("v", 0.25, nullptr);

        // The editor is asked before the click reaches the history. A click that will add a step
        // already reads as undoable and without redo; one that will not leaves the redo step on
        // offer.
        EXPECT_EQ (editor.canUndoStep(), c.adds);
        EXPECT_EQ (editor.canRedoStep(), ! c.adds);

        // What the arrows promised is what entering gives.
        seen = changes;
        editor.enterHeldEdits();
        EXPECT_GT (changes, seen) << "entered";
        EXPECT_EQ (bench.undo().canUndo(), c.adds);
        EXPECT_EQ (bench.undo().canRedo(), ! c.adds);

        // Back to 0 outside the history, where the next case and its assertion on the undone value
        // start.
        bench.scratch().setProperty ("v", 0.0, nullptr);
        settle();
    }

    // The callback refers to the local counter, while the editor belongs to the fixture's bench
    // and lives on after this test body, so it has to be removed here.
    editor.onHeldEditsChange = nullptr;
}

/** The popup value editor open in the bench's editor, or null. */
PopupValueEditor* openValueEditor (juce::Component& editor)
{
    // Looks at the editor's direct children. Hidden popups are passed over, and so is a visible
    // one whose content is something other than a value editor.
    for (auto* child : editor.getChildren())
        if (auto* popup = dynamic_cast<BorderlessPopup*> (child); popup != nullptr && popup->isVisible())
            if (auto* box = dynamic_cast<PopupValueEditor*> (popup->getContent()))
                return box;

    return nullptr;
}

TEST (LinearSliderDoubleClick, EditsTheValueFromBeforeItsFirstClickAndEscapeLeavesItStored)
{
    plkv::test::WidgetBench bench;
    bench.show();
    kvSlider2VT slider ("level");
    bench.add (slider, { 100, 50, 20, 200 });
    slider.setValueLabelVisible (true);
    bench.scratch().setProperty ("v", 0.3, nullptr);
    slider.attachWithParamRange (bench.scratch(), "v", &pr::zeroToOne, &bench.undo());
    const auto shownBefore = slider.getValueLabel().getText();
    // Cleared after the value is stored and bound, so that any step counted at the end comes from
    // the gesture.
    bench.undo().clearUndoHistory();

    // Two clicks near the top, where a single click would jump to about 0.9.
    const auto t = juce::Time::currentTimeMillis();
    // With the read-out shown the track is 178 px long, so y 20 gives 1 - 16 / 178, about 0.91.
    // The event times are set by hand, 150 ms apart, so the two clicks pair up as a double-click
    // however long settle() takes in between.
    plkv::test::clickInWindow (slider, { 10.0f, 20.0f }, t);
    settle (20);
    EXPECT_GT (static_cast<double> (bench.scratch()["v"]), 0.8) << "a single click jumps to the pointer";
    plkv::test::clickInWindow (slider, { 10.0f, 20.0f }, t + 150);

    auto* box = openValueEditor (bench.gallery());
    ASSERT_NE (box, nullptr) << "the double-click opens the value editor";
    // The second click must take back the first one's jump: the editor opens with the text from
    // before the gesture, and the stored value is 0.3 again before anything is typed.
    EXPECT_EQ (box->getValueLabel().getText(), shownBefore);
    EXPECT_EQ (static_cast<double> (bench.scratch()["v"]), 0.3);

    auto* field = box->getValueLabel().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);
    field->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The editor closes through the message loop. Once the count is 0, `box` and `field` point to
    // a destroyed editor and must not be used.
    plkv::test::pumpUntil ([] { return PopupValueEditor::getNumLiveEditors() == 0; });

    EXPECT_EQ (static_cast<double> (bench.scratch()["v"]), 0.3) << "Escape keeps the value from before the gesture";
    EXPECT_EQ (slider.getValueLabel().getText(), shownBefore);
    EXPECT_LE (plkv::test::countUndoSteps (bench.undo()), 1);

    // The gesture may leave one step or none. Undoing whatever is there has to end at 0.3, so a
    // leftover step must not bring back the jump to 0.91.
    while (bench.undo().canUndo())
        bench.undo().undo();

    EXPECT_EQ (static_cast<double> (bench.scratch()["v"]), 0.3) << "undoing the gesture leaves the value";
}

} // namespace
