/*
 * Drives the envelope follower pages in two directions. Most tests write a band's properties in
 * the value tree and read what the meter, labels, buttons and slider then show; others click,
 * drag, reset or call the slider's callbacks and read what reached the tree. Each test starts from
 * a newly opened editor with an empty undo history, so an undo step found later was made by the
 * test itself. Where a control follows its property only once messages have run, the test pumps
 * them before it reads.
 */
#include "ModPanelFixture.h"
#include "support/RenderedText.h"

#include "core/RangeTable.h"

#include <cmath>

namespace
{
using namespace plkv;
using GK = GlobalKeySet;
using DK = DynamicsKeys;

class EnvFollowerPage : public plkv::test::ModPanel
{
protected:
    // Index 0 gives page A; any other value gives page B.
    EnvFollowerView& page (int index = 0) { return index == 0 ? *panel().dynPageA : *panel().dynPageB; }
};

// The axis runs from -60 to 10 dB. An input of 0.1 is 20 * log10 (0.1) = -20 dB and lies on it;
// 4.0 would be about 12 dB and stops at 10; zero and negative input, which have no logarithm, rest
// on the floor.
TEST_F (EnvFollowerPage, TheMeterShowsTheInputLevelInDecibelsWithinItsAxis)
{
    const std::pair<double, float> cases[] { { 1.0, 0.0f }, { 0.1, -20.0f }, { 0.001, -60.0f },
                                             { 4.0, 10.0f }, { 0.0, -60.0f }, { -1.0, -60.0f } };
    auto& meter = *page().meterSlider->meter;

    for (const auto& [linear, db] : cases)
    {
        // A value tree reports nothing when a property is set to the value it already holds. 0.5
        // is in none of the cases, so the write that follows is certain to reach the meter.
        band (0).setProperty (GK::insignal, 0.5, nullptr); // a change each time
        band (0).setProperty (GK::insignal, linear, nullptr);
        EXPECT_NEAR (meter.level[0], db, 0.01) << linear;
    }

    // The approximation against the library logarithm over many decades.
    for (double x = 1.0e-6; x < 1.0e3; x *= 1.37)
        EXPECT_NEAR (EnvFollowerView::levelInDb (x), 20.0 * std::log10 (x), 0.01) << x;

    // The conversion itself does not clamp: the loop above accepts about -120 dB for 1.0e-6, so
    // the axis limits are applied after it. Not-a-number has a fixed result of its own, compared
    // exactly.
    EXPECT_EQ (EnvFollowerView::levelInDb (std::nan ("")), -1000.0f);
}

TEST_F (EnvFollowerPage, TheMeterDrawsEveryScaleLabelInsideItself)
{
    auto& meter = *page().meterSlider->meter;

    // The layer drawn straight into the recording context (as for the PDF snapshot): the same
    // rulers and labels the cached image holds.
    meter.cacheBackground = false;

    // The label positions are compared at whole and fractional scales, since rounding differs
    // between them.
    for (const float scale : { 1.0f, 1.25f, 2.0f })
    {
        const auto runs = plkv::test::renderTexts (meter, scale);
        // The text areas come back in scaled pixels, so the meter's bounds are multiplied by the
        // same factor before the two are compared, with half a pixel of tolerance.
        const auto bounds = meter.getLocalBounds().toFloat() * scale;
        juce::StringArray texts;

        for (const auto& r : runs)
        {
            texts.add (r.text);
            // Along the meter: no label runs past either end.
            EXPECT_GE (r.area.getX(), -0.5f) << r.text << " at " << scale;
            EXPECT_LE (r.area.getRight(), bounds.getRight() + 0.5f) << r.text << " at " << scale;
        }

        // "60" sits at the floor, the meter's left end.
        for (const auto* expected : { "0", "20", "40", "60", "dB" })
            EXPECT_TRUE (texts.contains (expected)) << expected << " at " << scale << " among " << texts.joinIntoString (", ");

        // The runs are searched by text because their order in the recording is not part of what
        // is checked.
        const auto sixty = std::find_if (runs.begin(), runs.end(), [] (const auto& r) { return r.text == "60"; });
        const auto forty = std::find_if (runs.begin(), runs.end(), [] (const auto& r) { return r.text == "40"; });

        // Stops here if a label is absent: the next line dereferences both iterators, which is
        // undefined at the end position.
        ASSERT_TRUE (sixty != runs.end() && forty != runs.end());
        EXPECT_LT (sixty->area.getRight(), forty->area.getX()) << "60 lies left of 40";
    }
}

TEST_F (EnvFollowerPage, ThruDisablesExactlyTheDetectionControlsAlsoWhenStoredBeforeAttaching)
{
    // Takes the view as an argument so that the same two lists serve the panel's page and the
    // separately built view below. The first list must follow the flag, the second must stay
    // enabled in either case.
    const auto check = [] (EnvFollowerView& p, bool detectionEnabled) {
        // The element type is spelled out because the controls are of different classes and a
        // plain braced list of their pointers would not deduce a common type.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 p.thresholdLabel.get(), p.kneeLabel.get(), p.rangeLabel.get(), p.windowLabel.get(), p.threshCaption.get(),
                 p.kneeCaption.get(), p.rangeCaption.get(), p.sizeCaption.get(), p.attackKnob.get(), p.releaseKnob.get(),
                 p.atCaption.get(), p.relCaption.get(), p.meterSlider.get() })
            EXPECT_EQ (c->isEnabled(), detectionEnabled) << c->getName();

        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 p.outKnob.get(), p.lookaheadLabel.get(), p.aheadCaption.get(), p.sideChainButton.get(), p.listenButton.get(),
                 p.peakButton.get(), p.rmsButton.get(), p.transButton.get(), p.thruButton.get(), p.outCaption.get() })
            EXPECT_TRUE (c->isEnabled()) << c->getName();
    };

    check (page(), true);
    band (0).setProperty (DK::dynamode, 3, nullptr);
    check (page(), false);
    EXPECT_TRUE (page().thruButton->getToggleState());
    // Leaving mode 3 must enable the controls again, not just entering it disable them.
    band (0).setProperty (DK::dynamode, 2, nullptr);
    check (page(), true);

    // The mode is stored before the view exists, so no change message can tell the view about it.
    // It has to read the current value while attaching.
    band (1).setProperty (DK::dynamode, 3, nullptr);
    EnvFollowerView fresh (&editor());
    fresh.attachToData (1, band (1));
    check (fresh, false);
}

