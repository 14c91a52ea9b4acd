// The band overlays of the spectrum view (rings, curves, handles, editing) and the view's drawing
// of spectra, band curves and the summed curve.

#include "SpectrumFixture.h"
#include "gui/toolkit/GraphInteractionTestSupport.h"

#include "core/Fonts.h"
#include "core/Keys.h"
#include "filters/FilterProc.h"
#include "gui/editor/ProductColourKeys.h"
#include "gui/spectrum/FrequencyView.h"
#include "gui/spectrum/FrequencyViewFilter.h"
#include "gui/spectrum/GraphRotaryHandle.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/UiFonts.h"
#include "processor/TornelAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace
{
using GK = plkv::GlobalKeySet;
using CK = plkv::ColourKeys;
using PCK = plkv::ProductColourKeys;
using MK = juce::ModifierKeys;

// These are the values written to a band's type property. The tone stack is driven by bass and
// treble in these tests, the peak by frequency, gain and bandwidth.
constexpr int typePeak = 2, typeLowShelf = 5, typeToneStack = 9;

// All of these are opaque and clearly apart, so a filled pixel equals its colour exactly and a
// test can name the layer it came from by comparing for equality.
const juce::Colour background { 0xff101010 }, colourIn { 0xffff0000 }, colourOut { 0xff00ff00 }, colourInOut { 0xff0000ff },
    colourCentre { 0xffff00ff }, colourInput { 0xff804000 }, colourOutput { 0xff00c0c0 };

/** Restores the modifier keys a test set. */
struct ScopedModifiers
{
    explicit ScopedModifiers (int flags) : previous (MK::currentModifiers) { MK::currentModifiers = MK (flags); }
    ~ScopedModifiers() { MK::currentModifiers = previous; }
    MK previous;
};

//==============================================================================
struct RingListener : public plkv::GraphHandleListener
{
    // Keeps a copy of each reported value and leaves v as it came, so a test sees exactly what the
    // ring computed.
    void graphHandleDragged (juce::Component*, juce::Point<double>& v) override { values.push_back (v); }
    void graphHandleMouseWheel (juce::Component*, const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
    std::vector<juce::Point<double>> values;
    int wheels = 0;
};

// Runs the ring without a spectrum view: a plain parent gives it coordinates and an enabled state,
// and a recording listener takes the place of a band overlay.
class RingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.setBounds (0, 0, 400, 400);
        parent.addAndMakeVisible (ring);
        ring.setBounds (100, 100, 36, 36);
        // The centre is in the parent's coordinates: the ring starts at 100 and is 36 px wide, so
        // its middle is 100 + 18 = 118. The drags below start from the same point.
        ring.centre = { 118.0f, 118.0f };
        ring.listener = &listener;
    }

    juce::Component parent;
    GraphRotaryHandle ring;
    RingListener listener;
};

// The value moves by the travel to the right plus the travel upwards, at 150 px per unit: (150,
// -150) gives 1 + 1 = 2. Ctrl divides the travel by 20, hence 0.05. From 0.5, a drag of (-150,
// 150) gives 0.5 - 2 = -1.5. The ring reports values beyond 0..1 as they are.
TEST_F (RingTest, DragsReportUnclampedValuesFromTheTravel)
{
    struct Case
    {
        float startValue;
        juce::Point<float> delta;
        int mods;
        double expected;
    };

    const Case cases[] {
        { 0.0f, { 150.0f, 0.0f }, MK::leftButtonModifier, 1.0 },
        { 0.0f, { 150.0f, 0.0f }, MK::leftButtonModifier | MK::ctrlModifier, 0.05 },
        { 0.0f, { 150.0f, -150.0f }, MK::leftButtonModifier, 2.0 },
        { 0.5f, { -150.0f, 150.0f }, MK::leftButtonModifier, -1.5 },
    };

    for (const auto& c : cases)
    {
        ring.value = c.startValue;
        listener.values.clear();
        plkv::test::MouseGesture gesture (ring, MK (c.mods));
        // The drag arrives in three steps, and only the last report is compared, since that one
        // covers the whole travel.
        gesture.dragBy ({ 118.0f, 118.0f }, c.delta, 3);
        ASSERT_FALSE (listener.values.empty());
        EXPECT_NEAR (listener.values.back().x, c.expected, 1.0e-5);
        EXPECT_EQ (listener.values.back().x, listener.values.back().y);
        EXPECT_FALSE (ring.pressed);
    }
}

// An event is recognised by its time: the second call with time 5000 is dropped, so the listener
// counts one.
TEST_F (RingTest, WheelEventsArePassedOncePerTimeAndNotWhenDisabled)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    const auto e1 = plkv::test::makeMouseEvent (ring, {}, {}, {}, false, 1, juce::Time (5000));
    ring.mouseWheelMove (e1, wheel);
    ring.mouseWheelMove (e1, wheel);
    EXPECT_EQ (listener.wheels, 1);

    // Disabling the parent is enough, because a JUCE component counts as enabled only while its
    // parents are. The new time 6000 makes sure that it is the disabled state, not the repeated
    // time, that stops the event.
    parent.setEnabled (false);
    ring.mouseWheelMove (plkv::test::makeMouseEvent (ring, {}, {}, {}, false, 1, juce::Time (6000)), wheel);
    EXPECT_EQ (listener.wheels, 1);
}

// A value above 1 must show the orange arc with no pale pixel, a value below 0 the pale arc with
// no orange pixel. The counts of 20 only ask for a visible arc, not for an exact shape.
TEST_F (RingTest, ValuesOutsideTheRangeDrawOnlyOneArc)
{
    // Paints the ring at the given value into a transparent image of its own size and counts the
    // pixels the predicate accepts. The alpha limit of 40 leaves out faint antialiased edges,
    // whose colours are too imprecise to classify.
    auto countPixels = [this] (float value, auto predicate) {
        ring.value = value;
        juce::Image image (juce::Image::ARGB, 36, 36, true);
        {
            // The inner scope ends the Graphics before any pixel is read, so all drawing has
            // reached the image by then.
            juce::Graphics g (image);
            ring.paint (g);
        }

        int count = 0;

        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 36; ++x)
                if (const auto c = image.getPixelAt (x, y); c.getAlpha() > 40 && predicate (c))
                    ++count;

        return count;
    };

    // Pale means nearly grey: red and blue differ by less than 12. Orange needs strong red, some
    // green and little blue, so no pixel can satisfy both.
    const auto pale = [] (juce::Colour c) { return c.getRed() > 60 && std::abs (c.getRed() - c.getBlue()) < 12; };
    const auto orange = [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() < 60 && c.getGreen() > 90; };

    EXPECT_EQ (countPixels (1.2f, pale), 0);
    EXPECT_GT (countPixels (1.2f, orange), 20);
    EXPECT_EQ (countPixels (-0.2f, orange), 0);
    EXPECT_GT (countPixels (-0.2f, pale), 20);
}

