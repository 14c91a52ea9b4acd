/*
 * Checks the conversion between values and pixels on a linear and a logarithmic axis. An axis is
 * set up by writing its range and pixel ends and then calling update(), which derives the factors
 * that toPixels() and toValues() use. The typed tests run through Convert once with double and
 * once with float values, while pixels are float in both. The last two tests cover stale factors
 * and the handling of arrays.
 */
#include "gui/toolkit/DisplayAxis.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using plkv::DisplayAxisLinear;
using plkv::DisplayAxisLogarithmic;

template <typename Axis>
Axis makeAxis (double minimum, double maximum, float pixelStart, float pixelEnd)
{
    // update() has to come last: conversions use the factors from the latest update() and not the
    // fields themselves.
    Axis axis;
    axis.minimum = minimum;
    axis.maximum = maximum;
    axis.pixelStart = pixelStart;
    axis.pixelEnd = pixelEnd;
    axis.update();
    return axis;
}

/** The axis's conversions for one value type (double or float), element by element. */
template <typename T>
struct Convert
{
    static float pixel (const plkv::DisplayAxis& axis, double value)
    {
        // T picks the overload for double or float. Arrays of one element are enough here; longer
        // ones have their own test below.
        const T in[] { static_cast<T> (value) };
        float out[] { -1.0f };
        axis.toPixels (in, out, 1);
        return out[0];
    }

    static double value (const plkv::DisplayAxis& axis, float pixel)
    {
        const float in[] { pixel };
        T out[] { T (-1) };
        axis.toValues (in, out, 1);
        return static_cast<double> (out[0]);
    }
};

template <typename T>
class DisplayAxisCases : public ::testing::Test
{
};

using Precisions = ::testing::Types<double, float>;
// Each TYPED_TEST below is instantiated for both types, and TypeParam names the current one.
TYPED_TEST_SUITE (DisplayAxisCases, Precisions);

TYPED_TEST (DisplayAxisCases, LinearMapsBothWaysAndReversed)
{
    using C = Convert<TypeParam>;
    const auto axis = makeAxis<DisplayAxisLinear> (0.0, 1.0, 0.0f, 100.0f);

    EXPECT_FLOAT_EQ (C::pixel (axis, 0.25), 25.0f);
    EXPECT_DOUBLE_EQ (C::value (axis, 50.0f), 0.5);
    EXPECT_FLOAT_EQ (C::pixel (axis, 2.0), 200.0f); // no clamping

    // A start pixel above the end pixel turns the axis round, as a level display needs with y
    // pointing down: pixel 150 is a quarter of the way from 200 to 0.
    const auto reversed = makeAxis<DisplayAxisLinear> (0.0, 1.0, 200.0f, 0.0f);
    EXPECT_FLOAT_EQ (C::pixel (reversed, 0.0), 200.0f);
    EXPECT_FLOAT_EQ (C::pixel (reversed, 1.0), 0.0f);
    EXPECT_DOUBLE_EQ (C::value (reversed, 150.0f), 0.25);

    const auto level = makeAxis<DisplayAxisLinear> (-80.0, 0.0, 200.0f, 0.0f);
    EXPECT_FLOAT_EQ (C::pixel (level, -40.0), 100.0f);
    EXPECT_DOUBLE_EQ (C::value (level, 50.0f), -20.0);
}

TYPED_TEST (DisplayAxisCases, LogarithmicPinsValuesToHalfTheMinimumAndTwiceTheMaximum)
{
    using C = Convert<TypeParam>;
    const auto axis = makeAxis<DisplayAxisLogarithmic> (30.0, 21000.0, 0.0f, 400.0f);

    EXPECT_NEAR (C::pixel (axis, 30.0), 0.0f, 1.0e-4f);
    EXPECT_NEAR (C::pixel (axis, 21000.0), 400.0f, 1.0e-3f);
    // The range spans log2 (700), about 9.45 octaves, so an octave takes about 42.3 px and 1000
    // lands near pixel 214.
    EXPECT_NEAR (C::pixel (axis, 1000.0), 400.0f * std::log2 (1000.0 / 30.0) / std::log2 (700.0), 1.0e-3f);

    // The limits are 30 / 2 = 15 and 21000 * 2 = 42000. Zero and negative values have no usable
    // logarithm and are raised to 15 first, so the results are exactly equal.
    EXPECT_EQ (C::pixel (axis, 10.0), C::pixel (axis, 15.0));
    EXPECT_EQ (C::pixel (axis, 0.0), C::pixel (axis, 15.0));
    EXPECT_EQ (C::pixel (axis, -5.0), C::pixel (axis, 15.0));
    EXPECT_EQ (C::pixel (axis, 100000.0), C::pixel (axis, 42000.0));
    EXPECT_EQ (C::pixel (axis, std::numeric_limits<double>::infinity()), C::pixel (axis, 42000.0));
    // The lower limit is one octave below the minimum, about 42 px left of the start, so pinned
    // values still fall outside the display.
    EXPECT_LT (C::pixel (axis, 15.0), 0.0f);

    // A NaN passes the pinning and lands on the pixel of the value 1.
    const auto pixelOfOne = static_cast<float> (-axis.log2Minimum * axis.pixelsPerOctave);
    EXPECT_EQ (C::pixel (axis, std::numeric_limits<double>::quiet_NaN()), pixelOfOne);

    EXPECT_NEAR (C::value (axis, 0.0f), 30.0, 1.0e-3);
    EXPECT_NEAR (C::value (axis, 400.0f), 21000.0, 0.05);
}

