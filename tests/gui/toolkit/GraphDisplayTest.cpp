/*
 * Renders graph displays to images and checks the grid lines, labels, background layer and wheel
 * routing that result. Painting the grid layer records its lines in gridRects and its labels in
 * labels, so most tests set up axes, render once and then compare those records with exact pixel
 * values. The layer is cached between renders, so a test that changes an axis, a placement or a
 * colour on a display already rendered calls invalidateBackground() before rendering again. Tests
 * that need scheme colours or a GUI scale put the display inside an editor harness and take it out
 * at the end.
 */
#include "support/EditorFixture.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/GraphDisplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using GK = plkv::GlobalKeySet;
using plkv::FreqDisplay;
using plkv::GraphDisplay;

struct GraphDisplays : public ::testing::Test
{
    // Set up before the test body runs and torn down after it, so it outlives the displays that
    // the tests create as locals.
    plkv::test::ScopedGui gui;
};

// Picks one row of labels by the top of their boxes. The comparison is exact, so callers must pass
// the very value the grid computes, such as 200 - 14 = 186 for the bottom row of a 200 px display.
// Texts keep the order in which they were drawn, so an expected list also fixes the drawing order.
std::vector<juce::String> labelTexts (const GraphDisplay& d, float y)
{
    std::vector<juce::String> texts;

    for (const auto& l : d.labels)
        if (l.area.getY() == y)
            texts.push_back (l.text);

    return texts;
}

TEST_F (GraphDisplays, FrequencyGridOf400PixelsLabelsOneAndFivePerDecade)
{
    FreqDisplay display;
    ASSERT_EQ (display.getWidth(), 400);
    plkv::test::renderToImage (display);

    // Placement 3: labels just above the bottom edge, multiplier by multiplier, decade by decade.
    EXPECT_EQ (labelTexts (display, 200.0f - 14.0f), (std::vector<juce::String> { "100", "1k", "10k", "50", "500", "5k" }));

    // Every multiple inside the view gets a tick; 10, 20 and 30 Hz (on the edge) and 50 kHz do not.
    int ticks = 0;

    // A width of 0.375 px singles out the vertical frequency ticks, because the level grid records
    // horizontal lines that are 11 or 3 px wide.
    for (const auto& r : display.gridRects)
        if (r.area.getWidth() == 0.375f)
            ++ticks;

    // The sum runs by decade: 40 to 90 Hz gives 6, 100 to 900 Hz gives 9, 1 to 9 kHz gives 9, and
    // 10 and 20 kHz give the last 2.
    EXPECT_EQ (ticks, 6 + 9 + 9 + 2);
}

TEST_F (GraphDisplays, FrequencyLabelsUseTheRoundedTenthsDigit)
{
    // Below 1000 the label is the plain number. From 1000 on it is in thousands, with a tenths
    // digit that is rounded first and dropped if it comes out as 0: 1950 is 19.5 tenths, rounds to
    // 20 and reads "2k", while 1940 rounds to 19 and reads "1.9k".
    const std::pair<float, const char*> cases[] {
        { 20.0f, "20" }, { 150.0f, "150" }, { 999.0f, "999" }, { 1000.0f, "1k" }, { 1500.0f, "1.5k" },
        { 2000.0f, "2k" }, { 1950.0f, "2k" }, { 1940.0f, "1.9k" }, { 12500.0f, "12.5k" }, { 20000.0f, "20k" },
    };

    for (const auto& [f, text] : cases)
        EXPECT_EQ (FreqDisplay::frequencyLabel (f), text) << f;
}