//==============================================================================
class BandOverlay : public ::testing::Test
{
protected:
    // Brings the bench to a known state before the view exists: colours first, then the bands and
    // axis ranges, then the view built on them. Clearing the undo history last means that a test
    // starts without undo steps from this preparation.
    void SetUp() override
    {
        auto& scheme = *bench.editor().colourScheme;
        scheme.setColour (CK::dispbackground, background);
        scheme.setColour (PCK::signalin, colourIn);
        scheme.setColour (PCK::signalout, colourOut);
        scheme.setColour (PCK::signalinout, colourInOut);
        scheme.setColour (PCK::channelcenter, colourCentre);
        scheme.setColour (PCK::filterinput, colourInput);
        scheme.setColour (PCK::filteroutput, colourOutput);

        // Under the tree lock, as the editor writes: a band's new position rewires and prepares
        // the graph here and now, not later on the rewiring thread, whose preparation would
        // clear the read-outs the tests write.
        {
            const plkv::PluginProcessor::ScopedTreeLock locked (bench.processor());

            // The three bands start alike: peaks at 1 kHz with 0 dB, one octave wide, disabled and
            // unselected. A test then changes only what it is about. The name "Peak" is the type's
            // own name, so no name label is shown.
            for (int k = 0; k < 3; ++k)
            {
                auto b = bench.band (k);
                b.setProperty (GK::type, typePeak, nullptr);
                b.setProperty (GK::freq, 1000.0, nullptr);
                b.setProperty (GK::gain, 0.0, nullptr);
                b.setProperty (GK::bw, 1.0, nullptr);
                b.setProperty (GK::poles, 2, nullptr);
                b.setProperty (GK::enabled, false, nullptr);
                b.setProperty (GK::selected, false, nullptr);
                b.setProperty (GK::position, 0, nullptr);
                b.setProperty (GK::nam, "Peak", nullptr);
            }

            bench.filters().setProperty (GK::visibletab, 0, nullptr);
            // These ranges fix the axes that the pixel checks rely on: 20 Hz to 20 kHz across, and
            // -80 to 0 dB for the spectra. The bands' gains are drawn on a separate filter axis.
            auto span = bench.analyzer().getChildWithName (GK::freqrange);
            span.setProperty (GK::min, 20.0, nullptr);
            span.setProperty (GK::max, 20000.0, nullptr);
            auto gains = bench.analyzer().getChildWithName (GK::gainrange);
            gains.setProperty (GK::min, -80.0, nullptr);
            gains.setProperty (GK::max, 0.0, nullptr);
        }

        view = std::make_unique<FrequencyView> (&bench.editor());
        // The factory has to be in place before the view joins the bench. It also makes every band
        // overlay a FrequencyViewFilter, on which the cast in overlay() depends.
        view->makeBandOverlay = [] (FrequencyView& v) { return std::make_unique<FrequencyViewFilter> (v); };
        // Several tests count on the width of 310 px, for example for the tone stack's quarters
        // and for turning a curve index into an x position.
        bench.add (*view, { 0, 0, 310, 115 });
        bench.clearUndo();
    }

    // Drops the view while the bench is still whole, since the view was given a pointer to the
    // bench's editor.
    void TearDown() override { view = nullptr; }

    // The cast is unchecked and holds only because of the factory set in SetUp. The index must be
    // that of an existing band.
    FrequencyViewFilter& overlay (int k) { return static_cast<FrequencyViewFilter&> (*view->bandOverlays[static_cast<size_t> (k)]); }

    // Writes the values in the order given, under one tree lock, so that a changed position
    // rewires the graph before the call returns. Passing no undo manager keeps these writes out of
    // the undo history.
    void setBand (int k, std::initializer_list<std::pair<juce::Identifier, juce::var>> values)
    {
        const plkv::PluginProcessor::ScopedTreeLock locked (bench.processor());
        auto b = bench.band (k);

        for (const auto& [key, value] : values)
            b.setProperty (key, value, nullptr);
    }

    /** The published read-out of a band's parameter, to write as the audio thread would. Written
        only while no rewiring is pending: the preparation that carries it out clears them. */
    plkv::ModulationReadout& readout (int k, int parameter)
    {
        EXPECT_FALSE (bench.processor().rewirePending()) << "a rewiring to come would clear the read-out";
        auto* node = bench.processor().filterController.nodes[static_cast<size_t> (k)];
        // The node publishes its read-out as const; the cast lets a test play the audio thread's
        // part. The reference goes straight to the node's data, so a written value stays until it
        // is overwritten or a preparation clears it.
        return const_cast<plkv::ModulationReadout&> (node->getModulatedParameter (parameter).getPublishedReadout());
    }

    // Measures distance in octaves rather than in Hz, as suits a logarithmic axis: for 1000 Hz,
    // 500 and 2000 are equally far. On a tie the earlier entry wins. hz must be positive and the
    // table not empty, since index 0 is returned without a check.
    size_t nearestTablePoint (float hz) const
    {
        const auto& t = view->getFrequencyTable();
        size_t best = 0;

        for (size_t i = 1; i < t.size(); ++i)
            if (std::abs (std::log2 (t[i] / hz)) < std::abs (std::log2 (t[best] / hz)))
                best = i;

        return best;
    }

    // Calls paint directly, which in JUCE draws the component without its children. The image
    // therefore holds the view's own drawing, not the overlays' handles.
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, view->getWidth(), view->getHeight(), true);
        juce::Graphics g (image);
        view->paint (g);
        return image;
    }

    double gainOf (int k) { return bench.band (k)[GK::gain]; }
    double freqOf (int k) { return bench.band (k)[GK::freq]; }

    // Declared before the view, so that it is also destroyed after it.
    plkv::test::SpectrumBench bench;
    std::unique_ptr<FrequencyView> view;
};

//==============================================================================
TEST_F (BandOverlay, APeakCurveReadsItsGainAtItsFrequency)
{
    setBand (0, { { GK::enabled, true }, { GK::gain, 6.0 } });
    // Forcing the computation makes the result independent of whether the timestamp has moved.
    overlay (0).computeResponse (true);

    const auto& levels = overlay (0).curveLevels;
    ASSERT_EQ (levels.size(), view->getFrequencyTable().size());
    // The nearest table point need not be exactly 1000 Hz, so the level may lie slightly below the
    // peak's 6 dB; hence the tolerance of 0.1.
    const auto at = levels[nearestTablePoint (1000.0f)];
    EXPECT_NEAR (at.x, 6.0f, 0.1f);
    EXPECT_EQ (at.x, at.y);
}

