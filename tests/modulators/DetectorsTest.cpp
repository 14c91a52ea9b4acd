/*
 * Checks a sliding maximum and a running RMS against plain calculations over stored samples. Both
 * detectors overwrite the block they are given, so expected values come from a copy, a formula or
 * the untouched input. The usual order is prepare(), setWindow(), processBlock() for the maximum
 * and reserve(), setLength(), restart(), processBlock() for the RMS. Maxima are compared exactly,
 * because a maximum is one of its inputs; the RMS gets a small tolerance except for silence.
 */
#include "modulators/RunningRms.h"
#include "modulators/SlidingMaximum.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using plkv::RunningRms;
using plkv::SlidingMaximum;

namespace
{
/** What a sliding maximum must output, from the history of the samples it has taken: the queue
    grows by one sample per sample up to W, drops to W at once when W shrinks, and from then on
    each output covers the current sample and the W before it. A block with W = 0 passes through
    and takes nothing. */
struct SlidingMaximumModel
{
    std::vector<double> history;
    int queued = 0;

    void processBlock (std::vector<double>& block, int window)
    {
        // Returning here leaves the queue as it was, so a later window continues with it: if 4
        // samples were queued before W = 0, the first output at W = 17 covers 5.
        if (window == 0 || block.empty())
            return;

        // Going from W = 25 with 25 queued to W = 4 drops 21 samples before the first output. A
        // growing W changes nothing here, so dropped samples do not come back.
        queued = std::min (queued, window);

        for (auto& v : block)
        {
            history.push_back (v);
            // The current sample is already in the history, hence the + 1: an empty queue gives a
            // span of 1, a full one at W = 10 gives 11.
            const int span = std::min (queued + 1, window + 1);
            v = *std::max_element (history.end() - span, history.end());
            queued = std::min (queued + 1, window);
        }
    }
};

/** Brute-force RMS of the last n samples (fewer at the start count as zeros). */
double bruteRms (const std::vector<double>& x, size_t end, int n)
{
    long double sum = 0.0L;

    // end is exclusive. The min() keeps the unsigned start from wrapping below zero: end = 3 with
    // n = 1000 starts at 0.
    for (size_t k = end - std::min (end, static_cast<size_t> (n)); k < end; ++k)
        sum += static_cast<long double> (x[k]) * x[k];

    // Dividing by n, not by the number of samples summed, is what makes the absent ones count as
    // zeros.
    return std::sqrt (static_cast<double> (sum / n));
}
} // namespace

//==============================================================================
TEST (SlidingMaximum, MatchesTheWindowedMaximumAcrossWindowChangesAndBlockSizes)
{
    // Windows growing, shrinking, zero and back, in blocks of 1, odd and larger sizes.
    const std::pair<int, int> schedule[] = {
        { 10, 1 }, { 10, 7 }, { 10, 3 }, { 25, 13 }, { 25, 64 }, { 4, 1 }, { 4, 37 }, { 0, 9 },
        { 0, 5 }, { 17, 2 }, { 17, 100 }, { 1, 11 }, { 33, 200 }, { 33, 1 }, { 8, 8 },
    };

    SlidingMaximum detector;
    // 40 is above the schedule's largest window, 33, so no window is limited here.
    detector.prepare (40);
    SlidingMaximumModel model;
    const auto input = testSignals::noise (5000, 11);
    size_t position = 0;

    // One pass takes 462 samples, so four take 1848 of the 5000. The state carries over, so the
    // schedule's first window also follows its last.
    for (int round = 0; round < 4; ++round)
    {
        for (const auto& [window, blockSize] : schedule)
        {
            std::vector<double> block (input.begin() + static_cast<std::ptrdiff_t> (position),
                                       input.begin() + static_cast<std::ptrdiff_t> (position + static_cast<size_t> (blockSize)));
            position += static_cast<size_t> (blockSize);

            for (auto& v : block)
                v = std::abs (v);

            auto expected = block;
            model.processBlock (expected, window);

            detector.setWindow (window);
            detector.processBlock (block.data(), blockSize);

            for (size_t i = 0; i < block.size(); ++i)
                ASSERT_EQ (block[i], expected[i]) << "window " << window << ", sample " << position - block.size() + i;
        }
    }
}

