/*
 * Checks the wavefold engine in a whole product, from the breakpoint list in the state tree
 * through host slots 47 to 64 to the samples that come out. Moving an existing breakpoint glides
 * and needs no rewire, while adding one or changing the mode is a rewire that settle, or a loop of
 * blocks and ticks, has to carry through. Expected outputs come from the polygon itself, worked
 * out at a few input values. The breakpoints build up within a test, so its later numbers depend
 * on the earlier edits.
 */
#include "ProductTestSupport.h"

#include "core/RangeTable.h"
#include "support/AllocationCounter.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using namespace plkv::test;

constexpr double wavefoldRate = 48000.0;
constexpr int wavefoldBlock = 512;

/** The product with the wavefold engine selected, at "naive" quality (no latency: the polygon's
    values come out as they are) and without DC removal. */
struct WavefoldPath : public ProductTest
{
    WavefoldPath()
    {
        setParam (PK::shapertype, plkv::shaperType::wavefold);
        setParam (PK::renderquality, plkv::renderQuality::naive);
        // The tests feed constants, which DC removal would draw towards zero.
        setParam (PK::dckillerfreq, static_cast<double> (plkv::pr::dcKillFreq.minimum));
    }

    juce::ValueTree wavefold() { return child (PK::wavefold); }
    // Looked up anew at each call, so a test that has loaded another state does not hold on to an
    // old list.
    juce::ValueTree list() { return wavefold().getChildWithName (PK::breakpointlist); }
    plkv::WavefoldProc& node() { return *proc->wavefoldController->node; }

    // Both coordinates are set before the point joins a list, so listeners on the list meet a
    // complete point.
    static juce::ValueTree breakpoint (double x, double y)
    {
        juce::ValueTree b (PK::breakpoint);
        b.setProperty (PK::xp, x, nullptr);
        b.setProperty (PK::yp, y, nullptr);
        return b;
    }

    /** numBlocks blocks of a constant on both channels; returns the last sample of channel 0. */
    double runConstant (double value, int numBlocks = 1)
    {
        return run (std::vector<double> (static_cast<size_t> (numBlocks * wavefoldBlock), value)).back();
    }
};
} // namespace

TEST_F (WavefoldPath, FreshProductHasTheWavefoldSubtreeNode104AndSlots47To64)
{
    auto w = wavefold();
    ASSERT_TRUE (w.isValid());
    ASSERT_EQ (list().getNumChildren(), 2);
    EXPECT_EQ (static_cast<double> (list().getChild (0).getProperty (PK::xp)), 0.25);
    EXPECT_EQ (static_cast<double> (list().getChild (1).getProperty (PK::yp)), 1.0);
    EXPECT_FALSE (static_cast<bool> (w.getProperty (PK::asym)));
    EXPECT_EQ (static_cast<double> (w.getProperty (PK::clippostknee)), 0.0);

    EXPECT_EQ (proc->graph->getNodeForId (GraphNodeIds::wavefold)->getProcessor(), proc->wavefoldController->node);
    EXPECT_EQ (proc->getEngine (plkv::shaperType::wavefold), proc->wavefoldController->node);
    EXPECT_EQ (proc->wavefoldController->processor, proc.get());

    // Breakpoint i owns slot 47 + 2i for x and the one after it for y, so eight points fill 47 to
    // 62. The first two slots pairs follow the default points; the rest must hold an invalid tree.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (proc->hostParams[static_cast<size_t> (47 + 2 * i)]->tree(), i < 2 ? list().getChild (i) : juce::ValueTree()) << i;

    // The defaults pass the signal: the polygon is y = x.
    prepare (wavefoldRate, wavefoldBlock);
    EXPECT_EQ (proc->getWiredRouting().shaperType, plkv::shaperType::wavefold);
    EXPECT_EQ (node().getCountInUse(), 2);
    EXPECT_NEAR (runConstant (0.7, 4), 0.7, 1.0e-15);
    // A negative input takes the mirrored side, so -0.3 is the negated value at 0.3.
    EXPECT_NEAR (runConstant (-0.3, 4), -0.3, 1.0e-15);
}

