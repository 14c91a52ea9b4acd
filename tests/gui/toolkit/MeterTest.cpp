/*
 * Drives a level meter through a hand-set clock and checks its numbers and its pixels. A level
 * enters through setLevel, which moves the bar at once and may start a new peak; tick then reads
 * the clock and moves the peak line. The first tests check that motion from exact times, the next
 * ones the mapping of levels to pixels, and the later ones render the meter and read back colours,
 * labels and tick marks. The last test feeds levels through a bound value tree. Since time stands
 * still until a test changes it, each expected position can be worked out by hand.
 */
#include "support/EditorFixture.h"

#include "gui/toolkit/Meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using plkv::Meter;

/** A fixture clock: tests set `now` (seconds). */
struct Meters : public ::testing::Test
{
    plkv::test::ScopedGui gui;
    // Must be declared before clock, whose lambda reads it: members are destroyed in reverse, so
    // the source goes away while this value still exists.
    double now = 100.0;
    plkv::MeterClock::ScopedSource clock { [this] { return now; } };

    /** A vertical -60..0 meter of 20 x 200 whose initial peak line was dropped by a first tick. */
    std::unique_ptr<Meter> makeMeter()
    {
        auto m = std::make_unique<Meter>();
        m->setSize (20, 200);
        // A new meter shows its peak at 0, the far end from rest. This tick brings it to -60, so
        // that the first level a test sets counts as a new peak.
        m->tick();
        return m;
    }

    float peakAt (Meter& m, double t)
    {
        // The clock has to move before the tick, because the tick places the line for the time it
        // reads. t is an absolute time on the fixture's clock, which starts at 100, and only bar 0
        // is reported.
        now = t;
        m.tick();
        return m.displayedPeak[0];
    }
};

TEST_F (Meters, ANewMetersFirstTickDropsThePeakLineToRest)
{
    Meter m;
    m.setSize (20, 200);
    EXPECT_EQ (m.displayedPeak[0], 0.0f);
    // No time passes before this tick, so the drop from 0 to -60 is a jump and not a fall at the
    // usual speed.
    m.tick();
    EXPECT_EQ (m.displayedPeak[0], -60.0f);
}

TEST_F (Meters, APeakHoldsHalfASecondThenFallsAt120PerSecondToRest)
{
    auto m = makeMeter();
    m->setLevel (0, -6.0f);
    EXPECT_EQ (m->level[0], -6.0f);
    EXPECT_EQ (m->displayedPeak[0], -6.0f);

    EXPECT_FLOAT_EQ (peakAt (*m, 100.25), -6.0f);
    EXPECT_FLOAT_EQ (peakAt (*m, 100.5), -6.0f);
    // The hold ends at 100.5, so the line has fallen for 0.2 s: -6 - 0.2 * 120 = -30. At 100.95 it
    // is -6 - 0.45 * 120 = -60, exactly at rest.
    EXPECT_NEAR (peakAt (*m, 100.7), -30.0f, 1e-4f);
    EXPECT_NEAR (peakAt (*m, 100.95), -60.0f, 1e-4f);
    // One second of falling would give -126; the line stops at the rest level instead.
    EXPECT_EQ (peakAt (*m, 101.5), -60.0f);

    // The line fell although the bar stayed up.
    EXPECT_EQ (m->level[0], -6.0f);
}

TEST_F (Meters, ALowerLevelTakesThePeakOnlyOnceTheShownPeakFellBelowIt)
{
    auto m = makeMeter();
    m->setLevel (0, -6.0f);

    now = 100.3;
    m->setLevel (0, -12.0f);
    EXPECT_EQ (m->displayedPeak[0], -6.0f) << "the shown peak is farther from rest";
    EXPECT_EQ (m->level[0], -12.0f);

    // The hold still counts from the -6 at 100.0, as the -12 did not restart it: 0.1 s of fall
    // gives -6 - 12 = -18. That is now below -11, so the next level can take over.
    EXPECT_NEAR (peakAt (*m, 100.6), -18.0f, 1e-4f);
    m->setLevel (0, -11.0f);
    m->setLevel (0, -12.0f);
    EXPECT_EQ (m->displayedPeak[0], -11.0f) << "-11 took over at 100.6; -12 then was nearer to rest";

    EXPECT_FLOAT_EQ (peakAt (*m, 101.1), -11.0f); // held from 100.6
    // The new hold ran from 100.6 to 101.1, so 0.1 s of fall leads from -11 to -23.
    EXPECT_NEAR (peakAt (*m, 101.2), -23.0f, 1e-4f);
}