TEST (SlidingMaximum, AnIsolatedImpulseInASettledQueueLastsWindowPlusOneSamples)
{
    for (int window : { 1, 5, 882 })
    {
        SlidingMaximum detector;
        detector.prepare (1000);
        detector.setWindow (window);

        // The W + 3 leading zeros fill the queue. With W = 5 the impulse at index 8 is held
        // through index 13, six samples, and index 14 reads 0.
        std::vector<double> x (static_cast<size_t> (3 * window + 10), 0.0);
        x[static_cast<size_t> (window + 3)] = 1.0;
        detector.processBlock (x.data(), static_cast<int> (x.size()));

        EXPECT_EQ (std::count (x.begin(), x.end(), 1.0), window + 1) << window;
        EXPECT_EQ (x[static_cast<size_t> (window + 3)], 1.0);
        EXPECT_EQ (x[static_cast<size_t> (2 * window + 3)], 1.0);
        EXPECT_EQ (x[static_cast<size_t> (2 * window + 4)], 0.0);
    }
}

TEST (SlidingMaximum, WindowsAreLimitedToThePreparedLengthAndNeverAllocate)
{
    SlidingMaximum detector;
    detector.prepare (64);
    detector.setWindow (1000);
    EXPECT_EQ (detector.getWindow(), 64);

    auto x = testSignals::noise (4096, 3);

    for (auto& v : x)
        v = std::abs (v);

    // Starts after prepare() and the input vector have allocated, so only setWindow() and
    // processBlock() are measured.
    plkv::test::ScopedAllocationCounter counter;

    for (int w : { 64, 1, 63, 0, 64, 32 })
    {
        detector.setWindow (w);
        detector.processBlock (x.data(), 512);
        EXPECT_LE (detector.getQueueLength(), 64);
    }

    EXPECT_EQ (counter.count(), 0u);

    SlidingMaximum unprepared;
    unprepared.setWindow (10);
    double y[3] = { 0.1, 0.5, 0.2 };
    unprepared.processBlock (y, 3);
    EXPECT_EQ (y[1], 0.5); // no storage: window 0, samples unchanged
}

//==============================================================================
TEST (RunningRms, ConstantInputRisesAsTheSquareRootOfTheFilledShareThenHolds)
{
    for (int n : { 1, 7, 882 })
    {
        RunningRms rms;
        rms.reserve (1000);
        rms.setLength (n);
        rms.restart();

        const double a = 0.3;
        std::vector<double> x (static_cast<size_t> (3 * n), a);
        rms.processBlock (x.data(), static_cast<int> (x.size()));

        // After k samples, k of the n slots hold a squared, so the output is a * sqrt (k / n):
        // about 0.113 for n = 7 and k = 1. From k = n on, equal samples replace each other.
        for (int k = 1; k <= 3 * n; ++k)
        {
            const double expected = a * std::sqrt (std::min (1.0, static_cast<double> (k) / n));
            ASSERT_NEAR (x[static_cast<size_t> (k - 1)], expected, 1.0e-9) << "N " << n << ", sample " << k;
        }
    }
}