// The step depends on r, the octaves shown per 100 px, that is log2 (maximum / minimum) divided by
// a hundredth of the width. The three ranges below land in three different step classes. 1 kHz
// gets no label in the first two because it lies on the edge of the view.
TEST_F (GraphDisplays, FrequencyGridDensityFollowsTheOctavesPerHundredPixels)
{
    // 20 kHz over 400 px with a narrow range: half steps, labelled at whole multiples.
    FreqDisplay display;
    display.frequencyAxis.minimum = 1000.0;
    display.frequencyAxis.maximum = 2500.0; // 1.32 octaves on 400 px: r = 0.33
    // The range was written straight into the axis, so resized() is called by hand to have the
    // display take it up before painting.
    display.resized();
    plkv::test::renderToImage (display);
    EXPECT_EQ (labelTexts (display, 186.0f), (std::vector<juce::String> { "2k" }));

    display.frequencyAxis.maximum = 1300.0; // r = 0.095: tenths, labelled at even tenths
    display.resized();
    display.invalidateBackground();
    plkv::test::renderToImage (display);
    EXPECT_EQ (labelTexts (display, 186.0f), (std::vector<juce::String> { "1.2k" }));

    display.frequencyAxis.minimum = 20.0;
    display.frequencyAxis.maximum = 20000.0;
    // log2 (1000) is 9.97 octaves, and over 150 px that gives 6.6 per 100 px. The changed size
    // makes JUCE call resized(), so the new range needs no separate call here.
    display.setSize (150, 200); // r = 6.6: labels only at the decades
    display.invalidateBackground();
    plkv::test::renderToImage (display);
    EXPECT_EQ (labelTexts (display, 186.0f), (std::vector<juce::String> { "100", "1k", "10k" }));
}

TEST_F (GraphDisplays, LevelGridOfMinus80To0On200PixelsLabelsMagnitudes)
{
    FreqDisplay display;
    plkv::test::renderToImage (display);

    // levelAxisB, placement 0: label boxes at x 0, right-justified.
    std::vector<juce::String> texts;

    for (const auto& l : display.labels)
        if (l.area.getX() == 0.0f)
            texts.push_back (l.text);

    // The labels drop the minus sign, and they come in rising order from -70 to -10.
    EXPECT_EQ (texts, (std::vector<juce::String> { "70", "60", "50", "40", "30", "20", "10" }));

    int majors = 0, minors = 0;

    for (const auto& r : display.gridRects)
    {
        // Keeps the horizontal marks that start at the left edge. The frequency ticks in the same
        // list are upright and fail the height test.
        if (r.area.getX() != 0.0f || r.area.getHeight() != 0.375f)
            continue;

        // Marks within 1 px of the top or bottom edge are skipped by the ruler code, so none of
        // those recorded may lie there, whether major or minor.
        EXPECT_GT (r.area.getY(), 1.0f);
        EXPECT_LT (r.area.getY(), 199.0f);

        if (r.area.getWidth() == 11.0f)
            ++majors;
        else if (r.area.getWidth() == 3.0f)
            ++minors;
    }

    EXPECT_EQ (majors, 7); // -70 .. -10: -80 lies on the edge, the loop stops before 0
    EXPECT_EQ (minors, 8); // -75 .. -5
}

TEST_F (GraphDisplays, LevelGridStepsComeFromUnitsPer24Pixels)
{
    // Draws the level grid alone, so gridRects holds no frequency ticks and whatever is not 11 px
    // wide can be counted as a minor line.
    struct Probe : public FreqDisplay
    {
        void paintGridLayer (juce::Graphics& g) override { drawLevelGrid (g, levelAxisB, 13, false); }
    };

    struct Case
    {
        double range; // levelAxisB from -range to 0 on 240 px
        int majors, minors;
    };

    // With 240 px, d is range * 24 / 240, a tenth of the range. For 400 that is 40: majors of 50
    // run from -350 to -50, which is 7, and steps of 10 from -390 to -10 give 39 positions, of
    // which the 7 majors are taken away to leave 32 minors. The lower end lies on the edge in each
    // case and is not counted.
    const Case cases[] {
        { 10.0, 9, 10 },   // d = 1: majors of 1 (-10 on the edge), minors of 0.5
        { 60.0, 5, 6 },    // d = 6: majors of 10, minors of 5
        { 400.0, 7, 32 },  // d = 40: majors of 50, minors of 10
        { 3000.0, 0, 0 },  // d = 300: no grid
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.range);
        Probe display;
        display.setSize (100, 240);
        display.levelAxisB.minimum = -c.range;
        display.levelAxisB.maximum = 0.0;
        display.resized();
        plkv::test::renderToImage (display);

        int majors = 0, minors = 0;

        for (const auto& r : display.gridRects)
            ++(r.area.getWidth() == 11.0f ? majors : minors);

        EXPECT_EQ (majors, c.majors);
        EXPECT_EQ (minors, c.minors);
    }
}

