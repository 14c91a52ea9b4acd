// A bounce through the built plug-in, as a host renders one: faster than real time in offline
// mode, host automation on the rendering thread. The engine the host sets before the render plays
// from the first block, and "Shaper Type" stepped mid-file leaves a single fully dry stretch, at
// most one block long, between the fade to the dry path and the fade back.

#include "E2eAudio.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace
{
using testhost::FormatKind;

using namespace e2e::audio;

/** Stretches of at least 16 samples in which channel 0 of the output is exactly the input delayed
    by `latency` (the dry path). (start, length) pairs. */
std::vector<std::pair<int, int>> dryStretches (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int latency)
{
    std::vector<std::pair<int, int>> stretches;
    int start = 0, run = 0;

    auto close = [&]
    {
        if (run >= 16)
            stretches.emplace_back (start, run);

        run = 0;
    };

    for (int i = latency; i < out.getNumSamples(); ++i)
    {
        if (out.getSample (0, i) == in.getSample (0, i - latency))
        {
            if (run++ == 0)
                start = i;
        }
        else
        {
            close();
        }
    }

    close();
    return stretches;
}

class RoutingAutomation : public EngineThroughTheHost
{
};
} // namespace

TEST_P (RoutingAutomation, ShaperTypeSteppedInABounceLeavesAtMostOneBlockFullyDry)
{
    // As the host sets them before it renders: the saturation engine with a strong drive.
    auto* shaperType = host->findParameter ("Shaper Type");
    auto* drive = host->findParameter ("Saturation Drive");
    ASSERT_NE (shaperType, nullptr);
    ASSERT_NE (drive, nullptr);
    host->setParameter (*shaperType, 0.5f); // saturation
    host->setParameter (*drive, 0.9f);

    // Offline, no silent blocks before the render: its first block is the first after preparing.
    ASSERT_TRUE (e2e::prepared (*host, { .sampleRate = rate, .blocks = testhost::BlockPattern (blockSize), .channels = 2,
                                         .offline = true, .settleMilliseconds = 0 }));

    const auto input = testhost::makeSine (2, static_cast<int> (rate), rate, 997.0, -6.0);
    constexpr int changeBlock = 40;
    testhost::BlockPattern blocks (blockSize);
    testhost::RenderStats stats;

    const auto out = host->render (input, blocks, stats, [&] (int block, int)
    {
        if (block == changeBlock)
            host->setParameter (*shaperType, 0.25f); // tube
    });

    const int latency = host->latencySamples();
    const auto stretches = dryStretches (out, input, latency);

    ASSERT_EQ (stretches.size(), 1u) << "one fully dry stretch, after the change";
    std::printf ("[%s] fully dry for %d samples from sample %d (change at %d), latency %d\n",
                 testhost::toString (GetParam()).toRawUTF8(), stretches[0].second, stretches[0].first, changeBlock * blockSize, latency);
    EXPECT_GT (stretches[0].first, changeBlock * blockSize);
    EXPECT_LE (stretches[0].second, blockSize);
    EXPECT_EQ (latency, 6);
}

INSTANTIATE_TEST_SUITE_P (Formats, RoutingAutomation, ::testing::Values (FormatKind::vst3, FormatKind::lv2), e2e::formatName);