TEST_F (BandOverlay, AMissingOrInvalidSampleRateDesignsAt44100)
{
    auto params = bench.state().getChildWithName (GK::params);

    for (const juce::var& rate : { juce::var(), juce::var (0.0), juce::var (-48000.0) })
    {
        // Each round first designs at 96 kHz. Otherwise the 44100 left by the round before would
        // satisfy the check even if the bad rate had been ignored.
        params.setProperty (GK::samplerate, 96000.0, nullptr);
        overlay (0).computeResponse (true);
        EXPECT_EQ (overlay (0).responseFilter->sampleRate, 96000.0);

        // The void entry stands for a missing property, so it is removed instead of being stored
        // as an empty value.
        if (rate.isVoid())
            params.removeProperty (GK::samplerate, nullptr);
        else
            params.setProperty (GK::samplerate, rate, nullptr);

        overlay (0).computeResponse (true);
        EXPECT_EQ (overlay (0).responseFilter->sampleRate, 44100.0) << rate.toString();
    }
}

// Position 6 takes the input colour and 4 the output colour. 9 and -1 lie outside the known
// positions and fall back to mid grey instead of failing.
TEST_F (BandOverlay, PositionColours)
{
    setBand (0, { { GK::position, 6 } });
    EXPECT_EQ (overlay (0).getPositionColour(), colourInput);
    setBand (0, { { GK::position, 4 } });
    EXPECT_EQ (overlay (0).getPositionColour(), colourOutput);
    setBand (0, { { GK::position, 9 } });
    EXPECT_EQ (overlay (0).getPositionColour(), juce::Colour (0xff808080));
    setBand (0, { { GK::position, -1 } });
    EXPECT_EQ (overlay (0).getPositionColour(), juce::Colour (0xff808080));
}

TEST_F (BandOverlay, HandlesAndCurvesSitWhereTheBandSoundsForStoredValuesOutsideTheRanges)
{
    // What a state may hold: the handle and the curve show the values the band's slots report
    // and its node runs (the range's ends, a NaN its default), never a point off the graph.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto& o = overlay (0);

    // 50 kHz is held at 25 kHz and -3 Hz at 10 Hz; the gains end at 40 and -40 dB. -1.0e39 is also
    // beyond what a float can hold, so it has to be limited before it is narrowed. NaN cannot be
    // limited by comparison and takes the defaults, 1000 Hz and 0 dB.
    for (const auto& [freq, gain, expectedFreq, expectedGain] : { std::tuple { 50000.0, 1.0e6, 25000.0, 40.0 },
                                                                  std::tuple { -3.0, -1.0e39, 10.0, -40.0 },
                                                                  std::tuple { nan, nan, 1000.0, 0.0 } })
    {
        setBand (0, { { GK::enabled, true }, { GK::freq, freq }, { GK::gain, gain } });
        o.computeResponse (true);
        EXPECT_EQ (o.mainHandle->value.x, expectedFreq) << freq;
        EXPECT_EQ (o.mainHandle->value.y, expectedGain) << gain;
        EXPECT_TRUE (std::isfinite (o.mainHandle->centre.x) && std::isfinite (o.mainHandle->centre.y));

        // For the NaN row only the handle is compared; for the others the filter behind the curve
        // must hold the same limited values as the handle.
        if (! std::isnan (freq))
        {
            EXPECT_EQ (o.responseFilter->frequency, expectedFreq);
            EXPECT_EQ (o.responseFilter->gainDb, expectedGain);
        }
    }
}

// The bandwidth is split evenly around the centre in octaves: 2 octaves at 1000 Hz put the handles
// at 1000 / 2 = 500 and 1000 * 2 = 2000 Hz. Their height is half the gain, 8 / 2 = 4 dB. These
// handles and the poles ring exist only while the band is selected, so any pointer to them ends
// with the selection.
TEST_F (BandOverlay, BandwidthHandlesSitAtTheBandEdgesAndHalfTheGain)
{
    setBand (0, { { GK::bw, 2.0 }, { GK::gain, 8.0 }, { GK::selected, true } });
    auto& o = overlay (0);
    ASSERT_NE (o.bandwidthHandles[0], nullptr);
    ASSERT_NE (o.polesRing, nullptr);
    EXPECT_NEAR (o.bandwidthHandles[0]->value.x, 500.0, 1.0e-6);
    EXPECT_NEAR (o.bandwidthHandles[1]->value.x, 2000.0, 1.0e-6);
    EXPECT_DOUBLE_EQ (o.bandwidthHandles[0]->value.y, 4.0);
    EXPECT_DOUBLE_EQ (o.bandwidthHandles[1]->value.y, 4.0);
    // Component bounds are whole pixels, so the ring sits at the main handle's centre after
    // rounding.
    EXPECT_EQ (o.polesRing->getBounds().getCentre(), o.mainHandle->centre.roundToInt());

    setBand (0, { { GK::selected, false } });
    EXPECT_EQ (o.bandwidthHandles[0], nullptr);
    EXPECT_EQ (o.polesRing, nullptr);
}

// A tone stack has no single centre frequency, so each band's handle gets a fixed place by its
// index: 77.5, 155 and 232.5 px of the 310. Its height is then read from the response at that
// place.
TEST_F (BandOverlay, ToneStackHandlesSitAtQuartersOnTheirResponse)
{
    for (int k = 0; k < 3; ++k)
    {
        setBand (k, { { GK::type, typeToneStack }, { GK::enabled, true }, { GK::bass, 8.0 }, { GK::treble, 2.0 } });
        overlay (k).computeResponse (true);
        const auto& o = overlay (k);
        EXPECT_NEAR (o.mainHandle->centre.x, 310.0f * static_cast<float> (k + 1) * 0.25f, 0.5f) << k;

        const auto x = o.mainHandle->value.x;
        // The vector carries the frequency in and the level out: magnitudeResponseDb replaces each
        // Hz value by its dB value.
        std::vector<float> probe { static_cast<float> (x) };
        o.responseFilter->magnitudeResponseDb (probe);
        EXPECT_NEAR (o.mainHandle->value.y, probe[0], 0.05) << k;
        EXPECT_NE (o.handleLevelOffset, 0.0f);
    }
}