//==============================================================================
struct RulerProbe : public GraphDisplay
{
    // Maps the values 0 to 100 onto the pixels 0 to 100, so a value and its pixel are the same
    // number and the expected rectangles can be read directly. The axis fields take effect through
    // update(), which must be called again after changing them.
    RulerProbe()
    {
        setSize (200, 100);
        axis.minimum = 0.0;
        axis.maximum = 100.0;
        axis.pixelStart = 0.0f;
        axis.pixelEnd = 100.0f;
        axis.update();
    }

    // Replaces the whole grid with a single ruler, so one rendering records at most one line and
    // one label.
    void paintGridLayer (juce::Graphics& g) override { drawRuler (g, axis, text, 5.0f, placement, value, juce::Colours::black); }
    void paint (juce::Graphics& g) override { paintCachedBackground (g); }

    plkv::DisplayAxisLinear axis;
    juce::String text { "T" };
    int placement = 0;
    float value = 50.0f;
};

TEST_F (GraphDisplays, RulersRecordTheirLineAndLabelByPlacement)
{
    struct Case
    {
        int placement;
        float value;
        juce::Rectangle<float> line;
        juce::Rectangle<float> label; // empty: no label
    };

    // The length of 5 px passed to the ruler plays two parts. Placements 0 to 3 and 13 draw a mark
    // that long, so on the right it starts at 200 - 5 = 195. The long lines of 4, 8, 9, 10 and 12
    // stop that far short of the opposite edge instead: 10 starts at 17 and is 178 wide, ending at
    // 195.
    const Case cases[] {
        { 0, 50.0f, { 0.0f, 50.0f, 5.0f, 0.375f }, { 0.0f, 50.5f, 15.0f, 10.0f } },
        { 1, 50.0f, { 195.0f, 50.0f, 5.0f, 0.375f }, { 185.0f, 50.5f, 15.0f, 10.0f } },
        { 2, 30.0f, { 30.0f, 0.0f, 0.375f, 5.0f }, { 31.0f, 5.0f, 32.0f, 10.0f } },
        { 3, 30.0f, { 30.0f, 95.0f, 0.375f, 5.0f }, { 32.0f, 86.0f, 32.0f, 10.0f } },
        { 4, 30.0f, { 30.0f, 0.0f, 0.75f, 95.0f }, { 32.0f, 90.0f, 32.0f, 10.0f } },
        { 8, 50.0f, { 0.0f, 49.0f, 195.0f, 0.75f }, { 183.0f, 50.5f, 15.0f, 10.0f } },
        { 9, 50.0f, { 0.0f, 49.9f, 195.0f, 0.4f }, {} },
        { 10, 50.0f, { 17.0f, 49.0f, 178.0f, 0.75f }, { 183.0f, 50.5f, 15.0f, 10.0f } },
        { 12, 50.0f, { 17.0f, 50.0f, 178.0f, 0.75f }, { 183.0f, 50.5f, 15.0f, 10.0f } },
        { 13, 50.0f, { 195.0f, 50.0f, 5.0f, 0.375f }, { 184.5f, 50.5f, 15.0f, 10.0f } },
    };

    RulerProbe probe;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.placement);
        probe.placement = c.placement;
        probe.value = c.value;
        // The placement and value are plain fields and the size stays the same, so without this
        // the cached layer would be reused and gridRects would still describe the previous case.
        probe.invalidateBackground();
        plkv::test::renderToImage (probe);

        ASSERT_EQ (probe.gridRects.size(), 1u);
        // The line is compared with a tolerance because values such as 49.9 and 0.4 come from
        // float arithmetic that need not hit the literal exactly.
        EXPECT_NEAR (probe.gridRects[0].area.getX(), c.line.getX(), 1.0e-4f);
        EXPECT_NEAR (probe.gridRects[0].area.getY(), c.line.getY(), 1.0e-4f);
        EXPECT_NEAR (probe.gridRects[0].area.getWidth(), c.line.getWidth(), 1.0e-4f);
        EXPECT_NEAR (probe.gridRects[0].area.getHeight(), c.line.getHeight(), 1.0e-4f);

        if (c.label.isEmpty())
        {
            EXPECT_TRUE (probe.labels.empty());
        }
        else
        {
            ASSERT_EQ (probe.labels.size(), 1u);
            EXPECT_EQ (probe.labels[0].area, c.label);
        }
    }
}

