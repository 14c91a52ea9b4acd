/*
 * Drives a meter slider bound to a value-tree property with synthetic mouse and wheel events, and
 * checks the property, the callbacks and the rendered pixels. The slider works in proportions from
 * 0 to 1, while the tree holds decibels on the meter's scale, so most expected values convert
 * between the two. Threshold changes go to the tree; marker and band drags reach just the
 * callbacks, which the fixture records in vectors. Several checks pump the message loop first, so
 * that queued updates between slider and tree have run.
 */
#include "GraphInteractionTestSupport.h"
#include "support/EditorFixture.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/MeterSliderVT.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using plkv::MeterSliderVT;
using plkv::test::MouseGesture;
using MK = juce::ModifierKeys;

/** A horizontal 200 x 20 meter slider inside the editor over a -60..0 meter (its axis 198 px
    long from x 1), bound to "threshold" of a scratch node at -30 dB (x 100). */
struct MeterSliders : public ::testing::Test
{
    MeterSliders()
    {
        harness.open();
        // Written without the undo manager and before bind, so the slider starts at (-30 + 60) /
        // 60 = 0.5 and an undo in a test cannot take this value back.
        node.setProperty ("threshold", -30.0, nullptr);

        // Set before the bounds, since the meter is laid out along whichever axis this flag
        // selects when the slider is resized.
        slider.horizontal = true;
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.meter->horizontal = true;
        slider.meter->barColour = juce::Colours::white; // bar and peak line vanish on the white meter
        slider.setBounds (0, 0, 200, 20);
        harness.inner().addAndMakeVisible (slider);

        slider.bind (node, "threshold", &undo);
        slider.onMarkerOffsetDrag = [this] (double v) { markerOffsets.push_back (v); };
        slider.onBandWidthDrag = [this] (double v) { bandWidths.push_back (v); };
    }

    ~MeterSliders() override { harness.inner().removeChildComponent (&slider); }

    double threshold() const { return static_cast<double> (node.getProperty ("threshold")); }

    /** Columns of the rendered slider whose pixel in `row` is painted and darker than the white
        meter (the slider's own 1 px margins stay transparent). */
    std::vector<int> darkColumns (int row = 10)
    {
        const auto image = plkv::test::renderToImage (slider);
        std::vector<int> columns;

        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, row); p.getAlpha() > 0 && p.getRed() + p.getGreen() + p.getBlue() < 3 * 247)
                columns.push_back (x);

        return columns;
    }

    plkv::test::ScopedGui gui;
    plkv::test::EditorHarness harness;
    juce::UndoManager undo;
    juce::ValueTree node { "dynamics" };
    // Declared after the node and the undo manager it is bound to, so it is destroyed before them.
    MeterSliderVT slider;
    std::vector<double> markerOffsets, bandWidths;
};

TEST_F (MeterSliders, ConstructionAndLayout)
{
    MeterSliderVT fresh;
    EXPECT_TRUE (fresh.getName().isEmpty());
    EXPECT_EQ (fresh.getSliderStyle(), juce::Slider::LinearBarVertical);
    EXPECT_EQ (fresh.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (fresh.getMaximum(), 1.0);
    EXPECT_FALSE (fresh.isOpaque());
    EXPECT_FALSE (fresh.getBounds().isEmpty()) << "the display's user area until it gets a parent";
    EXPECT_EQ (fresh.meter->getParentComponent(), &fresh);
    // Preset to the opposite of the expected result, so a call that left them untouched would
    // fail.
    bool self = true, children = true;
    fresh.meter->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);

    fresh.setBounds (0, 0, 20, 200);
    // One pixel is left free at either end of the long axis: 200 - 2 = 198.
    EXPECT_EQ (fresh.meter->getBounds(), juce::Rectangle<int> (0, 1, 20, 198));
    fresh.horizontal = true;
    fresh.setBounds (0, 0, 200, 20);
    EXPECT_EQ (fresh.meter->getBounds(), juce::Rectangle<int> (1, 0, 198, 20));
    fresh.setBounds (0, 0, 4, 20);
    EXPECT_EQ (fresh.meter->getWidth(), 0);

    EXPECT_EQ (slider.getValue(), 0.5);
    slider.updateHandlePositions();
    EXPECT_FLOAT_EQ (slider.handlePositions[0], 100.0f);
}

TEST_F (MeterSliders, AClickNearThresholdAndMarkerTakesTheThreshold)
{
    slider.markerOffset = 3.0f; // the marker at x 109.9
    MouseGesture gesture (slider);
    gesture.down ({ 105.0f, 10.0f });
    // The click is 5 px from the threshold and 4.9 px from the marker, so the threshold wins
    // although the marker is slightly nearer. Targets in these tests: 0 threshold, 1 marker, 2 and
    // 3 lower and upper band edge, 4 none.
    EXPECT_EQ (slider.dragTarget, 0);
    EXPECT_TRUE (slider.mouseIsDown);
    gesture.up ({ 105.0f, 10.0f });
    EXPECT_EQ (slider.dragTarget, 4);
    EXPECT_FALSE (slider.mouseIsDown);
}