TEST_F (WavefoldPath, BreakpointEditsGlideAndListChangesComeIntoUseBehindTheBypass)
{
    prepare (wavefoldRate, wavefoldBlock);
    ASSERT_NEAR (runConstant (0.5, 4), 0.5, 1.0e-15);

    // A coordinate glides: after its ramp and glide the fold stands.
    list().getChild (0).setProperty (PK::xp, 0.5, nullptr);
    list().getChild (0).setProperty (PK::yp, 1.0, nullptr);
    list().getChild (1).setProperty (PK::yp, -1.0, nullptr);
    // Coordinates are modulated values, so editing them must not trigger a rewire.
    EXPECT_FALSE (proc->rewirePending());
    // The line from (0.5, 1) to (1, -1) has slope -4, so at 0.75 it gives 1 - 4 * 0.25 = 0. The 16
    // blocks last about 171 ms, long enough for the glide to end.
    EXPECT_NEAR (runConstant (0.75, 16), 0.0, 1.0e-7);

    // A third breakpoint comes into use behind the bypass, with the slots following it; the host
    // hears of their new values.
    struct HostSide : public juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int index, float value) override { values.emplace_back (index, value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<std::pair<int, float>> values;
    } host;

    // 51 and 52 belong to the new third point. 49, 50 and 53 are their neighbours and are watched
    // to show that they stay quiet.
    for (const int slot : { 49, 50, 51, 52, 53 })
        proc->hostParams[static_cast<size_t> (slot)]->addListener (&host);

    list().appendChild (breakpoint (1.5, 1.0), nullptr);
    EXPECT_TRUE (proc->rewireNeedsBypass());
    EXPECT_EQ (proc->hostParams[51]->tree(), list().getChild (2));
    // x 1.5 lies beyond the slot's range: the host hears of its end.
    const std::vector<std::pair<int, float>> announced { { 51, plkv::pr::wavefoldX.convertTo0to1 (plkv::pr::wavefoldX.limitValue (1.5)) },
                                                         { 52, plkv::pr::wavefoldY.convertTo0to1 (1.0f) } };
    // Compares order as well as content: x before y, one call for each, and nothing from the
    // neighbours.
    EXPECT_EQ (host.values, announced);

    // The listener is a local object and the parameters outlive it, so it must be removed before
    // the test function ends.
    for (const int slot : { 49, 50, 51, 52, 53 })
        proc->hostParams[static_cast<size_t> (slot)]->removeListener (&host);

    settle();
    EXPECT_EQ (node().getCountInUse(), 3);
    EXPECT_NEAR (runConstant (0.75, 4), 0.0, 1.0e-7);
    // In mirrored mode the curve runs from the origin to (0.5, 1), so 0.25 gives 0.5 and -0.25
    // gives -0.5.
    EXPECT_NEAR (runConstant (-0.25, 4), -0.5, 1.0e-7) << "mirrored";

    // Host slot 63 switches to the free polygon: segment 0 continues to the left with slope -4,
    // to 4 at -0.25, which the output stage clips just below 1.
    proc->hostParams[63]->setValueNotifyingHost (1.0f);
    // The tick carries the host's value into the tree; settle then brings the new mode into use in
    // the node.
    tick();
    EXPECT_TRUE (static_cast<bool> (wavefold().getProperty (PK::asym)));
    settle();
    EXPECT_TRUE (node().isFreeModeActive());
    // The stored knee is 0.0, yet the expected level is that of 0.001, the value a knee below the
    // range ends up with.
    EXPECT_NEAR (runConstant (-0.25, 4), plkv::kneePointFromDb (0.001f), 1.0e-9);
    EXPECT_NEAR (runConstant (0.75, 4), 0.0, 1.0e-7);
}

TEST_F (WavefoldPath, ListAndModeChangesAllocateNothingOnTheAudioThread)
{
    prepare (wavefoldRate, wavefoldBlock);
    settle();
    juce::AudioBuffer<double> buffer (4, wavefoldBlock);

    for (int round = 0; round < 4; ++round)
    {
        // Even rounds add a point, at 0.9 and then 0.92. Round 1 turns the free mode on and round
        // 3 turns it off again.
        if (round % 2 == 0)
            list().appendChild (breakpoint (0.9 + 0.01 * round, -0.5), nullptr);
        else
            wavefold().setProperty (PK::asym, round == 1, nullptr);

        // Runs until no rewire is pending and the bypass has faded back to full gain, so the
        // blocks during the fades are counted too. The limit keeps a rewire that does not finish
        // from hanging the test.
        for (const WaitLimit limit; ! limit.passed() && (proc->rewirePending() || proc->bypassStage.gain.load() < 1.0);)
        {
            buffer.clear();

            {
                // The inner scope ends the counting before tick, whose work may allocate.
                plkv::test::ScopedAllocationCounter counter;
                proc->processBlock (buffer, midi);
                ASSERT_EQ (counter.count(), 0u) << round;
            }

            tick();
        }
    }

    // Two default points plus those of rounds 0 and 2.
    EXPECT_EQ (node().getCountInUse(), 4);
}

TEST_F (WavefoldPath, PresetWithBadValuesInEveryWavefoldKeyKeepsTheOutputFiniteAndAudible)
{
    for (const char* bad : { "nan", "inf", "-1e300", "1e300" })
    {
        // The state is read again in each round, so later rounds start from what the previous bad
        // preset left behind.
        juce::MemoryBlock bytes;
        proc->getStateInformation (bytes);
        auto xml = juce::parseXML (bytes.toString());
        ASSERT_NE (xml, nullptr);
        auto* w = xml->getChildByName ("wavefold");
        ASSERT_NE (w, nullptr);
        w->setAttribute ("asym", bad);
        w->setAttribute ("clippostknee", bad);
        auto* l = w->getChildByName ("breakpointlist");
        ASSERT_NE (l, nullptr);

        for (auto* b : l->getChildIterator())
        {
            b->setAttribute ("xp", bad);
            b->setAttribute ("yp", bad);
        }

        const auto text = xml->toString();
        proc->setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        prepare (wavefoldRate, wavefoldBlock);

        const auto out = run (sine (0.5, 760.0, wavefoldRate, 16 * wavefoldBlock));

        for (const double v : out)
            ASSERT_TRUE (std::isfinite (v)) << bad;

        EXPECT_GT (rms (out, 0, out.size()), 0.05) << bad;
        // Bad coordinates are replaced, but their points stay in the list.
        EXPECT_EQ (node().getCountInUse(), 2) << bad;
    }
}
