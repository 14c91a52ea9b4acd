// The steps staircase: the worked examples of its step layouts and slopes, its antiderivatives as
// exact integrals on a grid across step edges, and the shaper's ramps.

#include "dsp/StepsShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using plkv::StepsFnc;
namespace mode = plkv::antialiasingMode;

// Takes the exponent: n = 3 means N = 8 steps. The scale, the threshold and the uniform flag
// follow from the three values, so updateCoefficients has to come after they are set.
StepsFnc staircase (double n, double skew, double slope)
{
    StepsFnc f;
    f.n.setImmediately (std::pow (2.0, n));
    f.skew.setImmediately (skew);
    f.slope.setImmediately (slope);
    f.updateCoefficients();
    return f;
}

TEST (StepsCurve, DefaultUniformStaircaseHasLevelsAtQuarters)
{
    const auto f = staircase (3.0, 0.5, 0.0);
    EXPECT_TRUE (f.uniform);
    EXPECT_EQ (f.scale, 4.0);

    // With S = 4 the value is floor (4 |x| + 0.5) / 4 with the sign of x. 0.3 gives floor (1.7) /
    // 4 = 0.25; 0.375 is exactly on an edge and goes to the outer level, 0.5. Quarters are exact
    // in binary, so equality is exact too.
    const std::pair<double, double> points[] = { { 0.3, 0.25 }, { 0.375, 0.5 }, { -0.3, -0.25 }, { 1.0, 1.0 },
                                                 { 0.0, 0.0 }, { 0.12, 0.0 }, { -0.875, -1.0 } };

    for (const auto& [x, y] : points)
        EXPECT_EQ (f.value (x), y) << x;
}

TEST (StepsCurve, SingleStepAndNonIntegerExponents)
{
    const auto one = staircase (0.0, 0.5, 0.0);
    // One step gives S = 0.5, so the first edge is at |x| = 1 and the level beyond it is 1 / 0.5 =
    // 2.
    EXPECT_EQ (one.scale, 0.5);

    for (const double x : { 0.0, 0.5, 0.999, -0.999 })
        EXPECT_EQ (one.value (x), 0.0) << x;

    for (const double x : { 1.0, 2.0, 2.999 })
    {
        EXPECT_EQ (one.value (x), 2.0) << x;
        EXPECT_EQ (one.value (-x), -2.0) << x;
    }

    const auto fractional = staircase (2.5, 0.5, 0.0);
    // S is about 2.828 here, and at x = 1 the level is 3 / 2.828, about 1.061. Without a whole
    // number of steps, 1 no longer falls on a level.
    const double halfN = std::pow (2.0, 2.5) * 0.5;
    EXPECT_DOUBLE_EQ (fractional.value (1.0), std::floor (halfN + 0.5) / halfN);
    EXPECT_GT (std::abs (fractional.value (1.0) - 1.0), 0.05);
}

TEST (StepsCurve, SlopeBlendsAndExtrapolatesBetweenStaircaseAndLine)
{
    for (const double skew : { 0.5, 0.3, 0.7, 0.4 })
    {
        for (const double n : { 0.0, 3.0, 5.5, 24.0 })
        {
            const auto line = staircase (n, skew, 1.0);
            const auto inverse = staircase (n, skew, -1.0);
            const auto steep = staircase (n, skew, 4.0);
            const auto stairs = staircase (n, skew, 0.0);

            for (double x = -1.3; x <= 1.3; x += 0.0137)
            {
                EXPECT_NEAR (line.value (x), x, 1.0e-12) << skew << " " << n << " " << x;

                const double u = std::abs (x) * stairs.scale;
                // With u the scaled input and q its level, the curve is slope · u + (1 - slope) ·
                // q. At n 3, skew 0.5 and x = 0.3, u is 1.2 and q is 1: slope -1 gives 0.8 / 4 =
                // 0.2 and slope 4 gives 1.8 / 4 = 0.45.
                const double q = stairs.level (u);
                const double sign = x < 0.0 ? -1.0 : 1.0;
                EXPECT_NEAR (inverse.value (x), sign * (2.0 * q - u) / stairs.scale, 1.0e-12) << skew << " " << n << " " << x;
                EXPECT_NEAR (steep.value (x), sign * (4.0 * u - 3.0 * q) / stairs.scale, 1.0e-12) << skew << " " << n << " " << x;
            }
        }
    }
}

