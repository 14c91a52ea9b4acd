/*
 * Exercises a two-value range slider through its computed layout, its mouse gestures, the wheel
 * and its painted pixels. The slider is a range over 0 to 1 whose two ends keep at least 0.1
 * between them, so positions map through 0.9 of value over the usable pixels. Tests set values
 * silently, call updateLayout to bring the areas up to date, aim a gesture at one of those areas
 * and read the values back. A counting subclass records how often a drag is reported as ended.
 */
#include "GraphInteractionTestSupport.h"
#include "support/EditorFixture.h"

#include "gui/toolkit/GrabRangeSlider.h"

#include <gtest/gtest.h>

namespace
{
using plkv::test::MouseGesture;
using MK = juce::ModifierKeys;

/** Counts the drag ends. */
struct CountingSlider : public plkv::GrabRangeSlider
{
    // Overrides the slider's own hook, so the count also covers gestures that page and do not
    // drag.
    void stoppedDragging() override { ++stopped; }
    int stopped = 0;
};

struct GrabRangeSliders : public ::testing::Test
{
    // A thickness T of 10 px is what the pixel figures in these tests rest on.
    GrabRangeSliders() { slider.setSize (200, 10); }

    // Sends no notification, so setup does not add to the counts a test makes.
    void setValues (double lo, double hi) { slider.setMinAndMaxValues (lo, hi, juce::dontSendNotification); }

    /** x of the middle of the thumb. */
    float thumbCentre()
    {
        // The areas are read directly, so the layout must first be brought in line with the values
        // just set.
        slider.updateLayout();
        return slider.thumbArea.getCentreX();
    }

