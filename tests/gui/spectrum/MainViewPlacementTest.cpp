#include "support/EditorFixture.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "filters/FilterProc.h"
#include "processor/GraphNodeIds.h"
#include "gui/editor/TornelGUI.h"
#include "gui/spectrum/FrequencyViewFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;

// The band panel and the SPECTRUM page inside the product's editor as a host opens it.
TEST (SpectrumInTheMainView, PanelAndPageSitInTheirPlacesAndTheTickGlidesTheRange)
{
    plkv::test::EditorHarness h;
    h.open();
    auto& view = h.view();

    EXPECT_EQ (view.filterPanel.getBounds(), juce::Rectangle<int> (258, 28, 198, 130));
    EXPECT_EQ (view.filterPanel.getParentComponent(), &view);
    EXPECT_EQ (view.filterPanel.typeMenu.getNumItems(), 13) << "the main view's filter factory fills the type menu";

    h.params().setProperty (PK::widescopetab, 0, nullptr);
    EXPECT_EQ (view.spectrumSection.getParentComponent(), &view.bottomPanel);
    EXPECT_EQ (view.spectrumSection.getBounds(), juce::Rectangle<int> (0, 0, 322, 131));

    auto& spectrum = *view.spectrumSection.view;
    double now = 0.0;
    spectrum.clockMs = [&now] { return now; };

    auto analyzer = view.stateTree.getChildWithName ("analyzer");
    ASSERT_TRUE (analyzer.isValid());
    analyzer.setProperty (GK::filterviewrange, 40.0, nullptr);
    now = 125.0;
    h.tick();
    EXPECT_NEAR (spectrum.getFilterAxis().maximum, 30.0, 1.0e-4);
    now = 250.0;
    h.tick();
    EXPECT_DOUBLE_EQ (spectrum.getFilterAxis().maximum, 40.0);
}

