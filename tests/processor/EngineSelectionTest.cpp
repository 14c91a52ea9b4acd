/*
 * Checks that the shaper type property decides which engine the graph wires between input and
 * output. Tests write the property directly or through a host slot, let the pending rewire finish,
 * then play a constant and compare the last output sample with a value that tells the engines
 * apart. Wiring, reported latency and allocations during processing are checked as well. Outside
 * of prepare, a new type is only a request until blocks and timer ticks have carried it through
 * the bypass fade.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "dsp/FastPow2.h"
#include "support/AllocationCounter.h"
#include "support/ReportedLatency.h"

#include <cmath>
#include <limits>

namespace
{
using namespace plkv::test;
using SK = plkv::SaturationKeys;
using HK = plkv::HarmonicKeys;
namespace shaperType = plkv::shaperType;

constexpr double selectionRate = 48000.0;
constexpr int selectionBlock = 256;

/** The product at "naive" quality (no latency, exact curves) without DC removal, with the
    harmonic engine playing the second harmonic alone and the saturation engine driven by 20 dB:
    a constant 0.5 comes out as 2 x^2 - 1 = -0.5 from the one and tanh (5) from the other. */
struct EngineSelection : public ProductTest
{
    // The curves are set before prepare. With the first harmonic at -80 dB and the second at 0 dB,
    // 0.5 gives 2 * 0.25 - 1 = -0.5. DC removal has to stay out of the way because the test signal
    // is itself a constant.
    EngineSelection()
    {
        setParam (PK::renderquality, plkv::renderQuality::naive);
        setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum));
        harmonic().setProperty (HK::levels()[0], -80.0, nullptr);
        harmonic().setProperty (HK::levels()[1], 0.0, nullptr);
        child (SK::saturation).setProperty (GK::drive, 20.0, nullptr);
        prepare (selectionRate, selectionBlock);
    }

    juce::ValueTree harmonic() { return child (HK::harmonic); }

    // Takes a double so that tests can also write fractions, out-of-range positions and NaN. On
    // return the rewire has been given time to finish, so wiring and output can be checked
    // directly.
    void select (double type)
    {
        setParam (PK::shapertype, type);
        settle();
    }

    /** A constant on both channels for a while; returns the last sample of channel 0. */
    double runConstant (double value) { return run (std::vector<double> (static_cast<size_t> (4 * selectionBlock), value)).back(); }

    // 20 dB is a gain of 10, so this is about tanh (5) = 0.9999. The gain goes through fastPow2
    // instead of a literal 10.
    static double saturated() { return std::tanh (0.5 * plkv::fastPow2 (20.0 * plkv::dbToLog2Factor)); }
};
} // namespace

TEST_F (EngineSelection, FreshProductPlaysTheHarmonicEngineSelectedBySlotOne)
{
    EXPECT_EQ (static_cast<int> (proc->params.getProperty (PK::shapertype)), shaperType::harmonic);
    EXPECT_TRUE (proc->params.getProperty (PK::shapertype).isInt());

    auto* slot = proc->hostParams[1];
    EXPECT_EQ (slot->getName (1024), "Shaper Type");
    EXPECT_EQ (slot->getName (8), "ShaprTyp");
    EXPECT_EQ (slot->range(), &plkv::pr::shaperType);
    EXPECT_EQ (slot->getText (slot->getValue(), 1024), "harmonic");

    for (int type = 0; type < 5; ++type)
    {
        if (auto* engine = proc->getEngine (type))
        {
            const auto id = static_cast<AudioProcessorGraphTS::NodeID> (GraphNodeIds::engineNodeForShaperType (type));
            EXPECT_EQ (proc->graph->getNodeForId (id)->getProcessor(), engine);
        }
    }

    EXPECT_EQ (proc->getWiredRouting().shaperType, shaperType::harmonic);
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::harmonic, 0));
    EXPECT_NEAR (runConstant (0.5), -0.5, 1.0e-12);
}

