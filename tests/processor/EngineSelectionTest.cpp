#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "dsp/FastPow2.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <limits>

namespace
{
using GK = plkv::GlobalKeySet;
using PK = plkv::ProcessorKeySet;
using SK = plkv::SaturationKeys;
using HK = plkv::HarmonicKeys;
namespace shaperType = plkv::shaperType;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** The product at "naive" quality (no latency, exact curves), with the harmonic engine playing
    the second harmonic alone and the saturation engine driven by 20 dB: a constant 0.5 comes
    out as 2 x^2 - 1 = -0.5 from the one and tanh (5) from the other. */
struct EngineSelectionTest : public ::testing::Test
{
    EngineSelectionTest()
    {
        proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
        harmonic().setProperty (HK::levels()[0], -80.0, nullptr);
        harmonic().setProperty (HK::levels()[1], 0.0, nullptr);
        proc.state.getChildWithName (SK::saturation).setProperty (GK::drive, 20.0, nullptr);
    }

    juce::ValueTree harmonic() { return proc.state.getChildWithName (HK::harmonic); }

    void select (double type) { proc.params.setProperty (PK::shapertype, type, nullptr); }

    /** One block of a constant on both channels; returns the last sample of channel 0. */
    double runConstant (double value)
    {
        juce::AudioBuffer<double> buffer (4, blockSize);
        buffer.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, value);

        proc.processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (1, blockSize - 1), buffer.getSample (0, blockSize - 1));
        return buffer.getSample (0, blockSize - 1);
    }

    static double saturated() { return std::tanh (0.5 * plkv::fastPow2 (20.0 * plkv::dbToLog2Factor)); }

    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (EngineSelectionTest, FreshProductPlaysTheHarmonicEngineSelectedBySlotOne)
{
    EXPECT_EQ (static_cast<int> (proc.params.getProperty (PK::shapertype)), shaperType::harmonic);
    EXPECT_TRUE (proc.params.getProperty (PK::shapertype).isInt());

    auto* slot = proc.hostParams[1];
    EXPECT_EQ (slot->getName (1024), "Shaper Type");
    EXPECT_EQ (slot->getName (8), "ShaprTyp");
    EXPECT_EQ (slot->range, &plkv::pr::shaperType);
    EXPECT_EQ (slot->getText (slot->getValue(), 1024), "harmonic");

    struct Engine
    {
        int type;
        AudioProcessorGraphTS::NodeID id;
        juce::AudioProcessor* node;
    };

    for (const auto& e : { Engine { shaperType::harmonic, 103, proc.harmonicController.node },
                           Engine { shaperType::saturation, 101, proc.saturationController.node },
                           Engine { shaperType::tube, 100, proc.tubeController.node },
                           Engine { shaperType::steps, 102, proc.stepsController.node },
                           Engine { shaperType::wavefold, 104, proc.wavefoldController.node } })
    {
        auto node = proc.graph->getNodeForId (e.id);
        ASSERT_NE (node, nullptr) << e.id;
        EXPECT_EQ (node->getProcessor(), e.node);
        EXPECT_EQ (proc.getEngine (e.type), e.node);
    }

    EXPECT_EQ (proc.getEngine (-1), nullptr);
    EXPECT_EQ (proc.getEngine (shaperType::count), nullptr);
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::harmonic);

    proc.prepareToPlay (rate, blockSize);
    EXPECT_NEAR (runConstant (0.5), -0.5, 1.0e-12);
}

TEST_F (EngineSelectionTest, AnotherEngineIsWiredAtTheNextBlockAndPlaysOnceTheTimerRebuilt)
{
    proc.prepareToPlay (rate, blockSize);
    ASSERT_NEAR (runConstant (0.5), -0.5, 1.0e-12);

    select (shaperType::saturation);
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::harmonic); // nothing happens off the audio thread

    // The block rewires first; the sequence it renders is still the old one, without its engine.
    EXPECT_EQ (runConstant (0.5), 0.5);
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::saturation);
    EXPECT_TRUE (proc.graph->rebuildPending.load());

    proc.onTimer();
    EXPECT_FALSE (proc.graph->rebuildPending.load());
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);

    select (shaperType::harmonic);
    runConstant (0.5);
    proc.onTimer();
    EXPECT_NEAR (runConstant (0.5), -0.5, 1.0e-12);
}

