/*
 * Pins down the scaling and packing of the real FFT, then its handling of sizes and threads. A
 * forward transform of n real samples fills n/2 complex slots with twice the plain DFT, and the
 * inverse sums without dividing, so a round trip gives 2n times the input. The contract tests
 * compare this with closed forms or with a slow double-precision DFT. The later tests change sizes
 * within a planned capacity without allocating, and run several instances at once.
 */
#include "dsp/RealFft.h"

#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace
{
using plkv::AlignedArray;
using plkv::RealFft;
using plkv::SplitComplexBuffer;

const int allSizes[] = { 2048, 4096, 8192, 16384, 32768 };

AlignedArray<float> toFloats (const std::vector<double>& x)
{
    AlignedArray<float> a (static_cast<int> (x.size()));

    for (int i = 0; i < a.size(); ++i)
        a[i] = static_cast<float> (x[static_cast<size_t> (i)]);

    return a;
}

/** The plain DFT bin m of x, in double precision (one bin: O(n)). */
std::complex<double> dftBin (const AlignedArray<float>& x, int m)
{
    const int n = x.size();
    std::complex<double> sum;

    for (int k = 0; k < n; ++k)
    {
        // Reducing k·m modulo n drops whole turns in exact integer arithmetic, so the phase stays
        // within one turn and keeps its precision. For n = 2048, k = 2047 and m = 1024 the product
        // 2096128 reduces to 1024, a phase of -π.
        const auto phase = -2.0 * juce::MathConstants<double>::pi * static_cast<double> ((static_cast<long long> (k) * m) % n) / n;
        sum += static_cast<double> (x[k]) * std::polar (1.0, phase);
    }

    return sum;
}

/** The packed value of bin m (0 < m < n/2) or of DC (m = 0) and Nyquist (m = n/2). */
std::complex<double> packedBin (const SplitComplexBuffer& packed, int m, int n)
{
    // DC and Nyquist are both purely real for real input, so they share slot 0: DC in the real
    // part, Nyquist in the imaginary part.
    if (m == 0)
        return { packed.real()[0], 0.0 };

    if (m == n / 2)
        return { packed.imag()[0], 0.0 };

    return { packed.real()[m], packed.imag()[m] };
}
} // namespace

TEST (RealFftContract, AnImpulseAtTheStartGivesTwoInEveryPackedSlot)
{
    for (const int n : allSizes)
    {
        RealFft fft (n);
        AlignedArray<float> x (n);
        std::fill (x.begin(), x.end(), 0.0f);
        // The plain DFT of this impulse is 1 in every bin, so what is read below is the forward
        // scale itself.
        x[0] = 1.0f;

        SplitComplexBuffer packed (n / 2);
        fft.forward (x.data(), packed.view());

        EXPECT_FLOAT_EQ (packed.real()[0], 2.0f) << n;
        EXPECT_FLOAT_EQ (packed.imag()[0], 2.0f) << n; // Nyquist
        // Misses are counted and reported once per size, as there can be over sixteen thousand
        // bins.
        int bad = 0;

        for (int m = 1; m < n / 2; ++m)
            bad += std::abs (packed.real()[m] - 2.0f) > 1e-6f || std::abs (packed.imag()[m]) > 1e-6f;

        EXPECT_EQ (bad, 0) << n;
    }
}

TEST (RealFftContract, PackedForwardValuesAreTwiceThePlainDftAtEverySize)
{
    for (const int n : allSizes)
    {
        RealFft fft (n);
        const auto x = toFloats (testSignals::noise (n, static_cast<unsigned> (n)));
        SplitComplexBuffer packed (n / 2);
        fft.forward (x.data(), packed.view());

        // Noise of rms 0.58 gives bins of magnitude about 0.58·√n; single precision keeps far
        // better than 1e-5 of that.
        const double tolerance = 1e-5 * std::sqrt (static_cast<double> (n));
        // The fixed bins cover both values in slot 0 and the slots at the ends and in the middle.
        // The slow DFT costs O(n) for each bin, so a sample stands in for the full spectrum.
        std::vector<int> bins { 0, 1, 2, 3, n / 4, n / 2 - 1, n / 2 };

        // 7919 is odd and n/2 is a power of two, so these 24 bins are distinct and scattered. For
        // n = 2048 they begin 751, 478.
        for (int i = 1; i <= 24; ++i)
            bins.push_back ((i * 7919) % (n / 2));

        for (const int m : bins)
            EXPECT_LT (std::abs (packedBin (packed, m, n) - 2.0 * dftBin (x, m)), tolerance) << "n " << n << " bin " << m;
    }
}

