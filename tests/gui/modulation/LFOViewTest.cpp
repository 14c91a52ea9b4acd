/*
 * Checks the LFO pages against the LFO entries in the state. Tests write a property and read the
 * controls, or click and reset controls and read the property. The central case is the sync mode:
 * switching it gives the frequency knob another range, unit and caption while the stored number
 * stays as it is, so the knob's position has to be worked out again. Other tests cover values
 * outside the button choices, host slots, layout and the waveform icons.
 */
#include "ModPanelFixture.h"

namespace
{
using namespace plkv;
using GK = GlobalKeySet;

class LfoPage : public plkv::test::ModPanel
{
protected:
    LFOView& page (int index = 0) { return index == 0 ? *panel().lfoPageA : *panel().lfoPageB; }

    // The order is that of the stored type, so type 2 lights the third entry.
    std::vector<bool> litWaveforms()
    {
        auto& p = page();
        return { p.sinButton->getToggleState(), p.triButton->getToggleState(), p.sqrButton->getToggleState(),
                 p.rhButton->getToggleState() };
    }
};

TEST_F (LfoPage, SyncModeRebindsTheFrequencyKnobWithoutChangingTheStoredValue)
{
    auto& p = page();
    lfo (0).setProperty (GK::freq, 4.0, nullptr);
    lfo (0).setProperty (GK::syncmode, 0, nullptr);
    undo().clearUndoHistory();

    plkv::test::click (*p.syncButton);
    EXPECT_EQ (static_cast<int> (lfo (0).getProperty (GK::syncmode)), 1);
    EXPECT_EQ (p.freqCaption->getText(), "ratio");
    EXPECT_EQ (p.freqKnob->getUnitText(), ":");
    EXPECT_EQ (p.freqKnob->getParameterRange(), &pr::lfoBeatRatio);
    // The stored 4.0 is untouched; only its place on the knob changes, because the ratio range
    // maps it differently from the frequency range.
    EXPECT_EQ (static_cast<double> (lfo (0).getProperty (GK::freq)), 4.0);
    EXPECT_NEAR (p.freqKnob->getValue(), pr::lfoBeatRatio.convertTo0to1 (4.0f), 1.0e-6);
    EXPECT_TRUE (p.syncButton->getToggleState());
    EXPECT_FALSE (p.freeButton->getToggleState());

    // The click's step is closed first, so the undo takes back the mode change alone. Caption and
    // unit must follow it without a further call.
    h.closeUndoStep();
    undo().undo();
    EXPECT_EQ (static_cast<int> (lfo (0).getProperty (GK::syncmode)), 0);
    EXPECT_EQ (p.freqCaption->getText(), "freq");
    EXPECT_EQ (p.freqKnob->getUnitText(), "Hz");
    EXPECT_EQ (static_cast<double> (lfo (0).getProperty (GK::freq)), 4.0);
}

TEST_F (LfoPage, TheFrequencyResetIsOneInBothModes)
{
    auto& p = page();

    // The mode is written first, so the knob is already bound to that mode's range when it is
    // reset. Both ranges must end at a stored value of 1.
    for (int mode : { 0, 1 })
    {
        lfo (0).setProperty (GK::syncmode, mode, nullptr);
        lfo (0).setProperty (GK::freq, 7.0, nullptr);
        resetGesture (*p.freqKnob);
        EXPECT_NEAR (static_cast<double> (lfo (0).getProperty (GK::freq)), 1.0, 1.0e-6) << mode;
    }

    // The starting value of 42 differs from all three results, so a reset that wrote nothing would
    // be noticed.
    const std::tuple<juce::Component*, juce::Identifier, double> resets[] {
        { p.ampKnob.get(), GK::amp, 100.0 }, { p.smoothKnob.get(), GK::smoothing, 0.0 }, { p.phaseKnob.get(), GK::offset, 0.0 } };

    for (const auto& [knob, key, value] : resets)
    {
        lfo (0).setProperty (key, 42.0, nullptr);
        resetGesture (*knob);
        EXPECT_NEAR (static_cast<double> (lfo (0).getProperty (key)), value, 1.0e-6) << key.toString();
    }

    lfo (0).setProperty (GK::amp, 0.0, nullptr);
    EXPECT_EQ (p.ampKnob->getValueText(), "off");
}

TEST_F (LfoPage, OutOfRangeChoicesLightNoButton)
{
    auto& p = page();
    lfo (0).setProperty (GK::type, 2, nullptr);
    EXPECT_EQ (litWaveforms(), (std::vector<bool> { false, false, true, false }));
    // 4 is one past the last waveform. No button lights, not even the one lit before.
    lfo (0).setProperty (GK::type, 4, nullptr);
    EXPECT_EQ (litWaveforms(), (std::vector<bool> (4, false)));

    // With an unknown sync mode neither button lights, and the knob stays with the plain frequency
    // range.
    lfo (0).setProperty (GK::syncmode, 2, nullptr);
    EXPECT_FALSE (p.freeButton->getToggleState() || p.syncButton->getToggleState());
    EXPECT_EQ (p.freqCaption->getText(), "freq");
    EXPECT_EQ (p.freqKnob->getParameterRange(), &pr::lfoFreq);
}

TEST_F (LfoPage, HostSlotsFollowTheIndex)
{
    for (int index : { 0, 1 })
    {
        auto& p = page (index);
        // Each LFO has six slots in a row: 75 to 80 for index 0 and 81 to 86 for index 1, so the
        // two blocks meet without overlapping.
        const int base = 75 + 6 * index;
        // The four waveform buttons share the first slot and the two sync buttons the last, as
        // each group sets one value.
        const std::pair<juce::Component*, int> slots[] {
            { p.sinButton.get(), base },      { p.triButton.get(), base },      { p.sqrButton.get(), base },
            { p.rhButton.get(), base },       { p.freqKnob.get(), base + 1 },   { p.smoothKnob.get(), base + 2 },
            { p.ampKnob.get(), base + 3 },    { p.phaseKnob.get(), base + 4 },  { p.freeButton.get(), base + 5 },
            { p.syncButton.get(), base + 5 },
        };

        for (const auto& [c, slot] : slots)
            EXPECT_EQ (parameterIdOf (*c), juce::var (slot)) << index << " " << c->getName();
    }
}

TEST_F (LfoPage, LayoutAndWaveformIcons)
{
    auto& p = page();
    EXPECT_EQ (p.getWidth(), 227);
    EXPECT_EQ (p.freqKnob->getX(), 12);
    EXPECT_EQ (p.smoothKnob->getX(), 64);
    EXPECT_EQ (p.phaseKnob->getX(), 121);
    EXPECT_EQ (p.ampKnob->getX(), 173);
    EXPECT_EQ (p.freeButton->getBounds(), juce::Rectangle<int> (6, 20, 27, 16));
    EXPECT_EQ (p.rhButton->getBounds(), juce::Rectangle<int> (197, 7, 20, 18));
    EXPECT_EQ (p.typeCaption->getText(), "type");

    // Start, end and extent of each icon's line.
    const std::tuple<int, juce::Point<float>, juce::Point<float>, juce::Rectangle<float>> icons[] {
        { 0, { 0.0f, 0.0f }, { 30.0f, 0.0f }, { 0.0f, -10.0f, 30.0f, 20.0f } },
        { 1, { 0.0f, 0.0f }, { 30.0f, 0.0f }, { 0.0f, -10.0f, 30.0f, 20.0f } },
        { 2, { 0.0f, 0.0f }, { 30.0f, 0.0f }, { 0.0f, -10.0f, 30.0f, 20.0f } },
        { 3, { 0.0f, -3.0f }, { 30.0f, -2.0f }, { 0.0f, -10.0f, 30.0f, 20.0f } },
    };

    for (const auto& [waveform, start, end, bounds] : icons)
    {
        const auto path = LFOView::waveformPath (waveform);
        // The iterator keeps a reference to the path, so the path must be a named variable and not
        // a temporary.
        juce::Path::Iterator it (path);
        std::vector<juce::Point<float>> points;

        while (it.next())
            points.push_back ({ it.x1, it.y1 });

        // Reading the front or back of an empty vector is undefined, so the test ends here if the
        // path has no elements.
        ASSERT_FALSE (points.empty());
        EXPECT_EQ (points.front(), start) << waveform;
        EXPECT_EQ (points.back(), end) << waveform;
        // Tolerance is needed because the sine runs through sampled points. The highest lies at
        // about -9.945, which misses -10 by 0.055.
        EXPECT_NEAR (path.getBounds().getY(), bounds.getY(), 0.06) << waveform;
        EXPECT_NEAR (path.getBounds().getBottom(), bounds.getBottom(), 0.06) << waveform;
        EXPECT_EQ (path.getBounds().getWidth(), 30.0f);
    }

    // The sine rises first: its quarter point is the top.
    const auto sinePath = LFOView::waveformPath (0);
    juce::Path::Iterator sine (sinePath);
    // Steps through nine path elements, which leaves the iterator on a point close to the quarter
    // period.
    for (int i = 0; i < 9 && sine.next();)
        ++i;
    // 7 pi / 15 is 84 degrees, with a sine of about 0.9945. Since y grows downwards, the negative
    // value means the curve starts by rising.
    EXPECT_NEAR (sine.y1, -10.0f * std::sin (7.0f * juce::MathConstants<float>::pi / 15.0f), 1.0e-4);
    EXPECT_EQ (page().sinButton->iconInset, 1.0f);
}

} // namespace