TEST_F (EnvFollowerPage, OnlyBandACarriesHostSlots)
{
    auto& a = page (0);
    // Controls that edit one value share one slot: the meter slider and the threshold label have
    // 68, and the four mode buttons have 67.
    const std::pair<juce::Component*, int> slots[] { { a.outKnob.get(), 73 },        { a.windowLabel.get(), 69 },
                                                     { a.attackKnob.get(), 70 },     { a.releaseKnob.get(), 71 },
                                                     { a.kneeLabel.get(), 72 },      { a.lookaheadLabel.get(), 74 },
                                                     { a.meterSlider.get(), 68 },    { a.thresholdLabel.get(), 68 },
                                                     { a.peakButton.get(), 67 },     { a.rmsButton.get(), 67 },
                                                     { a.transButton.get(), 67 },    { a.thruButton.get(), 67 } };

    for (const auto& [c, slot] : slots)
        EXPECT_EQ (parameterIdOf (*c), juce::var (slot)) << c->getName();

    EXPECT_TRUE (parameterIdOf (*a.rangeLabel).isVoid());

    // A lambda held in auto could not call itself, hence the std::function that captures its own
    // variable by reference. That is valid here because it is called only while the variable
    // lives.
    std::function<void (juce::Component&)> noSlots = [&noSlots] (juce::Component& c) {
        EXPECT_TRUE (parameterIdOf (c).isVoid()) << c.getName();
        for (auto* child : c.getChildren())
            noSlots (*child);
    };
    noSlots (page (1));
}

TEST_F (EnvFollowerPage, MarkDragsAreClampedAndWrittenWithUndo)
{
    auto& slider = *page().meterSlider;
    // Pointers to the callbacks are stored so that the slider's own functions are called and not
    // copies. The rows cover both limits: a knee of 80 is written as 60, and a range of -5 as 0.
    const std::tuple<std::function<void (double)>*, double, juce::Identifier, double> cases[] {
        { &slider.onBandWidthDrag, 6.0, GK::softknee, 6.0 },
        { &slider.onBandWidthDrag, 80.0, GK::softknee, 60.0 },
        { &slider.onMarkerOffsetDrag, -5.0, GK::range, 0.0 },
        { &slider.onMarkerOffsetDrag, 30.0, GK::range, 30.0 },
    };

    for (const auto& [callback, drag, key, written] : cases)
    {
        (*callback) (drag);
        EXPECT_EQ (static_cast<double> (band (0).getProperty (key)), written) << key.toString() << " " << drag;
    }

    // The clamped values must also have travelled back from the tree to the slider, which now
    // shows the last one written for each key.
    EXPECT_EQ (slider.bandWidth, 60.0f);
    EXPECT_EQ (slider.markerOffset, 30.0f);
    EXPECT_TRUE (undo().canUndo());

    // A real drag of the upper knee edge 3 dB away from the threshold: a knee of 6.
    band (0).setProperty (GK::threshold, -20.0, nullptr);
    // Half of the knee lies on each side of the threshold, so the upper edge stands at -20 + 5 =
    // -15 dB.
    band (0).setProperty (GK::softknee, 10.0, nullptr);
    const float barLength = static_cast<float> (slider.getWidth());
    // -15 dB is 45 dB above the floor of a 70 dB axis, about 0.64 of the bar. The number is used
    // only in the failure message.
    const float edge = (static_cast<float> (-20.0 + 5.0) + 60.0f) / 70.0f * barLength;
    const float pixelsPerDb = barLength / 70.0f;
    // The handle position read next is the start of the drag, so it must first reflect the new
    // threshold and knee.
    slider.updateHandlePositions();
    // Moving the edge 2 dB left leaves it 3 dB above the threshold, and the knee is twice that
    // distance.
    plkv::test::dragThrough (slider, { slider.handlePositions[3], 6.0f }, { { slider.handlePositions[3] - 2.0f * pixelsPerDb, 6.0f } });
    EXPECT_NEAR (static_cast<double> (band (0).getProperty (GK::softknee)), 6.0, 0.3) << edge;
}