TEST (RealFftContract, ACosineCentredOnABinReadsNAtThatBinOnly)
{
    for (const int n : allSizes)
    {
        RealFft fft (n);
        // A whole number of cycles fits the frame, so nothing leaks into other bins. For n = 2048
        // this is bin 131.
        const int bin = n / 16 + 3;
        AlignedArray<float> x (n);

        for (int k = 0; k < n; ++k)
            x[k] = static_cast<float> (std::cos (2.0 * juce::MathConstants<double>::pi * bin * k / n));

        SplitComplexBuffer packed (n / 2);
        fft.forward (x.data(), packed.view());

        // 2 · (n/2): the plain DFT of a unit cosine is n/2 at its bin.
        EXPECT_NEAR (packed.real()[bin], static_cast<float> (n), 1e-3 * n) << n;
        // A cosine that starts at its peak has no imaginary part; a phase offset in the transform
        // would appear here.
        EXPECT_NEAR (packed.imag()[bin], 0.0f, 1e-3 * n) << n;
        // The neighbour and DC stand for the bins that must stay empty.
        EXPECT_NEAR (packed.real()[bin + 1], 0.0f, 1e-3 * n) << n;
        EXPECT_NEAR (packed.real()[0], 0.0f, 1e-3 * n) << n;
    }
}

TEST (RealFftContract, InverseSumsThePackedSpectrumOverBothHalves)
{
    const int n = 4096;
    RealFft fft (n);
    SplitComplexBuffer packed (n / 2);
    AlignedArray<float> y (n);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const int m = 5;

    // One unit value in one slot, and the signal the inverse should make of it.
    struct Case
    {
        const char* name;
        int realSlot, imagSlot; // which packed slot gets 1 (-1: none)
        std::function<double (int)> expected;
    };

    // DC and Nyquist enter the sum once. A bin in between also stands for its mirror image, so 1
    // gives e^jθ + e^-jθ = 2 cos θ, and j gives -2 sin θ.
    const Case cases[] = {
        { "DC", 0, -1, [] (int) { return 1.0; } },
        { "Nyquist", -1, 0, [] (int k) { return (k % 2) == 0 ? 1.0 : -1.0; } },
        { "real bin", m, -1, [&] (int k) { return 2.0 * std::cos (twoPi * m * k / n); } },
        { "imaginary bin", -1, m, [&] (int k) { return -2.0 * std::sin (twoPi * m * k / n); } },
    };

    for (const auto& c : cases)
    {
        // Clears the previous case's slot, so that the output shows one slot at a time.
        std::fill_n (packed.real(), n / 2, 0.0f);
        std::fill_n (packed.imag(), n / 2, 0.0f);

        if (c.realSlot >= 0)
            packed.real()[c.realSlot] = 1.0f;

        if (c.imagSlot >= 0)
            packed.imag()[c.imagSlot] = 1.0f;

        fft.inverse (packed.view(), y.data());
        double worst = 0.0;

        for (int k = 0; k < n; ++k)
            worst = std::max (worst, std::abs (y[k] - c.expected (k)));

        EXPECT_LT (worst, 1e-5) << c.name;
        // The inverse must leave its input intact. A case with no real slot looks at slot 1
        // instead, which has to be still 0.
        EXPECT_EQ (packed.real()[c.realSlot < 0 ? 1 : c.realSlot], c.realSlot < 0 ? 0.0f : 1.0f) << "input kept, " << c.name;
    }
}

TEST (RealFftContract, ForwardThenInverseReturnsTwoNTimesTheInputInBothForms)
{
    for (const int n : allSizes)
    {
        RealFft fft (n);
        const auto x = toFloats (testSignals::noise (n, 7u + static_cast<unsigned> (n)));

        SplitComplexBuffer packed (n / 2);
        AlignedArray<float> y (n);
        fft.forward (x.data(), packed.view());
        fft.inverse (packed.view(), y.data());

        // The in-place split form of the same round trip.
        SplitComplexBuffer split (n / 2);
        // Even samples go to the real part and odd ones to the imaginary part, so x[5] sits in
        // imag[2].
        plkv::vec::splitInterleaved (x.data(), split.view(), n / 2);
        fft.transform (split.view(), RealFft::forwardDirection);

        // The two forward forms must agree bit for bit, so callers can exchange them freely.
        for (int m = 0; m < n / 2; ++m)
        {
            ASSERT_EQ (split.real()[m], packed.real()[m]) << n;
            ASSERT_EQ (split.imag()[m], packed.imag()[m]) << n;
        }

        fft.transform (split.view(), RealFft::inverseDirection);

        double worst = 0.0, worstSplit = 0.0;

        for (int k = 0; k < n; ++k)
        {
            // Dividing by 2n undoes the scale: a factor 2 from the forward transform and n from
            // the undivided sum.
            worst = std::max (worst, std::abs (y[k] / (2.0 * n) - x[k]));
            const float fromSplit = (k % 2) == 0 ? split.real()[k / 2] : split.imag()[k / 2];
            worstSplit = std::max (worstSplit, std::abs (fromSplit / (2.0 * n) - x[k]));
        }

        EXPECT_LT (worst, 1e-5) << n;
        EXPECT_LT (worstSplit, 1e-5) << n;
    }
}

