#include "GraphTestHelpers.h"
#include "dsp/SectionDesign.h"
#include "dsp/ZpkBiquadCascade.h"
#include "graph/DCKillerProc.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

using plkv::DCKillerProc;

namespace
{
using Signal = std::vector<std::vector<double>>; // [channel][sample]

/** Two channels: DC offsets, a low sine and some noise, so filtered and unfiltered differ. */
Signal testSignal (int numSamples, double sampleRate, unsigned seed = 7)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> noise (-0.1, 0.1);
    Signal s (2, std::vector<double> (static_cast<size_t> (numSamples)));

    for (int i = 0; i < numSamples; ++i)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * 110.0 * i / sampleRate;
        s[0][static_cast<size_t> (i)] = 0.3 + 0.5 * std::sin (phase) + noise (rng);
        s[1][static_cast<size_t> (i)] = -0.2 + 0.4 * std::cos (phase) + noise (rng);
    }

    return s;
}

/** Runs [start, start + count) of input through node in blocks of blockSize; beforeBlock (k) is
    called before the k-th block. Returns the processed samples of that range. */
template <typename BeforeBlock>
Signal process (DCKillerProc& node, const Signal& input, int start, int count, int blockSize, BeforeBlock&& beforeBlock)
{
    const int numChannels = static_cast<int> (input.size());
    Signal out (input.size(), std::vector<double> (static_cast<size_t> (count)));
    juce::AudioBuffer<double> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int k = 0, offset = 0; offset < count; ++k, offset += blockSize)
    {
        const int n = std::min (blockSize, count - offset);
        buffer.setSize (numChannels, n, false, false, true);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (input[static_cast<size_t> (ch)].begin() + start + offset, n, buffer.getWritePointer (ch));

        beforeBlock (k);
        node.processBlock (buffer, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (buffer.getReadPointer (ch), n, out[static_cast<size_t> (ch)].begin() + offset);
    }

    return out;
}

Signal process (DCKillerProc& node, const Signal& input, int start, int count, int blockSize)
{
    return process (node, input, start, count, blockSize, [] (int) {});
}

double quinticStep (double x)
{
    return x * x * x * (x * (6.0 * x - 15.0) + 10.0);
}
} // namespace

//==============================================================================
TEST (DCKillerProc, DesignAtOneThousandthOfTheRateHasTheMatchedPoleAndGain)
{
    // x = cutoff / rate = 0.001: the matched design, pole e^(-2 pi x), zero 1.
    const std::pair<double, double> cases[] = { { 44100.0, 44.1 }, { 48000.0, 48.0 }, { 352800.0, 352.8 } };

    for (const auto& [rate, cutoff] : cases)
    {
        SCOPED_TRACE (rate);
        DCKillerProc node (nullptr);
        node.setCutoff (cutoff);
        node.prepareToPlay (rate, 64);

        // The first sample primes the filter; an impulse after it shows b0 and the pole.
        Signal impulse (2, std::vector<double> (8, 0.0));
        impulse[0][1] = 1.0;
        impulse[1][1] = -1.0;
        const auto out = process (node, impulse, 0, 8, 8);

        const double gain = out[0][1];
        const double pole = 1.0 + out[0][2] / gain; // y[2] = gain * (pole - 1)

        EXPECT_NEAR (pole, 0.9937365, 1e-7);
        EXPECT_NEAR (pole, std::exp (-2.0 * juce::MathConstants<double>::pi * 0.001), 1e-12);
        EXPECT_NEAR (gain, 0.9968650, 1e-7);
        EXPECT_NEAR (out[0][3], gain * (pole - 1.0) * pole, 1e-15);

        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (out[1][i], -out[0][i]);
    }
}

//==============================================================================
struct RateAndBlock
{
    double sampleRate;
    int blockSize;
};

void PrintTo (const RateAndBlock& s, std::ostream* os)
{
    *os << s.sampleRate << " Hz, " << s.blockSize << " samples";
}

class DCKillerSettings : public ::testing::TestWithParam<RateAndBlock>
{
};

