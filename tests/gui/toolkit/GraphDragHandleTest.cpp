/*
 * Drives graph handles with simulated mouse gestures and checks where they sit, what they report
 * and what they draw. place() turns a handle's value into a pixel through its two axes and derives
 * the bounds from it, so tests call it after changing a value, offset or size directly. A drag
 * goes the other way: the pixel movement becomes a proposed value, which goes to a callback if one
 * is set, otherwise to the listener, and without either the handle moves itself. The listener used
 * here records the reports in order, so tests can compare whole sequences.
 */
#include "GraphInteractionTestSupport.h"
#include "support/EditorFixture.h"

#include "core/Tuning.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/DisplayAxis.h"
#include "gui/toolkit/GraphDragHandle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
using plkv::GraphDragHandle;
using plkv::test::MouseGesture;
using MK = juce::ModifierKeys;

/** Every report a handle sends, in order. */
struct RecordingListener : public plkv::GraphHandleListener
{
    void graphHandlePressed (juce::Component*) override { events.push_back ("pressed"); }

    // The proposal arrives by reference, so a listener could alter it. This one takes a copy and
    // leaves it as it was.
    void graphHandleDragged (juce::Component*, juce::Point<double>& proposed) override
    {
        events.push_back ("dragged");
        proposals.push_back (proposed);
    }

    void graphHandleReleased (juce::Component*, const juce::MouseEvent&) override { events.push_back ("released"); }
    void graphHandleDoubleClicked (juce::Component*, const juce::MouseEvent&) override { events.push_back ("double"); }
    void graphHandleRightClicked (juce::Component*, const juce::MouseEvent&) override { events.push_back ("right"); }

    void graphHandleDragAutoScroll (juce::Component*, int x, int y, int margin, int step) override
    {
        // Kept apart from events, because auto-scroll requests come with drag events even when
        // nothing is proposed and would clutter the expected sequences.
        scrolls.push_back ({ x, y, margin, step });
    }

    int count (const char* name) const { return static_cast<int> (std::count (events.begin(), events.end(), juce::String (name))); }

    std::vector<juce::String> events;
    std::vector<juce::Point<double>> proposals;
    std::vector<std::array<int, 4>> scrolls;
};

/** A 400 x 200 parent with x 0..100 over 0..400 px (4 px per unit) and y 0..50 over 200..0 px. */
struct GraphDragHandles : public ::testing::Test
{
    // Both axes have 4 px per unit, but the y axis runs from pixel 200 down to 0, so values grow
    // upwards: y = 30 lies at 200 - 30 * 4 = 80. The fields take effect through update().
    GraphDragHandles()
    {
        parent.setSize (400, 200);
        xAxis.minimum = 0.0;
        xAxis.maximum = 100.0;
        xAxis.pixelStart = 0.0f;
        xAxis.pixelEnd = 400.0f;
        xAxis.update();
        yAxis.minimum = 0.0;
        yAxis.maximum = 50.0;
        yAxis.pixelStart = 200.0f;
        yAxis.pixelEnd = 0.0f;
        yAxis.update();
    }

    // Returns a handle that is already in the parent and placed. The caller owns it, since a JUCE
    // parent only refers to its children. Anything changed afterwards needs another place().
    std::unique_ptr<GraphDragHandle> makeHandle (int kind, juce::Point<double> value = { 25.0, 25.0 })
    {
        auto h = std::make_unique<GraphDragHandle> (&xAxis, &yAxis, kind);
        parent.addAndMakeVisible (*h);
        h->value = value;
        h->place();
        return h;
    }

    // Declared first, so it is set up before the components and torn down after them.
    plkv::test::ScopedGui gui;
    juce::Component parent;
    plkv::DisplayAxisLinear xAxis, yAxis;
};