TEST (RealFft, SwitchesBetweenPlannedSizesWithoutAllocatingAndRefusesOthers)
{
    // Starts at 8192 with room to grow to 16384.
    RealFft fft (8192, 16384);
    EXPECT_EQ (fft.getSize(), 8192);
    EXPECT_EQ (fft.getCapacity(), 16384);
    // n/2 + 1 bins, counting DC and Nyquist separately although they share a packed slot.
    EXPECT_EQ (fft.getNumBins(), 4097);
    EXPECT_EQ (fft.getLog2Size(), 13);
    EXPECT_FLOAT_EQ (fft.getInverseSize(), 1.0f / 8192.0f);

    // All buffers are made for the largest size before counting begins, so any allocation counted
    // belongs to the transforms or to setSize.
    AlignedArray<float> x (16384);
    std::fill (x.begin(), x.end(), 0.0f);
    x[0] = 1.0f;
    SplitComplexBuffer packed (8192);
    AlignedArray<float> y (16384);

    {
        plkv::test::ScopedAllocationCounter counter;

        // Goes down, up to the full capacity and down again. It ends on 4096, which the refusals
        // below rely on.
        for (const int n : { 2048, 16384, 4096 })
        {
            ASSERT_TRUE (fft.setSize (n));
            fft.forward (x.data(), packed.view());
            fft.inverse (packed.view(), y.data());
            // Run on the spectrum merely to include the in-place form in the count; its output is
            // not examined.
            fft.transform (packed.view(), RealFft::forwardDirection);
            EXPECT_EQ (fft.getSize(), n);
            // The unit impulse comes back as 2n, for example 4096 at size 2048.
            EXPECT_FLOAT_EQ (y[0], 2.0f * n) << n;
        }

        EXPECT_EQ (counter.count(), 0u);
    }

    // 32768 exceeds the capacity, 1024 is below the smallest size, 3000 is no power of two, and
    // the last two are not positive. A refusal keeps the current size.
    for (const int refused : { 32768, 1024, 3000, 0, -4096 })
    {
        EXPECT_FALSE (fft.setSize (refused)) << refused;
        EXPECT_EQ (fft.getSize(), 4096);
    }
}

TEST (RealFft, ConstructionClampsSizesToThePlannedRange)
{
    // 100 is raised to the minimum, 5000 goes up to the next power of two, 65536 is cut to the
    // maximum, and an initial size above the capacity is lowered to it.
    const std::tuple<int, int, int, int> cases[] = {
        // initial, capacity -> size, capacity
        { 100, 100, 2048, 2048 },
        { 5000, 65536, 8192, 32768 },
        { 32768, 4096, 4096, 4096 },
    };

    for (const auto& [initial, cap, size, capacity] : cases)
    {
        RealFft fft (initial, cap);
        EXPECT_EQ (fft.getSize(), size) << initial;
        EXPECT_EQ (fft.getCapacity(), capacity) << cap;
    }
}

TEST (RealFft, InstancesPlanAndTransformConcurrentlyWithIdenticalResults)
{
    // Each test runs in a process of its own, so the threads below race for the first planning.
    const int n = 8192;
    const auto x = toFloats (testSignals::noise (n, 99u));
    // Sized before any thread starts, so the elements never move while threads write to them.
    std::vector<SplitComplexBuffer> results (6);
    std::vector<std::thread> threads;

    for (size_t t = 0; t < results.size(); ++t)
    {
        results[t].resize (n / 2);

        // t is captured by value because the loop goes on changing it. The other captures are
        // references and stay valid because the threads are joined below.
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < 20; ++round)
            {
                // Threads begin at different sizes: in round 0, thread 0 starts at 2048 and thread
                // 1 at 4096. Each then switches to n, so the outputs are comparable.
                RealFft fft (2048 << ((round + static_cast<int> (t)) % 5), RealFft::maxSize);
                fft.setSize (n);
                fft.forward (x.data(), results[t].view());
            }
        });
    }

    // Must come before the results are read.
    for (auto& th : threads)
        th.join();

    SplitComplexBuffer reference (n / 2);
    RealFft fft (n);
    fft.forward (x.data(), reference.view());
    // Ties the reference to the plain DFT; otherwise results that were all wrong in the same way
    // would pass.
    EXPECT_NEAR (reference.real()[1], 2.0 * dftBin (x, 1).real(), 0.01);

    for (size_t t = 0; t < results.size(); ++t)
    {
        int mismatches = 0;

        for (int m = 0; m < n / 2; ++m)
            mismatches += results[t].real()[m] != reference.real()[m] || results[t].imag()[m] != reference.imag()[m];

        EXPECT_EQ (mismatches, 0) << "thread " << t;
    }
}