TEST_F (EngineSelection, AnotherEngineComesInBehindTheBypassAndPlaysAfterTheFade)
{
    ASSERT_NEAR (runConstant (0.5), -0.5, 1.0e-12);

    setParam (PK::shapertype, shaperType::saturation);
    EXPECT_TRUE (proc->rewireNeedsBypass());
    // Writing the property leaves the old wiring in place; only settle() below brings in the new
    // engine.
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::harmonic, 0)); // nothing yet

    settle();
    EXPECT_TRUE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::saturation, 0));
    EXPECT_FALSE (connected (GraphNodeIds::inputGain, 0, GraphNodeIds::harmonic, 0));
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);

    select (shaperType::harmonic);
    EXPECT_NEAR (runConstant (0.5), -0.5, 1.0e-12);
}

TEST_F (EngineSelection, PositionWithoutAnEngineConnectsInputToOutputAndNanKeepsTheEngine)
{
    for (const double type : { 7.0, -1.0 })
    {
        select (type);
        EXPECT_EQ (proc->getWiredRouting().shaperType, static_cast<int> (type));
        // Compared exactly: a direct connection must hand the samples through unaltered.
        EXPECT_EQ (runConstant (0.25), 0.25) << type;
        EXPECT_EQ (plkv::test::reportedLatency (*proc), 0);
    }

    // 2.9 becomes 2, the saturation engine; rounding would give 3.
    select (2.9); // truncated, as a stored choice
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);

    // Relies on the step before: saturation is wired and is not the default, so a fallback to
    // harmonic would show in the output.
    select (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (proc->getWiredRouting().shaperType, shaperType::saturation);
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);
}

TEST_F (EngineSelection, PrepareWiresTheSelectedEngineAtOnceAndReportsItsLatency)
{
    setParam (PK::renderquality, plkv::renderQuality::max);
    setParam (PK::linphaseprocessing, true);
    setParam (PK::shapertype, shaperType::saturation);
    // No settle() follows, since prepareToPlay itself must leave no rewire pending.
    proc->prepareToPlay (selectionRate, selectionBlock);

    EXPECT_FALSE (proc->rewirePending());
    EXPECT_EQ (proc->getWiredRouting().shaperType, shaperType::saturation);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 150);

    // Every engine has the render settings, wired in or not.
    for (int type = 0; type < 5; ++type)
    {
        if (auto* engine = proc->getEngine (type))
        {
            EXPECT_EQ (engine->getOversamplingFactor(), 8) << type;
            EXPECT_TRUE (engine->getEngineSettings().linearPhase) << type;
            EXPECT_EQ (engine->getLatencySamples(), 150) << type;
        }
    }

    select (9.0); // no engine: the phase compensation is idle in linear phase, no latency
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 0);

    select (shaperType::harmonic);
    EXPECT_EQ (plkv::test::reportedLatency (*proc), 150);
}

TEST_F (EngineSelection, HostWriteOfSlotOneSelectsTheEngine)
{
    auto* slot = proc->hostParams[1];
    slot->setValueNotifyingHost (plkv::pr::shaperType.convertTo0to1 (static_cast<float> (shaperType::saturation)));
    tick(); // the slot's value reaches the tree
    EXPECT_EQ (static_cast<int> (proc->params.getProperty (PK::shapertype)), shaperType::saturation);

    settle();
    EXPECT_NEAR (runConstant (0.5), saturated(), 1.0e-9);
}

TEST_F (EngineSelection, SwitchingEnginesAllocatesNothingOnTheAudioThread)
{
    settle();
    juce::AudioBuffer<double> buffer (4, selectionBlock);

    for (const int type : { shaperType::saturation, 3, shaperType::harmonic, shaperType::saturation })
    {
        setParam (PK::shapertype, type);
        // The phase is inverted for type 3 alone, so the property changes on entering 3 and again
        // on the move to harmonic.
        harmonic().setProperty (HK::phases()[0], type == 3, nullptr); // a rebuild request of the engine itself

        // Runs until the rewire is done and the bypass gain is back at 1, so the fade in both
        // directions is covered. If the limit passes first, the wiring check after the loop tells
        // whether the type arrived.
        for (const WaitLimit limit; ! limit.passed() && (proc->rewirePending() || proc->bypassStage.gain.load() < 1.0);)
        {
            buffer.clear();

            {
                // The scope encloses processBlock but not tick(), whose allocations are not
                // counted.
                plkv::test::ScopedAllocationCounter counter;
                proc->processBlock (buffer, midi);
                ASSERT_EQ (counter.count(), 0u) << type;
            }

            tick();
        }

        EXPECT_EQ (proc->getWiredRouting().shaperType, type);
    }
}
