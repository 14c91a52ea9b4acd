// "Quality" stepped in an offline bounce through the built LV2, read as a host reads the latency
// port: after every block, without the message thread (JUCE's LV2 host sets the instance's
// latency from the port after each run; an exporting host renders faster than real time and
// lines the track up with what it read). The latency changes in the block whose rewiring changes
// it, the one in which the fade to the dry path ends, and three bounces of the session give the
// same samples and read the same latencies block for block.

#include "E2eAudio.h"

#include <cstdio>
#include <vector>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

constexpr int bounceBlocks = 240;

struct Step
{
    int block;          // written before this block
    const char* to;     // "Quality" text
    int latencyBefore, latencyAfter;
};

// Saturation, minimum phase: "high" 6 samples, "max" 7.
constexpr Step steps[] = { { 40, "max", 6, 7 }, { 120, "high", 7, 6 } };

struct Bounce
{
    juce::AudioBuffer<float> output;
    std::vector<int> latencyRead; // after each block
};

class OfflineLatency : public EngineThroughTheHost
{
protected:
    Bounce bounce (testhost::HostedPlugin& plugin, const juce::AudioBuffer<float>& input)
    {
        auto* quality = plugin.findParameter ("Quality");
        auto* shaperType = plugin.findParameter ("Shaper Type");
        auto* drive = plugin.findParameter ("Saturation Drive");

        if (quality == nullptr || shaperType == nullptr || drive == nullptr)
        {
            ADD_FAILURE() << "parameters missing";
            return {};
        }

        plugin.setParameter (*shaperType, shaperType->getValueForText ("saturation"));
        plugin.setParameter (*drive, 0.9f);
        plugin.setParameter (*quality, quality->getValueForText ("high"));

        // Offline, no silent blocks before the render: its first block is the first after preparing.
        const auto ready = e2e::prepared (plugin, { .sampleRate = rate, .blocks = testhost::BlockPattern (blockSize), .channels = 2,
                                                    .offline = true, .settleMilliseconds = 0 });

        if (! ready)
        {
            ADD_FAILURE() << ready.message();
            return {};
        }

        Bounce b;
        testhost::BlockPattern blocks (blockSize);
        testhost::RenderStats stats;

        b.output = plugin.render (input, blocks, stats, [&] (int block, int)
        {
            if (block > 0)
                b.latencyRead.push_back (plugin.latencyAsLastRead());

            for (const auto& s : steps)
                if (block == s.block)
                    plugin.setParameter (*quality, quality->getValueForText (s.to));
        });

        b.latencyRead.push_back (plugin.latencyAsLastRead());
        return b;
    }

    /** Samples of the block in which channel 0 is the input delayed by `latency` (the dry path). */
    static int drySamples (const Bounce& b, const juce::AudioBuffer<float>& input, int block, int latency)
    {
        int n = 0;

        for (int i = block * blockSize; i < (block + 1) * blockSize && i < b.output.getNumSamples(); ++i)
            if (i >= latency && b.output.getSample (0, i) == input.getSample (0, i - latency))
                ++n;

        return n;
    }
};
} // namespace

TEST_P (OfflineLatency, QualityStepsReportTheNewLatencyFromTheChangingBlockAndRepeat)
{
    const auto input = testhost::makeSine (2, bounceBlocks * blockSize, rate, 110.0, -6.0);
    const auto first = bounce (*host, input);
    ASSERT_EQ (first.latencyRead.size(), static_cast<size_t> (bounceBlocks));

    for (size_t k = 0; k < std::size (steps); ++k)
    {
        const auto& s = steps[k];
        const int nextStep = k + 1 < std::size (steps) ? steps[k + 1].block : bounceBlocks;

        // The block in which the fade ends: the rewiring happens there, behind the dry path (still
        // aligned with the old latency), and the processed path fades back from the next block.
        int changing = -1;

        for (int block = s.block; block < nextStep && changing < 0; ++block)
            if (drySamples (first, input, block, s.latencyBefore) >= 16)
                changing = block;

        ASSERT_GE (changing, s.block) << "no fully dry stretch after the step to " << s.to;
        std::printf ("[%s] \"Quality\" %s written before block %d: dry in block %d, latency read %d, %d, then %d\n",
                     testhost::toString (GetParam()).toRawUTF8(), s.to, s.block, changing,
                     first.latencyRead[static_cast<size_t> (changing - 1)], first.latencyRead[static_cast<size_t> (changing)],
                     first.latencyRead[static_cast<size_t> (nextStep - 1)]);

        EXPECT_LE (changing - s.block, 8) << "the fade to the dry path lasts 50 ms";

        for (int block = s.block; block < nextStep; ++block)
            EXPECT_EQ (first.latencyRead[static_cast<size_t> (block)], block < changing ? s.latencyBefore : s.latencyAfter)
                << "latency read after block " << block << ", the rewiring in block " << changing;
    }

    // Two more bounces of the same session, each in a new instance.
    for (int round = 0; round < 2; ++round)
    {
        auto again = loadInstance();
        ASSERT_NE (again, nullptr) << loadError;
        const auto other = bounce (*again, input);

        EXPECT_EQ (other.latencyRead, first.latencyRead) << "bounce " << round + 2;
        ASSERT_EQ (other.output.getNumSamples(), first.output.getNumSamples());
        int differing = 0;

        for (int ch = 0; ch < first.output.getNumChannels(); ++ch)
            for (int i = 0; i < first.output.getNumSamples(); ++i)
                differing += other.output.getSample (ch, i) != first.output.getSample (ch, i) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "samples differing from the first bounce in bounce " << round + 2;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, OfflineLatency, ::testing::Values (FormatKind::lv2), e2e::formatName);
