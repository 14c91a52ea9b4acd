#include "modulators/DownmixToFloat.h"
#include "modulators/SignalCapture.h"

#include "graph/AudioProcessorGraphTS.h"
#include "support/AllocationCounter.h"
#include "support/GraphOwner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace
{
using plkv::SignalCapture;
using Frames = std::vector<plkv::LocatedData<juce::Range<float>>>;

juce::AudioBuffer<float> block (std::vector<float> samples)
{
    juce::AudioBuffer<float> b (1, static_cast<int> (samples.size()));

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, samples[static_cast<size_t> (i)]);

    return b;
}

std::vector<int> frameLengths (const SignalCapture& c)
{
    std::vector<int> v;

    for (int i = 0; i < c.getNumLevels(); ++i)
        v.push_back (c.getLevel (i).frameLength);

    return v;
}

std::vector<int> ringLengths (const SignalCapture& c)
{
    std::vector<int> v;

    for (int i = 0; i < c.getNumLevels(); ++i)
        v.push_back (c.getLevel (i).ringLength);

    return v;
}
} // namespace

TEST (SignalCapture, LevelTablesAt44100And48000)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, 512, 44100.0);
    plkv::SignalDisplayProc node (&graph);

    // At 44.1 kHz the constructor's configuration stays: a finest frame of two samples.
    node.prepareToPlay (44100.0, 512);
    const auto& c44 = *node.stores[0];
    EXPECT_EQ (frameLengths (c44), (std::vector<int> { 2, 4, 8, 16, 32, 64, 128, 256, 512 }));
    EXPECT_EQ (ringLengths (c44).front(), 132301);
    EXPECT_EQ (ringLengths (c44)[1], 66151);
    EXPECT_EQ (ringLengths (c44).back(), 518);
    EXPECT_EQ (c44.getLevel (0).maxRing.getNumSamples(), 132301);

    node.prepareToPlay (48000.0, 512);

    for (const auto& store : node.stores)
    {
        EXPECT_EQ (frameLengths (*store), (std::vector<int> { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 }));
        EXPECT_EQ (ringLengths (*store), (std::vector<int> { 288001, 144001, 72001, 36001, 18001, 9001, 4501, 2251, 1126, 564 }));
        EXPECT_EQ (store->getLevel (0).maxRing.getNumSamples(), 0) << "a one-sample frame keeps no maxima";
        EXPECT_EQ (store->getLevel (0).decimation, 1);
        EXPECT_EQ (store->getLevel (3).decimation, 2);
    }
}

TEST (SignalCapture, FramesSpanBlockBoundariesAndCoarserLevelsMergeThem)
{
    SignalCapture c; // 44.1 kHz, frames of 2 samples
    const double sp = 1.0 / 44100.0;

    c.pushBlock (block ({ 0, 1, 2 }), 0.0);
    EXPECT_EQ (c.getLevel (0).writeIndex, 1);
    EXPECT_EQ (c.getLevel (0).remaining, 1);

    c.pushBlock (block ({ 3, 4, 5, 6, 7 }), 3 * sp);

    const auto& finest = c.getLevel (0);
    ASSERT_EQ (finest.writeIndex, 4);
    const float* mins = finest.minRing.getReadPointer (0);
    const float* maxs = finest.maxRing.getReadPointer (0);

    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (mins[k], 2.0f * k) << k;
        EXPECT_EQ (maxs[k], 2.0f * k + 1.0f) << k;
    }

    EXPECT_DOUBLE_EQ (finest.lastFrameEnd, 8 * sp);
    EXPECT_EQ (finest.remaining, 2);

    // The third level (4 samples... 8 samples per frame) completes after four finest frames.
    const auto& third = c.getLevel (2);
    ASSERT_EQ (third.frameLength, 8);
    EXPECT_EQ (third.writeIndex, 1);
    EXPECT_EQ (third.minRing.getSample (0, 0), 0.0f);
    EXPECT_EQ (third.maxRing.getSample (0, 0), 7.0f);
    EXPECT_DOUBLE_EQ (third.lastFrameEnd, 8 * sp);
    EXPECT_EQ (c.getLevel (1).writeIndex, 2);
    EXPECT_DOUBLE_EQ (c.getTime(), 8 * sp);
}

