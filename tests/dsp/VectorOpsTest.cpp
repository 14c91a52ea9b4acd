/*
 * Checks the vector routines against plain per-element arithmetic. The two table-driven tests wrap
 * routines of different signatures in one callable shape, two inputs, an output and a length, and
 * pair each with a scalar function that gives the expected element. Every case runs twice per
 * length, first into a separate buffer and then over its own first input. The last test takes
 * interleaved pairs apart and joins them again.
 */
#include "dsp/VectorOps.h"

#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
namespace vec = plkv::vec;

// Lengths that exercise an empty call, single values and the scalar tails after SIMD runs.
const int lengths[] = { 0, 1, 3, 4, 17, 64, 1023 };

// Converts the noise to T before any routine sees it, so the float tests compute their expected
// values from the same narrowed inputs. For n = 0 the vector is empty and its data() may be null,
// so a routine must not touch its pointers then.
template <typename T>
std::vector<T> signal (int n, unsigned seed)
{
    const auto d = testSignals::noise (n, seed, 3.0);
    return std::vector<T> (d.begin(), d.end());
}
} // namespace

TEST (VectorOps, FloatRoutinesGiveTheElementWiseResultsAlsoInPlace)
{
    using Fn = std::function<void (const float*, const float*, float*, int)>;

    const std::tuple<const char*, Fn, std::function<float (float, float)>> cases[] = {
        { "multiply", [] (const float* a, const float* b, float* c, int n) { vec::multiply (a, b, c, n); }, [] (float a, float b) { return a * b; } },
        { "scale", [] (const float* a, const float*, float* c, int n) { vec::scale (a, -0.5f, c, n); }, [] (float a, float) { return a * -0.5f; } },
        { "clear", [] (const float*, const float*, float* c, int n) { vec::clear (c, n); }, [] (float, float) { return 0.0f; } },
    };

    for (const auto& [name, fn, expected] : cases)
    {
        for (const int n : lengths)
        {
            const auto a = signal<float> (n, 1u), b = signal<float> (n, 2u);

            // The extra last element catches a write past n; at length 0 it is the whole buffer.
            // Filling with 42 also exposes elements that a routine skipped.
            std::vector<float> out (static_cast<size_t> (n) + 1, 42.0f);
            fn (a.data(), b.data(), out.data(), n);

            // Working on a copy leaves a unchanged, so the expected values can still be computed
            // from it after the in-place call. Only the first input shares memory with the output;
            // b stays separate.
            auto inPlace = a;
            fn (inPlace.data(), b.data(), inPlace.data(), n);

            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                // Exact comparison works because each element takes at most one rounded operation,
                // which gives the same result in SIMD and scalar code.
                ASSERT_EQ (out[i], expected (a[i], b[i])) << name << " n " << n << " i " << i;
                ASSERT_EQ (inPlace[i], expected (a[i], b[i])) << name << " in place, n " << n;
            }

            EXPECT_EQ (out[static_cast<size_t> (n)], 42.0f) << name << ": wrote past the end";
        }
    }
}

TEST (VectorOps, DoubleRoutinesGiveTheElementWiseResultsAlsoInPlace)
{
    using Fn = std::function<void (const double*, const double*, double*, int)>;

    // The multiplyAdd factors 1.0 and 0.25 are powers of two, so the product is exact and only the
    // sum rounds. A fused and a separate multiply and add then agree to the last bit; a factor
    // such as 0.3 could break the exact comparison.
    const std::tuple<const char*, Fn, std::function<double (double, double)>> cases[] = {
        { "add", [] (const double* a, const double* b, double* c, int n) { vec::add (a, b, c, n); }, [] (double a, double b) { return a + b; } },
        { "multiplyAdd", [] (const double* a, const double* b, double* c, int n) { vec::multiplyAdd (a, 1.0, b, c, n); }, [] (double a, double b) { return a * 1.0 + b; } },
        { "multiplyAdd 0.25", [] (const double* a, const double* b, double* c, int n) { vec::multiplyAdd (a, 0.25, b, c, n); }, [] (double a, double b) { return a * 0.25 + b; } },
        { "scale", [] (const double* a, const double*, double* c, int n) { vec::scale (a, 3.0, c, n); }, [] (double a, double) { return a * 3.0; } },
        { "abs", [] (const double* a, const double*, double* c, int n) { vec::abs (a, c, n); }, [] (double a, double) { return std::abs (a); } },
        { "clear", [] (const double*, const double*, double* c, int n) { vec::clear (c, n); }, [] (double, double) { return 0.0; } },
    };

    for (const auto& [name, fn, expected] : cases)
    {
        for (const int n : lengths)
        {
            const auto a = signal<double> (n, 3u), b = signal<double> (n, 4u);

            std::vector<double> out (static_cast<size_t> (n) + 1, 42.0);
            fn (a.data(), b.data(), out.data(), n);

            auto inPlace = a;
            fn (inPlace.data(), b.data(), inPlace.data(), n);

            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                ASSERT_EQ (out[i], expected (a[i], b[i])) << name << " n " << n << " i " << i;
                ASSERT_EQ (inPlace[i], expected (a[i], b[i])) << name << " in place, n " << n;
            }

            EXPECT_EQ (out[static_cast<size_t> (n)], 42.0) << name << ": wrote past the end";
        }
    }
}

TEST (VectorOps, SplitAndInterleaveAreInverseAndKeepTheEvenOddOrder)
{
    const std::vector<float> interleaved { 1, 2, 3, 4, 5, 6, 7, 8 };
    std::vector<float> re (4), im (4), back (8, 0.0f);

    // The length counts pairs, not floats: 4 here for eight interleaved values. The braces hand
    // over two pointers, so both halves must already have room for four elements.
    vec::splitInterleaved (interleaved.data(), { re.data(), im.data() }, 4);
    EXPECT_EQ (re, (std::vector<float> { 1, 3, 5, 7 }));
    EXPECT_EQ (im, (std::vector<float> { 2, 4, 6, 8 }));

    vec::interleaveSplit ({ re.data(), im.data() }, back.data(), 4);
    EXPECT_EQ (back, interleaved);
}