TEST_F (GraphDragHandles, EachKindIsPlacedByItsRule)
{
    // The value (25, 25) lies on pixel (100, 100).
    struct Case
    {
        int kind;
        // The bounds given before placing. A kind that follows one axis keeps its position and
        // length along the other, so these numbers turn up again in the expected result.
        juce::Rectangle<int> sizeBefore;
        std::function<void (GraphDragHandle&)> setup;
        juce::Rectangle<int> expected;
    };

    const auto none = [] (GraphDragHandle&) {};
    // Kinds differ in how they sit on pixel 100. Kind 5 is centred, 100 - 12 / 2 = 94. Kind 8 ends
    // there, 100 - 14 = 86, and kind 9 starts there. Kind 4 is 13 px wide and has pixel 100 as its
    // last column with the label on the left, from 88, or as its first with the label on the
    // right.
    const std::vector<Case> cases {
        { 0, { 0, 0, 10, 6 }, none, { 95, 97, 10, 6 } },
        { 1, {}, none, { 93, 93, 15, 15 } },
        { 11, {}, none, { 93, 93, 15, 15 } },
        { 17, {}, none, { 93, 93, 15, 15 } },
        { 2, { 7, 0, 50, 1 }, [] (GraphDragHandle& h) { h.size = 4.0f; }, { 7, 96, 50, 8 } },
        { 3, { 0, 5, 1, 190 }, none, { 94, 5, 12, 190 } },
        { 4, { 0, 3, 1, 20 }, none, { 88, 3, 13, 20 } },
        { 4, { 0, 3, 1, 20 }, [] (GraphDragHandle& h) { h.labelOnLeft = false; }, { 100, 3, 13, 20 } },
        { 5, { 7, 0, 20, 12 }, none, { 7, 94, 20, 12 } },
        { 6, { 0, 180, 28, 16 }, none, { 86, 180, 28, 16 } },
        { 8, { 10, 0, 40, 14 }, none, { 10, 86, 40, 14 } },
        { 9, { 10, 0, 40, 14 }, none, { 10, 100, 40, 14 } },
        { 10, {}, none, { 94, 94, 13, 13 } },
        { 16, {}, [] (GraphDragHandle& h) { h.size = 9.0f; }, { 92, 92, 16, 16 } },
        { 19, { 0, 2, 1, 15 }, none, { 94, 2, 13, 15 } },
        { 12, {}, none, { 92, 92, 16, 16 } },
        { 13, {}, none, { 92, 92, 16, 16 } },
        { 18, {}, none, { 92, 92, 16, 16 } },
        { 22, {}, none, { 92, 92, 16, 16 } },
        { 23, {}, none, { 92, 92, 16, 16 } },
    };

    for (const auto& c : cases)
    {
        auto h = makeHandle (c.kind);
        h->setBounds (c.sizeBefore);
        c.setup (*h);
        // makeHandle() has already placed the handle once, but with other bounds and settings, so
        // it must be placed again for the case to count.
        h->place();
        EXPECT_EQ (h->getBounds(), c.expected) << "kind " << c.kind;
    }
}

TEST_F (GraphDragHandles, TheLabelOfKind4FlipsAwayFromTheEdges)
{
    auto h = makeHandle (4);
    h->setSize (1, 20);
    h->labelAutoFlip = true;

    h->value = { 2.0, 25.0 }; // pixel 8: too close to the left edge for a label on the left
    h->place();
    // On the left the box would start at 8 - 12 = -4, outside the parent, so it starts at the
    // point itself.
    EXPECT_EQ (h->getX(), 8);

    h->labelOnLeft = false;
    h->value = { 99.0, 25.0 }; // pixel 396: within 12 px of the axis end, so it goes left
    h->place();
    EXPECT_EQ (h->getX(), 384);

    // The flip lasts no longer than the point is near an edge. Back in the middle, labelOnLeft
    // decides again and the box starts at pixel 200.
    h->value = { 50.0, 25.0 };
    h->place();
    EXPECT_EQ (h->getX(), 200);
}

