// The curves and their antiderivatives as the antialiased kernels see them: for every function,
// d/dx F2 = F1 and d/dx F1 = f everywhere, across both knees of asymmetric settings.

#include "dsp/LogLogClipper.h"
#include "dsp/SoftKneeSaturator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace plkv::nonlinearFunctions;

/** Fourth-order central difference. */
template <typename Fn>
double derivative (Fn&& fn, double x, double h)
{
    // Exact for polynomials up to degree four. For v³ at x = 1 with h = 1 it gives (-27 + 64 - 0 -
    // 1) / 12 = 3.
    return (-fn (x + 2.0 * h) + 8.0 * fn (x + h) - 8.0 * fn (x - h) + fn (x - 2.0 * h)) / (12.0 * h);
}

struct Setting
{
    double posA, negA, posB, negB; // knee ratios and floors, or knee ratios and ceilings
};

/** Ten thousand points across both sides, plus the given breakpoints and their neighbours. */
std::vector<double> probePoints (double range, std::vector<double> breakpoints)
{
    std::vector<double> xs;
    constexpr int n = 10000;

    // Sampling at cell midpoints keeps the grid off 0 and off the ends: with range 4 the first
    // point is -3.9996.
    for (int i = 0; i < n; ++i)
        xs.push_back (-range + 2.0 * range * (i + 0.5) / n);

    // The 1e-9 offsets leave the difference stencil straddling the breakpoint. At 3e-4 it lies
    // wholly on one side while |x| is below 1.5, as it reaches 2h = 2e-4 · max (1, |x|).
    for (double b : breakpoints)
        for (double d : { 0.0, 1e-9, -1e-9, 3e-4, -3e-4 })
            xs.push_back (b + d);

    return xs;
}

template <class Fnc>
void expectAntiderivativesChain (const Fnc& f, double range, std::vector<double> breakpoints, const std::string& name)
{
    SCOPED_TRACE (name);
    int failures = 0;

    for (double x : probePoints (range, breakpoints))
    {
        // The step grows with x so that it stays large against the rounding of x: at x = 4 it is
        // 4e-4.
        const double h = 1e-4 * std::max (1.0, std::abs (x));
        const double dF2 = derivative ([&f] (double v) { return f.antiderivative2 (v); }, x, h);
        const double dF1 = derivative ([&f] (double v) { return f.antiderivative (v); }, x, h);
        const double f1 = f.antiderivative (x);
        const double f0 = f.value (x);

        // truncation near the knees plus rounding of the differenced values
        const double tolF1 = 1e-7 * std::max (1.0, std::abs (f1)) + 1e-14 * std::abs (f.antiderivative2 (x)) / h;
        // The second term allows for rounding in F1, which the division by h magnifies.
        const double tolF0 = 1e-7 * std::max (1.0, std::abs (f0)) + 1e-14 * std::abs (f1) / h;

        if (std::abs (dF2 - f1) > tolF1 || std::abs (dF1 - f0) > tolF0)
        {
            // Prints the first five misses and counts the rest.
            if (++failures <= 5)
                ADD_FAILURE() << "x = " << x << ": F2' = " << dF2 << " F1 = " << f1 << ", F1' = " << dF1 << " f = " << f0;
        }
    }

    EXPECT_EQ (failures, 0);
    // Derivatives cannot see a constant offset, so the integration constants are fixed here: both
    // antiderivatives pass through 0 at 0.
    EXPECT_EQ (f.antiderivative (0.0), 0.0);
    EXPECT_EQ (f.antiderivative2 (0.0), 0.0);
}

template <class F>
void expectSoftKneeChain (const char* name)
{
    const Setting settings[] = {
        { 0.5, 0.5, 1.0, 1.0 },   // the engines' defaults
        { 0.3, 0.8, 1.4, 0.45 },  // asymmetric knee and floor
        { 0.0, 0.95, 0.7, 2.0 },  // no knee on one side, a narrow span on the other
    };

    for (const auto& s : settings)
    {
        SaturateSoftkneeFnc<F> f;
        f.setImmediately (s.posA, s.negA, s.posB, s.negB);
        // Four times the larger of the two B values, so the sweep runs deep into the curved part
        // even on the wider side; the third setting gives ±8.
        const double range = 4.0 * std::max (s.posB, s.negB);
        // kneePoint holds distances from 0, so the negative side's entry needs its sign turned.
        expectAntiderivativesChain (f, range, { f.kneePoint[0], -f.kneePoint[1], 0.0 },
                                    std::string (name) + " knee " + std::to_string (s.posA) + "/" + std::to_string (s.negA)
                                        + " floor " + std::to_string (s.posB) + "/" + std::to_string (s.negB));
    }
}