TEST (StepsCurve, SkewAboveHalfShrinksTheStepsTowardsTheAccumulationPoint)
{
    const auto f = staircase (3.0, 0.7, 0.0);
    EXPECT_FALSE (f.uniform);
    EXPECT_NEAR (f.b, 0.655, 0.001);
    EXPECT_NEAR (f.scale, 1.96, 0.01);
    // The shrinking widths add up to a finite limit, 0.5 + 0.655 / 0.345, about 2.40, so no step
    // lies beyond it.
    EXPECT_NEAR (f.threshold, 2.40, 0.01);

    EXPECT_NEAR (f.value (0.2), 0.0, 1.0e-16);
    // In units of x · S the tread around 0 is 1 wide and each further one √(3 / 7), about 0.655,
    // times the one before. 0.3 and 0.5 become 0.587 and 0.978, both between the edges 0.5 and
    // 1.155, whose middle 0.827 divided by S is 0.423.
    EXPECT_NEAR (f.value (0.3), 0.423, 0.001);
    EXPECT_EQ (f.value (0.3), f.value (0.5));
    EXPECT_NEAR (f.value (0.8), 0.7, 1.0e-12);
    EXPECT_NEAR (f.value (1.0), 1.0, 1.0e-12);
    EXPECT_NEAR (f.value (1.5), 1.5, 1.0e-12); // beyond T / S: the straight line
    EXPECT_NEAR (f.value (-1.5), -1.5, 1.0e-12);
}

TEST (StepsCurve, SkewBelowHalfWidensTheStepsAwayFromZero)
{
    const auto f = staircase (3.0, 0.3, 0.0);
    EXPECT_NEAR (f.b, std::sqrt (7.0 / 3.0), 1.0e-12);
    EXPECT_NEAR (f.scale, 10.6, 0.05);
    // Growing treads have no accumulation point, so the steps go on past 1, as the last check
    // shows.
    EXPECT_TRUE (std::isinf (f.threshold));

    EXPECT_NEAR (f.value (0.04), 0.0, 1.0e-16);
    EXPECT_NEAR (f.value (0.1), 0.119, 0.001);
    EXPECT_NEAR (f.value (0.5), 0.577, 0.001);
    EXPECT_NEAR (f.value (0.8), 1.0, 1.0e-12);
    EXPECT_NEAR (f.value (1.0), 1.0, 1.0e-12);
    EXPECT_NEAR (f.value (1.5), 1.65, 0.005);
}

TEST (StepsCurve, ManyStepsAreUniformWhateverTheSkew)
{
    for (const double skew : { 0.001, 0.3, 0.5, 0.7, 0.999 })
    {
        const auto f = staircase (24.0, skew, 0.0);
        EXPECT_TRUE (f.uniform) << skew;
        // S is 2^23. Skew 0.001 would ask for a width factor of √999, about 31.6, and its powers
        // over millions of steps would overflow a double; equal steps stay exact.
        EXPECT_EQ (f.scale, 8388608.0) << skew;
        EXPECT_EQ (f.value (0.3), std::floor (0.3 * 8388608.0 + 0.5) / 8388608.0) << skew;
    }
}

TEST (StepsCurve, ProductDefaultSkewGivesStepsThatWidenAwayFromZero)
{
    // n 3, skew 0.4: four levels either side of 0, each tread wider than the one before.
    const auto f = staircase (3.0, 0.4, 0.0);
    EXPECT_FALSE (f.uniform);
    EXPECT_NEAR (f.b, std::sqrt (1.5), 1.0e-12);

    std::vector<double> levels { 0.0 };
    std::vector<double> edges;

    for (int i = 1; i <= 100000; ++i)
    {
        const double x = i * 1.0e-5;
        const double y = f.value (x);

        if (y != levels.back())
        {
            levels.push_back (y);
            edges.push_back (x);
        }
    }

    ASSERT_EQ (levels.size(), 5u);
    EXPECT_NEAR (levels[1], 0.180, 0.001);
    EXPECT_NEAR (levels[2], 0.400, 0.001);
    EXPECT_NEAR (levels[3], 0.670, 0.001);
    EXPECT_NEAR (levels[4], 1.0, 1.0e-12);

    // treads: [0, e0), [e0, e1), ... each about b times as wide as the previous one
    std::vector<double> widths { 2.0 * edges[0] };

    // The tread around 0 is seen from its middle, so its width is twice the first edge. The last
    // tread has no outer edge in the scan and is left out.
    for (size_t i = 1; i < edges.size(); ++i)
        widths.push_back (edges[i] - edges[i - 1]);

    for (size_t i = 1; i < widths.size(); ++i)
        EXPECT_NEAR (widths[i] / widths[i - 1], f.b, 0.001) << i;
}