TEST_F (BandOverlay, ModulationReadOutsShapeTheDrawnValues)
{
    setBand (0, { { GK::enabled, true }, { GK::gain, 6.0 } });
    auto& o = overlay (0);

    // A small swing about zero alternates between its extremes.
    readout (0, plkv::FilterProc::paramGain).minimum = -0.02f;
    readout (0, plkv::FilterProc::paramGain).maximum = 0.02f;
    o.computeResponse (true);
    EXPECT_TRUE (o.animated);
    const double first = o.responseFilter->gainDb;
    ++o.animationCounter;
    o.computeResponse (true);
    EXPECT_NEAR (std::abs (o.responseFilter->gainDb - first), 0.04, 1.0e-6);

    // 0.5 dB at 2 px/dB neither swings about zero nor moves 12 px: drawn at the larger offset.
    view->setSize (310, 88);
    ASSERT_NEAR (view->getFilterAxis().scale, -2.0, 1.0e-9);
    readout (0, plkv::FilterProc::paramGain).minimum = 0.0f;
    readout (0, plkv::FilterProc::paramGain).maximum = 0.5f;
    o.computeResponse (true);
    EXPECT_FALSE (o.animated);
    EXPECT_NEAR (o.responseFilter->gainDb, 6.5, 1.0e-6);

    // The note offset is in semitones: 60 of them are 5 octaves, which takes 1000 Hz to 32000 Hz,
    // and the upper limit brings that back to 25000.
    readout (0, plkv::FilterProc::paramNote).minimum = 60.0f;
    readout (0, plkv::FilterProc::paramNote).maximum = 60.0f;
    o.computeResponse (true);
    EXPECT_NEAR (o.responseFilter->frequency, 25000.0, 1.0e-6);
}

TEST_F (BandOverlay, ToneStackReadOutsAreJudgedInToneUnits)
{
    // The node's tone controls run 0..1, the band's 0..10 (four pixels per dB per unit).
    struct Case
    {
        const char* what;
        float lowest, highest; // the node's read-out
        bool alternates;
        double drawnFirst; // tone units added to the stored bass on the first paint
    };

    const Case cases[] {
        { "a swing of 4 units, far more than 12 px", 0.0f, 0.4f, true, 4.0 },
        { "half a unit, under 12 px: the larger end, still", 0.0f, 0.05f, false, 0.5 },
        { "0.04 units about zero", -0.002f, 0.002f, true, 0.02 },
        { "0.008 units about zero: too small to swing", -0.0004f, 0.0004f, false, 0.004 },
    };

    setBand (0, { { GK::type, typeToneStack }, { GK::enabled, true }, { GK::bass, 5.0 } });
    auto& o = overlay (0);
    // The second case depends on the view's size: half a unit, at four dB per unit, must be less
    // than 12 px, or it would rightly alternate.
    ASSERT_LT (std::abs (view->getFilterAxis().scale) * 4.0 * 0.5, 12.0);

    for (const auto& c : cases)
    {
        readout (0, plkv::FilterProc::paramBass).minimum = c.lowest;
        readout (0, plkv::FilterProc::paramBass).maximum = c.highest;
        // Cleared so that a true left over from the previous case cannot pass for this one's
        // result.
        o.animated = false;
        o.computeResponse (true);
        EXPECT_EQ (o.animated, c.alternates) << c.what;
        // The filter takes bass as 0..1, so the tone units are divided by 10. In the first case
        // the stored 5 plus 4 is drawn as 0.9.
        EXPECT_NEAR (o.responseFilter->bass, (5.0 + c.drawnFirst) / 10.0, 1.0e-6) << c.what;

        // The next count draws the lower extreme if the case alternates: for the first case (5 +
        // 0) / 10 = 0.5. A still case must give the same value as before.
        ++o.animationCounter;
        o.computeResponse (true);
        const double second = c.alternates ? 10.0 * static_cast<double> (c.lowest) : c.drawnFirst;
        EXPECT_NEAR (o.responseFilter->bass, (5.0 + second) / 10.0, 1.0e-6) << c.what;
        // The next case has to begin on an even count again, where the larger extreme is drawn.
        o.animationCounter = 0;
    }

    readout (0, plkv::FilterProc::paramBass).minimum = 0.0f;
    readout (0, plkv::FilterProc::paramBass).maximum = 0.0f;
}

TEST_F (BandOverlay, UnforcedComputationsFollowTheTimestamp)
{
    auto& o = overlay (0);
    // Both counters are taken before the timestamp changes, because that change already makes the
    // view request a computation.
    const int evaluations = o.evaluationCount, layouts = o.layoutCount;
    setBand (0, { { GK::timestamp, 1.0e6 } }); // the view asks, unforced
    o.computeResponse (false);
    // There are two requests, the view's and the explicit one. The curve is evaluated once for the
    // new timestamp, since the second request finds it unchanged, but each request lays out the
    // handles.
    EXPECT_EQ (o.evaluationCount, evaluations + 1);
    EXPECT_EQ (o.layoutCount, layouts + 2);
}

// A bar in the name starts a new line. The label is as wide as its widest line and two font
// heights tall here. Once the band has its type's name again, the label is removed altogether.
TEST_F (BandOverlay, NameLabels)
{
    auto& o = overlay (0);
    setBand (0, { { GK::nam, "Kick|Drum" } });
    o.layoutHandles();
    ASSERT_NE (o.nameLabel, nullptr);
    const auto font = plkv::defaultUiFont();
    const float wider = std::max (font.getStringWidthFloat ("Kick"), font.getStringWidthFloat ("Drum"));
    EXPECT_EQ (o.nameLabel->getWidth(), juce::roundToInt (wider));
    EXPECT_EQ (o.nameLabel->getHeight(), juce::roundToInt (font.getHeight() * 2.0f));
    EXPECT_EQ (o.nameLabel->getText(), "Kick\nDrum");

    setBand (0, { { GK::nam, "Peak" } });
    o.layoutHandles();
    EXPECT_EQ (o.nameLabel, nullptr);
}

