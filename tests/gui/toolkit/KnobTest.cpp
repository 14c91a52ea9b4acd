/*
 * Renders knobs into images and reads single pixels back to check where arc, rail, handle and text
 * lie, and checks the caption, unit and read-out a knob takes from its binding. The painting tests
 * share a fixture with one 60 x 60 knob on a widget bench: a test binds the knob to a property and
 * a range, renders it enlarged, and finds the pixel for a normalised position through the knob's
 * own geometry and angle functions. Expected colours come from the bench's scheme, which a test
 * may change between two renders. Hovering is simulated by calling the mouse handlers directly.
 */
#include "WidgetFixture.h"

#include "core/RangeTable.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/Knob.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace plkv;
using CK = ColourKeys;
using plkv::test::mouseEventOn;

// Picture pixels per component pixel. At 8, a width can be told apart to an eighth of a pixel,
// which the handle test needs to separate 6 px from 7 px.
constexpr float pictureScale = 8.0f;

struct KnobPainting : public ::testing::Test
{
    void SetUp() override { bench.add (knob, { 0, 0, 60, 60 }); }

    void bind (const ParameterRange& range, double value)
    {
        // The value is stored before the knob attaches, so the knob finds it there. The null undo
        // manager keeps this write out of the bench's history.
        bench.scratch().setProperty ("v", value, nullptr);
        knob.attachWithParamRange (bench.scratch(), "v", &range, &bench.undo());
    }

    juce::Colour scheme (const juce::Identifier& key) { return bench.gallery().getSchemeColour (key); }

    /** The pixel of the picture on the ring at a normalised position, `radialOffset` px outwards. */
    static juce::Colour ringPixel (const juce::Image& picture, juce::Component& c, float position, float radialOffset = 0.0f)
    {
        // The angle counts clockwise from twelve o'clock: x adds the sine and y subtracts the
        // cosine, since y grows downwards. Angle 0 is therefore the point one radius straight
        // above the centre. Taking centre and radius from the knob's own geometry keeps the sample
        // on the ring at other sizes too.
        const auto g = kvKnob2::geometryFor (c.getWidth(), c.getHeight());
        const float a = kvKnob::angleOf (position);
        const float r = g.radius + radialOffset;
        const auto p = juce::Point<float> (g.centre.x + r * std::sin (a), g.centre.y - r * std::cos (a)) * pictureScale;
        return picture.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    }

    /** Width in picture pixels of the run of `match` pixels through `p` (picture coordinates) along x. */
    template <typename Match>
    static int runWidthAt (const juce::Image& picture, juce::Point<int> p, Match match)
    {
        // Both ends start at `p` and move outwards while the next pixel matches, stopping at the
        // picture's borders. The ends are inclusive, hence the + 1: a run from 8 to 12 is 5 wide.
        int left = p.x, right = p.x;

        while (left > 0 && match (picture.getPixelAt (left - 1, p.y)))
            --left;

        while (right + 1 < picture.getWidth() && match (picture.getPixelAt (right + 1, p.y)))
            ++right;

        // The loops test neighbours and not `p` itself, so a `p` that does not match has to give 0
        // here, even when pixels beside it match.
        return match (picture.getPixelAt (p.x, p.y)) ? right - left + 1 : 0;
    }

    // Declared before the knob, so the knob is destroyed first, while the bench it was added to
    // still exists.
    plkv::test::WidgetBench bench;
    kvKnob2 knob { "knob" };
};