//==============================================================================
struct Layout
{
    double n, skew, slope;
};

// Uniform, widening and shrinking layouts, with slopes below 0, between 0 and 1 and above 1.
const Layout layouts[] = {
    { 3.0, 0.5, 0.0 }, { 3.0, 0.4, 0.0 }, { 3.0, 0.7, 0.0 }, { 3.0, 0.3, 0.25 }, { 0.0, 0.5, -1.0 },
    { 5.5, 0.9, 0.5 }, { 1.0, 0.999, 0.0 }, { 2.0, 0.001, 4.0 }, { 8.0, 0.45, 0.0 }, { 24.0, 0.6, 0.0 },
};

TEST (StepsAntiderivatives, FirstAndSecondAntiderivativesAreExactIntegralsOnAGridAcrossStepEdges)
{
    constexpr double delta = 1.0e-4;

    for (const auto& l : layouts)
    {
        const auto f = staircase (l.n, l.skew, l.slope);
        const auto label = ::testing::Message() << "n " << l.n << " skew " << l.skew << " slope " << l.slope;

        EXPECT_EQ (f.antiderivative (0.0), 0.0) << label;
        EXPECT_EQ (f.antiderivative2 (0.0), 0.0) << label;

        for (double x = -1.7; x <= 1.7; x += 0.00173)
        {
            // If F1 is the exact integral of f, this difference is the mean of f between x - delta
            // and x + delta.
            const double f1Mean = (f.antiderivative (x + delta) - f.antiderivative (x - delta)) / (2.0 * delta);
            const double f2Mean = (f.antiderivative2 (x + delta) - f.antiderivative2 (x - delta)) / (2.0 * delta);
            const double lo = f.value (x - delta), hi = f.value (x + delta);
            const double scale = std::max (1.0, std::abs (f.antiderivative (x)));

            // Inside one tread the curve rises by 2 · delta · slope, for example 5e-5 at slope
            // 0.25; a different rise means that an edge lies in between.
            if (std::abs (hi - lo - 2.0 * delta * l.slope) < 1.0e-12 * std::max (1.0, std::abs (hi)))
            {
                // inside a tread: F1 is quadratic there, its central difference is f exactly
                EXPECT_NEAR (f1Mean, f.value (x), 1.0e-8 * std::max (1.0, std::abs (f.value (x)))) << label << " x " << x;
            }
            else
            {
                // across an edge: the mean slope lies between the values either side (no jump in F1)
                EXPECT_GE (f1Mean, std::min (lo, hi) - 1.0e-8) << label << " x " << x;
                EXPECT_LE (f1Mean, std::max (lo, hi) + 1.0e-8) << label << " x " << x;
            }

            // F1 is continuous everywhere, so F2's central difference is F1 up to delta^2 f' / 6
            EXPECT_NEAR (f2Mean, f.antiderivative (x), 1.0e-8 * scale + delta * std::abs (hi - lo)) << label << " x " << x;
        }
    }
}

TEST (StepsAntiderivatives, ParitiesHold)
{
    for (const auto& l : layouts)
    {
        const auto f = staircase (l.n, l.skew, l.slope);

        for (const double x : { 0.05, 0.33, 0.8, 1.0, 1.6 })
        {
            // f is odd, so F1 is even and F2 odd again. Equality is exact, so both signs have to
            // end in the same rounded numbers.
            EXPECT_EQ (f.value (-x), -f.value (x));
            EXPECT_EQ (f.antiderivative (-x), f.antiderivative (x));
            EXPECT_EQ (f.antiderivative2 (-x), -f.antiderivative2 (x));
        }
    }
}

