// The modulation pane inside the product's editor, end to end in-process: rules picked in its
// menus reach the processor's wiring and the audio.

#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/modulation/ModulationView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using plkv::test::pumpMessages;

/** Lowest and highest level (dB) of a -12 dBFS 1 kHz sine through the processor over one
    second, in windows of one period, after half a second of settling. */
std::pair<double, double> levelSpan (TornelAudioProcessor& processor)
{
    // At this rate a block of 480 samples lasts 10 ms, and one period of 1 kHz is exactly 48
    // samples.
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double phase = 0.0, lo = 1.0e9, hi = -1.0e9;

    for (int b = 0; b < 150; ++b)
    {
        for (int i = 0; i < block; ++i)
        {
            // An amplitude of 0.25 is 20 * log10 (0.25), about -12 dB.
            const auto s = static_cast<float> (0.25 * std::sin (phase));
            // The phase carries on across blocks; restarting it could put a jump into the sine and
            // disturb the level.
            phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }

        processor.processBlock (buffer, midi);

        // The first 50 blocks, half a second, are processed but not measured. The remaining 100
        // make up the measured second.
        if (b < 50)
            continue;

        // A window of one whole period gives the same sum wherever in the sine it begins, so a
        // steady tone gives a steady level.
        for (int w = 0; w < block; w += 48)
        {
            double sum = 0.0;

            for (int i = w; i < w + 48; ++i)
                sum += static_cast<double> (buffer.getSample (0, i)) * buffer.getSample (0, i);

            // Twice the mean square of a sine is its squared peak, so the untouched input reads
            // about -12 dB. The tiny addend keeps silence from taking the logarithm of zero.
            const double level = 10.0 * std::log10 (2.0 * sum / 48.0 + 1.0e-30);
            lo = std::min (lo, level);
            hi = std::max (hi, level);
        }
    }

    return { lo, hi };
}
} // namespace

TEST (ModulationPaneInTheEditor, PickingLfoAOntoInputGainSwingsTheLevelAndUndoSteadiesIt)
{
    plkv::test::EditorHarness h;
    auto& p = h.processor();
    auto state = p.state;

    state.getChildWithName (GK::params).setProperty (PK::renderquality, 2, nullptr);
    state.getChildWithName (GK::params).setProperty (PK::widescopetab, 2, nullptr);
    // At 4 Hz the measured second holds four full swings, so both extremes fall inside it.
    state.getChildWithName ("lfolist").getChild (0).setProperty (GK::freq, 4.0, nullptr);
    p.prepareToPlay (48000.0, 480);

    h.open();
    auto* view = dynamic_cast<TornelGUI*> (&h.inner());
    ASSERT_NE (view, nullptr);
    ASSERT_NE (view->modulationView, nullptr);
    auto& pane = *view->modulationView;
    EXPECT_EQ (pane.getParentComponent(), &view->modulationSection);
    EXPECT_EQ (pane.getBounds(), view->modulationSection.getLocalBounds());
    pumpMessages (20);

    const auto steadyBefore = levelSpan (p);
    EXPECT_LT (steadyBefore.second - steadyBefore.first, 0.5);

    ASSERT_EQ (pane.getRows().size(), 1u);
    // Menu ids are the stored value plus 1000. The notification is asynchronous, so the rule
    // exists only after the messages below have run.
    pane.getRows()[0]->source->setSelectedId (1000 + 28160, juce::sendNotificationAsync);
    pumpMessages (20);
    ASSERT_EQ (pane.getRows().size(), 2u);
    // Separates the two picks, so that one undo takes back the target and leaves the rule with its
    // source.
    h.inner().getUndoManager().beginNewTransaction();
    // The rows are fetched again, because the first pick changed the list.
    pane.getRows()[0]->target->setSelectedId (1000 + 33282, juce::sendNotificationAsync);
    pumpMessages (20);

    // The tree handle refers to the rule itself, so it also shows the value after the undo without
    // another lookup.
    const auto cable = state.getChildWithName (GK::cablelist).getChild (0);
    EXPECT_EQ (cable.getProperty (GK::source), juce::var (28160));
    EXPECT_EQ (cable.getProperty (GK::target), juce::var (33282));
    // Called by hand after each change of the rule and before measuring, so that the measurement
    // does not depend on when an update would come.
    p.periodicUpdate();

    const auto swinging = levelSpan (p);
    EXPECT_GT (swinging.second - swinging.first, 3.0) << swinging.first << " .. " << swinging.second;

    // Undo takes the target back: the rule no longer reaches the input gain.
    h.inner().getUndoManager().undo();
    EXPECT_EQ (cable.getProperty (GK::target), juce::var (0));
    pumpMessages (20);
    p.periodicUpdate();

    const auto steadyAfter = levelSpan (p);
    EXPECT_LT (steadyAfter.second - steadyAfter.first, 0.5) << steadyAfter.first << " .. " << steadyAfter.second;
}