TEST_F (BandOverlay, NameLabelsLayOutOnlyWhatCanShowOfALongName)
{
    // 32,000 lines (a state can hold any name): the label takes the first four lines, each of at
    // most forty characters, whatever the rest holds.
    auto& o = overlay (0);
    juce::String name;

    for (int i = 0; i < 32000; ++i)
        name << "a|";

    const auto longLine = juce::String::repeatedString ("W", 5000);

    // Three shapes of excess: too many short lines, a very long first line followed by many more,
    // and a short line before a very long one. Each limit must hold by itself and together with
    // the other.
    for (const auto& stored : { name, longLine + "|" + name, "Kick|" + longLine })
    {
        setBand (0, { { GK::nam, stored } });
        o.layoutHandles();
        ASSERT_NE (o.nameLabel, nullptr);

        juce::StringArray shown;
        shown.addLines (o.nameLabel->getText());
        EXPECT_LE (shown.size(), FrequencyViewFilter::maxNameLines);

        for (const auto& line : shown)
            EXPECT_LE (line.length(), FrequencyViewFilter::maxNameLineLength);

        const auto font = plkv::defaultUiFont();
        EXPECT_LE (o.nameLabel->getHeight(), juce::roundToInt (font.getHeight() * FrequencyViewFilter::maxNameLines));
        // Forty times "W" serves as the upper bound for the width, as W is among the widest
        // letters and the long lines consist of it.
        EXPECT_LE (o.nameLabel->getWidth(), juce::roundToInt (font.getStringWidthFloat (juce::String::repeatedString ("W", FrequencyViewFilter::maxNameLineLength))));
    }

    // The lines that fit stay as they are.
    setBand (0, { { GK::nam, "Kick|" + longLine } });
    o.layoutHandles();
    EXPECT_TRUE (o.nameLabel->getText().startsWith ("Kick\nWWW"));
}

// The labels' font: the embedded regular face, plain, at 13 px with its own advances (no scale, no
// kerning); every call hands out a font of its own.
TEST_F (BandOverlay, TheInterfaceFontIsThePlainEmbeddedFaceAtThirteenAndNewOnEveryCall)
{
    const auto font = plkv::defaultUiFont();
    EXPECT_EQ (font.getHeight(), 13.0f);
    EXPECT_EQ (font.getStyleFlags(), juce::Font::plain);

    const auto face = plkv::EmbeddedFonts::createRegularTypeface();
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (font.getTypefacePtr()->getName(), face->getName());

    // The face gives widths for a font height of 1, so multiplying by 13 must give the font's own
    // width. A horizontal scale or extra kerning would break the equality.
    for (const auto* text : { "W", "Kick", "Low shelf 2" })
        EXPECT_FLOAT_EQ (font.getStringWidthFloat (text), face->getStringWidth (text) * 13.0f) << text;

    auto changed = plkv::defaultUiFont();
    // Height, weight and horizontal scale are all changed on one font; none of the changes may
    // appear in the font handed out next.
    changed.setHeight (30.0f);
    changed.setBold (true);
    changed.setHorizontalScale (2.0f);
    const auto next = plkv::defaultUiFont();
    EXPECT_EQ (next.getHeight(), 13.0f);
    EXPECT_EQ (next.getStyleFlags(), juce::Font::plain);
    EXPECT_EQ (next.getHorizontalScale(), 1.0f);
    EXPECT_FLOAT_EQ (next.getStringWidthFloat ("Kick"), font.getStringWidthFloat ("Kick"));
}

//==============================================================================
TEST_F (BandOverlay, DraggingSelectedBandsKeepsTheirSpacingUntilABound)
{
    // Drags keep the ratio between frequencies, here 1 to 10. The pressed handle belongs to band
    // 0, and band 1 follows because it is selected too.
    setBand (0, { { GK::freq, 100.0 }, { GK::gain, 6.0 }, { GK::selected, true } });
    setBand (1, { { GK::freq, 1000.0 }, { GK::gain, 3.0 }, { GK::selected, true } });
    auto& o = overlay (0);
    auto* handle = o.mainHandle.get();

    // A drag is bracketed by a press and a release; until the release the overlay counts as
    // interacting.
    o.graphHandlePressed (handle);
    juce::Point<double> p { 200.0, 6.0 };
    o.graphHandleDragged (handle, p);
    // The move from 100 to 200 Hz is a factor of 2, so band 1 goes from 1000 to 2000 Hz. The
    // pointer stays at 6 dB, so band 1 keeps its 3 dB.
    EXPECT_NEAR (freqOf (0), 200.0, 1.0e-3);
    EXPECT_NEAR (freqOf (1), 2000.0, 1.0e-2);
    EXPECT_NEAR (gainOf (1), 3.0, 1.0e-6);

    p = { 3000.0, 6.0 };
    o.graphHandleDragged (handle, p);
    EXPECT_NEAR (freqOf (0), 3000.0, 1.0e-2);
    // 3000 Hz is 30 times the start, which would put band 1 at 30000 Hz. It stops at 25000 while
    // the dragged band still follows the pointer, so the spacing is lost here.
    EXPECT_DOUBLE_EQ (freqOf (1), 25000.0);
    o.graphHandleReleased (handle, plkv::test::makeMouseEvent (*handle, {}, {}, {}));
    EXPECT_FALSE (o.isInteracting());
}

TEST_F (BandOverlay, GainDragsScaleOrOffsetTheSelectedBands)
{
    struct Case
    {
        double g0, g1, target, expected0, expected1;
    };

    // From 6 to 12 dB is a factor of 2, so 3 dB becomes 6. A start of 0 dB has no usable factor,
    // so the 5 dB are added instead: 3 becomes 8.
    for (const auto& c : { Case { 6.0, 3.0, 12.0, 12.0, 6.0 }, Case { 0.0, 3.0, 5.0, 5.0, 8.0 } })
    {
        setBand (0, { { GK::freq, 100.0 }, { GK::gain, c.g0 }, { GK::selected, true } });
        setBand (1, { { GK::freq, 1000.0 }, { GK::gain, c.g1 }, { GK::selected, true } });
        auto& o = overlay (0);
        o.graphHandlePressed (o.mainHandle.get());
        // The pointer keeps band 0's frequency of 100 Hz, so that only the gain changes.
        juce::Point<double> p { 100.0, c.target };
        o.graphHandleDragged (o.mainHandle.get(), p);
        EXPECT_NEAR (gainOf (0), c.expected0, 1.0e-5);
        EXPECT_NEAR (gainOf (1), c.expected1, 1.0e-5);
        o.graphHandleReleased (o.mainHandle.get(), plkv::test::makeMouseEvent (o, {}, {}, {}));
    }
}