TEST_F (EngineSelectionTest, PositionWithoutAnEngineConnectsInputToOutputAndNanKeepsTheEngine)
{
    proc.prepareToPlay (rate, blockSize);

    // values outside the choices
    for (const double type : { 7.0, -1.0 })
    {
        select (type);
        runConstant (0.25);
        proc.onTimer();
        EXPECT_EQ (proc.getWiredShaperType(), -1) << type;
        EXPECT_EQ (runConstant (0.25), 0.25) << type;
        EXPECT_EQ (proc.getLatencySamples(), 0);
    }

    select (2.9); // truncated, as a stored choice
    runConstant (0.5);
    proc.onTimer();
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);

    select (std::numeric_limits<double>::quiet_NaN());
    runConstant (0.5);
    proc.onTimer();
    EXPECT_EQ (proc.getWiredShaperType(), shaperType::saturation);
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);
}

TEST_F (EngineSelectionTest, PrepareWiresTheSelectedEngineAtOnceAndReportsItsLatency)
{
    proc.params.setProperty (PK::renderquality, plkv::renderQuality::max, nullptr);
    proc.params.setProperty (PK::linphaseprocessing, true, nullptr);
    select (shaperType::saturation);
    proc.prepareToPlay (rate, blockSize);

    EXPECT_EQ (proc.getWiredShaperType(), shaperType::saturation);
    EXPECT_EQ (proc.getLatencySamples(), 150);

    // Every engine has the render settings, wired in or not.
    for (const int type : { shaperType::harmonic, shaperType::saturation, shaperType::wavefold })
    {
        EXPECT_EQ (proc.getEngine (type)->getOversamplingFactor(), 8) << type;
        EXPECT_TRUE (proc.getEngine (type)->getEngineSettings().linearPhase) << type;
        EXPECT_EQ (proc.getEngine (type)->getLatencySamples(), 150) << type;
    }

    // A latency that changes at a block boundary reaches the host from the timer.
    select (7.0); // outside the choices: no engine, no latency
    runConstant (0.0);
    proc.onTimer();
    EXPECT_EQ (proc.getLatencySamples(), 0);

    select (shaperType::harmonic);
    runConstant (0.0);
    proc.onTimer();
    EXPECT_EQ (proc.getLatencySamples(), 150);
}

TEST_F (EngineSelectionTest, HostWriteOfSlotOneSelectsTheEngine)
{
    proc.prepareToPlay (rate, blockSize);

    auto* slot = proc.hostParams[1];
    slot->setValueNotifyingHost (plkv::pr::shaperType.convertTo0to1 (static_cast<float> (shaperType::saturation)));
    proc.onTimer(); // the slot's value reaches the tree
    EXPECT_EQ (static_cast<int> (proc.params.getProperty (PK::shapertype)), shaperType::saturation);

    runConstant (0.5);
    proc.onTimer(); // the rewired graph's sequence
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);
}

TEST_F (EngineSelectionTest, SwitchingEnginesOnTheAudioThreadAllocatesNothing)
{
    proc.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<double> buffer (4, blockSize);
    buffer.clear();
    proc.processBlock (buffer, midi);

    for (const int type : { shaperType::saturation, 3, shaperType::harmonic, shaperType::saturation })
    {
        select (type);
        harmonic().setProperty (HK::phases()[0], type == 3, nullptr); // a rebuild request of the engine itself

        {
            plkv::test::ScopedAllocationCounter counter;
            proc.processBlock (buffer, midi);
            proc.processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0u) << type;
        }

        proc.onTimer();
        EXPECT_EQ (proc.getWiredShaperType(), proc.getEngine (type) != nullptr ? type : -1);
    }
}
