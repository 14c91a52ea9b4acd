#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "processor/KnobController.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace plkv::test;
using namespace GraphNodeIds;

struct EngineInputs
{
    int shaperType;
    int node;
    int firstInput, lastInput;
    double peakBound; // of the graph's output under the rules below
};

// The tube, saturation, steps and wavefold curves stay near the input's level, whatever their
// settings. The harmonic levels are not limited once modulated: two rules of 80 dB per unit from
// sources within +-1 on each level may take harmonic 1 from 0 to +160 dB (weight 1e8), the others
// from -80 to +80 dB, and the engine plays that polynomial as it stands.
const EngineInputs engineInputs[] = {
    { 0, harmonic, 2, 9, 2.0e8 }, { 1, tube, 2, 3, 1000.0 }, { 2, saturation, 2, 6, 1000.0 }, { 3, steps, 2, 4, 1000.0 }, { 4, wavefold, 2, 17, 1000.0 },
};

struct SixteenRules : public ProductTest, public ::testing::WithParamInterface<EngineInputs>
{
};

std::string engineName (const ::testing::TestParamInfo<EngineInputs>& info)
{
    const char* names[] = { "Harmonic", "Tube", "Saturation", "Steps", "Wavefold" };
    return names[info.param.shaperType];
}
} // namespace

// Sixteen rules from every kind of source onto the engine's modulation inputs, at full amount,
// for a minute of a loud signal with MIDI controllers and knob moves: what the graph renders stays
// finite and within bounds, and no block allocates.
TEST_P (SixteenRules, AMinuteOfModulationStaysFiniteAndAllocatesNothing)
{
    const auto& e = GetParam();
    setParam (PK::shapertype, e.shaperType);
    setParam (PK::renderquality, plkv::renderQuality::higher);

    const int sources[] = {
        GraphEndpoint::make (lfoA, 0), GraphEndpoint::make (lfoB, 0), GraphEndpoint::make (envFollowerA, 0),
        GraphEndpoint::make (envFollowerB, 0), GraphEndpoint::make (knobs, 0), GraphEndpoint::make (knobs, 1),
        GraphEndpoint::make (knobs, 2), GraphEndpoint::make (GraphNodeIds::midi, 0), GraphEndpoint::make (GraphNodeIds::midi, 1), GraphEndpoint::make (GraphNodeIds::midi, 2),
        GraphEndpoint::make (GraphNodeIds::midi, 3), GraphEndpoint::make (GraphNodeIds::midi, 6), GraphEndpoint::make (GraphNodeIds::midi, 7), GraphEndpoint::make (GraphNodeIds::midi, 10),
        GraphEndpoint::make (GraphNodeIds::midi, 11), GraphEndpoint::make (GraphNodeIds::midi, 12),
    };

    for (int k = 0; k < 16; ++k)
    {
        juce::ValueTree rule (GK::cable);
        rule.setProperty (GK::enabled, true, nullptr);
        rule.setProperty (GK::source, sources[k], nullptr);
        const int input = e.firstInput + k % (e.lastInput - e.firstInput + 1);
        rule.setProperty (GK::target, GraphEndpoint::make (e.node, input), nullptr);
        rule.setProperty (GK::amp, k % 2 == 0 ? 100.0 : -100.0, nullptr);
        proc->cableListBinding.tree.appendChild (rule, nullptr);
    }

    // Fast LFOs, a dynamic follower, knobs away from 0.
    child (plkv::LfoKeys::lfolist).getChild (0).setProperty (GK::freq, 37.0, nullptr);
    child (plkv::LfoKeys::lfolist).getChild (1).setProperty (GK::type, 3, nullptr);
    child (plkv::KnobKeys::knobs).setProperty (plkv::KnobKeys::knob1val, 1.0, nullptr);

    prepare (48000.0, 1024);
    settle();
    ASSERT_TRUE (connected (knobs, 2, firstCable + 6, 0));

    juce::AudioBuffer<double> buffer (4, 1024);
    juce::Random random (3);
    double phase = 0.0;
    size_t allocations = 0;
    hookOutput().resetWatch();

    const int blocks = 60 * 48000 / 1024;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < 1024; ++i)
        {
            const double x = 0.9 * std::sin (phase) + 0.1 * (random.nextDouble() - 0.5);
            phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / 48000.0;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
            buffer.setSample (2, i, 0.0);
            buffer.setSample (3, i, 0.0);
        }

        midi.clear();

        if (b % 7 == 0)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), random.nextInt (1024));
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, random.nextInt (128)), random.nextInt (1024));
            midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), random.nextInt (1024));
        }

        {
            plkv::test::ScopedAllocationCounter counter;
            proc->processBlock (buffer, midi);
            allocations += counter.count();
        }

        // The timer, about 30 times a second, with the editor open; knob moves now and then.
        if (b % 2 == 0)
        {
            if (b % 40 == 0)
                child (plkv::KnobKeys::knobs).setProperty (plkv::KnobKeys::knob2val, random.nextDouble(), nullptr);

            setParam (GK::editorsopen, 1);
            tick();
        }
    }

    // The graph's own output, before the base cleans and clamps it for the host.
    const auto& watch = hookOutput();
    EXPECT_EQ (watch.hookBlocks, blocks);
    EXPECT_EQ (watch.nonFiniteSamples, 0);
    EXPECT_LE (watch.peak, e.peakBound);
    EXPECT_EQ (allocations, 0u);
    std::printf ("[sixteen rules] %s: peak %.3f\n", engineName ({ e, 0 }).c_str(), watch.peak);
}

INSTANTIATE_TEST_SUITE_P (Engines, SixteenRules, ::testing::ValuesIn (engineInputs), engineName);