TEST_P (DCKillerSettings, ConstantInputIsRemovedFromTheFirstSample)
{
    const auto [rate, blockSize] = GetParam();

    for (const double cutoff : { 1.0, 25.0, 400.0 })
    {
        for (const int numChannels : { 1, 2 })
        {
            DCKillerProc node (nullptr, 2, 2);
            node.setCutoff (cutoff);
            node.prepareToPlay (rate, blockSize);

            const int total = static_cast<int> (rate * 0.25);
            const Signal dc (static_cast<size_t> (numChannels), std::vector<double> (static_cast<size_t> (total), 0.5));
            const auto out = process (node, dc, 0, total, blockSize);

            for (const auto& channel : out)
                for (size_t i = 0; i < channel.size(); ++i)
                    ASSERT_LT (std::abs (channel[i]), 1e-12) << "cutoff " << cutoff << ", sample " << i;
        }
    }
}

TEST_P (DCKillerSettings, SwitchingFadesAlongTheQuinticStepAndEndsExactly)
{
    const auto [rate, blockSize] = GetParam();
    const double cutoff = 20.0;
    const int fadeLength = std::max (1, static_cast<int> (std::floor (0.2 * rate + 0.5)));
    const int lead = 3000;
    const int total = lead + fadeLength + 2000;
    const auto input = testSignal (2 * total, rate);

    // The twin keeps filtering: switching off leaves the design alone, so up to the fade both
    // produce the same filtered signal.
    DCKillerProc node (nullptr), twin (nullptr);

    for (auto* n : { &node, &twin })
    {
        n->setCutoff (cutoff);
        n->prepareToPlay (rate, blockSize);
    }

    EXPECT_EQ (node.fadeLength, fadeLength);

    auto expectFade = [&] (int start, bool towardsDry)
    {
        const auto out = process (node, input, start, total - lead, blockSize);
        const auto filtered = process (twin, input, start, total - lead, blockSize);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < total - lead; ++i)
            {
                const auto u = static_cast<size_t> (i);
                const double dry = input[ch][static_cast<size_t> (start + i)];
                const double target = towardsDry ? dry : filtered[ch][u];

                if (i >= fadeLength)
                {
                    // Off ends on the input itself; on ends on the filter, which was redesigned
                    // (to the same values) and may round differently while its ramp runs.
                    if (towardsDry)
                        ASSERT_EQ (out[ch][u], target) << "after the fade, sample " << i;
                    else
                        ASSERT_NEAR (out[ch][u], target, 1e-12) << "after the fade, sample " << i;

                    continue;
                }

                const double mix = towardsDry ? double (i) / fadeLength : 1.0 - double (i) / fadeLength;
                const double weight = quinticStep (mix);
                const double expected = filtered[ch][u] + weight * (dry - filtered[ch][u]);
                ASSERT_NEAR (out[ch][u], expected, 1e-12) << "sample " << i;
            }
        }

        EXPECT_EQ (node.currentMix, towardsDry ? 1.0 : 0.0);
        EXPECT_EQ (node.fadeRemaining, 0.0);
    };

    const auto leadOut = process (node, input, 0, lead, blockSize);
    const auto leadTwin = process (twin, input, 0, lead, blockSize);
    ASSERT_EQ (leadOut, leadTwin);

    node.setCutoff (0.0);
    expectFade (lead, true);

    // Back on with the same cutoff: the filter kept running while off, so it fades in settled.
    node.setCutoff (cutoff);
    expectFade (total, false);
}

