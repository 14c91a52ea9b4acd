/*
 * Follows wavefold edits through a processor that the test drives by hand, one processBlock or
 * onTimer call at a time. Coordinate edits start a glide that takes several blocks, whereas a
 * longer breakpoint list or another mode is taken up by the next block, without allocating. The
 * host's write to slot 63 needs onTimer first to reach the tree. Outputs are compared with points
 * worked out on the polygon, so the edits in a test must keep their order.
 */
#include "processor/TornelAudioProcessor.h"

#include "core/Keys.h"
#include "core/RangeTable.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cmath>
#include <string>
#include <limits>

namespace
{
using PK = plkv::ProcessorKeySet;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The product with the wavefold engine selected, at "naive" quality unless a test says
    otherwise (no latency: the polygon's values come out as they are). */
struct WavefoldWiringTest : public ::testing::Test
{
    // Runs after the members are built, so the processor exists. The tests call prepareToPlay
    // later, which then wires this selection.
    WavefoldWiringTest()
    {
        proc.params.setProperty (PK::shapertype, plkv::shaperType::wavefold, nullptr);
        proc.params.setProperty (PK::renderquality, plkv::renderQuality::naive, nullptr);
    }

    // Has to stay ahead of the processor: members are built in this order and destroyed in
    // reverse, so JUCE's message system covers the processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    TornelAudioProcessor proc;
    juce::MidiBuffer midi;

    juce::ValueTree wavefold() { return proc.state.getChildWithName (PK::wavefold); }
    juce::ValueTree list() { return wavefold().getChildWithName (PK::breakpointlist); }
    plkv::WavefoldProc& node() { return *proc.wavefoldController.node; }

    // Makes a point without a parent; it has no effect until it is appended to the list.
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
        // Kept across the blocks so that the last one can be read after the loop. numBlocks must
        // be at least 1, because a new buffer's samples are not set.
        juce::AudioBuffer<double> buffer (4, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            // processBlock works in place, so channels 2 and 3 would otherwise feed old output
            // back in.
            buffer.clear();

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, value);

            proc.processBlock (buffer, midi);
            EXPECT_EQ (buffer.getSample (1, blockSize - 1), buffer.getSample (0, blockSize - 1));
        }

        return buffer.getSample (0, blockSize - 1);
    }
};
} // namespace

TEST_F (WavefoldWiringTest, FreshProductHasTheWavefoldSubtreeNode104AndSlots47To64)
{
    auto w = wavefold();
    ASSERT_TRUE (w.isValid());
    ASSERT_EQ (list().getNumChildren(), 2);
    EXPECT_EQ (static_cast<double> (list().getChild (0).getProperty (PK::xp)), 0.25);
    EXPECT_EQ (static_cast<double> (list().getChild (0).getProperty (PK::yp)), 0.25);
    EXPECT_EQ (static_cast<double> (list().getChild (1).getProperty (PK::xp)), 1.0);
    EXPECT_EQ (static_cast<double> (list().getChild (1).getProperty (PK::yp)), 1.0);
    EXPECT_FALSE (static_cast<bool> (w.getProperty (PK::asym)));
    EXPECT_EQ (static_cast<double> (w.getProperty (PK::clippostknee)), 0.0);
    EXPECT_TRUE (proc.defaultState.getChildWithName (PK::wavefold).getChildWithName (PK::breakpointlist).isValid());

    auto node104 = proc.graph->getNodeForId (TornelAudioProcessor::wavefoldNodeId);
    // The node is dereferenced next, so a missing one must stop the test.
    ASSERT_NE (node104, nullptr);
    EXPECT_EQ (node104->getProcessor(), proc.wavefoldController.node);
    EXPECT_EQ (proc.getEngine (plkv::shaperType::wavefold), proc.wavefoldController.node);
    // The controller has to point back to this very processor.
    EXPECT_EQ (proc.wavefoldController.processor, &proc);

    for (int i = 0; i < 8; ++i)
    {
        // Names count from 1 and slots from the index: i = 0 is X1 at slot 47, and i = 7 is Y8 at
        // slot 62.
        const auto n = juce::String (i + 1);
        auto* x = proc.hostParams[static_cast<size_t> (47 + 2 * i)];
        auto* y = proc.hostParams[static_cast<size_t> (48 + 2 * i)];
        EXPECT_EQ (x->getName (1024), "Wavefold X" + n);
        // Eight characters are just enough for this short name with its digit.
        EXPECT_EQ (y->getName (8), "WvefldY" + n);
        // The slots of the six points that do not exist yet hold an invalid tree.
        EXPECT_EQ (x->tree, i < 2 ? list().getChild (i) : juce::ValueTree()) << i;
    }

    EXPECT_EQ (proc.hostParams[63]->getName (1024), "Wavefold Asym");
    EXPECT_EQ (proc.hostParams[63]->getName (8), "Wvfldasy");
    // Compares addresses: the slot must use this entry of the range table, not one with equal
    // numbers.
    EXPECT_EQ (proc.hostParams[63]->range, &plkv::pr::wavefoldSymmetry);
    EXPECT_EQ (proc.hostParams[64]->getName (1024), "Wavefold Clip Knee");
    EXPECT_EQ (proc.hostParams[64]->getName (8), "Wvfldclk");
    EXPECT_EQ (proc.hostParams[64]->range, &plkv::pr::knee);
    EXPECT_EQ (proc.hostParams[64]->getText (proc.hostParams[64]->getValue(), 1024), "0");

    // The defaults pass the signal: the polygon is y = x.
    proc.prepareToPlay (rate, blockSize);
    EXPECT_EQ (proc.getWiredShaperType(), plkv::shaperType::wavefold);
    EXPECT_EQ (node().getCountInUse(), 2);
    // The tolerance allows for rounding alone, so the default polygon must not colour the signal.
    EXPECT_NEAR (runConstant (0.7), 0.7, 1.0e-15);
    EXPECT_NEAR (runConstant (-0.3), -0.3, 1.0e-15);
}