TEST_F (Meters, AnEquallyDistantLevelDoesNotRenewThePeak)
{
    auto m = makeMeter();
    m->setLevel (0, -6.0f);
    now = 100.4;
    // Takes the bar away from -6, so that the next call is a real change of level and not a
    // repeat.
    m->setLevel (0, -30.0f);
    m->setLevel (0, -6.0f); // as far from rest as the shown peak: not a new peak
    // Falling since 100.5 gives -6 - 24 = -30. Had the second -6 renewed the peak, the hold would
    // last until 100.9 and the line would still be at -6.
    EXPECT_NEAR (peakAt (*m, 100.7), -30.0f, 1e-4f);

    // Below the rest level, distance counts the other way.
    m->restLevel = -30.0f;
    // With rest at -30 the shown peak has distance 0 and -50 has distance 20, so the lower level
    // becomes the peak. The line then returns upwards: 0.1 s after its hold it is at -50 + 12 =
    // -38, and it stops at -30 without passing it.
    m->setLevel (0, -50.0f);
    EXPECT_EQ (m->displayedPeak[0], -50.0f);
    EXPECT_NEAR (peakAt (*m, 100.7 + 0.6), -38.0f, 1e-4f);
    EXPECT_EQ (peakAt (*m, 102.0), -30.0f);
}

// The 80 frames cover 1.33 s. The hold takes 0.5 s and the fall from -3 to -60 another 0.475 s, so
// hold, fall and rest are all compared.
TEST_F (Meters, IrregularTicksGiveTheSameMotion)
{
    auto regular = makeMeter();
    auto irregular = makeMeter();
    regular->setLevel (0, -3.0f);
    irregular->setLevel (0, -3.0f);

    // The fixed seed makes the tick pattern the same in every run.
    juce::Random random (11);
    const double start = now;
    double nextIrregular = start;

    for (int i = 1; i <= 80; ++i)
    {
        now = start + i * (1.0 / 60.0);
        regular->tick();

        // Gives the second meter additional ticks, 1 to 51 ms apart, up to the current frame. Both
        // meters share one clock, so it is set back for each such tick and restored afterwards.
        // The loop leaves nextIrregular at or past the frame time, so this meter's own time does
        // not run backwards.
        while (nextIrregular < now)
        {
            const double saved = now;
            now = nextIrregular;
            irregular->tick();
            now = saved;
            nextIrregular += 0.001 + 0.05 * random.nextDouble();
        }

        irregular->tick();
        // Compared for exact equality: a position built up from one small step per tick would
        // round differently for the two tick patterns.
        EXPECT_EQ (irregular->displayedPeak[0], regular->displayedPeak[0]) << "t " << now - start;
    }
}