TEST_P (DCKillerSettings, ProcessingAllocatesNothingAfterPrepare)
{
    const auto [rate, blockSize] = GetParam();
    DCKillerProc node (nullptr);
    node.setCutoff (5.0);
    node.prepareToPlay (rate, blockSize);

    const auto input = testSignal (blockSize * 3, rate);
    juce::AudioBuffer<double> buffer (2, blockSize);
    juce::AudioBuffer<double> longBuffer (2, blockSize * 3);
    juce::MidiBuffer midi;
    const double cutoffs[] = { 0.0, 12.0, 0.0, 25.0, 25.0, 1.0 };

    plkv::test::ScopedAllocationCounter counter;

    for (int k = 0; k < 400; ++k)
    {
        if (k % 40 == 0)
            node.setCutoff (cutoffs[(k / 40) % 6]);

        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[static_cast<size_t> (ch)].data(), blockSize);

        node.processBlock (buffer, midi);
    }

    // A block longer than prepared goes through in pieces.
    for (int ch = 0; ch < 2; ++ch)
        longBuffer.copyFrom (ch, 0, input[static_cast<size_t> (ch)].data(), blockSize * 3);

    node.processBlock (longBuffer, midi);

    EXPECT_EQ (counter.count(), 0u);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize * 3; ++i)
            ASSERT_TRUE (std::isfinite (longBuffer.getSample (ch, i)));
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, DCKillerSettings,
                          ::testing::Values (RateAndBlock { 44100.0, 1 }, RateAndBlock { 44100.0, 512 }, RateAndBlock { 48000.0, 37 },
                                             RateAndBlock { 96000.0, 1024 }, RateAndBlock { 192000.0, 333 },
                                             RateAndBlock { 352800.0, 4096 }));

//==============================================================================
TEST (DCKillerProc, PreparationSetsTheFadeAndGlideLengthsAndFinishesAnyFade)
{
    const std::tuple<double, double, int> cases[] = {
        { 44100.0, 8820.0, 882 }, { 48000.0, 9600.0, 960 },   { 22050.0, 4410.0, 441 },
        { 705600.0, 141120.0, 14112 }, { 11.0, 2.0, 1 }, { 1.0, 1.0, 1 },
    };

    for (const auto& [rate, fadeLength, glideLength] : cases)
    {
        DCKillerProc node (nullptr);
        node.prepareToPlay (rate, 16);
        EXPECT_EQ (node.fadeLength, fadeLength) << rate;
        EXPECT_EQ (node.filter.getRampLength(), glideLength) << rate;
        EXPECT_TRUE (node.primePending);
    }

    // A fade that is running when the node is prepared again ends at its target.
    DCKillerProc node (nullptr);
    node.setCutoff (10.0);
    node.prepareToPlay (44100.0, 64);
    node.setCutoff (0.0);
    process (node, testSignal (64, 44100.0), 0, 64, 64);
    ASSERT_GT (node.fadeRemaining, 0.0);

    node.prepareToPlay (44100.0, 64);
    EXPECT_EQ (node.currentMix, 1.0);
    EXPECT_EQ (node.fadeRemaining, 0.0);
}

TEST (DCKillerProc, CutoffChangeWhileOnGlidesWithoutAFade)
{
    DCKillerProc node (nullptr);
    node.setCutoff (5.0);
    node.prepareToPlay (44100.0, 500);
    const auto input = testSignal (2000, 44100.0);
    process (node, input, 0, 500, 500);

    node.setCutoff (25.0);
    process (node, input, 0, 500, 500);
    EXPECT_EQ (node.filter.getRampRemaining(), 382);
    EXPECT_EQ (node.fadeRemaining, 0.0);
    EXPECT_EQ (node.currentMix, 0.0);

    process (node, input, 500, 500, 500);
    EXPECT_EQ (node.filter.getRampRemaining(), 0);

    const auto target = node.filter.getTarget (0);
    const auto reached = node.filter.getCurrent (0);
    EXPECT_NEAR (reached.a1, target.a1, 1e-12);
    EXPECT_NEAR (reached.b0, target.b0, 1e-12);
    EXPECT_NEAR (target.a1, -std::exp (-2.0 * juce::MathConstants<double>::pi * 25.0 / 44100.0), 1e-15);
}

TEST (DCKillerProc, OffFromTheStartPassesTheSignalUnchanged)
{
    // Constructed off: identity filter at mix 0, so the output is the input.
    DCKillerProc node (nullptr);
    node.prepareToPlay (48000.0, 100);
    const auto input = testSignal (1000, 48000.0);
    EXPECT_EQ (process (node, input, 0, 1000, 100), input);
}

TEST (DCKillerProc, GraphNodeWithoutConnectedInputsLeavesTheBlockAlone)
{
    plkv::test::OwnerProcessor owner;
    AudioProcessorGraphTS graph (owner, 1024, 44100.0);
    DCKillerProc node (&graph);
    node.setCutoff (20.0);
    node.prepareToPlay (44100.0, 256);

    const auto input = testSignal (256, 44100.0);
    EXPECT_EQ (process (node, input, 0, 256, 256), input);

    node.numConnectedInputs = 1;
    EXPECT_NE (process (node, input, 0, 256, 256), input);
}

