/*
 * Runs sanitizeAndClamp over short float and double spans and checks what becomes of bad values,
 * of large ones and of the memory around them. One templated table of inputs and results feeds one
 * templated loop, so both precisions meet the same cases through their own settings. Two smaller
 * tests then cover counts of zero or less and a limit other than 1000.
 */
#include "core/Sanitize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using plkv::sanitizeAndClamp;

// -0.0 compares equal to 0, so only the sign bit tells the two zeros apart.
template <typename T>
bool isPositiveZero (T x)
{
    return x == T (0) && ! std::signbit (x);
}

template <typename T>
struct Case
{
    T in;
    T out;
};

// Infinities are expected to become 0, not the limit, while the largest finite value is limited to
// 1000. Half of L::min() is a denormal and goes to 0.
template <typename T>
std::vector<Case<T>> sanitizeTable()
{
    using L = std::numeric_limits<T>;
    return {
        { L::quiet_NaN(), T (0) },
        { -L::quiet_NaN(), T (0) },
        { L::infinity(), T (0) },
        { -L::infinity(), T (0) },
        { T (-0.0), T (0) },
        { L::denorm_min(), T (0) },
        { -L::denorm_min(), T (0) },
        { L::min() / T (2), T (0) },
        { L::min(), L::min() }, // the smallest normal passes
        { T (1e6), T (1000) },
        { T (-1e6), T (-1000) },
        { T (1000.5), T (1000) },
        { T (-2000), T (-1000) },
        { T (999), T (999) },
        { T (-1000), T (-1000) },
        { T (0.25), T (0.25) },
        { L::max(), T (1000) },
    };
}

template <typename T>
void runTableThroughEveryPath()
{
    const auto table = sanitizeTable<T>();

    // Every case at every position of spans long enough to exercise the vector body, the
    // remainder and single values, aligned and unaligned.
    for (int count : { 1, 2, 3, 4, 5, 7, 8, 9 })
    {
        // Offset 1 starts the span one element past the 32-byte boundary: 4 bytes for float, 8 for
        // double.
        for (int offset : { 0, 1 })
        {
            for (int pos = 0; pos < count; ++pos)
            {
                for (const auto& c : table)
                {
                    alignas (32) T storage[16];
                    // The guard lies above the limit, so a stray clamp outside the span would turn
                    // 12345 into 1000 and show up.
                    const T guard = T (12345);

                    for (auto& s : storage)
                        s = guard;

                    T* data = storage + offset;

                    for (int i = 0; i < count; ++i)
                        data[i] = T (0.5);

                    data[pos] = c.in;

                    if constexpr (std::is_same_v<T, float>)
                        sanitizeAndClamp (data, count, plkv::audioSanitizeSettings);
                    else
                        sanitizeAndClamp (data, count, plkv::audioSanitizeSettingsDouble);

                    SCOPED_TRACE (testing::Message() << "count " << count << " offset " << offset << " pos " << pos << " in " << c.in);

                    // EXPECT_EQ would accept -0.0 here, so expected zeros go through the sign
                    // check.
                    if (c.out == T (0))
                    {
                        EXPECT_TRUE (isPositiveZero (data[pos])) << data[pos];
                    }
                    else
                    {
                        EXPECT_EQ (data[pos], c.out);
                    }

                    for (int i = 0; i < count; ++i)
                    {
                        if (i != pos)
                        {
                            EXPECT_EQ (data[i], T (0.5));
                        }
                    }

                    // Nothing outside the span is touched.
                    for (int i = 0; i < offset; ++i)
                        EXPECT_EQ (storage[i], guard);

                    // The longest span ends at element 10 (offset 1 plus count 9), which leaves at
                    // least six guards behind it.
                    for (int i = offset + count; i < 16; ++i)
                        EXPECT_EQ (storage[i], guard);
                }
            }
        }
    }
}
} // namespace

TEST (Sanitize, FloatTableHoldsOnEveryPathAndNothingOutsideTheSpanChanges)
{
    runTableThroughEveryPath<float>();
}

TEST (Sanitize, DoubleTableHoldsOnEveryPathAndNothingOutsideTheSpanChanges)
{
    runTableThroughEveryPath<double>();
    // 1e-310 is a double denormal; in single precision it does not exist, so it is a double case.
    double x = 1e-310;
    sanitizeAndClamp (&x, 1, plkv::audioSanitizeSettingsDouble);
    EXPECT_TRUE (isPositiveZero (x));
}

TEST (Sanitize, EmptyOrNegativeCountLeavesDataUntouched)
{
    // Both values would change if they were processed, to 0 and 1000, so finding them intact
    // proves that nothing ran.
    float f[2] = { std::numeric_limits<float>::quiet_NaN(), 5000.0f };
    sanitizeAndClamp (f, 0, plkv::audioSanitizeSettings);
    sanitizeAndClamp (f, -3, plkv::audioSanitizeSettings);
    EXPECT_TRUE (std::isnan (f[0]));
    EXPECT_EQ (f[1], 5000.0f);
}

TEST (Sanitize, OtherLimitIsHonoured)
{
    float f[5] = { 3.0f, -3.0f, 1.5f, -0.5f, 2.0f };
    sanitizeAndClamp (f, 5, plkv::SanitizeSettings { 0x7F800000u, 2.0f });
    const float expected[5] = { 2.0f, -2.0f, 1.5f, -0.5f, 2.0f };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (f[i], expected[i]);
}