TYPED_TEST (DisplayAxisCases, LogarithmicValuesExtrapolateAndOverflowToZero)
{
    using C = Convert<TypeParam>;
    const auto axis = makeAxis<DisplayAxisLogarithmic> (30.0, 21000.0, 0.0f, 400.0f);

    // One more octave's worth of pixels past the end doubles the value.
    const auto octave = static_cast<float> (axis.pixelsPerOctave);
    EXPECT_NEAR (C::value (axis, 400.0f + octave), 42000.0, 0.2);
    EXPECT_NEAR (C::value (axis, -octave), 15.0, 1.0e-3);

    // Values are not pinned on the way back. These pixels are millions of octaves away, beyond the
    // range of float and double: upwards the result is 0 instead of infinity, and downwards it
    // underflows to 0.
    EXPECT_EQ (C::value (axis, 1.0e9f), 0.0);
    EXPECT_EQ (C::value (axis, -1.0e9f), 0.0);
}

TEST (DisplayAxis, LogarithmicUpdateWithoutAPositiveMinimumKeepsThePreviousFactors)
{
    DisplayAxisLogarithmic fresh;
    EXPECT_EQ (fresh.octaves, 4.0);
    EXPECT_EQ (fresh.pixelsPerOctave, 20.0);
    fresh.update(); // minimum 0: nothing changes
    EXPECT_EQ (fresh.pixelsPerOctave, 20.0);
    EXPECT_EQ (fresh.log2Minimum, 1.0);

    // 20480 / 20 = 1024 = 2^10, so 100 px are shared by ten octaves.
    auto axis = makeAxis<DisplayAxisLogarithmic> (20.0, 20480.0, 0.0f, 100.0f);
    EXPECT_DOUBLE_EQ (axis.octaves, 10.0);
    EXPECT_DOUBLE_EQ (axis.pixelsPerOctave, 10.0);

    axis.minimum = -1.0;
    axis.pixelEnd = 500.0f;
    // The invalid minimum keeps all the factors, so the new pixelEnd has no effect either: 40 is
    // one octave above the old minimum of 20 and stays at pixel 10.
    axis.update();
    EXPECT_DOUBLE_EQ (axis.pixelsPerOctave, 10.0);
    EXPECT_FLOAT_EQ (axis.toPixel (40.0), 10.0f);
}

TEST (DisplayAxis, ArraysConvertElementwiseAndACountOfZeroTouchesNothing)
{
    const auto axis = makeAxis<DisplayAxisLinear> (-1.0, 1.0, 0.0f, 10.0f);
    const std::vector<double> values { -1.0, 0.0, 0.5, 1.0 };
    // No conversion here gives -7, so any write would show. A negative count behaves like zero.
    std::vector<float> pixels (4, -7.0f);

    axis.toPixels (values.data(), pixels.data(), 0);
    axis.toPixels (values.data(), pixels.data(), -3);
    EXPECT_EQ (pixels, std::vector<float> (4, -7.0f));

    axis.toPixels (values.data(), pixels.data(), 4);
    EXPECT_EQ (pixels, (std::vector<float> { 0.0f, 5.0f, 7.5f, 10.0f }));

    std::vector<float> inPlace { 0.0f, 5.0f, 10.0f };
    // Input and output may be the same array, because each element depends only on the one at its
    // own index.
    axis.toValues (inPlace.data(), inPlace.data(), 3);
    EXPECT_EQ (inPlace, (std::vector<float> { -1.0f, 0.0f, 1.0f }));
}

} // namespace