TEST (DCKillerProc, InvalidCutoffsAreRefused)
{
    DCKillerProc node (nullptr);
    node.setCutoff (10.0);

    for (const double bad : { -1.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        node.setCutoff (bad);
        EXPECT_EQ (node.getRequestedCutoff(), 10.0);
    }
}

//==============================================================================
TEST (DCKillerProc, CutoffChangesFromAnotherThreadTakeHoldAtBlockBoundaries)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    constexpr int numBlocks = 4000;
    const auto input = testSignal (blockSize * numBlocks, rate);

    DCKillerProc node (nullptr);
    node.setCutoff (5.0);
    node.prepareToPlay (rate, blockSize);

    // The audio thread records the cutoff in force during each block; a single-threaded replay
    // that applies exactly those values before each block must give the same bits. A change that
    // landed inside a block (a torn design or fade) would make the two differ.
    std::vector<double> cutoffInBlock (numBlocks);
    std::atomic<int> numPosted { 0 };
    std::atomic<bool> done { false };

    std::thread messageThread ([&]
    {
        const double values[] = { 0.0, 12.5, 25.0, 0.0, 1.0, 7.0 };

        for (int i = 0; ! done.load(); ++i)
        {
            node.setCutoff (values[i % 6]);
            ++numPosted;
            std::this_thread::sleep_for (std::chrono::microseconds (37));
        }
    });

    // Now and then the audio side waits for a fresh post, so that changes arrive during the run
    // even when a loaded machine leaves the setter thread no time of its own.
    auto awaitNewPost = [&numPosted]
    {
        for (const int before = numPosted.load(); numPosted.load() == before;)
            std::this_thread::yield();
    };

    awaitNewPost();

    const auto out = process (node, input, 0, blockSize * numBlocks, blockSize, [&] (int k)
    {
        if (k > 0)
            cutoffInBlock[static_cast<size_t> (k - 1)] = node.cutoff;

        if (k % 250 == 0)
            awaitNewPost();
    });

    cutoffInBlock.back() = node.cutoff;
    done = true;
    messageThread.join();

    std::set<double> seen (cutoffInBlock.begin(), cutoffInBlock.end());
    ASSERT_GE (seen.size(), 3u) << "the setter thread never got in";

    DCKillerProc replay (nullptr);
    replay.setCutoff (5.0);
    replay.prepareToPlay (rate, blockSize);

    const auto expected = process (replay, input, 0, blockSize * numBlocks, blockSize, [&] (int k)
    {
        replay.setCutoff (cutoffInBlock[static_cast<size_t> (k)]);
    });

    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
            ASSERT_EQ (out[ch][i], expected[ch][i]) << "block " << i / blockSize;
}

// Steady and on, the node runs its first-order section itself: in plain steps exactly as the
// biquad cascade runs it (an engine's instance before a single-precision down-sampler relies on
// that), in pairwise steps (the graph's node) to rounding far below the signal's last bit.
TEST (DCKillerProc, SteadyFilteringIsTheCascadesSection)
{
    constexpr double rate = 96000.0;
    const auto input = testSignal (6000, rate);

    for (const bool pairwise : { false, true })
    {
        SCOPED_TRACE (pairwise ? "pairwise" : "plain");
        DCKillerProc node (nullptr);
        node.pairwiseRecursion = pairwise;
        node.setCutoff (2.5);
        node.prepareToPlay (rate, 512);

        plkv::ZpkBiquadCascade<1> reference;
        plkv::ZpkSectionList<1> design;
        design.sections[0] = plkv::dcKillerSection (2.5 / rate);
        design.count = 1;
        reference.setSections (design, 0);
        reference.reset (2);

        auto expected = input;
        double* channels[2] = { expected[0].data(), expected[1].data() };
        reference.primeState (channels, 2);
        reference.process (channels, static_cast<int> (expected[0].size()), 2);

        // Odd blocks, so that pairs straddle block ends.
        const auto out = process (node, input, 0, 6000, 333);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < out[ch].size(); ++i)
            {
                if (pairwise)
                    ASSERT_NEAR (out[ch][i], expected[ch][i], 1e-13) << i;
                else
                    ASSERT_EQ (out[ch][i], expected[ch][i]) << i;
            }
        }
    }
}