TEST_F (KnobPainting, TheArcStartsAtZeroOnABipolarRangeAndAtTheSweepStartOtherwise)
{
    const auto accent = scheme (CK::selectionmain);
    const auto rail = scheme (CK::backgroundbottom);

    // -60..20 dB at -30 dB: the arc runs from 0 dB (twelve o'clock) down to the value.
    bind (pr::ioGain, -30.0);
    const float origin = pr::ioGain.convertTo0to1 (0.0f);
    const float value = pr::ioGain.convertTo0to1 (-30.0f);
    EXPECT_FLOAT_EQ (knob.getBipolarOrigin(), origin);

    auto picture = plkv::test::renderToImage (knob, pictureScale);
    // Each sample lies halfway along its stretch of the ring, away from the handle and the ends of
    // the arc: between value and origin the arc, between the start of the sweep and the value the
    // rail, and between the origin and the end of the sweep the rail again.
    EXPECT_EQ (ringPixel (picture, knob, 0.5f * (origin + value)), accent);
    EXPECT_EQ (ringPixel (picture, knob, 0.5f * value), rail);
    EXPECT_EQ (ringPixel (picture, knob, 0.5f * (origin + 1.0f)), rail);

    // 10..25000 Hz does not span 0: from the start of the sweep, also on the same knob bound
    // anew (a band's knob whose range follows the band's type).
    bench.scratch().setProperty ("f", 1000.0, nullptr);
    knob.attachWithParamRange (bench.scratch(), "f", &pr::filterFreq, &bench.undo());
    EXPECT_EQ (knob.getBipolarOrigin(), 0.0f);

    const float f = pr::filterFreq.convertTo0to1 (1000.0f);
    picture = plkv::test::renderToImage (knob, pictureScale);
    // With the origin at 0, the stretch from the start of the sweep to the value is now filled.
    // The same stretch was rail under the bipolar range, so an origin left over from the first
    // binding would show here.
    EXPECT_EQ (ringPixel (picture, knob, 0.5f * f), accent);
    EXPECT_EQ (ringPixel (picture, knob, 0.5f * (f + 1.0f)), rail);
}

TEST_F (KnobPainting, TheHandleIsSixPixelsAcrossAndSevenUnderThePointer)
{
    bind (pr::zeroToOne, 0.3);
    const auto handle = scheme (CK::handle);
    // A small tolerance per channel accepts slight rounding in the colour, while the blended
    // pixels at the handle's edge mostly fall outside it and do not widen the run.
    const auto isHandle = [handle] (juce::Colour c) {
        return c.getAlpha() == 255 && std::abs (c.getRed() - handle.getRed()) < 8 && std::abs (c.getGreen() - handle.getGreen()) < 8
               && std::abs (c.getBlue() - handle.getBlue()) < 8;
    };

    // The handle's centre is worked out once, because the value stays 0.3 and hovering or
    // disabling the knob does not move the handle.
    const auto g = kvKnob2::geometryFor (60, 60);
    const float a = kvKnob::angleOf (0.3f);
    const auto centre = (juce::Point<float> (g.centre.x + g.radius * std::sin (a), g.centre.y - g.radius * std::cos (a)) * pictureScale).roundToInt();

    const int plain = runWidthAt (plkv::test::renderToImage (knob, pictureScale), centre, isHandle);
    knob.mouseEnter (mouseEventOn (knob, { 30.0f, 30.0f }));
    EXPECT_TRUE (knob.isMouseOverKnob());
    const int hovered = runWidthAt (plkv::test::renderToImage (knob, pictureScale), centre, isHandle);
    knob.mouseExit (mouseEventOn (knob, { 80.0f, 30.0f }));

    // The tolerance is two picture pixels, one for each edge: 6 px are 48 picture pixels, so 46 to
    // 50 pass, and 7 px are 56, so 54 to 58 pass. The two ranges do not overlap.
    EXPECT_NEAR (plain / pictureScale, 6.0f, 2.0f / pictureScale);
    EXPECT_NEAR (hovered / pictureScale, 7.0f, 2.0f / pictureScale);

    // A disabled knob draws no handle.
    knob.setEnabled (false);
    EXPECT_EQ (runWidthAt (plkv::test::renderToImage (knob, pictureScale), centre, isHandle), 0);
}

TEST_F (KnobPainting, TheRailTakesWidgetrailWhenTheSchemeHasItElseBackgroundbottom)
{
    // At value 0 neither the arc nor the handle reaches position 0.6, so the sample there shows
    // the bare rail.
    bind (pr::zeroToOne, 0.0);
    EXPECT_FALSE (bench.gallery().colourScheme->find (CK::widgetrail).has_value());
    EXPECT_EQ (ringPixel (plkv::test::renderToImage (knob, pictureScale), knob, 0.6f), scheme (CK::backgroundbottom));

    // The colour is added to the live scheme and the knob is not bound again: the next render has
    // to pick it up.
    bench.gallery().colourScheme->setColour (CK::widgetrail, juce::Colour (0xff123456));
    EXPECT_EQ (ringPixel (plkv::test::renderToImage (knob, pictureScale), knob, 0.6f), juce::Colour (0xff123456));
}