// The band overlays in the product's editor: each follows the processor's own band and band node,
// draws the modulation that node applied when the processor's periodic step stamps the band, and
// edits through the processor's undo manager, which the band's host slot follows.
TEST (SpectrumInTheMainView, BandOverlaysDrawTheProcessorsBandsWithTheirModulationAndEditWithItsUndo)
{
    plkv::test::EditorHarness h;
    auto& p = h.processor();
    h.params().setProperty (PK::renderquality, 2, nullptr);
    h.params().setProperty (PK::widescopetab, 0, nullptr);
    p.prepareToPlay (48000.0, 480);
    h.open();

    auto& spectrum = *h.view().spectrumSection.view;
    const auto filters = p.state.getChildWithName (GK::filters);
    ASSERT_EQ (spectrum.bandOverlays.size(), 3u);

    for (int k = 0; k < 3; ++k)
    {
        auto* overlay = dynamic_cast<FrequencyViewFilter*> (spectrum.bandOverlays[static_cast<size_t> (k)].get());
        ASSERT_NE (overlay, nullptr) << k;
        EXPECT_EQ (overlay->getBandTree(), filters.getChild (k)) << k;
        EXPECT_EQ (overlay->findBandNode (k), p.filterController.nodes[static_cast<size_t> (k)]) << k;
        EXPECT_EQ (overlay->getBounds(), spectrum.getLocalBounds()) << k;
    }

    // Band B, a peak at 1 kHz, on at +6 dB: its curve reads +6 dB there.
    auto bandB = filters.getChild (1);
    auto& overlay = dynamic_cast<FrequencyViewFilter&> (*spectrum.bandOverlays[1]);
    bandB.setProperty (GK::enabled, true, nullptr);
    bandB.setProperty (GK::gain, 6.0, nullptr);

    const auto& table = spectrum.getFrequencyTable();
    ASSERT_EQ (overlay.getResponse().size(), table.size());
    size_t at = 0;

    for (size_t i = 1; i < table.size(); ++i)
        if (std::abs (std::log2 (table[i] / 1000.0f)) < std::abs (std::log2 (table[at] / 1000.0f)))
            at = i;

    EXPECT_NEAR (overlay.getResponse()[at].x, 6.0f, 0.1f);

    // LFO A (20 Hz) on band B's gain: after one LFO period through the processor the periodic step
    // stamps the band, and the curve swings between the extremes the node's read-out holds.
    auto lfoA = p.state.getChildWithName ("lfolist").getChild (0);
    ASSERT_TRUE (lfoA.isValid());
    lfoA.setProperty (GK::freq, 20.0, nullptr);
    juce::ValueTree rule (GK::cable);
    rule.setProperty (GK::enabled, true, nullptr);
    rule.setProperty (GK::source, GraphEndpoint::make (GraphNodeIds::lfoA, 0), nullptr);
    rule.setProperty (GK::target, GraphEndpoint::make (GraphNodeIds::filterBandA + 1, 2 + plkv::FilterProc::paramGain), nullptr);
    rule.setProperty (GK::amp, 50.0, nullptr);
    p.state.getChildWithName (GK::cablelist).appendChild (rule, nullptr);
    plkv::test::pumpMessages (20);

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    const auto run = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
        }
    };

    run (10);
    p.periodicUpdate();
    bool drewLowest = false, drewHighest = false;

    for (int i = 0; i < 4; ++i)
    {
        run (5);
        const auto& readout = p.filterController.nodes[1]->getModulatedParameter (plkv::FilterProc::paramGain).getPublishedReadout();
        const float lowest = readout.minimum.load(), highest = readout.maximum.load();
        ASSERT_GT (highest - lowest, 3.0f) << "the node's read-out of one LFO period";
        p.periodicUpdate();

        EXPECT_TRUE (overlay.animated) << i;
        const float drawn = overlay.getResponse()[at].x;
        drewLowest = drewLowest || std::abs (drawn - (6.0f + lowest)) < 0.1f;
        drewHighest = drewHighest || std::abs (drawn - (6.0f + highest)) < 0.1f;
        EXPECT_TRUE (std::abs (drawn - (6.0f + lowest)) < 0.1f || std::abs (drawn - (6.0f + highest)) < 0.1f)
            << drawn << " dB drawn, read-out " << lowest << " … " << highest;
        plkv::test::renderToImage (spectrum); // the overlay's paint steps to the other extreme
    }

    EXPECT_TRUE (drewLowest && drewHighest);
    rule.getParent().removeChild (rule, nullptr);
    plkv::test::pumpMessages (20);

    // A drag of its handle to +9 dB: one undo step of the processor's, the host slot follows.
    auto* gainSlot = p.hostParams[88 + 8 + 4];
    ASSERT_EQ (gainSlot->getName (64), "Filter B Gain");
    h.closeUndoStep();
    overlay.graphHandlePressed (overlay.mainHandle.get());
    juce::Point<double> value { 1000.0, 9.0 };
    overlay.graphHandleDragged (overlay.mainHandle.get(), value);
    overlay.graphHandleReleased (overlay.mainHandle.get(), plkv::test::mouseEventOn (*overlay.mainHandle, {}));
    EXPECT_NEAR (static_cast<double> (bandB[GK::gain]), 9.0, 1.0e-6);
    EXPECT_TRUE (plkv::test::pumpUntil ([&] { return std::abs (gainSlot->getValue() - plkv::pr::filterGain.convertTo0to1 (9.0f)) < 1.0e-5f; }))
        << gainSlot->getValue();

    h.undo().undo();
    EXPECT_NEAR (static_cast<double> (bandB[GK::gain]), 6.0, 1.0e-6);
    EXPECT_TRUE (plkv::test::pumpUntil ([&] { return std::abs (gainSlot->getValue() - plkv::pr::filterGain.convertTo0to1 (6.0f)) < 1.0e-5f; }));
}

} // namespace