TEST (SignalCapture, ReadsTheFramesBetweenTwoTimes)
{
    SignalCapture c;
    c.reset (350, 6.0f, 350.0f / 48000.0f, 48000.0); // one-sample frames at the finest level
    const double sp = 1.0 / 48000.0;

    Frames frames { { 1.0, { 5.0f, 6.0f } } };
    c.read (frames, 0.0, 0.01);
    EXPECT_EQ (frames.size(), 1u) << "nothing pushed yet: the vector stays";

    std::vector<float> ramp (4800);
    std::iota (ramp.begin(), ramp.end(), 0.0f);
    c.pushBlock (block (ramp), 0.0); // 0.1 s

    c.read (frames, 0.05, 0.05);
    EXPECT_TRUE (frames.empty());

    // 350 points over 350 samples: the finest level, one frame per sample.
    c.read (frames, 0.1 - 350.5 * sp, 0.1); // times convert to frames by truncation
    ASSERT_EQ (frames.size(), 350u);
    EXPECT_EQ (frames.front().value.getStart(), 4450.0f);
    EXPECT_EQ (frames.back().value.getEnd(), 4799.0f);
    EXPECT_NEAR (frames.front().time, 4450 * sp, 1e-12);
    EXPECT_NEAR (frames[1].time - frames[0].time, sp, 1e-12);

    // 0.05 s over 350 points asks for about 7 samples per point: the 4-sample level.
    c.read (frames, 0.05 - 2 * sp, 0.1);
    ASSERT_EQ (frames.size(), 600u);
    EXPECT_EQ (frames.front().value, juce::Range<float> (2400.0f, 2403.0f));
    EXPECT_NEAR (frames.front().time, 0.05, 1e-12);

    // Times outside the ring leave the vector as it was.
    const auto before = frames.size();
    c.read (frames, -10.0, 0.1);
    EXPECT_EQ (frames.size(), before);
    c.read (frames, 0.0, 1.0e300);
    EXPECT_EQ (frames.size(), before);
}

TEST (SignalCapture, AlignedTimeAdvancesInWholePeriods)
{
    SignalCapture c;
    const double sp = c.getSecondsPerSample();
    const std::vector<float> samples (441, 0.25f);

    for (int b = 0; b < 10; ++b)
    {
        c.pushBlock (block (samples), b * 441 * sp);
        EXPECT_NEAR (c.getAlignedTime(), c.getTime(), 1e-6 + 1e-12);
    }

    c.setPeriod (0.005);
    double last = c.getAlignedTime();

    for (int b = 10; b < 40; ++b)
    {
        c.pushBlock (block (samples), b * 441 * sp);
        const double aligned = c.getAlignedTime();
        EXPECT_LE (aligned, c.getTime() + 1e-12);
        EXPECT_GT (aligned, c.getTime() - 0.005);
        const double steps = (aligned - last) / 0.005;
        EXPECT_NEAR (steps, std::round (steps), 1e-6);
        last = aligned;
    }

    c.setPeriod (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (c.getPeriod(), 1e-6);
    c.setPeriod (-1.0);
    EXPECT_EQ (c.getPeriod(), 1e-6);
}

TEST (SignalCapture, DownmixWritesTheFirstChannelOrTheMeanOfTwo)
{
    juce::AudioBuffer<double> source (2, 3);
    source.setSample (0, 0, 1.0);
    source.setSample (1, 0, 0.5);
    source.setSample (0, 1, -1.0);
    source.setSample (1, 1, 1.0);
    source.setSample (0, 2, 1.0e-3);
    source.setSample (1, 2, 0.0);

    juce::AudioBuffer<float> out (1, 16);
    out.clear();

    plkv::downmixToFloat (source, plkv::downmixMeanOfTwo, out);
    EXPECT_EQ (out.getNumSamples(), 3);
    EXPECT_FALSE (out.hasBeenCleared());
    EXPECT_EQ (out.getSample (0, 0), 0.75f);
    EXPECT_EQ (out.getSample (0, 1), 0.0f);
    EXPECT_EQ (out.getSample (0, 2), 0.5f * 1.0e-3f);

    plkv::downmixToFloat (source, plkv::downmixFirstChannel, out);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (0, 1), -1.0f);

    plkv::downmixToFloat (source, 3, out);
    EXPECT_EQ (out.getSample (0, 0), 1.0f) << "other modes write nothing";
}

