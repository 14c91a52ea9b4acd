// The tanh and error-function antiderivative tables against 60-digit references, and the
// clipper's own erfc against the C library.

#include "SaturatorTablesTestData.h"

#include "dsp/AdaaTables.h"
#include "dsp/ErfApprox.h"
#include "dsp/NonlinearFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <span>

namespace
{
using namespace plkv;

// Pairs a table function with its reference points. The span only views them, so the array has to
// outlive the case.
struct TableCase
{
    const char* name;
    double (*evaluate) (double);
    std::span<const tableReference::Point> reference;
};

TEST (SaturatorTables, EveryTableMeetsItsAccuracyAcrossSegmentsBoundariesAndTails)
{
    const TableCase cases[] = {
        { "ln cosh", adaaTables::evalLnCosh, tableReference::lnCosh },
        { "integral of ln cosh", adaaTables::evalLnCoshIntegral, tableReference::lnCoshIntegral },
        { "erf", adaaTables::evalErf, tableReference::erf },
        { "E1", adaaTables::evalErfIntegral, tableReference::erfIntegral },
        { "E2", adaaTables::evalErfIntegral2, tableReference::erfIntegral2 },
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;

        for (const auto& p : c.reference)
        {
            const double got = c.evaluate (p.w);
            // absolute up to magnitude 1, relative above
            const double error = std::abs (got - p.exact) / std::max (1.0, std::abs (p.exact));
            // A NaN would not show in worst, because std::max keeps its first argument when the
            // comparison is false; the check on the next line is what catches it.
            worst = std::max (worst, error);
            EXPECT_LE (error, 1e-14) << c.name << " at " << p.w << ": " << got << " vs " << p.exact;
        }

        EXPECT_LT (worst, 1e-14) << c.name;
    }
}

TEST (SaturatorTables, ParityAndExactZeros)
{
    for (double w : { 1e-310, 0.3, 0.6, 2.9, 7.7, 20.0 })
    {
        // Integrating flips parity: erf is odd, E1 even and E2 odd, while ln cosh is even and its
        // integral odd. The comparison is exact, down to the subnormal 1e-310.
        EXPECT_EQ (adaaTables::evalLnCosh (-w), adaaTables::evalLnCosh (w));
        EXPECT_EQ (adaaTables::evalErfIntegral (-w), adaaTables::evalErfIntegral (w));
        EXPECT_EQ (adaaTables::evalLnCoshIntegral (-w), -adaaTables::evalLnCoshIntegral (w));
        EXPECT_EQ (adaaTables::evalErf (-w), -adaaTables::evalErf (w));
        EXPECT_EQ (adaaTables::evalErfIntegral2 (-w), -adaaTables::evalErfIntegral2 (w));
    }

    using Scalar = double (*) (double);
    const Scalar all[] = { adaaTables::evalLnCosh, adaaTables::evalLnCoshIntegral, adaaTables::evalErf,
                           adaaTables::evalErfIntegral, adaaTables::evalErfIntegral2 };

    for (auto f : all)
        EXPECT_EQ (f (0.0), 0.0);

    // near 0 the leading terms hold relative to the value, not only absolutely
    EXPECT_NEAR (adaaTables::evalLnCosh (1e-6) / 5e-13, 1.0, 1e-12);
    // w³ / 6 is about 1.7e-16 here, so an absolute bound of 1e-14 would accept even 0; the ratio
    // does not.
    EXPECT_NEAR (adaaTables::evalLnCoshIntegral (1e-5) / (1e-15 / 6.0), 1.0, 1e-10);
    EXPECT_NEAR (adaaTables::evalErf (1e-8) / (1.1283791670955126e-8), 1.0, 1e-14);
}

TEST (SaturatorTables, TailsAndHugeArgumentsTakeTheClosedForms)
{
    const double inf = std::numeric_limits<double>::infinity();

    // 1 - erf (6) is about 2e-17, too small to move a double away from 1.
    EXPECT_EQ (adaaTables::evalErf (6.0), 1.0);
    EXPECT_EQ (adaaTables::evalErf (-1e300), -1.0);
    EXPECT_EQ (adaaTables::evalLnCosh (1e300), 1e300);
    EXPECT_EQ (adaaTables::evalLnCosh (-inf), inf);
    EXPECT_EQ (adaaTables::evalErfIntegral (40.0), 40.0 - 0.5641895835477563);
    // For large w, E2 is w² / 2 - w / √π + 1 / 4 with the sign of w, about 44.608 in size at 10.
    // Equality is exact, so evaluating the terms in another order could fail in the last bit.
    EXPECT_EQ (adaaTables::evalErfIntegral2 (-10.0), -((0.5 * 10.0 - 0.5641895835477563) * 10.0 + 0.25));
    EXPECT_TRUE (std::isnan (adaaTables::evalLnCosh (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (adaaTables::evalErfIntegral2 (std::numeric_limits<double>::quiet_NaN())));
}

TEST (SaturatorTables, ErfcApproximationIsWithinTwoE14OfTheLibrary)
{
    constexpr int n = 240000;
    double worst = 0.0, worstAt = 0.0;

    for (int i = 0; i <= n; ++i)
    {
        const double z = -6.0 + 12.0 * i / n;
        const double exact = std::erfc (z);
        // The error is relative because erfc (6) is only about 2e-17; an absolute bound would say
        // nothing about that end.
        const double error = std::abs (erfcApprox (z) - exact) / exact;

        if (error > worst)
        {
            worst = error;
            worstAt = z;
        }
    }

    EXPECT_LE (worst, 2e-14) << "at " << worstAt;
}

TEST (SaturatorTables, ErfcOutsideTheFittedRange)
{
    // erfc (40) is below the smallest double and becomes 0, while erfc (9), about 4e-37, still has
    // to keep its relative accuracy.
    EXPECT_EQ (erfcApprox (40.0), 0.0);
    EXPECT_EQ (erfcApprox (-40.0), 2.0);
    EXPECT_NEAR (erfcApprox (9.0) / std::erfc (9.0), 1.0, 1e-13);
    EXPECT_TRUE (std::isnan (erfcApprox (std::numeric_limits<double>::quiet_NaN())));
}

TEST (SaturatorTables, TapeCurveIsTheScaledErrorFunction)
{
    using Tape = nonlinearFunctions::TapeSatFnc;

    for (double u = -7.0; u <= 7.0; u += 0.0137)
    {
        EXPECT_NEAR (Tape::g0 (u), std::erf (0.886226925452758 * u), 2e-15) << u;
        const double w = 0.886226925452758 * u;
        // expm1 keeps the digits of e^(-w²) - 1 when w is small, where subtracting 1 from exp
        // would lose them.
        const double e1 = w * std::erf (w) + std::expm1 (-w * w) / std::sqrt (std::numbers::pi);
        // g1 integrates over u, not w; du = dw / 0.886227, so E1 is multiplied by 1.128379.
        EXPECT_NEAR (Tape::g1 (u), e1 * 1.1283791670955126, 1e-13 * std::max (1.0, std::abs (e1))) << u;
    }
}

} // namespace