TEST_F (GraphDragHandles, ValuesOutsideTheAxesArePinnedToTheEdgeAndReportedOutOfRange)
{
    // The value maps to pixel (600, 240). centre is held at the axis ends, (400, 200), and the
    // bounds follow it, while pixelPosition keeps the unlimited result.
    auto h = makeHandle (1, { 150.0, -10.0 });
    EXPECT_FALSE (h->inRange);
    EXPECT_EQ (h->centre, juce::Point<float> (400.0f, 200.0f));
    EXPECT_EQ (h->pixelPosition, juce::Point<float> (600.0f, 240.0f));
    EXPECT_EQ (h->getBounds(), juce::Rectangle<int> (393, 193, 15, 15));

    // Without clamping, the point stays outside the graph and inRange is true, so the flag tells
    // whether the value had to be pinned.
    h->clampToAxes = false;
    h->place();
    EXPECT_TRUE (h->inRange);
    EXPECT_EQ (h->centre, juce::Point<float> (600.0f, 240.0f));

    h->clampToAxes = true;
    h->value = { 25.0, 25.0 };
    // The offset is added in pixels after the value is mapped: 100 + 13 and 100 + 5.
    h->offset = { 13.0f, 5.0f };
    h->place();
    EXPECT_TRUE (h->inRange);
    EXPECT_EQ (h->centre, juce::Point<float> (113.0f, 105.0f));
    EXPECT_EQ (h->pixelPosition, juce::Point<float> (113.0f, 105.0f));

    // The fixed pixel replaces x in pixelPosition alone. centre, which decides where the handle is
    // drawn, still follows the value and the offset.
    h->movableX = false;
    h->fixPixelPosition = true;
    h->fixedPixelX = 33.0f;
    h->place();
    EXPECT_EQ (h->pixelPosition, juce::Point<float> (33.0f, 105.0f));
    EXPECT_EQ (h->centre, juce::Point<float> (113.0f, 105.0f));

    // Broken values are drawn somewhere on the graph instead of reaching an integer conversion.
    h->value = { std::nan (""), std::numeric_limits<double>::infinity() };
    h->place();
    EXPECT_FALSE (h->inRange);
    EXPECT_TRUE (parent.getLocalBounds().expanded (20).intersects (h->getBounds()));
    plkv::test::renderToImage (*h);
}

TEST_F (GraphDragHandles, WithoutListenerADragMovesTheHandleAndCtrlMovesItATwentieth)
{
    auto h = makeHandle (1);

    {
        MouseGesture gesture (*h);
        gesture.dragBy ({ 100.0f, 100.0f }, { 10.0f, -8.0f }, 2);
    }

    // 10 px to the right is 2.5 units, and 8 px up is 2 units. The handle has also placed itself:
    // the new centre is (110, 92), and the 15 px box starts 7 px before it.
    EXPECT_DOUBLE_EQ (h->value.x, 27.5);
    EXPECT_DOUBLE_EQ (h->value.y, 27.0);
    EXPECT_EQ (h->getBounds(), juce::Rectangle<int> (103, 85, 15, 15));

    h->value = { 25.0, 25.0 };
    h->place();

    {
        MouseGesture gesture (*h, MK (MK::leftButtonModifier | MK::ctrlModifier));
        gesture.dragBy ({ 100.0f, 100.0f }, { 10.0f, 0.0f }, 5);
    }

    EXPECT_NEAR (h->value.x, 25.0 + 0.5 / 4.0, 1e-5); // 0.5 px worth
    EXPECT_DOUBLE_EQ (h->value.y, 25.0);
}

TEST_F (GraphDragHandles, AnImmovableCoordinateKeepsItsExactValue)
{
    // The y value of 0.1 is chosen because it has no exact binary form. Sending it through a float
    // pixel and back would be likely to change its last digits, so the exact comparison below
    // shows that an immovable coordinate is left alone.
    auto h = makeHandle (3, { 25.0, 0.1 });
    h->movableY = false;
    MouseGesture gesture (*h);
    gesture.dragBy ({ 100.0f, 150.0f }, { 8.0f, 30.0f });

    EXPECT_DOUBLE_EQ (h->value.x, 27.0);
    EXPECT_EQ (h->value.y, 0.1);

    // Neither coordinate movable: nothing happens at all.
    h->movableX = false;
    // Attached only now, so the first gesture is not in its counts. The second gesture starts at
    // 108, where the handle went when x became 27.
    RecordingListener listener;
    h->listener = &listener;
    MouseGesture again (*h);
    again.dragBy ({ 108.0f, 150.0f }, { 20.0f, 20.0f });
    EXPECT_EQ (listener.count ("dragged"), 0);
    EXPECT_EQ (listener.scrolls.size(), 1u); // the auto-scroll request still comes
}