    plkv::test::ScopedGui gui;
    CountingSlider slider;
};

TEST_F (GrabRangeSliders, ConstructionGivesAQuarterToThreeQuartersOfZeroToOne)
{
    // A separate object, because the fixture has already resized its own slider.
    plkv::GrabRangeSlider fresh ("range");
    EXPECT_EQ (fresh.getName(), "range");
    EXPECT_EQ (fresh.getWidth(), 600);
    EXPECT_EQ (fresh.getHeight(), 400);
    EXPECT_EQ (fresh.getSliderStyle(), juce::Slider::TwoValueHorizontal);
    EXPECT_EQ (fresh.getMinValue(), 0.25);
    EXPECT_EQ (fresh.getMaxValue(), 0.75);
    EXPECT_EQ (fresh.getMinimum(), 0.0);
    EXPECT_EQ (fresh.getMaximum(), 1.0);
    // An interval of zero means the values are continuous and do not snap.
    EXPECT_EQ (fresh.getInterval(), 0.0);
}

TEST_F (GrabRangeSliders, LayoutOf200By10)
{
    slider.updateLayout();
    EXPECT_FLOAT_EQ (slider.thickness, 10.0f);
    EXPECT_FLOAT_EQ (slider.minEndArea.getWidth(), 8.0f);
    // The length is 200 less two ends of 8 px (0.8 T) and a gap of 12 px (1.2 T), which leaves
    // 172. One pixel is then worth 0.9 / 172 = 0.0052326.
    EXPECT_FLOAT_EQ (slider.usableLength, 172.0f);
    EXPECT_NEAR (slider.valuePerPixel, 0.0052326f, 1e-7f);
    // 0.25 / 0.9 * 172 = 47.78.
    EXPECT_NEAR (slider.minEndArea.getX(), 47.78f, 0.005f);
    // The upper end is placed by its value less the minimum width, after one end and the gap:
    // (0.75 - 0.1) / 0.9 * 172 + 8 + 12 = 144.22.
    EXPECT_NEAR (slider.maxEndArea.getX(), 144.22f, 0.005f);
    EXPECT_FLOAT_EQ (slider.thumbArea.getX(), slider.minEndArea.getRight());
    EXPECT_FLOAT_EQ (slider.thumbArea.getRight(), slider.maxEndArea.getX());
    EXPECT_FLOAT_EQ (slider.beforeArea.getRight(), slider.minEndArea.getX());
    EXPECT_FLOAT_EQ (slider.afterArea.getRight(), 200.0f);

    // At the full range the ends must touch both borders of the slider.
    setValues (0.0, 1.0);
    slider.updateLayout();
    EXPECT_FLOAT_EQ (slider.minEndArea.getX(), 0.0f);
    EXPECT_NEAR (slider.maxEndArea.getRight(), 200.0f, 1e-4f);

    // A sub-range of exactly the minimum width leaves 1.2 T between the ends.
    setValues (0.4, 0.5);
    slider.updateLayout();
    EXPECT_NEAR (slider.maxEndArea.getX() - slider.minEndArea.getRight(), 12.0f, 1e-4f);
}

TEST_F (GrabRangeSliders, ThumbDragsMoveTheRangeAndStopAtTheEnds)
{
    struct Case
    {
        double lo, hi;
        float pixels;
        double expectedLo, expectedHi;
    };

    // 0.2 is 38.2 px; the drags overshoot and the range stops at the end, its width kept.
    const Case cases[] { { 0.7, 0.9, 40.0f, 0.8, 1.0 }, { 0.7, 0.9, -160.0f, 0.0, 0.2 }, { 0.3, 0.5, 19.0f, 0.3 + 19 * 0.9 / 172, 0.5 + 19 * 0.9 / 172 } };

    for (const auto& c : cases)
    {
        // Every case starts from fresh values, since the previous drag has moved the range.
        setValues (c.lo, c.hi);
        const float x = thumbCentre();
        MouseGesture gesture (slider);
        // The 3 px of vertical movement must have no effect on a horizontal slider.
        gesture.dragBy ({ x, 5.0f }, { c.pixels, 3.0f }, 4);
        EXPECT_NEAR (slider.getMinValue(), c.expectedLo, 1e-6) << c.lo << " by " << c.pixels;
        EXPECT_NEAR (slider.getMaxValue(), c.expectedHi, 1e-6) << c.lo << " by " << c.pixels;
    }

    // One end per gesture, however many steps the drag took.
    EXPECT_EQ (slider.stopped, 3);
}

TEST_F (GrabRangeSliders, TheEndsResizeButKeepTheMinimumWidth)
{
    setValues (0.3, 0.7);
    slider.updateLayout();
    const float maxEnd = slider.maxEndArea.getCentreX();
    MouseGesture gesture (slider);
    // 150 px are worth about 0.78, far more than the 0.3 available before the ends come within 0.1
    // of each other. The lower end must stay put and not be pushed along.
    gesture.dragBy ({ maxEnd, 5.0f }, { -150.0f, 0.0f }, 3);
    EXPECT_NEAR (slider.getMinValue(), 0.3, 1e-9);
    EXPECT_NEAR (slider.getMaxValue(), 0.4, 1e-6) << "stops at minimum + 0.1";

    setValues (0.3, 0.7);
    slider.updateLayout();
    const float minEnd = slider.minEndArea.getCentreX();
    MouseGesture left (slider);
    // 80 px are worth about 0.42, so the lower end runs into 0 from 0.3.
    left.dragBy ({ minEnd, 5.0f }, { -80.0f, 0.0f });
    EXPECT_EQ (slider.getMinValue(), 0.0);
    EXPECT_NEAR (slider.getMaxValue(), 0.7, 1e-9);

    setValues (0.3, 0.7);
    MouseGesture right (slider);
    // Reuses minEnd from above, which still holds because the values are back at 0.3 and 0.7. The
    // lower end stops at 0.7 - 0.1 = 0.6.
    right.dragBy ({ minEnd, 5.0f }, { 150.0f, 0.0f });
    EXPECT_NEAR (slider.getMinValue(), 0.6, 1e-6);

    setValues (0.3, 0.7);
    slider.updateLayout();
    MouseGesture up (slider);
    up.dragBy ({ slider.maxEndArea.getCentreX(), 5.0f }, { 150.0f, 0.0f });
    EXPECT_EQ (slider.getMaxValue(), 1.0);
}

TEST_F (GrabRangeSliders, ClicksBesideTheThumbPageByEightyPercentOfItsWidth)
{
    struct Case
    {
        double lo, hi;
        bool before;
        double expectedLo, expectedHi;
    };

    // The width is 0.2, so a page is 0.16: 0.5 goes back to 0.34 and forward to 0.66. From 0.1 or
    // 0.7 a full page would leave the scale, so the range stops at the end with its width kept.
    const Case cases[] { { 0.5, 0.7, true, 0.34, 0.54 }, { 0.1, 0.3, true, 0.0, 0.2 }, { 0.5, 0.7, false, 0.66, 0.86 }, { 0.7, 0.9, false, 0.8, 1.0 } };
    int notifications = 0;
    slider.onValueChange = [&] { ++notifications; };

    for (const auto& c : cases)
    {
        setValues (c.lo, c.hi);
        slider.updateLayout();
        const auto area = c.before ? slider.beforeArea : slider.afterArea;
        const int stoppedBefore = slider.stopped;
        MouseGesture gesture (slider);
        gesture.down ({ area.getX() + 2.0f, 5.0f });
        // Mode 4 is paging backward and 5 paging forward. The mode returns to 0 on release.
        EXPECT_EQ (slider.dragMode, c.before ? 4 : 5);
        gesture.up ({ area.getX() + 2.0f, 5.0f });
        EXPECT_NEAR (slider.getMinValue(), c.expectedLo, 1e-9) << c.lo << (c.before ? " back" : " forward");
        EXPECT_NEAR (slider.getMaxValue(), c.expectedHi, 1e-9) << c.lo << (c.before ? " back" : " forward");
        EXPECT_EQ (slider.stopped, stoppedBefore + 1);
        EXPECT_EQ (slider.dragMode, 0);

        // Taken after the release but before pumping, so a notification sent synchronously would
        // make the difference below zero.
        const int before = notifications;
        plkv::test::pumpMessages (10);
        EXPECT_EQ (notifications, before + 1) << "asynchronously, once";
    }
}

TEST_F (GrabRangeSliders, CtrlSlowsADragToATenth)
{
    setValues (0.3, 0.5);
    float x = thumbCentre();
    MouseGesture plain (slider);
    plain.dragBy ({ x, 5.0f }, { 10.0f, 0.0f });
    const double plainShift = slider.getMinValue() - 0.3;

    setValues (0.3, 0.5);
    // The plain drag moved the thumb, so its centre is computed anew for the reset values.
    x = thumbCentre();
    MouseGesture fine (slider, MK (MK::leftButtonModifier | MK::ctrlModifier));
    fine.dragBy ({ x, 5.0f }, { 10.0f, 0.0f });
    // Ten pixels give about 0.0523 without Ctrl and 0.00523 with it.
    EXPECT_NEAR (slider.getMinValue() - 0.3, plainShift * 0.1, 1e-9);
    EXPECT_NEAR (plainShift, 10.0 * 0.9 / 172.0, 1e-6);
}

TEST_F (GrabRangeSliders, AVerticalSliderGrowsUpward)
{
    CountingSlider vertical;
    // The slider keeps its own direction flag beside the JUCE style, so both are set here.
    vertical.horizontal = false;
    vertical.setSliderStyle (juce::Slider::TwoValueVertical);
    vertical.setSize (10, 200);
    vertical.setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
    vertical.updateLayout();

    // The vertical layout is the horizontal one mirrored: an offset measured from the left becomes
    // one measured from the bottom. The lower end thus ends at 200 - 47.78 = 152.22.
    EXPECT_NEAR (vertical.minEndArea.getBottom(), 200.0f - 47.78f, 0.005f);
    EXPECT_NEAR (vertical.maxEndArea.getY(), 200.0f - 8.0f - 144.22f, 0.005f);
    EXPECT_LT (vertical.maxEndArea.getY(), vertical.thumbArea.getY());
    EXPECT_LT (vertical.thumbArea.getBottom(), vertical.minEndArea.getBottom());

    MouseGesture gesture (vertical);
    // Moving up is negative in y but must raise the values, by 20 * 0.9 / 172, about 0.105.
    gesture.dragBy ({ 5.0f, vertical.thumbArea.getCentreY() }, { 0.0f, -20.0f });
    EXPECT_NEAR (vertical.getMinValue(), 0.25 + 20 * 0.9 / 172, 1e-6);
    EXPECT_NEAR (vertical.getMaxValue(), 0.75 + 20 * 0.9 / 172, 1e-6);
    EXPECT_EQ (vertical.stopped, 1);

    // Paging "backward" is below the thumb.
    vertical.setMinAndMaxValues (0.5, 0.7, juce::dontSendNotification);
    vertical.updateLayout();
    MouseGesture page (vertical);
    // An empty movement makes this a plain click. The area before the range lies at the bottom, so
    // the click is just above its lower edge.
    page.dragBy ({ 5.0f, vertical.beforeArea.getBottom() - 2.0f }, {});
    EXPECT_NEAR (vertical.getMinValue(), 0.34, 1e-9);
}

TEST_F (GrabRangeSliders, TheWheelShiftsTheRangeWithItsWidthKept)
{
    setValues (0.3, 0.5);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    // The event carries an explicit time. The later events use other times, so they count as new
    // ones.
    auto e = plkv::test::makeMouseEvent (slider, { 100.0f, 5.0f }, {}, { 100.0f, 5.0f }, false, 1, juce::Time (1000));
    slider.mouseWheelMove (e, wheel);
    // A delta of 0.5 moves the range by 0.075, which is 0.15 per unit.
    EXPECT_NEAR (slider.getMinValue(), 0.375, 1e-9);
    EXPECT_NEAR (slider.getMaxValue(), 0.575, 1e-9);

    slider.mouseWheelMove (e, wheel); // the same event again
    EXPECT_NEAR (slider.getMinValue(), 0.375, 1e-9);

    // 5.0 would shift by 0.75, so the range stops at 0.8 to 1.0 and keeps its width of 0.2.
    wheel.deltaY = 5.0f; // far beyond the end
    slider.mouseWheelMove (plkv::test::makeMouseEvent (slider, {}, {}, {}, false, 1, juce::Time (2000)), wheel);
    EXPECT_NEAR (slider.getMinValue(), 0.8, 1e-9);
    EXPECT_NEAR (slider.getMaxValue(), 1.0, 1e-9);

    wheel.deltaY = 0.0f;
    wheel.deltaX = 10.0f; // sideways, negated: far below the start
    slider.mouseWheelMove (plkv::test::makeMouseEvent (slider, {}, {}, {}, false, 1, juce::Time (3000)), wheel);
    EXPECT_NEAR (slider.getMinValue(), 0.0, 1e-9);
    EXPECT_NEAR (slider.getMaxValue(), 0.2, 1e-9);

    // Not while a button is held.
    wheel.deltaX = -1.0f;
    slider.mouseWheelMove (plkv::test::makeMouseEvent (slider, {}, MK::leftButtonModifier, {}, false, 1, juce::Time (4000)), wheel);
    EXPECT_NEAR (slider.getMinValue(), 0.0, 1e-9);
    // Wheel moves are not drags and must not report a drag end.
    EXPECT_EQ (slider.stopped, 0);
}

TEST_F (GrabRangeSliders, ThePartBeingDraggedDrawsInTheActiveColour)
{
    // With T = 20 the middle row is 10, and the rail starts at (20 - 1.1) / 2 = 9.45. Column 12 is
    // therefore on the rail and still left of the lower end, which begins at 48.
    slider.setSize (200, 20);
    setValues (0.3, 0.6);
    slider.handleColour = juce::Colours::blue;
    slider.activeHandleColour = juce::Colours::orange;
    slider.railColour = juce::Colours::grey;

    auto image = plkv::test::renderToImage (slider);
    const int x = juce::roundToInt (thumbCentre());
    EXPECT_EQ (image.getPixelAt (x, 10), juce::Colours::blue);
    EXPECT_EQ (image.getPixelAt (x, 1).getAlpha(), 0) << "the thumb spans 2.25 .. T - 2.75";
    EXPECT_GT (image.getPixelAt (12, 10).getAlpha(), 0) << "the rail along the middle";
    EXPECT_EQ (image.getPixelAt (12, 5).getAlpha(), 0) << "beside the rail nothing";
    EXPECT_EQ (image.getPixelAt (5, 10).getAlpha(), 0) << "the rail starts (T - 1.1) / 2 in";

    MouseGesture gesture (slider);
    gesture.down ({ static_cast<float> (x), 10.0f });
    image = plkv::test::renderToImage (slider);
    EXPECT_EQ (image.getPixelAt (x, 10), juce::Colours::orange);
    // Only the pressed part changes colour; the ends keep the normal one.
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (slider.minEndArea.getCentreX()), 10), juce::Colours::blue);
    gesture.up ({ static_cast<float> (x), 10.0f });

    // Too short for its ends: no scale, nothing to hit, nothing to stop.
    slider.setSize (50, 20);
    plkv::test::renderToImage (slider);
    MouseGesture nothing (slider);
    const int stopped = slider.stopped;
    nothing.dragBy ({ 25.0f, 10.0f }, { 10.0f, 0.0f });
    EXPECT_EQ (slider.stopped, stopped);
    EXPECT_NEAR (slider.getMinValue(), 0.3, 1e-12);
}

} // namespace