TEST_F (WavefoldWiringTest, BreakpointEditsGlideAndListChangesComeIntoUseAtTheNextBlock)
{
    proc.prepareToPlay (rate, blockSize);
    ASSERT_NEAR (runConstant (0.5), 0.5, 1.0e-15);

    // A coordinate glides: after its ramp and glide the fold stands.
    list().getChild (0).setProperty (PK::xp, 0.5, nullptr);
    list().getChild (0).setProperty (PK::yp, 1.0, nullptr);
    list().getChild (1).setProperty (PK::yp, -1.0, nullptr);
    // One block, about 11 ms, after the edits the output is still on its way from 0.75 down to 0.
    // A jump to the new fold would fail here.
    EXPECT_GT (runConstant (0.75), 0.5);
    // With the glide over, the segment from (0.5, 1) to (1, -1) crosses zero at 0.75.
    EXPECT_NEAR (runConstant (0.75, 12), 0.0, 1.0e-7);

    // A third breakpoint comes into use with the next block's preparation, without a glide.
    list().appendChild (breakpoint (1.5, 1.0), nullptr);
    // The tree has three points now, but the node keeps using two until a block runs.
    EXPECT_EQ (node().getCountInUse(), 2);
    // The new point lies at 1.5, beyond this segment, so the value at 0.75 stays 0 even in the
    // block that takes the point up.
    EXPECT_NEAR (runConstant (0.75), 0.0, 1.0e-7);
    EXPECT_EQ (node().getCountInUse(), 3);
    EXPECT_EQ (proc.hostParams[51]->tree, list().getChild (2));
    // The mirror negates the value at 0.25, which lies halfway between the origin and (0.5, 1).
    EXPECT_NEAR (runConstant (-0.25), -0.5, 1.0e-7) << "mirrored";

    // Host slot 63 switches to the free polygon: segment 0 continues to the left with slope -4,
    // to 4 at -0.25, which the output stage clips just below 1.
    proc.hostParams[63]->setValueNotifyingHost (1.0f);
    // The slot's value enters the tree here; the block after that switches the mode.
    proc.onTimer();
    EXPECT_TRUE (static_cast<bool> (wavefold().getProperty (PK::asym)));
    EXPECT_NEAR (runConstant (-0.25), plkv::kneePointFromDb (0.001f), 1.0e-9);
    EXPECT_TRUE (node().isFreeModeActive());
    // The free mode changes the left side; between the first two points the curve is as before.
    EXPECT_NEAR (runConstant (0.75), 0.0, 1.0e-7);
}

TEST_F (WavefoldWiringTest, RebuildsForBreakpointsAndModeAllocateNothing)
{
    proc.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<double> buffer (4, blockSize);
    buffer.clear();
    // An uncounted first block keeps one-time work out of the measurement.
    proc.processBlock (buffer, midi);

    for (int round = 0; round < 4; ++round)
    {
        // Rounds 0 and 2 lengthen the list, and rounds 1 and 3 switch the free mode on and off, so
        // both kinds of rebuild are measured twice.
        if (round % 2 == 0)
            list().appendChild (breakpoint (0.9 + 0.01 * round, -0.5), nullptr);
        else
            wavefold().setProperty (PK::asym, round == 1, nullptr);

        // Starts after the edit, since building and appending a tree allocates.
        plkv::test::ScopedAllocationCounter counter;
        proc.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u) << round;
    }

    // Confirms that both added points came into use, so the zero counts belong to real rebuilds.
    EXPECT_EQ (node().getCountInUse(), 4);
}

TEST_F (WavefoldWiringTest, PresetWithBadValuesInEveryWavefoldKeyKeepsTheOutputFiniteAndAudible)
{
    // The state is saved anew in each round and so carries over from the last one, but the keys
    // under test are overwritten again.
    for (const char* bad : { "nan", "inf", "-1e300", "1e300" })
    {
        juce::MemoryBlock bytes;
        proc.getStateInformation (bytes);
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
        proc.setStateInformation (text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
        // Prepares after loading, so the first block already plays the loaded points.
        proc.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<double> buffer (4, blockSize);
        double sum = 0.0;

        for (int b = 0; b < 16; ++b)
        {
            buffer.clear();

            // The phase counts on over the blocks through b * blockSize + i, so the sine has no
            // jumps at block edges. 0.1 radians per sample is about 764 Hz at 48 kHz.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5 * std::sin (0.1 * (b * blockSize + i)));

            proc.processBlock (buffer, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                // Tested before the sample joins the sum, because an infinite sum would still pass
                // the level check.
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, i))) << bad;
                sum += buffer.getSample (0, i) * buffer.getSample (0, i);
            }
        }

        // NaN points load at the ranges' default (0, 0): a flat line, so silence is what they ask for.
        if (std::string (bad) != "nan")
        {
            EXPECT_GT (std::sqrt (sum / (16.0 * blockSize)), 0.05) << bad;
        }
        // Both points survive the load whatever their coordinates were.
        EXPECT_EQ (node().getCountInUse(), 2) << bad;
    }
}