TEST (SignalDisplayProc, CapturesConnectedPairsAtTheGraphsBlockTimeWithoutAllocating)
{
    plkv::test::GraphOwner owner;
    AudioProcessorGraphTS graph (owner, 512, 48000.0);
    plkv::SignalDisplayProc node (&graph);
    node.prepareToPlay (48000.0, 512);

    // Store 0 from input 0 alone; store 2 from the mean of inputs 4 and 5; the rest open.
    node.connectedInputs = (1u << 0) | (1u << 4) | (1u << 5) | (1u << 3);
    node.numConnectedInputs = 4;

    juce::AudioBuffer<double> buffer (8, 512);
    juce::MidiBuffer midi;

    for (int ch = 0; ch < 8; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, ch + 1.0);

    {
        plkv::test::ScopedAllocationCounter counter;

        for (int b = 0; b < 20; ++b)
        {
            graph.runningTime = 2.0 + b * 512 / 48000.0;
            node.processBlock (buffer, midi);
        }

        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_DOUBLE_EQ (node.stores[0]->getTime(), 2.0 + 20 * 512 / 48000.0);
    EXPECT_EQ (node.stores[0]->getLevel (0).minRing.getSample (0, 100), 1.0f);
    EXPECT_EQ (node.stores[2]->getLevel (0).minRing.getSample (0, 100), 5.5f);
    EXPECT_LT (node.stores[1]->getLevel (0).lastFrameEnd, 0.0) << "a pair whose first input is open is skipped";
    EXPECT_LT (node.stores[3]->getLevel (0).lastFrameEnd, 0.0);

    // A new rate empties every store.
    node.prepareToPlay (96000.0, 512);
    EXPECT_LT (node.stores[0]->getLevel (0).lastFrameEnd, 0.0);
    EXPECT_EQ (node.stores[0]->sampleRate, 96000.0);

    // Nothing at all while nothing is connected.
    node.numConnectedInputs = 0;
    node.processBlock (buffer, midi);
    EXPECT_LT (node.stores[0]->getLevel (0).lastFrameEnd, 0.0);
}

// After a pause in the pushes (no editor reads the stores) the store restarts without touching
// its rings: nothing captured before the pause is shown again. Frames of that earlier span read
// as silence, as unwritten slots do after a reset, at every level; the first read after the
// restart and before a push leaves the vector alone.
TEST (SignalCapture, ARestartShowsNothingOfTheSpanBeforeIt)
{
    SignalCapture c;
    c.reset (350, 6.0f, 350.0f / 48000.0f, 48000.0); // one-sample frames at the finest level
    const double sp = 1.0 / 48000.0;

    c.pushBlock (block (std::vector<float> (48000, 0.75f)), 0.0); // a second of a loud signal
    c.restart();

    Frames frames { { 1.0, { 5.0f, 6.0f } } };
    c.read (frames, 0.9, 1.0);
    EXPECT_EQ (frames.size(), 1u) << "nothing captured since the restart";

    // Five seconds later, 0.05 s of a quiet signal.
    c.pushBlock (block (std::vector<float> (2400, 0.25f)), 6.0);

    for (const double span : { 0.004, 0.1, 2.0 })
    {
        SCOPED_TRACE (span);
        c.read (frames, 6.05 - span, 6.05 - sp);
        ASSERT_FALSE (frames.empty());
        int quiet = 0;

        for (const auto& f : frames)
        {
            ASSERT_NE (f.value.getEnd(), 0.75f) << "a frame of the span before the pause at " << f.time;

            if (f.value.getEnd() == 0.25f)
                ++quiet;
            else
                ASSERT_EQ (f.value, juce::Range<float>()) << "at " << f.time;
        }

        EXPECT_GT (quiet, 0);
    }
}