TEST_F (Meters, LevelsArePinnedToTheAxisAndBrokenLevelsReadAsRest)
{
    auto m = makeMeter();
    m->setLevel (0, 12.0f);
    EXPECT_EQ (m->level[0], 0.0f);
    m->setLevel (0, std::numeric_limits<float>::infinity());
    EXPECT_EQ (m->level[0], 0.0f);
    m->setLevel (0, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (m->level[0], -60.0f);
    // Lifts the bar to the top first, so that the -60 after the NaN is a visible change. The peak
    // stays at 0, because a level at rest is nearer to rest than the shown peak.
    m->setLevel (0, 3.0f);
    m->setLevel (0, std::nanf (""));
    EXPECT_EQ (m->level[0], -60.0f);
    EXPECT_EQ (m->displayedPeak[0], 0.0f);
    m->setLevel (2, -5.0f); // no such bar
}

TEST_F (Meters, TheAxisPutsBottomAndTopLevelAtTheEnds)
{
    Meter m;
    m.setSize (20, 200);
    // Pixels count downwards from the top: -30 is halfway through the 60 dB range, so it lies at
    // half of the 200 px.
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (-30.0), 100.0f);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (-60.0), 200.0f);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (0.0), 0.0f);

    m.horizontal = true;
    // The changed size makes the meter lay out its axis again, now from left to right: -15 is 45
    // of 60 dB from the bottom level, and 300 * 45 / 60 = 225.
    m.setSize (300, 10);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (-60.0), 0.0f);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (-15.0), 225.0f);

    // A reversed meter: the top level may lie below the bottom one.
    m.horizontal = false;
    m.topLevel = -60.0f;
    m.bottomLevel = 0.0f;
    m.setSize (20, 200);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (0.0), 200.0f);
    EXPECT_FLOAT_EQ (m.levelAxis.toPixel (-60.0), 0.0f);

    m.topLevel = m.bottomLevel = -10.0f;
    // Called directly, since setSize with an unchanged size would not call it. Equal end levels
    // would make a range of zero to divide by; the axis is widened to 0.01, which keeps the pixel
    // positions finite.
    m.resized();
    EXPECT_NEAR (m.levelAxis.maximum - m.levelAxis.minimum, 0.01, 1e-6);
    EXPECT_TRUE (std::isfinite (m.levelAxis.toPixel (-10.0)));

    // Height 0 changes nothing.
    const auto before = m.levelAxis.scale;
    // A new top level would alter the scale at a usable height, so an unchanged scale shows that
    // the layout was skipped.
    m.topLevel = 20.0f;
    m.setSize (20, 0);
    EXPECT_EQ (m.levelAxis.scale, before);
}

//==============================================================================
/** Which of the three test colours a pixel shows (alpha-blended over black). */
char zoneOf (juce::Colour c)
{
    // The limits leave room for blending: a full channel of the translucent bar comes out near
    // 0x99, or 153, over black. The three conditions exclude each other, and black or a mixed
    // colour ends as '-'.
    if (c.getRed() > 60 && c.getGreen() > 60 && c.getBlue() < 40)
        return 'y';
    if (c.getRed() > 60 && c.getGreen() < 40)
        return 'r';
    if (c.getGreen() > 60 && c.getRed() < 40)
        return 'g';
    return '-';
}