// getLockMode() is 0 while both coordinates are free and 2 while the drag is held to the vertical.
// The direction is chosen once, from the distance to the press point, and then stays until Shift
// is let go.
TEST_F (GraphDragHandles, ShiftLocksTheDragToTheAxisMovedMostOnceBeyondThreePixels)
{
    auto h = makeHandle (1);
    h->lockAxesWithShift = true;

    MouseGesture gesture (*h, MK (MK::leftButtonModifier | MK::shiftModifier));
    gesture.down ({ 100.0f, 100.0f });

    gesture.drag ({ 102.0f, 100.0f }); // 2 px: no lock yet, the value follows freely
    EXPECT_EQ (h->getLockMode(), 0);
    EXPECT_DOUBLE_EQ (h->value.x, 25.5);

    // 3 px across against 10 px up selects the vertical. The 10 px give 2.5 units on y, and the
    // half unit that x had gained before the lock is taken back.
    gesture.drag ({ 103.0f, 90.0f }); // now mostly vertical: x goes back to its start
    EXPECT_EQ (h->getLockMode(), 2);
    EXPECT_DOUBLE_EQ (h->value.x, 25.0);
    EXPECT_DOUBLE_EQ (h->value.y, 27.5);

    gesture.drag ({ 140.0f, 80.0f }); // a wide sideways move keeps the vertical lock
    EXPECT_EQ (h->getLockMode(), 2);
    EXPECT_DOUBLE_EQ (h->value.x, 25.0);
    EXPECT_DOUBLE_EQ (h->value.y, 30.0);

    gesture.setKeys (0); // Shift released: the next step moves x again
    // The movement counts from the previous event, not from the press: 140 to 148 is 8 px, so x
    // goes from 25 to 27. The 40 px moved sideways under the lock are lost, so the handle does not
    // jump when Shift is released.
    gesture.drag ({ 148.0f, 80.0f });
    EXPECT_EQ (h->getLockMode(), 0);
    EXPECT_DOUBLE_EQ (h->value.x, 27.0);
    gesture.up ({ 148.0f, 80.0f });

    // Equal distances keep it unlocked.
    h->value = { 25.0, 25.0 };
    h->place();
    MouseGesture diagonal (*h, MK (MK::leftButtonModifier | MK::shiftModifier));
    diagonal.down ({ 100.0f, 100.0f });
    // 6 px each way is beyond the 3 px limit, but neither direction leads, so no lock is chosen.
    diagonal.drag ({ 106.0f, 94.0f });
    EXPECT_EQ (h->getLockMode(), 0);
    diagonal.up ({ 106.0f, 94.0f });

    // Without lockAxesWithShift, Shift does nothing.
    h->lockAxesWithShift = false;
    MouseGesture free (*h, MK (MK::leftButtonModifier | MK::shiftModifier));
    free.down ({ 112.0f, 88.0f });
    // 18 px straight up would lock at once if the option were on.
    free.drag ({ 112.0f, 70.0f });
    EXPECT_EQ (h->getLockMode(), 0);
    free.up ({ 112.0f, 70.0f });
}

