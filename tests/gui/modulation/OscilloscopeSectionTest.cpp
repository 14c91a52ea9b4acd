/*
 * Checks the oscilloscope section through the live editor panel: where its controls lie, how its
 * two sliders map values to positions, and how a source button, drags and outside writes relate to
 * the signal display's properties and the undo history. The tests write properties with a null
 * undo manager, so their setup adds no undo step, then act on the controls and read the properties
 * back. Where a control or property may follow late, the message loop is pumped before the check.
 */
#include "ModPanelFixture.h"

#include "core/RangeTable.h"

#include <cmath>

namespace
{
using namespace plkv;
using OK = OscilloscopeKeys;
using GK = GlobalKeySet;

class ScopeSection : public plkv::test::ModPanel
{
protected:
    double property (const juce::Identifier& key) { return static_cast<double> (signalDisplay().getProperty (key)); }
};

TEST_F (ScopeSection, SitsOnTheSignalPageWithItsLayout)
{
    params().setProperty (ProcessorKeySet::widescopetab, 1, nullptr);
    auto& s = scope();
    EXPECT_EQ (s.getParentComponent(), &view().bottomPanel);
    EXPECT_EQ (s.getBounds(), juce::Rectangle<int> (0, 0, 322, 131));

    // Bounds are relative to the section. The buttons leave one-pixel gaps (16 to 17, 37 to 38, 64
    // to 65), and the view ends at 12 + 310 = 322, the section's full width.
    const std::pair<juce::Component*, juce::Rectangle<int>> layout[] {
        { s.view.get(), { 12, 0, 310, 115 } },         { s.inButton.get(), { 0, 116, 16, 14 } },
        { s.outButton.get(), { 17, 116, 20, 14 } },     { s.dynaButton.get(), { 38, 116, 26, 14 } },
        { s.dynbButton.get(), { 65, 116, 26, 14 } },    { s.durationSlider.get(), { 91, 115, 229, 16 } },
        { s.yScaleSlider.get(), { 0, 2, 12, 111 } },
    };

    for (const auto& [c, bounds] : layout)
        EXPECT_EQ (c->getBounds(), bounds) << c->getName();

    EXPECT_EQ (s.view->getName(), "new component");
    EXPECT_EQ (s.inButton->getButtonText(), "in");
    EXPECT_EQ (s.dynbButton->getTooltip(), s.dynaButton->getTooltip());
    EXPECT_TRUE (s.durationSlider->getTooltip().contains ("how far into the past")) << s.durationSlider->getTooltip();
}

TEST_F (ScopeSection, InitialValuePointsOfTheTwoSliders)
{
    signalDisplay().setProperty (GK::duration, 0.1, nullptr);
    signalDisplay().setProperty (OK::yscale, 1.0, nullptr);
    auto& d = *scope().durationSlider;
    auto& y = *scope().yScaleSlider;

    // The duration slider is logarithmic from 0.001 to 5 seconds with its maximum at the left, so
    // the share is measured from the right: 0.1 s gives log(100) / log(5000), about 0.54.
    const float fromRight = (d.getTrackStart() + d.getTrackLength() - d.handlePoint().x) / d.getTrackLength();
    EXPECT_NEAR (fromRight, std::log2 (100.0f) / std::log2 (5000.0f), 0.005f) << "the maximum lies left";
    EXPECT_NEAR (d.getBipolarOrigin(), 0.0f, 1.0e-6f);

    // The zoom runs logarithmically from 0.25 to 16, six octaves. Zoom 1 lies two octaves up,
    // hence 2 / 6.
    EXPECT_NEAR (y.getValue(), 1.0 / 3.0, 1.0e-6);
    EXPECT_NEAR (y.getBipolarOrigin(), 1.0f / 3.0f, 1.0e-6f);
    const float up = (y.getTrackStart() + y.getTrackLength() - y.handlePoint().y) / y.getTrackLength();
    EXPECT_NEAR (up, 1.0f / 3.0f, 0.02f);
}

TEST_F (ScopeSection, ASourceToggleIsOneUndoStepAndFollowsUndo)
{
    // The button must start switched off for the click to switch it on; clearing the history
    // afterwards leaves only the click to count.
    signalDisplay().setProperty (OK::preenabled, false, nullptr);
    plkv::test::pumpMessages (5);
    undo().clearUndoHistory();

    plkv::test::click (*scope().inButton);
    EXPECT_TRUE (static_cast<bool> (signalDisplay().getProperty (OK::preenabled)));
    h.closeUndoStep();
    EXPECT_EQ (plkv::test::countUndoSteps (undo()), 1);

    undo().undo();
    EXPECT_FALSE (static_cast<bool> (signalDisplay().getProperty (OK::preenabled)));
    EXPECT_TRUE (plkv::test::pumpUntil ([this] { return ! scope().inButton->getToggleState(); }));
}

TEST_F (ScopeSection, DragsNeverLeaveTheRanges)
{
    auto& d = *scope().durationSlider;
    auto& y = *scope().yScaleSlider;
    const auto pump = [] { plkv::test::pumpMessages (20); };
    // Leftwards is longer: far beyond the left end must stop at 5 s, far beyond the right end at
    // 0.001 s.
    plkv::test::dragThrough (d, { 10.0f, 8.0f }, { { -500.0f, 8.0f } });
    pump();
    EXPECT_NEAR (property (GK::duration), 5.0, 1.0e-6);
    plkv::test::dragThrough (d, { 100.0f, 8.0f }, { { 900.0f, 8.0f } });
    pump();
    EXPECT_NEAR (property (GK::duration), 0.001, 1.0e-7);

    // Upwards magnifies, so a negative y far above the slider must stop at 16.
    plkv::test::dragThrough (y, { 6.0f, 50.0f }, { { 6.0f, -900.0f } });
    pump();
    EXPECT_NEAR (property (OK::yscale), 16.0, 1.0e-5);
    plkv::test::dragThrough (y, { 6.0f, 50.0f }, { { 6.0f, 900.0f } });
    pump();
    EXPECT_NEAR (property (OK::yscale), 0.25, 1.0e-6);

    // Typed values go through the range's limits.
    EXPECT_EQ (valuecontrol::typedValue (pr::scopeDuration, "60"), 5.0f);
    EXPECT_EQ (valuecontrol::typedValue (pr::scopeYScale, "0.01"), 0.25f);
}

TEST_F (ScopeSection, AnOutsideChangeMovesTheSliderAndWritesNothingBack)
{
    undo().clearUndoHistory();
    signalDisplay().setProperty (OK::yscale, 4.0, nullptr);
    // Zoom 4 is four of the six octaves above 0.25, so the slider stands at 2 / 3.
    EXPECT_NEAR (scope().yScaleSlider->getValue(), pr::scopeYScale.convertTo0to1 (4.0f), 1.0e-6);
    // Compared exactly, since a value written back after a trip through the slider's float
    // position could differ slightly.
    EXPECT_EQ (property (OK::yscale), 4.0);
    EXPECT_FALSE (undo().canUndo());
    EXPECT_NEAR (scope().view->valueAxis.maximum, 1.1 / 4.0, 1.0e-6);
}

} // namespace