TEST_F (Meters, ZonesSplitTheBarAndThePeakLineTakesItsOwnZonesColourPerBar)
{
    Meter m;
    m.topLevel = 6.0f;
    m.bottomLevel = -60.0f;
    m.setSize (40, 264); // 4 px per dB: 0 dB at y 24, -6 at y 48, -30 at y 144
    m.backgroundColour = juce::Colours::black;
    m.zones = true;
    m.zoneLevel1 = -6.0f;
    m.zoneLevel2 = 0.0f;
    m.zoneColour1 = juce::Colours::lime;
    m.zoneColour2 = juce::Colours::yellow;
    m.zoneColour3 = juce::Colours::red;
    m.stereo = true;
    m.tick();

    m.setLevel (0, 3.0f);   // three segments
    m.setLevel (1, -20.0f); // one
    // Stays within the half-second hold and no tick follows, so the peak line remains at +3 while
    // the bar drops to -40.
    now += 0.2;
    m.setLevel (0, -40.0f); // the bar falls, the peak line stays at +3

    auto image = plkv::test::renderToImage (m);
    const auto at = [&] (int x, int y) { return zoneOf (image.getPixelAt (x, y)); };

    // Row y stands for 6 - y / 4 dB. Row 200 is -44, below both bars' levels; row 100 is -19,
    // above the left bar; row 12 is +3, where the peak line lies. Columns 10 and 30 are the
    // middles of the two 20 px bars.
    EXPECT_EQ (at (10, 200), 'g');
    EXPECT_EQ (at (10, 100), '-') << "above -40 the left bar is empty now";
    EXPECT_EQ (at (10, 12), 'r') << "the peak line at +3 in the third zone's colour";
    EXPECT_EQ (at (30, 200), 'g');
    EXPECT_EQ (at (30, 104), 'g') << "the right bar's peak line at -20, first zone";
    EXPECT_EQ (at (30, 60), '-');

    m.setLevel (0, 3.0f);
    image = plkv::test::renderToImage (m);
    // Rows 144, 36, 20 and 6 are -30, -3, +1 and +4.5 dB: one in each zone and one above the level
    // of +3.
    EXPECT_EQ (at (10, 144), 'g');
    EXPECT_EQ (at (10, 36), 'y');
    EXPECT_EQ (at (10, 20), 'r');
    EXPECT_EQ (at (10, 6), '-');
    EXPECT_EQ (at (30, 36), '-') << "the right bar follows its own level";

    // Without zones: the bar in barColour, the peak line opaque.
    m.zones = false;
    m.barColour = juce::Colours::red;
    image = plkv::test::renderToImage (m);
    EXPECT_EQ (at (10, 144), 'r');
    // 0x99 is 60 % of 255, the bar's colour blended over black. The peak line has to exceed that
    // clearly, hence the limit of 0xc0 for row 12.
    EXPECT_NEAR (image.getPixelAt (10, 144).getRed(), 0x99, 1);
    EXPECT_GT (image.getPixelAt (10, 12).getRed(), 0xc0) << "the opaque peak line covers most of row 12";
}

TEST_F (Meters, ScaleMarksAndCaptionLiveInTheCachedLayer)
{
    Meter m;
    m.setSize (30, 200);
    m.caption = "dB";
    m.addScaleLabel ("-20", -20.0f, 4.0f);
    m.addScaleLabel ("-80", -80.0f, 4.0f); // outside the axis: nothing
    plkv::test::renderToImage (m);

    // The mark at -80 leaves neither a label nor a tick, and the caption comes after the scale
    // labels.
    ASSERT_EQ (m.labels.size(), 2u);
    EXPECT_EQ (m.labels[0].text, "-20");
    EXPECT_EQ (m.labels[0].justification, juce::Justification::right);
    EXPECT_EQ (m.labels[1].text, "dB");
    EXPECT_EQ (m.labels[1].area, juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 9.0f));
    ASSERT_EQ (m.gridRects.size(), 1u);
    EXPECT_EQ (m.gridRects[0].area.getRight(), 30.0f) << "the tick at the right edge";

    const int renders = m.getLayerRenderCount();
    m.setLevel (0, -10.0f);
    plkv::test::renderToImage (m);
    EXPECT_EQ (m.getLayerRenderCount(), renders) << "a level change repaints over the cached layer";

    m.horizontal = true;
    m.setSize (200, 30);
    plkv::test::renderToImage (m);
    EXPECT_EQ (m.labels[1].area, juce::Rectangle<float> (180.0f, 0.0f, 20.0f, 9.0f));
    EXPECT_EQ (m.gridRects[0].area.getBottom(), 30.0f) << "the tick rises from the bottom";
}