TEST_F (GraphDragHandles, WithAListenerTheHandleOnlyProposesAndAsksForAutoScroll)
{
    auto h = makeHandle (11);
    RecordingListener listener;
    h->listener = &listener;

    MouseGesture gesture (*h);
    gesture.down ({ 100.0f, 100.0f });
    // Yields no proposal, which is why two "dragged" reports stand against three auto-scroll
    // requests.
    gesture.drag ({ 100.0f, 100.0f }); // an auto-repeated event without movement
    gesture.drag ({ 104.0f, 96.0f });
    gesture.drag ({ 112.0f, 96.0f });
    gesture.up ({ 112.0f, 96.0f });

    EXPECT_EQ (listener.events, (std::vector<juce::String> { "pressed", "dragged", "dragged", "released" }));
    ASSERT_EQ (listener.proposals.size(), 2u);
    EXPECT_EQ (listener.proposals[0], juce::Point<double> (26.0, 26.0));
    // The listener never stores the proposals, so the value stays at 25, yet the second proposal
    // is 28 and not 27. The handle adds up the movement since the press, 12 px, by itself and does
    // not start over from its value.
    EXPECT_EQ (listener.proposals[1], juce::Point<double> (28.0, 26.0));

    // Every drag event asks, at the handle's (unmoved) pixel, with margin 16 and step 10.
    ASSERT_EQ (listener.scrolls.size(), 3u);

    for (const auto& s : listener.scrolls)
        EXPECT_EQ (s, (std::array<int, 4> { 100, 100, 16, 10 }));

    EXPECT_EQ (h->value, juce::Point<double> (25.0, 25.0));
    EXPECT_EQ (h->getBounds(), juce::Rectangle<int> (93, 93, 15, 15));
    EXPECT_FALSE (h->isDragging());
}

// The choice is made for each report on its own. No callback is set for the release, so that one
// still reaches the listener. A dragged callback also counts as a receiver, so the handle leaves
// its own value untouched.
TEST_F (GraphDragHandles, CallbacksTakePrecedenceOverTheListener)
{
    auto h = makeHandle (17);
    RecordingListener listener;
    h->listener = &listener;

    int pressed = 0, doubled = 0;
    std::vector<juce::Point<double>> dragged;
    h->onPressed = [&] { ++pressed; };
    h->onDragged = [&] (juce::Point<double> p) { dragged.push_back (p); };
    h->onDoubleClicked = [&] (const juce::MouseEvent&) { ++doubled; };

    MouseGesture gesture (*h);
    gesture.dragBy ({ 100.0f, 100.0f }, { 4.0f, 0.0f });
    h->mouseDoubleClick (plkv::test::makeMouseEvent (*h, { 7.0f, 7.0f }, MK::leftButtonModifier, { 7.0f, 7.0f }, false, 2));

    EXPECT_EQ (pressed, 1);
    EXPECT_EQ (doubled, 1);
    ASSERT_EQ (dragged.size(), 1u);
    EXPECT_EQ (dragged[0], juce::Point<double> (26.0, 25.0));
    EXPECT_EQ (listener.events, (std::vector<juce::String> { "released" }));
    EXPECT_EQ (h->value, juce::Point<double> (25.0, 25.0));
}

TEST_F (GraphDragHandles, AltClickWithSnappingProposesTheSnapValueBeforeAnyMovement)
{
    auto h = makeHandle (1);
    RecordingListener listener;
    h->listener = &listener;
    h->snapEnabled = true;
    h->snapValue = { 10.0, 40.0 };

    MouseGesture gesture (*h, MK (MK::leftButtonModifier | MK::altModifier));
    gesture.down ({ 100.0f, 100.0f });
    // The snap is sent as an ordinary "dragged" report right after the press, so a listener needs
    // no separate handling for it.
    EXPECT_EQ (listener.events, (std::vector<juce::String> { "pressed", "dragged" }));
    ASSERT_EQ (listener.proposals.size(), 1u);
    EXPECT_EQ (listener.proposals[0], h->snapValue);

    gesture.drag ({ 120.0f, 100.0f }); // still held: every step snaps
    ASSERT_EQ (listener.proposals.size(), 2u);
    EXPECT_EQ (listener.proposals[1], h->snapValue);
    gesture.up ({ 120.0f, 100.0f });

    // Without snapping Alt is an ordinary click; without a listener the handle jumps itself.
    h->listener = nullptr;
    MouseGesture jump (*h, MK (MK::leftButtonModifier | MK::altModifier));
    jump.down ({ 100.0f, 100.0f });
    EXPECT_EQ (h->value, h->snapValue);
    // The snap value (10, 40) lies on pixel (40, 200 - 160), so the 15 px box starts at 33 both
    // ways.
    EXPECT_EQ (h->getBounds(), juce::Rectangle<int> (33, 33, 15, 15));
    jump.up ({ 100.0f, 100.0f });
}