TEST_F (GraphDisplays, RulersOutsideTheAxisOrAtTheEdgesRecordNothing)
{
    RulerProbe probe;

    // The limits are part of the skipped zone where the table touches them: value 1 on the 0 to
    // 100 axis is exactly 1 px from the edge. For the larger end, 93 leaves 7 px and 92.5 leaves
    // 7.5 px, both less than 8.
    const std::pair<int, float> skipped[] {
        { 0, -1.0f }, { 0, 101.0f }, { 0, 1.0f }, { 0, 99.5f }, // outside the range, within 1 px of an edge
        { 1, 93.0f }, { 8, 92.5f }, { 10, 95.0f },              // within 8 px of the axis's larger end
        { 6, 10.0f }, { 4, 186.0f },                            // the label column at either side
        { 14, 50.0f }, { -1, 50.0f },                           // no such placement
    };

    for (const auto& [placement, value] : skipped)
    {
        probe.placement = placement;
        probe.value = value;
        // Placement 4 measures along the 200 px width. With an axis that ends at 100, the value
        // 186 would be dropped for being out of range, and the label column at the right side
        // would not be tested at all.
        probe.axis.maximum = placement == 4 ? 200.0 : 100.0;
        probe.axis.pixelEnd = placement == 4 ? 200.0f : 100.0f;
        probe.axis.update();
        probe.invalidateBackground();
        plkv::test::renderToImage (probe);
        EXPECT_TRUE (probe.gridRects.empty()) << placement << " at " << value;
    }
}

TEST_F (GraphDisplays, GridLinesBlendTowardsTheDisplayBackground)
{
    // The background colour is looked up through the editor the probe sits in, so this case needs
    // a real editor with its scheme, not a display rendered alone.
    plkv::test::EditorHarness h;
    h.open();

    RulerProbe probe;
    probe.placement = 4;
    h.inner().addAndMakeVisible (probe);
    h.render();

    ASSERT_EQ (probe.gridRects.size(), 1u);
    // Black 60 % of the way to "dispbackground" (white).
    EXPECT_EQ (probe.gridRects[0].colour.getARGB(), juce::Colours::black.interpolatedWith (juce::Colours::white, 0.6f).getARGB());
    h.inner().removeChildComponent (&probe);
}

//==============================================================================
TEST_F (GraphDisplays, TheLayerIsRenderedOncePerPixelSize)
{
    // The render count keeps adding up over the whole test, so each expected number builds on the
    // steps before it, and inserting a step shifts those that follow.
    FreqDisplay display;

    plkv::test::renderToImage (display);
    plkv::test::renderToImage (display);
    EXPECT_EQ (display.getLayerRenderCount(), 1);
    EXPECT_EQ (display.cachedBackground.getWidth(), 400);

    plkv::test::renderToImage (display, 2.0f);
    EXPECT_EQ (display.getLayerRenderCount(), 2);
    EXPECT_EQ (display.cachedBackground.getWidth(), 800);

    plkv::test::renderToImage (display, 2.0f);
    EXPECT_EQ (display.getLayerRenderCount(), 2);

    // The pixel size changes from 800 to 600 wide at the same scale, which is enough to render the
    // layer anew.
    display.setSize (300, 200);
    plkv::test::renderToImage (display, 2.0f);
    EXPECT_EQ (display.getLayerRenderCount(), 3);

    display.invalidateBackground();
    plkv::test::renderToImage (display, 2.0f);
    EXPECT_EQ (display.getLayerRenderCount(), 4);

    {
        // The PDF snapshot draws vector content every time and caches nothing.
        const plkv::EditorSnapshot::ScopedRendering snapshot;
        // Drops the image left from before, so the check below shows that neither snapshot
        // rendering stored a new one. Both renderings paint the layer, taking the count from 4 to
        // 6.
        display.invalidateBackground();
        plkv::test::renderToImage (display);
        plkv::test::renderToImage (display);
        EXPECT_EQ (display.getLayerRenderCount(), 6);
        EXPECT_FALSE (display.cachedBackground.isValid());
    }

    // Drawing straight to the target counts as a layer rendering too, hence 7.
    display.cacheBackground = false;
    plkv::test::renderToImage (display);
    EXPECT_EQ (display.getLayerRenderCount(), 7);
}