TEST_F (Meters, MarksAtTheEndsOfTheScaleAreDrawnInsideTheMeter)
{
    // A ruler skips the ends of its axis; a meter keeps its end marks, inside its edges.
    Meter m;
    m.topLevel = 10.0f;
    m.bottomLevel = -60.0f;
    m.horizontal = true;
    m.setSize (186, 12);
    m.addScaleLabel ("10", 10.0f, 3.0f);
    m.addScaleLabel ("20", -20.0f, 3.0f);
    m.addScaleLabel ("60", -60.0f, 3.0f);
    plkv::test::renderToImage (m);

    ASSERT_EQ (m.labels.size(), 3u);
    EXPECT_EQ (m.labels[0].text, "10");
    // The label ends 2 px before the right edge: 186 - 2 - 32 = 152. The label of the other end
    // starts at 2 and is aligned left, so both texts stay inside.
    EXPECT_EQ (m.labels[0].area, juce::Rectangle<float> (152.0f, 2.0f, 32.0f, 10.0f));
    EXPECT_EQ (m.labels[0].justification, juce::Justification::right);
    EXPECT_EQ (m.labels[1].text, "20");
    EXPECT_EQ (m.labels[2].text, "60");
    EXPECT_EQ (m.labels[2].area, juce::Rectangle<float> (2.0f, 2.0f, 32.0f, 10.0f));
    EXPECT_EQ (m.labels[2].justification, juce::Justification::left);
    ASSERT_EQ (m.gridRects.size(), 3u);
    // The tick mark is moved inwards by its own thickness; centred on the end of the axis, half of
    // it would be cut off.
    EXPECT_EQ (m.gridRects[0].area, juce::Rectangle<float> (186.0f - 0.375f, 9.0f, 0.375f, 3.0f));
    EXPECT_EQ (m.gridRects[2].area, juce::Rectangle<float> (0.0f, 9.0f, 0.375f, 3.0f));

    // Vertical: the floor's label stands above the bottom edge, the top's below the top edge.
    Meter v;
    v.setSize (30, 200);
    v.addScaleLabel ("0", 0.0f, 4.0f);
    v.addScaleLabel ("60", -60.0f, 4.0f);
    v.addScaleLabel ("90", -90.0f, 4.0f); // outside the axis: nothing
    plkv::test::renderToImage (v);

    ASSERT_EQ (v.labels.size(), 2u);
    EXPECT_EQ (v.labels[0].area, juce::Rectangle<float> (30.0f - 15.0f - 0.5f, 0.5f, 15.0f, 10.0f));
    EXPECT_EQ (v.labels[1].area, juce::Rectangle<float> (30.0f - 15.0f - 0.5f, 200.0f - 10.5f, 15.0f, 10.0f));
    ASSERT_EQ (v.gridRects.size(), 2u);
    EXPECT_EQ (v.gridRects[1].area, juce::Rectangle<float> (26.0f, 200.0f - 0.375f, 4.0f, 0.375f));
}

TEST_F (Meters, RoundedCornersClipTheDrawing)
{
    Meter m;
    m.setSize (40, 100);
    m.backgroundColour = juce::Colours::white;
    m.clipToRoundedCorners = true;
    m.roundTopLeft = true;
    const auto image = plkv::test::renderToImage (m);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    // The top right corner stays opaque, because its flag is not set here.
    EXPECT_EQ (image.getPixelAt (39, 0).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (6, 6).getAlpha(), 255);
}

//==============================================================================
TEST_F (Meters, ABoundMeterFollowsItsTreeProperties)
{
    juce::ValueTree node ("params");
    node.setProperty ("inputmeter", -12.0, nullptr);

    plkv::MeterVT meter;
    meter.setSize (20, 200);
    meter.stereo = true;
    // Binding reads the present value at once: -12 is there before the message loop runs. The
    // second property does not exist yet and is picked up when it is set later.
    meter.bind (node, "inputmeter", "inputmeter2");
    EXPECT_EQ (meter.level[0], -12.0f);

    node.setProperty ("inputmeter", -3.0, nullptr);
    node.setProperty ("inputmeter2", -24.0, nullptr);
    plkv::test::pumpMessages (20);
    EXPECT_EQ (meter.level[0], -3.0f);
    EXPECT_EQ (meter.level[1], -24.0f);

    // Broken texts in the state draw without trouble.
    for (const juce::var& broken : { juce::var ("nan"), juce::var ("inf"), juce::var ("-inf"), juce::var ("x"),
                                     juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (1.0e300) })
    {
        node.setProperty ("inputmeter", broken, nullptr);
        plkv::test::pumpMessages (5);
        // A NaN would fail this check too, since every comparison with NaN is false.
        EXPECT_TRUE (meter.level[0] >= -60.0f && meter.level[0] <= 0.0f) << broken.toString();
        plkv::test::renderToImage (meter);
    }
}

} // namespace