TEST_F (GraphDragHandles, RightClicksAreReportedOnReleaseUnlessDraggedSnappedOrReportedOnPress)
{
    struct Case
    {
        const char* what;
        int keys;
        bool snapping, onMouseDown;
        juce::Point<float> delta;
        // Both lists hold all the events since the press, so afterUp repeats what afterDown
        // already has.
        std::vector<juce::String> afterDown, afterUp;
    };

    // A right press may still turn into a drag, so the click is held back until release and
    // dropped once the mouse has moved. With Ctrl the press belongs to snapping and no click
    // follows, even where snapping is off. When the click is reported on press, the release does
    // not report it a second time.
    const std::vector<Case> cases {
        { "plain right-click", 0, false, false, {}, { "pressed" }, { "pressed", "released", "right" } },
        { "right-drag", 0, false, false, { 12.0f, 0.0f }, { "pressed" }, { "pressed", "dragged", "released" } },
        { "Ctrl+right with snapping", MK::ctrlModifier, true, false, {}, { "pressed", "dragged" }, { "pressed", "dragged", "released" } },
        { "Ctrl+right without snapping", MK::ctrlModifier, false, false, {}, { "pressed" }, { "pressed", "released" } },
        { "reported on press", 0, false, true, {}, { "pressed", "right" }, { "pressed", "right", "released" } },
    };

    for (const auto& c : cases)
    {
        auto h = makeHandle (11);
        RecordingListener listener;
        h->listener = &listener;
        h->snapEnabled = c.snapping;
        h->rightClickOnMouseDown = c.onMouseDown;

        MouseGesture gesture (*h, MK (MK::rightButtonModifier | c.keys));
        gesture.down ({ 100.0f, 100.0f });
        EXPECT_EQ (listener.events, c.afterDown) << c.what;

        // A case without a delta sends no drag event at all, so it is a pure click.
        if (c.delta != juce::Point<float>())
            gesture.drag (juce::Point<float> (100.0f, 100.0f) + c.delta);

        gesture.up (juce::Point<float> (100.0f, 100.0f) + c.delta);
        EXPECT_EQ (listener.events, c.afterUp) << c.what;
    }
}