TEST_F (MeterSliders, AClickAwayFromEveryHandleDragsTheThresholdFromWhereItIsWithUndo)
{
    slider.markerOffset = 3.0f;
    MouseGesture gesture (slider);
    gesture.down ({ 160.0f, 10.0f });
    EXPECT_EQ (slider.dragTarget, 0);
    EXPECT_EQ (slider.dragValue, 0.5) << "no jump to the click";
    gesture.drag ({ 165.0f, 10.0f });
    gesture.drag ({ 170.0f, 12.0f }); // vertical movement counts too: 5 - 2 px
    gesture.up ({ 170.0f, 12.0f });
    plkv::test::pumpMessages (20);

    // 5 px from the first move and 5 - 2 = 3 from the second make 8. Drags are scaled by the full
    // 200 px width, not the 198 px axis, so the threshold moves by 0.04 × 60 = 2.4 dB.
    EXPECT_NEAR (slider.getValue(), 0.5 + 8.0 / 200.0, 1e-12);
    EXPECT_NEAR (threshold(), -30.0 + 8.0 / 200.0 * 60.0, 1e-9);
    EXPECT_TRUE (markerOffsets.empty());

    // A single undo takes back both moves, so the whole gesture is one transaction.
    undo.undo();
    EXPECT_EQ (threshold(), -30.0);
    plkv::test::pumpMessages (20);
    EXPECT_NEAR (slider.getValue(), 0.5, 1e-12) << "the slider follows its bound value";

    // Ctrl: a tenth.
    MouseGesture fine (slider, MK (MK::leftButtonModifier | MK::ctrlModifier));
    fine.dragBy ({ 100.0f, 10.0f }, { 20.0f, 0.0f });
    plkv::test::pumpMessages (20);
    EXPECT_NEAR (threshold(), -30.0 + 0.1 * 20.0 / 200.0 * 60.0, 1e-9);
}

TEST_F (MeterSliders, MarkerAndBandDragsReachTheirCallbacks)
{
    slider.markerOffset = 3.0f;
    MouseGesture marker (slider);
    marker.down ({ 110.0f, 10.0f });
    EXPECT_EQ (slider.dragTarget, 1);
    marker.drag ({ 130.0f, 10.0f });
    marker.drag ({ 0.0f, 10.0f }); // far below the threshold: never negative
    marker.up ({ 0.0f, 10.0f });
    ASSERT_EQ (markerOffsets.size(), 2u);
    // 20 px are 6 dB, giving 9. The second move would lead to 3 - 33 = -30 and is held at 0.
    EXPECT_NEAR (markerOffsets[0], 3.0 + 20.0 / 200.0 * 60.0, 1e-9);
    EXPECT_EQ (markerOffsets[1], 0.0);

    // Band -35..-25 (x 83.5 .. 116.5), marker at -10 (x 166).
    slider.bandWidth = 10.0f;
    slider.markerOffset = 20.0f;

    struct Case
    {
        float x, dx;
        int keys, target;
        double expected;
    };

    // 10 px are 3 dB at one edge. The band stays centred on the threshold, so its width changes by
    // twice that: 10 + 6 = 16 outwards, 10 - 6 = 4 inwards, and 10.6 with Ctrl. The callback just
    // records, so each case starts from 10 again.
    const Case cases[] { { 117.0f, 10.0f, 0, 3, 16.0 }, { 84.0f, -10.0f, 0, 2, 16.0 }, { 117.0f, -10.0f, 0, 3, 4.0 },
                         { 117.0f, 10.0f, MK::ctrlModifier, 3, 10.6 } };

    for (const auto& c : cases)
    {
        bandWidths.clear();
        MouseGesture band (slider, MK (MK::leftButtonModifier | c.keys));
        band.down ({ c.x, 10.0f });
        EXPECT_EQ (slider.dragTarget, c.target) << c.x;
        band.drag ({ c.x + c.dx, 10.0f });
        band.up ({ c.x + c.dx, 10.0f });
        ASSERT_EQ (bandWidths.size(), 1u);
        EXPECT_NEAR (bandWidths[0], c.expected, 1e-9) << c.x << " by " << c.dx;
    }

    EXPECT_EQ (threshold(), -30.0) << "band and marker drags leave the threshold alone";

    // A missing callback is skipped.
    slider.onBandWidthDrag = nullptr;
    MouseGesture unset (slider);
    unset.dragBy ({ 117.0f, 10.0f }, { 10.0f, 0.0f });
}