// The layer covers each physical pixel the display touches, not merely its size times the scale.
// At 125 % the width spans 12.5 to 512.5, which touches pixels 12 to 512 and so needs 501. At 200
// % the edges fall on whole pixels and 800 is exact.
TEST_F (GraphDisplays, InsideAScaledEditorTheLayerHasThePhysicalPixelSize)
{
    plkv::test::EditorHarness h;
    h.setSetting (GK::guiscale, 125);
    h.open();

    FreqDisplay display;
    display.setBounds (10, 10, 400, 200);
    h.inner().addAndMakeVisible (display);

    h.render();
    // (10, 10, 400, 200) at 1.25 is (12.5, 12.5) .. (512.5, 262.5).
    EXPECT_EQ (display.cachedBackground.getWidth(), 501);
    EXPECT_EQ (display.cachedBackground.getHeight(), 251);
    EXPECT_EQ (display.getLayerRenderCount(), 1);

    h.render();
    EXPECT_EQ (display.getLayerRenderCount(), 1);

    h.setSetting (GK::guiscale, 200);
    h.render();
    EXPECT_EQ (display.getLayerRenderCount(), 2);
    EXPECT_EQ (display.cachedBackground.getWidth(), 800);

    h.inner().removeChildComponent (&display);
}

TEST_F (GraphDisplays, TheCachedLayerLandsWhereTheDirectDrawingDoesAtEveryScale)
{
    // At 125 % and 150 % the display's origin (11, 11) falls between physical pixels.
    for (const int percent : { 100, 125, 150, 200 })
    {
        plkv::test::EditorHarness h;
        h.setSetting (GK::guiscale, percent);
        h.open();

        FreqDisplay display;
        display.backgroundColour = juce::Colour (0xff203040);
        display.foregroundColour = juce::Colour (0xfff0e0d0);
        display.fullGrid = true;
        display.setBounds (11, 11, 400, 200);
        h.inner().addAndMakeVisible (display);

        // The order matters: the first rendering fills the cache and draws from it, then the flag
        // is cleared so that the same display paints directly. The assertion between them makes
        // sure the first image really came from a cached layer.
        const auto cached = h.render();
        ASSERT_TRUE (display.cachedBackground.isValid());
        display.cacheBackground = false;
        const auto direct = h.render();

        // The direct drawing blends the partly covered edge pixels with what lies below: inside them.
        const auto area = h.outer().getLocalArea (&display, display.getLocalBounds().toFloat()).getSmallestIntegerContainer().reduced (1);
        int differing = 0;

        // Pixels must match exactly. A layer drawn at a rounded origin would be shifted by a
        // fraction of a pixel, for example 13.75 at 125 %, and would show as differences along the
        // thin grid lines and the text.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (cached.getPixelAt (x, y) != direct.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << percent << " %: pixels that differ between the cached layer and the direct drawing";
        h.inner().removeChildComponent (&display);
    }
}