TEST_F (BandOverlay, ShiftLocksAMostlyHorizontalDragToFrequencyUntilReleased)
{
    setBand (0, { { GK::freq, 1000.0 }, { GK::gain, 6.0 }, { GK::selected, true }, { GK::enabled, true } });
    auto& o = overlay (0);
    auto& handle = *o.mainHandle;
    // Copied before the drag, because the handle's centre moves with the band while the gesture
    // still counts from the starting point.
    const auto c = handle.centre;

    plkv::test::MouseGesture gesture (handle, MK (MK::leftButtonModifier | MK::shiftModifier));
    gesture.down (c);
    // 20 px sideways against 2 px up makes the drag mostly horizontal, so the lock goes to
    // frequency and the gain keeps its exact value.
    gesture.drag (c + juce::Point<float> (20.0f, -2.0f));
    EXPECT_EQ (o.axisLock, 1);
    EXPECT_GT (freqOf (0), 1100.0);
    EXPECT_DOUBLE_EQ (gainOf (0), 6.0);
    EXPECT_TRUE (view->shiftDragLatch);

    juce::Image image (juce::Image::ARGB, o.getWidth(), o.getHeight(), true);
    {
        juce::Graphics g (image);
        o.paint (g);
    }
    const int y = juce::roundToInt (handle.centre.y - 0.5f);
    int red = 0;

    // Samples every tenth column, 31 if the overlay has the view's width of 310, and counts each
    // at most once. Asking for more than 25 leaves room for a few gaps. The image starts
    // transparent, so even a partly covered guide pixel has no green or blue.
    for (int x = 0; x < image.getWidth(); x += 10)
        for (int dy = -1; dy <= 1; ++dy)
            if (const auto px = image.getPixelAt (x, y + dy); px.getRed() > 0 && px.getGreen() == 0 && px.getBlue() == 0)
            {
                ++red;
                break;
            }

    EXPECT_GT (red, 25) << "the red guide runs across the width at the handle's height";

    gesture.setKeys (0);
    // Letting go of shift has to act without a mouse movement: the overlay applies the pointer's
    // last position again, whose 2 px upwards now raise the gain.
    o.modifierKeysChanged (MK::currentModifiers);
    EXPECT_EQ (o.axisLock, 0);
    EXPECT_GT (gainOf (0), 6.2) << "the gain follows the pointer again at once";
    gesture.up (c + juce::Point<float> (20.0f, -2.0f));
}

// Dragged to 500 Hz, the right handle is one octave below the centre and becomes the left one. The
// same object changes its slot, so the raw pointer stays valid and the drag can go on. The
// bandwidth is twice the distance from the centre: 2 octaves.
TEST_F (BandOverlay, TheRightBandwidthHandleSwapsRolesAcrossTheCentre)
{
    setBand (0, { { GK::freq, 1000.0 }, { GK::bw, 1.0 }, { GK::selected, true } });
    auto& o = overlay (0);
    auto* right = o.bandwidthHandles[1].get();
    o.graphHandlePressed (right);
    juce::Point<double> p { 500.0, 0.0 };
    o.graphHandleDragged (right, p);
    EXPECT_EQ (o.bandwidthHandles[0].get(), right);
    EXPECT_NEAR (static_cast<double> (bench.band (0)[GK::bw]), 2.0, 1.0e-5);

    // At the centre itself the distance is zero, and the bandwidth stops at its minimum of 0.01
    // octaves.
    p = { 1000.0, 0.0 };
    o.graphHandleDragged (right, p);
    EXPECT_NEAR (static_cast<double> (bench.band (0)[GK::bw]), 0.01, 1.0e-6);
}

TEST_F (BandOverlay, WheelStepsOnThePolesRingAccumulate)
{
    setBand (0, { { GK::poles, 2 }, { GK::selected, true } });
    auto& o = overlay (0);
    ASSERT_NE (o.polesRing, nullptr);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    std::vector<int> written;

    // Each wheel event adds 0.15 to an unrounded value: 2.15, 2.3, 2.45, 2.6. The band stores
    // whole poles, so 3 is first written on the fourth event. If each step started from the stored
    // number, the value would never leave 2.
    for (int i = 0; i < 4; ++i)
    {
        o.graphHandleMouseWheel (o.polesRing.get(), plkv::test::makeMouseEvent (*o.polesRing, {}, {}, {}), wheel);
        written.push_back (static_cast<int> (bench.band (0)[GK::poles]));
    }

    EXPECT_EQ (written, (std::vector<int> { 2, 2, 2, 3 }));
    EXPECT_NEAR (o.polesSnapshot.values[0], 2.6f, 1.0e-5f);
    EXPECT_DOUBLE_EQ (static_cast<double> (bench.band (0)[GK::bw]), 1.0) << "the poles ring never steps the bandwidth";
}

TEST_F (BandOverlay, ChangingTheTypeRenamesOnlyTypeNamedBands)
{
    // The type's name is matched without regard to case, and a number after it is kept, so "Peak
    // 2" becomes "Low shelf 2". A name of the user's own, such as "Kick", is left alone.
    for (const auto& [name, expected] : { std::pair<juce::String, juce::String> { "PEAK", "Low shelf" }, { "Kick", "Kick" }, { "Peak 2", "Low shelf 2" } })
    {
        setBand (0, { { GK::type, typePeak }, { GK::nam, name } });
        overlay (0).changeBandType (typeLowShelf);
        EXPECT_EQ (static_cast<int> (bench.band (0)[GK::type]), typeLowShelf);
        EXPECT_EQ (bench.band (0)[GK::nam].toString(), expected);
    }

    // A type number outside the known range changes nothing, so the type from the last round
    // remains.
    overlay (0).changeBandType (99);
    EXPECT_EQ (static_cast<int> (bench.band (0)[GK::type]), typeLowShelf);
}

// The clicked band decides: it was on, so every selected band goes off. Band 2 was off already and
// stays so, which a separate toggle for each band would get wrong.
TEST_F (BandOverlay, ADoubleClickOnASelectedBandSwitchesEverySelectedBand)
{
    setBand (0, { { GK::enabled, true }, { GK::selected, true } });
    setBand (1, { { GK::enabled, true }, { GK::selected, true } });
    setBand (2, { { GK::enabled, false }, { GK::selected, true } });
    overlay (0).graphHandleDoubleClicked (overlay (0).mainHandle.get(), plkv::test::makeMouseEvent (overlay (0), {}, {}, {}));

    for (int k = 0; k < 3; ++k)
        EXPECT_FALSE (static_cast<bool> (bench.band (k)[GK::enabled])) << k;
}