TEST_F (MeterSliders, BandAndMarkerAreDrawnOnlyWhenTheyExist)
{
    using MeterCK = plkv::ColourKeys;
    const auto handleColour = harness.inner().getSchemeColour (MeterCK::handle);
    // darkColumns finds the overlay by its darkness, so a light handle colour would make the
    // checks below meaningless.
    ASSERT_LT (handleColour.getBrightness(), 0.5f);

    // Threshold only: a 1.5 px line at x 100, nothing else.
    slider.bandWidth = 0.0f;
    slider.updateHandlePositions();
    EXPECT_EQ (slider.handlePositions[2], slider.handlePositions[0]);
    EXPECT_EQ (slider.handlePositions[3], slider.handlePositions[0]);
    // The line covers 99.25 to 100.75 and so touches two columns.
    EXPECT_EQ (darkColumns(), (std::vector<int> { 99, 100 }));

    slider.bandWidth = 10.0f;
    const auto withBand = darkColumns();
    EXPECT_EQ (withBand.front(), 83);
    EXPECT_EQ (withBand.back(), 116);

    // Brackets along the edges up to offsets below 60; the marker while within the span.
    slider.bandWidth = 0.0f;
    slider.meter->bottomLevel = -100.0f;
    slider.meter->resized();
    // With the threshold at the bottom of the -100..0 scale (x 1), an offset maps to 1 + 1.98 ×
    // offset: 40 gives x 80.2 and 99 gives x 197.
    node.setProperty ("threshold", -100.0, nullptr);
    plkv::test::pumpMessages (20);

    struct Case
    {
        float offset;
        bool marker, brackets;
    };

    const Case cases[] { { 40.0f, true, true }, { 59.0f, true, true }, { 60.0f, true, false }, { 99.0f, true, false }, { 100.0f, false, false } };

    for (const auto& c : cases)
    {
        slider.markerOffset = c.offset;
        slider.updateHandlePositions();
        const int markerX = static_cast<int> (slider.handlePositions[1]);
        const auto columns = darkColumns();
        const bool markerDrawn = std::find (columns.begin(), columns.end(), markerX) != columns.end();
        EXPECT_EQ (markerDrawn, c.marker) << c.offset << " at " << markerX;

        const auto top = darkColumns (0);
        // Column 20 lies between the threshold and even the nearest marker, so in the top row it
        // shows the bracket alone.
        EXPECT_EQ (std::find (top.begin(), top.end(), 20) != top.end(), c.brackets) << c.offset;
    }

    // Disabled: no overlay at all.
    slider.setEnabled (false);
    EXPECT_TRUE (darkColumns().empty());
}

TEST_F (MeterSliders, TheWheelTakesBothWheelsOnAHorizontalSlider)
{
    juce::MouseWheelDetails wheel {};
    // The time moves on with each event because juce::Slider treats wheel events with equal time
    // stamps as duplicates.
    int t = 1000;
    const auto spin = [&] (float dx, float dy, int keys = 0, bool reversed = false)
    {
        wheel.deltaX = dx;
        wheel.deltaY = dy;
        wheel.isReversed = reversed;
        slider.mouseWheelMove (plkv::test::makeMouseEvent (slider, { 50.0f, 10.0f }, MK (keys), {}, false, 1, juce::Time (t += 10)), wheel);
    };

    // The vertical wheel, the only one X11 reports: up raises the threshold.
    spin (0.0f, 0.5f);
    // A delta of 0.5 moves the value by 0.075, that is 0.15 per unit, so the 0.2 used below gives
    // 0.03 or 1.8 dB. Ctrl takes a twentieth of that.
    EXPECT_NEAR (threshold(), -30.0 + 0.075 * 60.0, 1e-6) << "a vertical wheel on a horizontal slider";
    spin (0.0f, -0.5f);
    EXPECT_NEAR (threshold(), -30.0, 1e-6);

    spin (-0.2f, 0.0f); // synchronous: the tree has it at once
    EXPECT_NEAR (threshold(), -30.0 + 0.03 * 60.0, 1e-6);

    spin (-0.2f, 0.0f, 0, true);
    EXPECT_NEAR (threshold(), -30.0, 1e-6);

    spin (-0.2f, 0.0f, MK::ctrlModifier);
    EXPECT_NEAR (threshold(), -30.0 + 0.0015 * 60.0, 1e-6);

    spin (-0.2f, 0.0f, MK::leftButtonModifier);
    EXPECT_NEAR (threshold(), -30.0 + 0.0015 * 60.0, 1e-6) << "not while a button is held";
}

TEST_F (MeterSliders, BrokenBoundValuesLeaveTheSliderWhereItWas)
{
    node.setProperty ("threshold", "nan", nullptr);
    plkv::test::pumpMessages (20);
    EXPECT_EQ (slider.getValue(), 0.5);
    // The image is dropped: painting just has to get through with the broken value in the tree.
    plkv::test::renderToImage (slider);

    node.setProperty ("threshold", 50.0, nullptr); // above the scale: pinned
    plkv::test::pumpMessages (20);
    // 50 dB would be (50 + 60) / 60, about 1.83, and is held at the slider's maximum.
    EXPECT_EQ (slider.getValue(), 1.0);
}

} // namespace