TEST_F (EnvFollowerPage, ResetGesturesWriteThePagesOwnValues)
{
    auto& p = page();
    // Each row holds a control, its key, a starting value and the value after the reset. The two
    // values differ throughout, so a reset that wrote nothing would fail.
    const std::tuple<juce::Component*, juce::Identifier, double, double> cases[] {
        { p.thresholdLabel.get(), GK::threshold, -33.0, -10.0 }, { p.kneeLabel.get(), GK::softknee, 3.0, 10.0 },
        { p.rangeLabel.get(), GK::range, 12.0, 60.0 },           { p.windowLabel.get(), DK::windowtime, 200.0, 20.0 },
        { p.lookaheadLabel.get(), GK::lookahead, 5.0, 0.0 },     { p.attackKnob.get(), GK::attack, 40.0, 10.0 },
        { p.releaseKnob.get(), GK::release, 900.0, 100.0 },      { p.outKnob.get(), GK::amp, -2.0, 1.0 },
    };

    for (const auto& [control, key, before, after] : cases)
    {
        band (0).setProperty (key, before, nullptr);
        resetGesture (*control);
        EXPECT_NEAR (static_cast<double> (band (0).getProperty (key)), after, 1.0e-6) << key.toString();
    }
}

TEST_F (EnvFollowerPage, TextsThumbAndLayout)
{
    auto& p = page();
    band (0).setProperty (GK::range, 60.0, nullptr);
    band (0).setProperty (GK::lookahead, 0.0, nullptr);
    // A range of 60 and a look-ahead of 0 are shown as a symbol and a word in place of a number.
    EXPECT_TRUE (p.rangeLabel->getValueLabel().getText().startsWith (juce::String::fromUTF8 ("\xe2\x88\x9e")));
    EXPECT_EQ (p.lookaheadLabel->getValueLabel().getText(), "off");

    // The slider works in positions from 0 to 1 along the 70 dB axis: -20 dB gives 40 / 70, about
    // 0.571, and 10 dB gives 1.
    for (double threshold : { -60.0, -20.0, 0.0, 10.0 })
    {
        band (0).setProperty (GK::threshold, threshold, nullptr);
        plkv::test::pumpMessages (5);
        EXPECT_NEAR (p.meterSlider->getValue(), (threshold + 60.0) / 70.0, 1.0e-9);
    }

    EXPECT_EQ (p.getBounds().getWidth(), 227);
    EXPECT_EQ (p.getHeight(), 108);
    // Each rectangle is relative to the control's parent; the size caption deliberately starts one
    // pixel left of it.
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] {
        { p.sideChainButton.get(), { 2, 3, 20, 14 } },    { p.listenButton.get(), { 22, 3, 17, 14 } },
        { p.meterSlider.get(), { 39, 4, 186, 12 } },      { p.thresholdLabel.get(), { 49, 19, 46, 18 } },
        { p.sizeCaption.get(), { -1, 71, 50, 18 } },      { p.lookaheadLabel.get(), { 50, 88, 46, 18 } },
        { p.peakButton.get(), { 100, 23, 32, 16 } },      { p.thruButton.get(), { 186, 23, 28, 16 } },
        { p.atCaption.get(), { 92, 42, 42, 20 } },        { p.outKnob.get(), { 180, 58, 42, 42 } },
    };

    for (const auto& [c, bounds] : layout)
        EXPECT_EQ (c->getBounds(), bounds) << c->getName();
}

TEST_F (EnvFollowerPage, SideChainSwitchesFollowAndWriteTheirProperties)
{
    auto& p = page();
    plkv::test::click (*p.sideChainButton);
    EXPECT_TRUE (static_cast<bool> (band (0).getProperty (GK::sidechain)));
    undo().undo();
    // The button may follow the undo only after messages have run, so its state is polled, while
    // the property can be read directly.
    EXPECT_TRUE (plkv::test::pumpUntil ([&p] { return ! p.sideChainButton->getToggleState(); }));
    EXPECT_FALSE (static_cast<bool> (band (0).getProperty (GK::sidechain)));
}

} // namespace