//==============================================================================
namespace
{
/** Two channels of a DC offset under a low and a higher tone, as a function of time, so that the
    same signal can be sampled at any rate (channel 1 inverted). */
Signal toneAtRate (double rate, double fromSeconds, int numSamples)
{
    Signal s (2, std::vector<double> (static_cast<size_t> (numSamples)));

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = fromSeconds + i / rate;
        const double v = 0.3 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t)
                         + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 1234.0 * t);
        s[0][static_cast<size_t> (i)] = v;
        s[1][static_cast<size_t> (i)] = -v;
    }

    return s;
}

double largestDifference (const Signal& a, const Signal& b)
{
    double d = 0.0;

    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            d = std::max (d, std::abs (a[ch][i] - b[ch][i]));

    return d;
}
} // namespace

// A re-preparation while the signal goes on (a rewiring, possibly at another oversampled rate):
// the filter continues from the memory taken before it and follows a filter that ran at the new
// rate all along, where priming from the first sample after it swings by that sample's distance
// from the DC. A memory with nothing learnt starts from rest, an inverted one continues the
// inverted signal.
TEST (DCKillerProc, MemoryTakenBeforeAPreparationContinuesAtAnyRate)
{
    // Broken off at a crest of the low tone, half a unit from the DC.
    constexpr double cutoff = 2.5, seconds = 1.0 + 0.25 / 110.0;
    const std::pair<double, double> rates[] = { { 48000.0, 48000.0 }, { 96000.0, 48000.0 }, { 44100.0, 352800.0 } };

    for (const auto& [before, after] : rates)
    {
        SCOPED_TRACE (std::to_string (before) + " Hz -> " + std::to_string (after) + " Hz");
        const int lengthAfter = static_cast<int> (0.5 * after);
        const auto continuation = toneAtRate (after, seconds, lengthAfter);

        // The filter that ran at the new rate all along.
        DCKillerProc reference (nullptr);
        reference.setCutoff (cutoff);
        reference.prepareToPlay (after, 512);
        process (reference, toneAtRate (after, 0.0, static_cast<int> (seconds * after)), 0, static_cast<int> (seconds * after), 512);
        const auto expected = process (reference, continuation, 0, lengthAfter, 512);

        DCKillerProc node (nullptr);
        node.setCutoff (cutoff);
        node.prepareToPlay (before, 512);
        process (node, toneAtRate (before, 0.0, static_cast<int> (seconds * before)), 0, static_cast<int> (seconds * before), 512);

        const auto memory = node.getMemory();
        ASSERT_TRUE (memory.learnt);

        node.prepareToPlay (after, 512);
        EXPECT_FALSE (node.getMemory().learnt);
        const auto primed = largestDifference (process (node, continuation, 0, lengthAfter, 512), expected);

        node.prepareToPlay (after, 512);
        node.continueFrom (memory);
        const auto carried = largestDifference (process (node, continuation, 0, lengthAfter, 512), expected);

        node.prepareToPlay (after, 512);
        node.continueFrom (memory.inverted());
        const Signal swapped { continuation[1], continuation[0] };
        const auto inverted = largestDifference (process (node, swapped, 0, lengthAfter, 512), Signal { expected[1], expected[0] });

        node.prepareToPlay (after, 512);
        node.continueFrom ({});
        const auto fromRest = process (node, continuation, 0, lengthAfter, 512);

        std::printf ("[memory] %6.0f -> %6.0f Hz: primed %.4f, carried %.2e, inverted %.2e off the uninterrupted filter\n", before, after,
                     primed, carried, inverted);
        EXPECT_GT (primed, 0.2);
        EXPECT_LT (carried, 1.0e-3);
        EXPECT_LT (inverted, 1.0e-3);

        // From rest the DC passes at first.
        EXPECT_NEAR (fromRest[0][0], continuation[0][0], 1.0e-3);
        EXPECT_NEAR (fromRest[1][0], continuation[1][0], 1.0e-3);
    }
}
