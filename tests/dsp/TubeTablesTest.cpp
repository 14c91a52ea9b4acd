// The tube function and its antiderivative tables against 40-digit references, across segment
// boundaries and the closed forms beyond +-40.

#include "TubeTablesTestData.h"

#include "dsp/TubeFunction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

namespace
{
using plkv::tubeTables::evalG1;
using plkv::tubeTables::evalG2;
using Tube = plkv::nonlinearFunctions::TubeBaseFnc;

// 1e-13 relative to the value, 1e-14 absolute where the value is below 0.1
double tubeScaledError (double got, double exact)
{
    // The lower bound of 0.1 also prevents a division by zero where the exact value is 0. An exact
    // value of 800 allows an error of 8e-11, one of 0.01 allows 1e-14.
    return std::abs (got - exact) / std::max (0.1, std::abs (exact));
}

constexpr double tolerance = 1.0e-13;

// Pairs a table function with its reference points. The span only views them and owns nothing.
struct TubeTableCase
{
    const char* name;
    double (*evaluate) (double);
    std::span<const tubeReference::Point> reference;
};

const TubeTableCase tables[] = {
    { "G1", evalG1, tubeReference::tubeG1 },
    { "G2", evalG2, tubeReference::tubeG2 },
};

TEST (TubeTables, EveryTableMeetsItsAccuracyInsideSegmentsAtBoundariesAndBeyond40)
{
    for (const auto& t : tables)
    {
        double worst = 0.0;

        for (const auto& p : t.reference)
        {
            const double error = tubeScaledError (t.evaluate (p.m), p.exact);
            // If the error were NaN, std::max would keep the old worst value, so only the
            // expectation below would reveal it.
            worst = std::max (worst, error);
            EXPECT_LE (error, tolerance) << t.name << " at " << p.m << ": " << t.evaluate (p.m) << " vs " << p.exact;
        }

        std::printf ("[tube tables] %s: worst error %.3g of the value (absolute below 0.1)\n", t.name, worst);
    }
}

TEST (TubeTables, ContinuousAcrossEverySegmentBoundaryAndAtPlusMinus40)
{
    // The two tables are cut at different places, so each needs its own list. Moving a segment
    // boundary in a table means changing it here too, or the new seam goes untested.
    const double g1Edges[] = { -40, -30, -22, -16, -12, -9, -6, -4, -2, -1, 0, 1, 1.5, 2, 3, 4, 5, 7, 10, 12, 14, 17, 20, 23, 26, 29, 32, 36, 40 };
    const double g2Edges[] = { -40, -32, -24, -20, -16, -12, -10, -8, -6, -4, -2, 0, 2, 4, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 36, 40 };

    auto check = [] (const char* name, double (*f) (double), std::span<const double> edges)
    {
        for (const double a : edges)
        {
            // The closest double below the edge is evaluated on the other side of the seam, while
            // the true function hardly changes over that distance. Each side may be off by one
            // tolerance, hence the factor 2.
            const double below = f (std::nextafter (a, -1.0e9));
            const double at = f (a);
            EXPECT_LE (std::abs (at - below), 2.0 * tolerance * std::max (0.1, std::abs (at))) << name << " at " << a;
        }
    };

    check ("G1", evalG1, g1Edges);
    check ("G2", evalG2, g2Edges);
}

TEST (TubeTables, ReflectionIdentitiesHold)
{
    // The steps grow by about 37 percent, so points lie close together near zero and at least one
    // falls between 40 and 60. Both identities come from integrating G(m) - G(-m) = m, once for
    // m^2/2 and twice for m^3/6.
    for (double m = 0.013; m < 60.0; m = m * 1.37 + 0.011)
    {
        const double scale1 = std::max (0.1, m * m * 0.5);
        const double scale2 = std::max (0.1, m * m * m / 6.0);
        EXPECT_LE (std::abs (evalG1 (m) + evalG1 (-m) - m * m * 0.5), 3.0 * tolerance * scale1) << m;
        EXPECT_LE (std::abs (evalG2 (m) - evalG2 (-m) - m * m * m / 6.0), 3.0 * tolerance * scale2) << m;
    }
}

TEST (TubeTables, ValuesAReviewerCanCheckAndExactZeros)
{
    // This value and the next add up to 2, which is m^2/2 for m = 2.
    EXPECT_NEAR (evalG1 (2.0), 3.21389456921962, 1.0e-13);
    EXPECT_NEAR (evalG1 (-2.0), -1.21389456921962, 1.0e-13);
    EXPECT_NEAR (evalG2 (2.0), 2.7749571837915, 1.0e-13);
    EXPECT_NEAR (evalG2 (-10.0), 14.0457716669885, 1.0e-12);
    // By hand: 20^3/6 + 20 * pi^2/6 - 2 * zeta(3) = 1333.3333 + 32.8987 - 2.4041 = 1363.8279.
    EXPECT_NEAR (evalG2 (20.0), 1363.82790090932, 1.0e-10);

    EXPECT_EQ (evalG1 (0.0), 0.0);
    EXPECT_EQ (evalG2 (0.0), 0.0);

    // near 0 the leading terms hold relative to the value
    EXPECT_NEAR (evalG1 (1.0e-9) / (1.0e-9 + 2.5e-19), 1.0, 1.0e-15);
    // The ratio matters here: an absolute tolerance of 1e-14 would accept 0 in place of 5e-19.
    EXPECT_NEAR (evalG2 (1.0e-9) / (5.0e-19 + 1.0e-27 / 12.0), 1.0, 1.0e-15);
    EXPECT_NEAR (evalG1 (2.0e-6) / (2.0e-6 + 1.0e-12), 1.0, 1.0e-11);
}

TEST (TubeTables, TailsNanAndHugeArgumentsTakeTheClosedForms)
{
    const double pi2over6 = 1.6449340668482264;
    const double twoZeta3 = 2.404113806319188;

    EXPECT_EQ (evalG1 (40.0), 800.0 + pi2over6);
    EXPECT_EQ (evalG1 (-1.0e300), -pi2over6);
    EXPECT_EQ (evalG2 (-50.0), 50.0 * pi2over6 - twoZeta3);
    // The cubic term overflows to infinity, while G1 at -1e300 stays at its constant limit.
    EXPECT_TRUE (std::isinf (evalG2 (1.0e300)));
    // The two tables differ on NaN: G1 returns a finite number and G2 passes the NaN on, so a NaN
    // input cannot be detected from G1.
    EXPECT_TRUE (std::isfinite (evalG1 (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (evalG2 (std::numeric_limits<double>::quiet_NaN())));
}

TEST (TubeFunction, TubeFunctionIdentitiesAndSeries)
{
    EXPECT_EQ (Tube::evaluate (0.0), 1.0);

    for (const double m : { 1.0e-12, 3.0e-9, 9.0e-9, 1.1e-8, 1.0e-4, 0.3, 1.0, 4.5, 20.0, 300.0 })
    {
        EXPECT_NEAR (Tube::evaluate (m) - Tube::evaluate (-m), m, 4.0e-16 * std::max (1.0, m)) << m;
        // expm1 keeps the digits that 1 - exp (-m) would lose to cancellation at m = 1e-12.
        EXPECT_NEAR (Tube::evaluate (m), m / -std::expm1 (-m), 4.5e-16 * std::max (1.0, m)) << m;
    }

    EXPECT_EQ (Tube::evaluate (-1000.0), 0.0);
    EXPECT_EQ (Tube::evaluate (1000.0), 1000.0);
}

TEST (TubeFunction, AdaaQuotientOfEqualArgumentsIsG1AndOtherwiseTheDividedDifference)
{
    struct State
    {
        double x1, f1x1, x2, f2x1, d1;
    };

    for (const double u : { 0.0, 0.1, 1.0, 3.1622776601683795, 17.5, -6.0 })
    {
        // Equal arguments would make the divided difference 0/0; its limit there is G1 (u).
        State s { u, 0.0, u, 0.0, 0.0 };
        Tube::adaaQuotient (s);
        EXPECT_EQ (s.f2x1, evalG2 (u));
        EXPECT_NEAR (s.d1, evalG1 (u), 1.0e-15 * std::max (1.0, std::abs (evalG1 (u)))) << u;
    }

    State s { 1.5, 0.0, 1.0, 0.0, 0.0 };
    Tube::adaaQuotient (s);
    EXPECT_DOUBLE_EQ (s.d1, (evalG2 (1.5) - evalG2 (1.0)) / 0.5);
}

} // namespace