TEST_F (BandOverlay, DragsFromZeroOrNonFiniteStartValuesWriteOnlyFiniteValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Band 0 has zeros, which cannot serve as the base of a ratio. Band 1 has NaN, which would
    // spread through any calculation that uses it.
    setBand (0, { { GK::freq, 0.0 }, { GK::bw, 0.0 }, { GK::gain, 0.0 }, { GK::selected, true } });
    setBand (1, { { GK::freq, nan }, { GK::bw, 1.0 }, { GK::gain, nan }, { GK::selected, true } });
    auto& o = overlay (0);

    o.graphHandlePressed (o.mainHandle.get());
    juce::Point<double> p { 200.0, 3.0 };
    o.graphHandleDragged (o.mainHandle.get(), p);

    o.graphHandlePressed (o.bandwidthHandles[1].get());
    // Band 0 is at 200 Hz by now, so the pointer is at 800 Hz.
    p = { 4.0 * freqOf (0), 0.0 }; // two octaves each side: 4 octaves
    o.graphHandleDragged (o.bandwidthHandles[1].get(), p);

    for (int k = 0; k < 2; ++k)
        for (const auto& key : { GK::freq, GK::bw })
        {
            const double v = bench.band (k)[key];
            // Band 1's frequency is the one exception: it was stored as NaN, and since no finite
            // value can be derived from it, the drag leaves it as it was.
            EXPECT_TRUE (std::isfinite (v) || (k == 1 && key == GK::freq)) << k << key.toString();
        }

    EXPECT_NEAR (freqOf (0), 200.0, 1.0e-3) << "a stored 0 counts as the lowest frequency";
    EXPECT_NEAR (static_cast<double> (bench.band (0)[GK::bw]), 4.0, 1.0e-4);
    EXPECT_TRUE (std::isnan (freqOf (1))) << "a non-finite result is not written";
    EXPECT_TRUE (std::isfinite (static_cast<double> (bench.band (1)[GK::bw])));
}

//==============================================================================
class SpectrumDrawing : public BandOverlay
{
protected:
    // Fills one of the view's curves directly with levels in dB, without any audio. The points are
    // spread evenly over the view's width, so point i of count lies at i * 310 / count px. Index 0
    // is the input and 2 the output; 4 and 6 are the two dynamics spectra.
    void setCurve (size_t index, std::function<float (int)> level, int count)
    {
        auto& c = view->curves[index];
        c.setCount (static_cast<size_t> (count));

        for (int i = 0; i < count; ++i)
            c.data()[i] = level (i);
    }

    // The pre switch belongs to the input spectrum, the post switch to the output spectrum.
    void enable (bool pre, bool post)
    {
        bench.analyzer().setProperty (GK::analyzerpreenabled, pre, nullptr);
        bench.analyzer().setProperty (GK::analyzerpostenabled, post, nullptr);
    }

    float levelY (double db) { return view->getLevelAxis().toPixel (db); }
};

TEST_F (SpectrumDrawing, TheOutputAloneIsFilledBelowItsCurve)
{
    enable (false, true);
    setCurve (2, [] (int) { return -40.0f; }, 200);
    const auto image = render();
    const int y = juce::roundToInt (levelY (-40.0));
    // Pixel rows count downwards, so y + 10 lies below the curve, inside the fill, and y - 10
    // above it.
    EXPECT_EQ (image.getPixelAt (200, y + 10), colourOut);
    EXPECT_EQ (image.getPixelAt (200, y - 10), background);
}

TEST_F (SpectrumDrawing, TheDynamicsSpectraAreLines)
{
    const juce::Colour envA { 0xffffff00 }, envB { 0xff00ffff };
    bench.editor().colourScheme->setColour (PCK::signalenv, envA);
    bench.editor().colourScheme->setColour (PCK::signalenv2, envB);
    bench.analyzer().setProperty ("analyzerdynaenabled", true, nullptr);
    bench.analyzer().setProperty ("analyzerdynbenabled", true, nullptr);
    setCurve (4, [] (int) { return -60.0f; }, 200);
    // Point 100 lies at 155 px, so the pixel checked at x = 60 belongs to the left part, at -20
    // dB.
    setCurve (6, [] (int i) { return i < 100 ? -20.0f : -25.0f; }, 200);
    const auto image = render();

    // A 1 px line between pixel rows: its colour, blended by the antialiasing.
    const auto mostly = [] (juce::Colour c, juce::Colour target) {
        return std::abs (c.getRed() - target.getRed()) < 80 && std::abs (c.getGreen() - target.getGreen()) < 80
               && std::abs (c.getBlue() - target.getBlue()) < 80;
    };
    const int y = juce::roundToInt (levelY (-60.0) - 0.5f);
    EXPECT_TRUE (mostly (image.getPixelAt (200, y), envA));
    EXPECT_EQ (image.getPixelAt (200, y - 4), background);
    EXPECT_EQ (image.getPixelAt (200, y + 4), background) << "a line, not a fill";
    EXPECT_TRUE (mostly (image.getPixelAt (60, juce::roundToInt (levelY (-20.0) - 0.5f)), envB));
}

TEST_F (SpectrumDrawing, InputAboveOutputIsTheInputColourAndBelowBothTheShared)
{
    enable (true, true);
    setCurve (0, [] (int) { return -30.0f; }, 200);
    setCurve (2, [] (int) { return -50.0f; }, 200);
    const auto image = render();
    // -44 dB lies between the two curves, under the input only. -65 dB lies under both and takes
    // the shared colour.
    EXPECT_EQ (image.getPixelAt (200, juce::roundToInt (levelY (-44.0))), colourIn);
    EXPECT_EQ (image.getPixelAt (200, juce::roundToInt (levelY (-65.0))), colourInOut);
}

TEST_F (SpectrumDrawing, CrossingRampsChangeColourAtTheCrossing)
{
    enable (true, true);
    // The ramps meet where -75 + 0.6 i = -15 - 0.6 i, at i = 50 and -45 dB, which is x = 155.
    setCurve (0, [] (int i) { return -75.0f + 0.6f * static_cast<float> (i); }, 100);
    setCurve (2, [] (int i) { return -15.0f - 0.6f * static_cast<float> (i); }, 100);
    const auto image = render();
    const float crossX = 50.0f * 310.0f / 100.0f;
    const int y = juce::roundToInt (levelY (-45.0));

    // Left of the crossing the output lies above, right of it the input; right at the curves'
    // meeting height only the crossing point itself separates them.
    for (int dx = 3; dx < 12; dx += 3)
    {
        // The checks lie 9, 18 and 27 px from the crossing. At 9 px, about 2.9 points, each curve
        // is already some 1.7 dB away from -45 dB, so the checked row lies clearly between them.
        const float left = crossX - static_cast<float> (dx) * 3.0f, right = crossX + static_cast<float> (dx) * 3.0f;
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (left), y), colourOut) << dx;
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (right), y), colourIn) << dx;
    }
}

TEST_F (SpectrumDrawing, NoSpectrumUntilBothCurvesArrived)
{
    enable (true, true);
    const auto empty = render();
    // The output is switched on but has no points yet. The input must not be drawn alone in the
    // meantime, so the image has to match the one without any curve.
    setCurve (0, [] (int) { return -30.0f; }, 200);
    const auto onlyInput = render();

    for (int y = 0; y < empty.getHeight(); y += 3)
        for (int x = 0; x < empty.getWidth(); x += 3)
            ASSERT_EQ (empty.getPixelAt (x, y), onlyInput.getPixelAt (x, y)) << x << "," << y;
}