TEST_F (GraphDragHandles, ReadoutTextsFollowTheMagnitudeAndTheTuning)
{
    // The sign is dropped and the number of decimals follows the size: two below 10, one below 100
    // and none below 1000. From 1000 on, the value is divided by 1000 and has two decimals and a
    // "k", however large it is, as in "20.00k".
    const std::pair<double, const char*> numbers[] {
        { 440.0, "440" }, { 1234.5, "1.23k" }, { -3.5, "3.50" }, { 0.0, "0.00" }, { 9.5, "9.50" },
        { 12.34, "12.3" }, { -99.9, "99.9" }, { 100.4, "100" }, { 20000.0, "20.00k" },
    };

    for (const auto& [v, text] : numbers)
        EXPECT_EQ (GraphDragHandle::readoutText (v, false), text) << v;

    // The tuning reference is shared by the whole program, so it is saved here and put back below.
    // Otherwise later tests would compute their cents against 442 Hz.
    const double previous = plkv::tuningReferenceA4.load();
    EXPECT_EQ (GraphDragHandle::readoutText (440.0, true), "440hz\na4 +0c");
    // The cents are measured from the nearest note. b5 is 987.77 Hz at a reference of 440, and
    // 1000 Hz is 21 cents above it. 30 Hz is close to the midpoint between two notes, and b0 at
    // 30.87 Hz is still the nearer one.
    EXPECT_EQ (GraphDragHandle::readoutText (1000.0, true), "1.00khz\nb5 +21c");
    EXPECT_EQ (GraphDragHandle::readoutText (30.0, true), "30.0hz\nb0 -49c");
    plkv::setTuningReferenceA4 (442.0);
    // 1200 * log2 (440 / 442) is -7.85, which rounds to -8 cents.
    EXPECT_EQ (GraphDragHandle::readoutText (440.0, true), "440hz\na4 -8c");
    plkv::setTuningReferenceA4 (previous);

    // Frequencies without a note still read as a number.
    EXPECT_EQ (GraphDragHandle::readoutText (0.0, true), "0.00hz\n");

    // Threshold flags: 3 significant digits above 10 in magnitude, else 2.
    const std::pair<double, const char*> levels[] {
        { -12.0, "-12.0dB" }, { -3.5, "-3.5dB" }, { 10.0, "10dB" }, { 10.5, "10.5dB" }, { -60.0, "-60.0dB" }, { 0.0, "0dB" },
    };

    // Unlike the read-out, a threshold keeps its minus sign. 10.0 is not above 10 and reads
    // "10dB", whereas 10.5 and -12.0 get three digits.
    for (const auto& [v, text] : levels)
        EXPECT_EQ (GraphDragHandle::thresholdText (v), text) << v;
}

TEST_F (GraphDragHandles, AKind6ReadoutAddsTheNoteLineOnlyWhenTallerThan19Pixels)
{
    auto h = makeHandle (6, { 110.0, 0.0 }); // the x axis: 440 Hz needs a wider one
    // The handle refers to this axis and does not copy it, so widening it here also affects the
    // handle made above.
    xAxis.maximum = 1000.0;
    xAxis.update();
    h->value = { 440.0, 0.0 };

    h->setSize (28, 16);
    EXPECT_EQ (h->getDisplayText(), "440");

    h->setSize (28, 24);
    EXPECT_EQ (h->getDisplayText(), "440hz\na4 +0c");

    // The limit itself still gives one line: the note needs a height above 19.
    h->setSize (28, 19);
    EXPECT_EQ (h->getDisplayText(), "440");

    // Kind 5 uses the read-out format, which drops the sign, and kind 8 the threshold format,
    // which keeps it and adds the unit.
    auto level = makeHandle (5, { 0.0, -3.5 });
    EXPECT_EQ (level->getDisplayText(), "3.50");

    auto flag = makeHandle (8, { 0.0, -12.0 });
    EXPECT_EQ (flag->getDisplayText(), "-12.0dB");
}

//==============================================================================
// Looks, rendered inside the editor for its scheme colours.
struct GraphDragHandleLooks : public ::testing::Test
{
    // Declared before the harness, because the editor needs the GUI for as long as it exists.
    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness harness;
};