TEST_F (GraphDisplays, ATranslucentBackgroundDrawsTheSameLayerWhateverMemoryHeld)
{
    // A scheme colour without "a" is transparent; the layer must not show what its memory held.
    FreqDisplay display;
    display.setSize (120, 60);
    display.backgroundColour = juce::Colour (0x00ffffff);
    display.foregroundColour = juce::Colours::white;

    // Renders the display right after blocks filled with one colour have been released. The inner
    // scope has to end before the layer is invalidated, because the blocks must be free again by
    // the time the new layer is allocated.
    const auto renderAfter = [&display] (juce::Colour garbage) {
        {
            // Blocks of the layer's size, filled and freed: the next image of that size may reuse them.
            std::vector<juce::Image> junk;

            for (int i = 0; i < 8; ++i)
            {
                junk.emplace_back (juce::Image::RGB, 120, 60, false);
                juce::Graphics (junk.back()).fillAll (garbage);
            }
        }

        display.invalidateBackground();
        return plkv::test::renderToImage (display);
    };

    // Red and green leftovers would give two different images if the layer let any of its old
    // memory show through.
    const auto first = renderAfter (juce::Colour (0xffff0000));
    const auto second = renderAfter (juce::Colour (0xff00ff00));
    int differing = 0;

    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            if (first.getPixelAt (x, y) != second.getPixelAt (x, y))
                ++differing;

    EXPECT_EQ (differing, 0);
    EXPECT_EQ (first.getPixelAt (60, 30).getARGB(), 0xff000000u) << "the empty layer is black";
}

TEST_F (GraphDisplays, PaintsBackgroundEdgesGridAndLabels)
{
    FreqDisplay display;
    display.backgroundColour = juce::Colour (0xff102030);
    display.foregroundColour = juce::Colours::white;
    display.edgeLeft = true;

    const auto image = plkv::test::renderToImage (display);
    EXPECT_EQ (image.getPixelAt (200, 100).getARGB(), 0xff102030u);

    // The 1 kHz line (placement 3, 12 px from the bottom) is drawn in the foreground colour.
    const auto x = static_cast<int> (display.frequencyAxis.toPixel (1000.0));
    // The line is 0.375 px wide and so covers its pixel only in part, which is why the limit lies
    // far below full white. The plain background has a brightness of 0x30 / 255, about 0.19, just
    // under the limit used for the row above the line.
    EXPECT_GT (image.getPixelAt (x, 195).getBrightness(), 0.35f);
    EXPECT_LT (image.getPixelAt (x, 150).getBrightness(), 0.2f);

    // Label text: some light pixels right of the 1 kHz line, above the bottom.
    bool text = false;

    // A bottom label starts 2 px right of its line and its box spans 186 to 196, so this window
    // stays inside the box and clear of the line itself.
    for (int px = x + 2; px < x + 14; ++px)
        for (int py = 187; py < 196; ++py)
            text = text || image.getPixelAt (px, py).getBrightness() > 0.5f;

    EXPECT_TRUE (text);
}

//==============================================================================
struct WheelTarget : public juce::Component
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }
    int count = 0;
};

TEST_F (GraphDisplays, WheelGesturesGoToTheTargetOfTheLargerDelta)
{
    GraphDisplay display;
    // Held by a pointer so that it can be destroyed while the display still has it as a target.
    auto x = std::make_unique<WheelTarget>();
    WheelTarget y;
    display.xWheelTarget = x.get();
    display.yWheelTarget = &y;

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, juce::Time(), {}, juce::Time(), 1, false);

    auto wheel = [&] (float dx, float dy)
    {
        juce::MouseWheelDetails d {};
        d.deltaX = dx;
        d.deltaY = dy;
        display.mouseWheelMove (event, d);
    };

    // The sizes of the two deltas are compared without their signs, and a tie goes to the y
    // target: 0.3 against 0.3 reaches y, while 0.5 against 0.1 reaches x.
    wheel (0.3f, -0.3f);
    EXPECT_EQ (y.count, 1);
    wheel (-0.5f, 0.1f);
    EXPECT_EQ (x->count, 1);

    x.reset();
    wheel (0.5f, 0.1f); // the target is gone: nothing happens
    // The sideways gesture is dropped, not passed on to the y target that still exists.
    EXPECT_EQ (y.count, 1);
}

} // namespace
