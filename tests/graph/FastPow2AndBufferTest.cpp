/*
 * Checks two helpers by their results: the power-of-two approximation against std::exp2, known
 * values and extreme arguments, and setBufferToReferTo by pointing juce buffers at other storage.
 * The buffer tests compare addresses and write through the view, since equal sample values alone
 * would not tell a reference from a copy.
 */
#include "dsp/FastPow2.h"
#include "graph/BufferUtils.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (FastPow2, RelativeErrorIsSmallOverTheWholeRange)
{
    double worst = 0.0;

    for (double x = -125.0; x <= 127.0; x += 0.0137)
    {
        // Rounding x to single precision here keeps that rounding out of the measured error. Near
        // 127 floats lie 2^-17 apart, so it alone could shift the result by about 2.6e-6, more
        // than the limit below.
        const double exact = std::exp2 (static_cast<double> (static_cast<float> (x)));
        worst = std::max (worst, std::abs (plkv::fastPow2 (x) / exact - 1.0));
    }

    EXPECT_LT (worst, 1.0e-6);
}

TEST (FastPow2, WholeNumbersAndDecibelsComeOutRight)
{
    const std::pair<double, double> cases[] = {
        { 0.0, 1.0 }, { 1.0, 2.0 }, { -1.0, 0.5 }, { 10.0, 1024.0 }, { -3.0, 0.125 },
    };

    for (const auto& [x, expected] : cases)
        EXPECT_NEAR (plkv::fastPow2 (x), expected, expected * 1.0e-6) << x;

    EXPECT_NEAR (plkv::fastPow2 (6.0 * plkv::dbToLog2Factor), 1.99526, 1.0e-5);
    EXPECT_NEAR (plkv::fastPow2 (-20.0 * plkv::dbToLog2Factor), 0.1, 1.0e-7);
}

TEST (FastPow2, ArgumentsOutsideTheExponentRangeStayFinite)
{
    const double xs[] = { 127.0, 127.99, 128.0, 300.0, 1.0e30, INFINITY, -126.0, -127.5, -1.0e30, -INFINITY, NAN };

    for (double x : xs)
    {
        const double y = plkv::fastPow2 (x);
        EXPECT_TRUE (std::isfinite (y)) << x;
        EXPECT_GE (y, 0.0) << x;
    }

    // Large arguments stop at exactly the value for 127, while very negative ones and NaN end at
    // 0.
    EXPECT_EQ (plkv::fastPow2 (1.0e30), plkv::fastPow2 (127.0));
    EXPECT_EQ (plkv::fastPow2 (-1.0e30), 0.0);
    EXPECT_EQ (plkv::fastPow2 (NAN), 0.0);
}

TEST (SetBufferToReferTo, RefersWithoutCopyingOrAllocating)
{
    juce::AudioBuffer<double> storage (3, 100);
    storage.clear();
    double* pointers[3] = { storage.getWritePointer (0) + 10, storage.getWritePointer (1) + 10, storage.getWritePointer (2) + 10 };

    juce::AudioBuffer<double> view;
    {
        plkv::test::ScopedAllocationCounter counter;
        // The pointers already start 10 samples in and the start offset adds 5, so view sample 0
        // is storage sample 15.
        plkv::setBufferToReferTo (view, pointers, 3, 5, 20);
        EXPECT_EQ (counter.count(), 0u);
    }

    EXPECT_EQ (view.getNumChannels(), 3);
    EXPECT_EQ (view.getNumSamples(), 20);
    EXPECT_FALSE (view.hasBeenCleared());
    EXPECT_EQ (view.getReadPointer (2), storage.getReadPointer (2) + 15);
    EXPECT_EQ (view.getArrayOfReadPointers()[3], nullptr);

    view.setSample (1, 0, 4.0);
    EXPECT_EQ (storage.getSample (1, 15), 4.0);

    // Fewer channels than before, then many: the view follows.
    plkv::setBufferToReferTo (view, pointers, 1, 0, 8);
    EXPECT_EQ (view.getNumChannels(), 1);

    std::vector<double*> many (40, storage.getWritePointer (0));
    plkv::setBufferToReferTo (view, many.data(), 40, 0, 100);
    EXPECT_EQ (view.getNumChannels(), 40);
    EXPECT_EQ (view.getArrayOfReadPointers()[40], nullptr);
}

TEST (SetBufferToReferTo, ReleasesStorageTheBufferOwned)
{
    // Declared first, so it outlives the buffer that ends up pointing into it.
    juce::AudioBuffer<double> other (1, 16);
    other.clear();
    double* p[1] = { other.getWritePointer (0) };

    juce::AudioBuffer<double> owning (2, 4096);
    plkv::setBufferToReferTo (owning, p, 1, 0, 16);
    EXPECT_EQ (owning.getReadPointer (0), other.getReadPointer (0));
}