TEST (StepsAntiderivatives, KeptStepBoundsGiveTheValuesOfAFreshLookup)
{
    for (const auto& l : layouts)
    {
        const auto f = staircase (l.n, l.skew, l.slope);
        double x = 0.0;

        for (int i = 0; i < 20000; ++i)
        {
            // a slow wobble that crosses many steps in both directions, and now and then a jump
            x = i % 997 == 0 ? -x : 1.3 * std::sin (0.0021 * i) + 0.05 * std::sin (0.37 * i);
            const auto fresh = staircase (l.n, l.skew, l.slope);

            ASSERT_EQ (f.value (x), fresh.value (x)) << "n " << l.n << " skew " << l.skew << " x " << x;
            // A new staircase for each call, so that the lookup by value above has not already
            // found the step for the antiderivatives.
            ASSERT_EQ (f.antiderivative (x), staircase (l.n, l.skew, l.slope).antiderivative (x)) << x;
            ASSERT_EQ (f.antiderivative2 (x), staircase (l.n, l.skew, l.slope).antiderivative2 (x)) << x;
        }
    }
}

//==============================================================================
/** Runs samples through both channels of a stereo shaper; checks that the channels match. */
std::vector<double> run (plkv::Steps<2>& s, int m, std::vector<double> x, int rampStep = 1)
{
    auto right = x;
    double* ch[] = { x.data(), right.data() };
    s.process (m, ch, 2, static_cast<int> (x.size()), rampStep, nullptr);

    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (x[i], right[i]) << "channels differ at " << i;

    return x;
}

TEST (StepsShaper, ConstantInputSettlesOnTheStaircaseInEveryAntialiasedMode)
{
    for (const int m : { mode::firstOrder, mode::secondOrder, mode::secondOrderMidpoint })
    {
        for (const double x : { -0.8, -0.3, 0.0, 0.21, 0.55, 0.95 })
        {
            plkv::Steps<2> s;
            // Here N itself is given, 8 steps, not the exponent that staircase takes.
            s.setImmediately (8.0, 0.4, 0.0);
            // Constant input makes neighbouring samples equal, where a divided difference of
            // antiderivatives would be 0 / 0; the shaper has to return the curve itself there.
            // Eight samples fill the history.
            const auto y = run (s, m, std::vector<double> (8, x));
            EXPECT_NEAR (y.back(), s.getFunction().value (x), 1.0e-12) << "mode " << m << " x " << x;
        }
    }
}

TEST (StepsShaper, NewValuesRampFromWhereTheyStandOver1000Steps)
{
    plkv::Steps<2> s;
    s.setImmediately (8.0, 0.5, 0.0);
    EXPECT_EQ (s.getFunction().n.current, 8.0);

    s.setN (16.0);
    s.setSkew (0.3);
    // 500 samples with a ramp step of 2 advance the ramp by 250 of its 1000 steps, a quarter of
    // the way, so N is 8 + 8 · 0.25 = 10.
    run (s, mode::secondOrder, std::vector<double> (500, 0.2), 2);
    EXPECT_EQ (s.getRemainingRampSteps(), 750);
    EXPECT_NEAR (s.getFunction().n.current, 8.0 + 8.0 * 0.25, 1.0e-12);

    s.setSlope (1.0);
    // 2000 samples are 1000 steps, enough for a whole ramp after setSlope, with N and skew still
    // arriving at their targets.
    run (s, mode::secondOrder, std::vector<double> (2000, 0.2), 2);
    EXPECT_EQ (s.getRemainingRampSteps(), 0);
    EXPECT_NEAR (s.getFunction().n.current, 16.0, 1.0e-9);
    EXPECT_NEAR (s.getFunction().skew.current, 0.3, 1.0e-12);
    EXPECT_NEAR (s.getFunction().slope.current, 1.0, 1.0e-12);

    // slope 1 is the line: a constant passes unchanged once settled
    const auto y = run (s, mode::secondOrder, std::vector<double> (8, 0.37), 2);
    EXPECT_NEAR (y.back(), 0.37, 1.0e-12);
}

TEST (StepsShaper, TheOneChannelInstanceDrawsTheMenuIcon)
{
    plkv::Steps<1> icon;
    icon.setImmediately (5.0, 0.5, 0.0);

    // N = 5 gives S = 2.5: levels at multiples of 0.4, and 1 reaches floor (3) / 2.5
    EXPECT_EQ (icon.curveAt (0.0), 0.0);
    // 0.3 · 2.5 + 0.5 is 1.25, so level 1 at 0.4; -0.5 is handled as 0.5 and gives 1.75, again
    // level 1, with the sign put back.
    EXPECT_DOUBLE_EQ (icon.curveAt (0.3), 0.4);
    EXPECT_DOUBLE_EQ (icon.curveAt (-0.5), -0.4);
    EXPECT_DOUBLE_EQ (icon.curveAt (1.0), 1.2);
}

} // namespace