// Reads the pixel heights that fillSpectrum leaves in workY instead of the image, which allows the
// slope to be measured to a fraction of a dB.
TEST_F (SpectrumDrawing, TiltTurnsTheSpectrumAboutOneKilohertz)
{
    std::vector<float> flat (300, -40.0f);
    juce::Image image (juce::Image::ARGB, 310, 115, true);
    juce::Graphics g (image);

    view->fillSpectrum (g, flat.data(), 300, colourIn);
    // Copied, because the next fillSpectrum call overwrites the same buffer.
    const std::vector<float> untilted (view->workY.data(), view->workY.data() + 300);

    bench.analyzer().setProperty (GK::analyzertilt, 1, nullptr);
    view->fillSpectrum (g, flat.data(), 300, colourIn);
    const std::vector<float> tilted (view->workY.data(), view->workY.data() + 300);

    const auto& f = view->getFrequencyAxis();
    const double pixelsPerDb = -view->getLevelAxis().scale;
    const int i0 = 50, i1 = 250;
    const double x0 = i0 * 310.0 / 300.0, x1 = i1 * 310.0 / 300.0;
    const double octaves = (x1 - x0) * f.octavesPerPixel;
    // Heights grow downwards, so a rise towards high frequencies makes the difference at i1
    // smaller than at i0. Subtracting the untilted heights leaves the tilt alone. Tilt 1 is 3.0103
    // dB per octave, which is 10 * log10 (2).
    const double riseDb = ((tilted[i0] - untilted[i0]) - (tilted[i1] - untilted[i1])) / pixelsPerDb;
    EXPECT_NEAR (riseDb / octaves, 3.0103, 1.0e-3);

    const float p = f.toPixel (1000.0);
    const auto at = static_cast<size_t> (std::lround (p * 300.0f / 310.0f));
    // 1 kHz is the pivot and should not move. The nearest point may lie a little beside it, hence
    // the tolerance of 0.6 px.
    EXPECT_NEAR (tilted[at], untilted[at], 0.6f);

    // Settings that name no known tilt must give exactly the untilted heights.
    for (const int bad : { 7, -1 })
    {
        bench.analyzer().setProperty (GK::analyzertilt, bad, nullptr);
        view->fillSpectrum (g, flat.data(), 300, colourIn);
        EXPECT_EQ (std::vector<float> (view->workY.data(), view->workY.data() + 300), untilted) << bad;
    }

    bench.analyzer().setProperty (GK::analyzertilt, 0, nullptr);
    // Non-finite levels are placed at height 0. A finite but absurdly low level is held at 1000
    // px, far below the view, so the path never gets coordinates the renderer cannot handle.
    std::vector<float> broken { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -40.0f, -1.0e9f };
    view->fillSpectrum (g, broken.data(), 4, colourIn);
    EXPECT_EQ (view->workY.data()[0], 0.0f);
    EXPECT_EQ (view->workY.data()[1], 0.0f);
    EXPECT_EQ (view->workY.data()[3], 1000.0f);
}

TEST_F (SpectrumDrawing, TheSummedCurveWeighsBandsByStereoModeAndEnable)
{
    setBand (0, { { GK::enabled, true }, { GK::gain, 6.0 } });
    overlay (0).computeResponse (true);
    const auto j = nearestTablePoint (1000.0f);
    const float full = overlay (0).curveLevels[j].x;

    // The sum is worked out while painting, so each change of the band needs a new render before
    // summedResponse is read.
    render();
    EXPECT_NEAR (view->summedResponse[j].x, full, 1.0e-5f);

    // In stereo mode 1 the band counts with half its level. Disabled, it adds exactly zero.
    setBand (0, { { juce::Identifier ("stereomode"), 1 } });
    render();
    EXPECT_NEAR (view->summedResponse[j].x, 0.5f * full, 1.0e-5f);

    setBand (0, { { GK::enabled, false } });
    render();
    EXPECT_EQ (view->summedResponse[j].x, 0.0f);
}

TEST_F (SpectrumDrawing, TheSummedAreaVanishesWhileABandIsSelected)
{
    setBand (0, { { GK::enabled, true }, { GK::gain, 12.0 }, { GK::bw, 3.0 } });
    overlay (0).computeResponse (true);
    const int x = juce::roundToInt (view->getFrequencyAxis().toPixel (1000.0));
    // 5 dB lies well under the 12 dB peak at 1 kHz, so the pixel is inside the filled area, and
    // the band's 3 octaves keep it away from the edges.
    const int y = juce::roundToInt (view->getFilterAxis().toPixel (5.0));

    const auto unselected = render().getPixelAt (x, y);
    // Band 2 is disabled and flat, so selecting it changes no curve; the difference between the
    // images comes from the selection alone.
    setBand (2, { { GK::selected, true } });
    const auto selected = render().getPixelAt (x, y);
    EXPECT_GT (unselected.getBlue(), selected.getBlue()) << "the area is filled in the centre colour only without a selection";
}

TEST_F (SpectrumDrawing, APositionSixBandAlsoDrawsItsMirrorInTheOutputColour)
{
    setBand (0, { { GK::enabled, true }, { GK::gain, 6.0 }, { GK::bw, 3.0 }, { GK::selected, true } });
    overlay (0).computeResponse (true);
    const int x = juce::roundToInt (view->getFrequencyAxis().toPixel (1000.0));
    // The mirror of a 6 dB peak reaches down to -6 dB, so -3 dB lies halfway inside it. The band
    // is selected in both images, which keeps the summed area out of the comparison.
    const int y = juce::roundToInt (view->getFilterAxis().toPixel (-3.0));

    const auto plain = render().getPixelAt (x, y);
    setBand (0, { { GK::position, 6 } });
    const auto mirrored = render().getPixelAt (x, y);
    EXPECT_GT (mirrored.getGreen(), plain.getGreen() + 10);
}

TEST_F (SpectrumDrawing, TheRubberBandIsTheSameEitherWayRound)
{
    view->rubberBandActive = true;
    // The two points differ in both coordinates, so swapping them reverses the rectangle
    // horizontally and vertically at once.
    view->pressPoint = { 200.0f, -10.0f };
    view->dragPoint = { 3000.0f, 8.0f };
    const auto one = render();
    std::swap (view->pressPoint, view->dragPoint);
    const auto other = render();

    int differing = 0;

    for (int y = 0; y < one.getHeight(); ++y)
        for (int x = 0; x < one.getWidth(); ++x)
            differing += one.getPixelAt (x, y) != other.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

} // namespace