TEST (SaturatorCurves, TanhAntiderivativesDifferentiateToTheirParents) { expectSoftKneeChain<TanhFnc> ("tanh"); }
TEST (SaturatorCurves, TapeAntiderivativesDifferentiateToTheirParents) { expectSoftKneeChain<TapeSatFnc> ("tape"); }
TEST (SaturatorCurves, DistAntiderivativesDifferentiateToTheirParents) { expectSoftKneeChain<DistortionFnc> ("dist"); }
TEST (SaturatorCurves, HyperAntiderivativesDifferentiateToTheirParents) { expectSoftKneeChain<HyperboloidFnc> ("hyper"); }

TEST (SaturatorCurves, LogLogClipAntiderivativesDifferentiateToTheirParents)
{
    const Setting settings[] = {
        { 0.5, 0.5, 1.0, 1.0 },
        { 0.3, 0.7, 1.1, 0.6 },
        { 0.05, 0.9, 0.8, 1.3 },
    };

    for (const auto& s : settings)
    {
        ClipLogLogFnc f;
        f.setImmediately (s.posA, s.negA, s.posB, s.negB);
        // Side 0 is the positive half and side 1 the negative half, both stored as positive
        // distances.
        const auto& p = f.side[0];
        const auto& n = f.side[1];
        // Goes half as far again as the farther knee end, which brings the clipped stretch beyond
        // both knees into the sweep.
        const double range = 1.5 * std::max (p.kneeEnd, n.kneeEnd);
        expectAntiderivativesChain (f, range, { p.kneeStart, p.kneeEnd, -n.kneeStart, -n.kneeEnd, 0.0 },
                                    "clip r " + std::to_string (s.posA) + "/" + std::to_string (s.negA) + " K "
                                        + std::to_string (s.posB) + "/" + std::to_string (s.negB));
    }
}

// The curves are continuous where the pieces meet, with the linear piece's values exactly at
// the knee points themselves.
TEST (SaturatorCurves, PiecesMeetAtTheKneePoints)
{
    SaturateSoftkneeFnc<TanhFnc> f;
    f.setImmediately (0.3, 0.6, 1.2, 0.8);

    for (double t : { f.kneePoint[0], -f.kneePoint[1] })
    {
        // The linear piece owns the knee point, so these three hold exactly and not merely within
        // a tolerance.
        EXPECT_EQ (f.value (t), t);
        EXPECT_EQ (f.antiderivative (t), t * t * 0.5);
        // Multiplies by the rounded sixth because the comparison is exact; dividing by 6 could
        // differ in the last bit.
        EXPECT_EQ (f.antiderivative2 (t), t * t * t * 0.16666666666666666);

        // The very next double away from 0 already belongs to the curved piece, so a jump between
        // the pieces would show here.
        const double beyond = t > 0 ? std::nextafter (t, 10.0) : std::nextafter (t, -10.0);
        EXPECT_NEAR (f.value (beyond), t, 1e-15);
        EXPECT_NEAR (f.antiderivative (beyond), t * t * 0.5, 1e-15);
        EXPECT_NEAR (f.antiderivative2 (beyond), t * t * t / 6.0, 1e-15);
    }

    ClipLogLogFnc c;
    c.setImmediately (0.4, 0.25, 1.0, 0.7);

    for (int s = 0; s < 2; ++s)
    {
        const auto& k = c.side[s];
        const double sign = s == 0 ? 1.0 : -1.0;
        // The curve and its second antiderivative are odd, so their expected values carry the
        // sign. The first antiderivative is even and has none.
        EXPECT_NEAR (c.value (sign * k.kneeStart), sign * k.kneeStart, 1e-15);
        EXPECT_NEAR (c.value (sign * k.kneeEnd), sign * k.ceiling, 1e-14);
        EXPECT_NEAR (c.antiderivative (sign * k.kneeStart), k.kneeStart * k.kneeStart / 2.0, 1e-13);
        EXPECT_NEAR (c.antiderivative (sign * k.kneeEnd), k.f1End, 1e-13);
        EXPECT_NEAR (c.antiderivative2 (sign * k.kneeStart), sign * k.kneeStart * k.kneeStart * k.kneeStart / 6.0, 1e-13);
        // f1End and f2End are the stored values at the knee's end, where the clipped piece takes
        // over, so they must match what evaluation gives at that point.
        EXPECT_NEAR (c.antiderivative2 (sign * k.kneeEnd), sign * k.f2End, 1e-12);
    }
}

} // namespace