TEST (RunningRms, StaysExactOverMillionsOfSamplesAndReturnsToExactSilence)
{
    RunningRms rms;
    rms.reserve (2048);
    rms.setLength (1000);
    rms.restart();

    const auto input = testSignals::noise (3'000'000, 5, 0.9);
    std::vector<double> block (4096);
    double worst = 0.0;

    for (size_t start = 0; start < input.size(); start += block.size())
    {
        const size_t n = std::min (block.size(), input.size() - start);
        std::copy (input.begin() + static_cast<std::ptrdiff_t> (start), input.begin() + static_cast<std::ptrdiff_t> (start + n), block.begin());
        rms.processBlock (block.data(), static_cast<int> (n));

        // Spot checks against the brute-force window, late in the run as well as early.
        for (size_t i = 0; i < n; i += 997)
            worst = std::max (worst, std::abs (block[i] - bruteRms (input, start + i + 1, 1000)));
    }

    EXPECT_LT (worst, 1.0e-6);

    // An integer sum leaves no residue: a window of silence reads exactly 0.
    std::vector<double> silence (1000, 0.0);
    // 1000 zeros are exactly one window, so the last of them pushes out the final noise sample.
    rms.processBlock (silence.data(), 1000);
    EXPECT_EQ (rms.getSum(), 0);
    EXPECT_EQ (silence.back(), 0.0);
}

TEST (RunningRms, ANewLengthKeepsTheMeanSquareSoConstantInputStaysConstant)
{
    RunningRms rms;
    rms.reserve (5000);
    rms.setLength (441);
    rms.restart();

    std::vector<double> x (2000, 0.5);
    rms.processBlock (x.data(), 2000);

    for (int length : { 4410, 23, 1, 999 })
    {
        // Without a restart() the stored sum has to be scaled to the new length. Left as it was,
        // going from 441 to 4410 would first read about 0.5 * sqrt (441 / 4410), or 0.158.
        rms.setLength (length);
        std::fill (x.begin(), x.end(), 0.5);
        rms.processBlock (x.data(), 2000);

        for (double v : x)
            ASSERT_NEAR (v, 0.5, 1.0e-9) << length;
    }
}

TEST (RunningRms, SamplesBeyondTheFixedPointHeadroomSaturateInsteadOfOverflowing)
{
    for (int n : { 1, 2, 64, 1000 })
    {
        RunningRms rms;
        rms.reserve (1000);
        rms.setLength (n);
        rms.restart();

        // 256 is the largest representable level; 1000 (the sanitiser's limit) and beyond saturate.
        for (double level : { 256.0, 1000.0, -1.0e300, std::numeric_limits<double>::infinity() })
        {
            // Twice the length, so the last output comes from a window holding this level alone. A
            // negative sum would show that the integer had wrapped.
            std::vector<double> x (static_cast<size_t> (2 * n), level);
            rms.processBlock (x.data(), 2 * n);

            EXPECT_GE (rms.getSum(), 0) << n << " " << level;
            EXPECT_NEAR (x.back(), 256.0, 1.0e-9) << n << " " << level;
        }

        // NaN counts as silence; the sum recovers completely.
        std::vector<double> x (static_cast<size_t> (2 * n), std::numeric_limits<double>::quiet_NaN());
        rms.processBlock (x.data(), 2 * n);
        EXPECT_EQ (x.back(), 0.0) << n;
        EXPECT_EQ (rms.getSum(), 0) << n;
    }
}

TEST (RunningRms, LengthsAreLimitedToOneUpToTheReservedRing)
{
    RunningRms rms; // 800 entries from construction
    rms.setLength (0);
    EXPECT_EQ (rms.getLength(), 1);
    rms.setLength (-5);
    EXPECT_EQ (rms.getLength(), 1);
    rms.setLength (100000);
    EXPECT_EQ (rms.getLength(), 800);

    rms.reserve (22050);
    std::vector<double> x (64, 0.1);
    // The ring and the vector are already allocated, so going to the full reserved length and back
    // to 3 has to happen in place.
    plkv::test::ScopedAllocationCounter counter;
    rms.setLength (22050);
    rms.processBlock (x.data(), 64);
    rms.setLength (3);
    rms.processBlock (x.data(), 64);
    EXPECT_EQ (counter.count(), 0u);
}
