/*
 * Checks plkv::fastGainToDecibels against 20 * log10 of the gain, in a dense sweep, at known
 * values and for inputs that have no finite logarithm.
 */
#include "dsp/FastPow2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (FastGainToDecibels, StaysWithinATenThousandthOfADecibelOverTheNormalFloats)
{
    double worst = 0.0;

    // The step is a ratio, so each octave gets about 990 points, at tiny gains as at huge ones.
    for (double x = 1.2e-38; x < 3.0e38; x *= 1.0007)
    {
        // Rounding x to float first keeps single-precision rounding of the gain from counting as
        // error.
        const double exact = 20.0 * std::log10 (static_cast<double> (static_cast<float> (x)));
        worst = std::max (worst, std::abs (plkv::fastGainToDecibels (x) - exact));
    }

    EXPECT_LT (worst, 1.0e-4);
}

TEST (FastGainToDecibels, PowersOfTwoAndDecadesComeOutRight)
{
    const std::pair<double, double> cases[] = {
        { 1.0, 0.0 }, { 2.0, 6.0205999 }, { 0.5, -6.0205999 }, { 10.0, 20.0 }, { 0.001, -60.0 }, { 256.0, 48.164799 },
    };

    for (const auto& [x, expected] : cases)
        EXPECT_NEAR (plkv::fastGainToDecibels (x), expected, 1.0e-4) << x;
}

TEST (FastGainToDecibels, InputsOutsideItsDomainGiveFiniteNumbers)
{
    const double xs[] = {
        0.0, -0.0, -1.0, 1.0e-320, 1.0e-45, 1.0e300, -1.0e300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };

    for (double x : xs)
        EXPECT_TRUE (std::isfinite (plkv::fastGainToDecibels (x))) << x;
}