TEST_F (GraphDragHandleLooks, ReadoutsAndFlagsDrawInTheirSchemeColours)
{
    using CK = plkv::ColourKeys;
    harness.open();
    auto& editor = harness.inner();

    // A plain 400 x 200 container inside the editor, so the handles find the scheme colours
    // through their parents while their positions still count from a graph's corner.
    juce::Component area;
    area.setBounds (0, 0, 400, 200);
    editor.addAndMakeVisible (area);

    // own stands in for the axis that a kind does not follow. It is left at its defaults because
    // the read-out keeps its y and the flag keeps its x.
    plkv::DisplayAxisLinear frequency, level, own;
    frequency.minimum = 0.0;
    frequency.maximum = 1000.0;
    frequency.pixelEnd = 400.0f;
    frequency.update();
    level.minimum = -50.0;
    level.maximum = 0.0;
    level.pixelStart = 200.0f;
    level.pixelEnd = 0.0f;
    level.update();

    GraphDragHandle readout (&frequency, &own, 6);
    readout.setBounds (0, 150, 28, 16);
    // Shifts the box so that it starts just left of the point: the centre is at 100 + 13 = 113,
    // less half the width of 28 is 99. Pixel 100, where the guide mark belongs, is therefore
    // column 1 of the handle's own image.
    readout.offset = { 13.0f, 0.0f };
    readout.value = { 250.0, 0.0 }; // pixel 100; the guide mark 1 px inside the handle
    area.addAndMakeVisible (readout);
    readout.place();
    ASSERT_EQ (readout.getBounds(), juce::Rectangle<int> (99, 150, 28, 16));

    GraphDragHandle flag (&own, &level, 8);
    flag.setBounds (300, 0, 40, 14);
    flag.value = { 0.0, -25.0 }; // pixel 100: the flag above it
    area.addAndMakeVisible (flag);
    flag.place();
    ASSERT_EQ (flag.getBounds(), juce::Rectangle<int> (300, 86, 40, 14));

    const auto image = plkv::test::renderToImage (readout);
    const auto foreground = editor.getSchemeColour (CK::mouseguideforeground);
    int markPixels = 0;

    for (int y = 0; y < 16; ++y)
    {
        const auto p = image.getPixelAt (1, y);
        // Counts reddish pixels by their channels instead of comparing the exact colour, since
        // smoothing blends the edges. The mark is dashed, so 6 of the 16 rows are enough.
        markPixels += p.getRed() > 150 && p.getGreen() < 120 ? 1 : 0;
    }

    EXPECT_GE (markPixels, 6) << "the dashed guide mark in " << foreground.toDisplayString (true);

    const auto flagImage = plkv::test::renderToImage (flag);
    const auto flagColour = editor.getSchemeColour (CK::thresholdflag);
    // A spot near the lower left corner of the flag. It must be opaque, but the brightness may be
    // off by up to 0.1.
    const auto inside = flagImage.getPixelAt (1, 11);
    EXPECT_EQ (inside.getAlpha(), 255);
    EXPECT_LT (std::abs (inside.getBrightness() - flagColour.getBrightness()), 0.1f);
    EXPECT_EQ (flagImage.getPixelAt (2, 13).getAlpha(), 0) << "1 px left free above the point";

    // The read-out text in the foreground colour: some reddish pixels right of the mark.
    int textPixels = 0;

    // Starts at column 4 so that the guide mark in column 1 cannot be counted as text.
    for (int x = 4; x < 28; ++x)
        for (int y = 0; y < 16; ++y)
            textPixels += image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getGreen() < 120 ? 1 : 0;

    EXPECT_GT (textPixels, 10);
    editor.removeChildComponent (&area);
}

TEST_F (GraphDragHandleLooks, InvisibleKindsPaintNothingAndEveryOtherKindPaints)
{
    harness.open();
    auto& editor = harness.inner();
    plkv::DisplayAxisLinear x, y;

    for (int kind = 0; kind <= 22; ++kind)
    {
        GraphDragHandle h (&x, &y, kind);
        h.setSize (20, 20);
        // The middle of both axes if they run from 0 to 1, with selected, labelText and colour set
        // as well, so that kinds which draw a label or a selection have something to show.
        h.value = { 0.5, 0.5 };
        h.selected = true;
        h.labelText = "3";
        h.colour = juce::Colours::red;
        editor.addAndMakeVisible (h);
        h.place();

        const auto image = plkv::test::renderToImage (h);
        int painted = 0;

        // The loops use the size of the image and not 20 x 20, because place() gives some kinds
        // bounds of their own.
        for (int py = 0; py < image.getHeight(); ++py)
            for (int px = 0; px < image.getWidth(); ++px)
                painted += image.getPixelAt (px, py).getAlpha() > 0 ? 1 : 0;

        if (kind == 0 || kind == 7)
            EXPECT_EQ (painted, 0) << "kind " << kind;
        else
            EXPECT_GT (painted, 0) << "kind " << kind;

        // The handle is a local of the loop body and is not owned by the editor, so it is taken
        // out before the next kind is added.
        editor.removeChildComponent (&h);
    }
}

} // namespace