TEST_F (KnobPainting, AKnobOf30PixelsOrLessShowsNeitherValueLabelNorUnit)
{
    bind (pr::ioGain, -6.0);
    // Text is recognised below by its red and green channels alone. A pure green handle can match
    // it only if the text colour has red 0 and green 255 as well.
    bench.gallery().colourScheme->setColour (CK::handle, juce::Colour (0xff00ff00));

    const auto text = scheme (CK::textmain);
    const auto textPixels = [text] (const juce::Image& picture) {
        int n = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (const auto c = picture.getPixelAt (x, y); c.getAlpha() > 200 && c.getRed() == text.getRed() && c.getGreen() == text.getGreen())
                    ++n;

        return n;
    };

    // The two sizes on either side of the limit: at 30 px not a single text pixel may appear, at
    // 31 px the label is visible and some text is drawn.
    for (const int size : { 30, 31 })
    {
        knob.setSize (size, size);
        const bool large = size > 30;

        EXPECT_EQ (knob.getValueLabel().isVisible(), large) << size;
        EXPECT_EQ (textPixels (plkv::test::renderToImage (knob, 4.0f)) > 0, large) << size;
    }

    // Even without room, the knob draws nothing broken.
    knob.setSize (4, 4);
    EXPECT_TRUE (plkv::test::renderToImage (knob).isValid());
}

TEST (KnobBinding, CaptionUnitAndTextFollowTheBindingAndTheFrequencyUnitFollowsTheValue)
{
    plkv::test::WidgetBench bench;
    kvKnob2 knob ("freq");
    bench.add (knob, { 0, 0, 60, 60 });
    EXPECT_EQ (knob.getCaption(), "freq");

    bench.scratch().setProperty ("f", 500.0, nullptr);
    knob.attachWithParamRange (bench.scratch(), "f", &pr::filterFreq, &bench.undo());
    EXPECT_EQ (knob.getCaption(), "freq:");
    EXPECT_EQ (knob.getUnitText(), "Hz");
    EXPECT_EQ (knob.getValueLabel().getText(), pr::filterFreq.getDisplayText (500.0f));
    EXPECT_EQ (knob.getDefaultValue(), 1000.0);
    EXPECT_EQ (knob.getDisplayPoints().size(), pr::filterFreq.displayPoints.size());

    // The property is written without binding again or waiting for messages, so the unit and the
    // label must follow the stored value at once. 500 reads as Hz, 2000 as kHz.
    bench.scratch().setProperty ("f", 2000.0, nullptr);
    EXPECT_EQ (knob.getUnitText(), "kHz");
    EXPECT_EQ (knob.getValueLabel().getText(), pr::filterFreq.getDisplayText (2000.0f));
}

TEST (KnobBinding, AFixedKnobDrawsItsCaptionAboveTheRing)
{
    plkv::test::WidgetBench bench;
    kvKnobVT knob ("attack");
    bench.add (knob, { 0, 0, 60, 64 });
    knob.attachWithParamRange (bench.scratch(), "a", &pr::dynamicsAttack, &bench.undo());

    // Text pixels in the caption's strip (the top 12 px), above the ring.
    const auto text = bench.gallery().getSchemeColour (CK::textmain);
    // The picture is rendered at scale 4, so the 12 px strip is its top 48 rows. One nearly opaque
    // pixel with the text's red channel is enough.
    const auto stripHasText = [&text] (const juce::Image& picture) {
        for (int y = 0; y < 12 * 4; ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (const auto c = picture.getPixelAt (x, y); c.getAlpha() > 200 && c.getRed() == text.getRed())
                    return true;

        return false;
    };

    EXPECT_TRUE (stripHasText (plkv::test::renderToImage (knob, 4.0f)));
}

} // namespace
