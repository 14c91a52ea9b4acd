/*
 * Checks the folding shapers against polygons worked out by hand or at random: the curve itself,
 * its first and second antiderivatives, the glide between settings and the audio path. Breakpoints
 * are first set as pending values, then prepare puts them in place at once, while shape glides to
 * them over 1000 input-rate samples. WaveFolder mirrors its polygon through the origin, so points
 * are given for positive x only. WaveFolderAsym takes points on both sides. Both keep neighbouring
 * breakpoints at least 0.001 apart and write such corrections back to the pending values.
 */
#include "engines/WaveFolder.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

using plkv::WaveFolder;
using plkv::WaveFolderAsym;
namespace aa = plkv::antialiasingMode;

namespace
{
using Point = std::pair<double, double>;

/** A shaper standing on the given breakpoints (count = their number), prepared. */
template <typename Shaper>
void standOn (Shaper& shaper, const std::vector<Point>& points)
{
    // Index i is the slot number. The points should come in rising x, because the shaper does not
    // sort them but pushes a point that lies too low up past the one before it.
    for (size_t i = 0; i < points.size(); ++i)
    {
        shaper.setPendingX (static_cast<int> (i), points[i].first);
        shaper.setPendingY (static_cast<int> (i), points[i].second);
    }

    shaper.setPendingCount (static_cast<int> (points.size()));
    // Takes over the pending values without a glide, so evaluate and the antiderivatives use the
    // new polygon right away.
    shaper.prepare();
}

/** Runs a constant on both channels, numSamples samples in one call; returns channel 0. */
template <typename Shaper>
std::vector<double> shapeConstant (Shaper& shaper, double value, int numSamples, int factor, int mode)
{
    // numSamples counts samples at the oversampled rate, so callers multiply by the factor. The
    // shaper works in place, which is why the buffers are filled afresh on each call. The right
    // channel gets the same signal but is not returned.
    std::vector<double> left (static_cast<size_t> (numSamples), value), right = left;
    double* channels[] = { left.data(), right.data() };
    shaper.shape (channels, 2, factor, numSamples, mode);
    return left;
}
} // namespace

//==============================================================================
TEST (WaveFolderPolygonTest, SymmetricFoldingPolygonGivesTheWorkedValues)
{
    WaveFolder<2> folder;
    standOn (folder, { { 0.5, 1.0 }, { 1.0, -1.0 } });

    // The slope is 2 up to 0.5 and -4 from there on, also past the last breakpoint: 0.75 gives 1 -
    // 4 * 0.25 = 0 and 1.25 gives -1 - 4 * 0.25 = -2. Negative x gives the mirrored value, so -1.5
    // gives 3.
    const std::pair<double, double> values[] = { { 0.25, 0.5 }, { 0.75, 0.0 }, { 1.25, -2.0 }, { 1.5, -3.0 }, { -1.5, 3.0 },
                                                 { 0.5, 1.0 }, { 1.0, -1.0 }, { -0.25, -0.5 } };

    for (const auto& [x, y] : values)
        EXPECT_NEAR (folder.evaluate (x), y, 1.0e-15) << x;

    // The area up to 0.5 is 0.25 and the piece from 0.5 to 0.75 adds 0.125. The curve is odd, so
    // its first antiderivative is even and the second is odd again, as the sign of the -0.75
    // results shows.
    EXPECT_NEAR (folder.antiderivative (0.75), 0.375, 1.0e-15);
    EXPECT_NEAR (folder.antiderivative (-0.75), 0.375, 1.0e-15);
    EXPECT_NEAR (folder.antiderivative (1.5), -0.75, 1.0e-15);
    EXPECT_NEAR (folder.antiderivative2 (0.75), 0.125, 1.0e-15);
    EXPECT_NEAR (folder.antiderivative2 (-0.75), -0.125, 1.0e-15);
    // In the first segment f is 2x, so the second antiderivative is x * x * x / 3, which is 1 /
    // 192 at 0.25.
    EXPECT_NEAR (folder.antiderivative2 (0.25), 1.0 / 192.0, 1.0e-15);

    const auto& f = folder.getFunction();
    // Values of the two antiderivatives where each segment begins, at x = 0, 0.5 and 1. Two
    // breakpoints need three entries, since the line past the last one is a segment too. The
    // second 0.25 is right: between 0.5 and 1 the areas above and below zero cancel.
    const double c1[] = { 0.0, 0.25, 0.25 };
    const double c2[] = { 0.0, 1.0 / 24.0, 5.0 / 24.0 };

    for (size_t s = 0; s < 3; ++s)
    {
        EXPECT_NEAR (f.f1AtStart[s], c1[s], 1.0e-15) << s;
        EXPECT_NEAR (f.f2AtStart[s], c2[s], 1.0e-15) << s;
    }

    // Negative zero is not negative.
    EXPECT_EQ (folder.evaluate (-0.0), 0.0);
    // The comparison above accepts -0.0 as equal to 0.0, so only the sign bit shows that the
    // mirrored branch was not taken.
    EXPECT_FALSE (std::signbit (folder.evaluate (-0.0)));
    EXPECT_TRUE (std::isnan (folder.evaluate (std::numeric_limits<double>::quiet_NaN())));
}

TEST (WaveFolderPolygonTest, FreeLineThroughTwoPointsContinuesOnBothSides)
{
    WaveFolderAsym<2> folder;
    // The line through both points is 0.5 x + 0.5. It is not odd, so the free variant can't get
    // negative x by mirroring.
    standOn (folder, { { -1.0, 0.0 }, { 1.0, 1.0 } });

    for (const double x : { -2.0, -1.0, -0.3, 0.0, 0.4, 1.0, 2.0 })
    {
        EXPECT_NEAR (folder.evaluate (x), 0.5 * x + 0.5, 1.0e-15) << x;
        EXPECT_NEAR (folder.antiderivative (x), x * x / 4.0 + x / 2.0, 1.0e-14) << x;
        EXPECT_NEAR (folder.antiderivative2 (x), x * x * x / 12.0 + x * x / 4.0, 1.0e-14) << x;
    }

    // The integration constants are chosen so that both antiderivatives are zero at x = 0,
    // although here 0 lies inside a segment and not at its start. At -1 the first one is 0.25 -
    // 0.5 = -0.25.
    EXPECT_EQ (folder.antiderivative (0.0), 0.0);
    EXPECT_EQ (folder.antiderivative2 (0.0), 0.0);
    EXPECT_NEAR (folder.antiderivative (-1.0), -0.25, 1.0e-15);
}

TEST (WaveFolderPolygonTest, PolygonsWithoutAFoldAndDegenerateListsGiveTheirLines)
{
    struct Case
    {
        const char* what;
        bool symmetric;
        std::vector<Point> points;
        double slope;
    };

    // The symmetric shaper has the origin as a built-in point, so one breakpoint at (0.5, 0.25) is
    // enough for a slope of 0.5. The free shaper needs two points for a line, so with one it
    // ignores the point and gives y = x. With no breakpoint both give y = x.
    const Case cases[] = {
        { "symmetric y = x", true, { { 0.25, 0.25 }, { 1.0, 1.0 } }, 1.0 },
        { "symmetric, one breakpoint", true, { { 0.5, 0.25 } }, 0.5 },
        { "symmetric, no breakpoint", true, {}, 1.0 },
        { "free, no breakpoint", false, {}, 1.0 },
        { "free, one breakpoint", false, { { 0.5, -0.7 } }, 1.0 },
        { "free y = x", false, { { -1.0, -1.0 }, { 1.0, 1.0 } }, 1.0 },
    };

    for (const auto& c : cases)
    {
        // The two shapers are different types, so the lambda takes either one through an auto
        // parameter.
        auto check = [&c] (auto& folder)
        {
            standOn (folder, c.points);

            for (const double x : { -3.0, -1.0, -0.6, -0.1, 0.0, 0.2, 0.25, 0.7, 1.0, 2.5 })
            {
                EXPECT_NEAR (folder.evaluate (x), c.slope * x, 1.0e-15) << c.what << " at " << x;
                EXPECT_NEAR (folder.antiderivative (x), c.slope * x * x / 2.0, 1.0e-14) << c.what << " at " << x;
                EXPECT_NEAR (folder.antiderivative2 (x), c.slope * x * x * x / 6.0, 1.0e-14) << c.what << " at " << x;
            }
        };

        if (c.symmetric)
        {
            WaveFolder<2> folder;
            check (folder);
        }
        else
        {
            WaveFolderAsym<2> folder;
            check (folder);
        }
    }
}

TEST (WaveFolderPolygonTest, EightSymmetricBreakpointsRunTheLastSegmentThroughTheLastPoint)
{
    WaveFolder<2> folder;
    const std::vector<Point> points { { 0.1, 0.3 }, { 0.2, -0.2 }, { 0.3, 0.5 }, { 0.45, 0.1 },
                                      { 0.6, 0.9 }, { 0.7, -0.4 }, { 0.8, 0.2 }, { 0.95, -1.0 } };
    standOn (folder, points);

    // Each breakpoint's own x goes to the segment on its left and gives its y.
    for (const auto& [x, y] : points)
        EXPECT_NEAR (folder.evaluate (x), y, 1.0e-14) << x;

    // The last slope is -1.2 / 0.15 = -8, so the curve reaches -1 - 8 * 0.55 = -5.4 at x = 1.5.
    // Segment 7 starts at 0.8 and must run on past the last point.
    const double lastSlope = (-1.0 - 0.2) / (0.95 - 0.8);
    EXPECT_EQ (folder.getFunction().findSegment (0.9), 7);
    EXPECT_NEAR (folder.evaluate (1.5), -1.0 + lastSlope * (1.5 - 0.95), 1.0e-13);
}

TEST (WaveFolderPolygonTest, AntiderivativesAreContinuousAndDifferentiateToTheCurve)
{
    // Random polygons of every count in both variants: F1' = f and F2' = F1 everywhere, and no
    // table entry leaves a step at a segment start.
    std::mt19937 rng (7);
    // The engine is seeded with a constant, so a failure comes back with the same polygons on the
    // next run with the same standard library.
    std::uniform_real_distribution<double> coordinate (-1.0, 1.0);

    auto check = [&rng, &coordinate] (auto& folder, int count, bool symmetric)
    {
        std::vector<Point> points;

        // The mirrored variant gets x from 0 to 1, the free one from -1 to 1. A braced list is
        // evaluated from left to right, so x is drawn before y in both variants.
        for (int i = 0; i < count; ++i)
            points.push_back ({ symmetric ? std::abs (coordinate (rng)) : coordinate (rng), 2.0 * coordinate (rng) });

        // Random points come in any order, but the shaper expects rising x. Without sorting, most
        // of them would be pushed up into a tight row.
        std::sort (points.begin(), points.end());
        standOn (folder, points);

        constexpr double h = 1.0e-6;

        for (double x = -1.7; x < 1.7; x += 0.0123)
        {
            const double df1 = (folder.antiderivative (x + h) - folder.antiderivative (x - h)) / (2.0 * h);
            const double df2 = (folder.antiderivative2 (x + h) - folder.antiderivative2 (x - h)) / (2.0 * h);
            // The curve has corners, and a central difference across one is off by up to the
            // change of slope times h, hence the wide tolerance. The first antiderivative has no
            // corners, so the check below it can be much tighter.
            EXPECT_NEAR (df1, folder.evaluate (x), 2.0e-4) << "count " << count << " at " << x;
            EXPECT_NEAR (df2, folder.antiderivative (x), 1.0e-6) << "count " << count << " at " << x;
        }

        const auto& f = folder.getFunction();

        for (int s = 1; s < count; ++s)
        {
            // Neighbouring points are at least 0.001 apart and y stays within -2 and 2, so the
            // slope is at most 4000. Over the 2.0e-9 between the two samples the curve moves by at
            // most 8.0e-6, which is under the 1.0e-5 allowed; a real step would exceed it.
            const double start = f.segmentStart[static_cast<size_t> (s)];
            EXPECT_NEAR (folder.evaluate (start - 1.0e-9), folder.evaluate (start + 1.0e-9), 1.0e-5) << "count " << count << " segment " << s;
            EXPECT_NEAR (folder.antiderivative (start - 1.0e-9), folder.antiderivative (start + 1.0e-9), 1.0e-8);
            EXPECT_NEAR (folder.antiderivative2 (start - 1.0e-9), folder.antiderivative2 (start + 1.0e-9), 1.0e-8);
        }

        // In the free variant x = 0 can fall into any segment, so the constants have to be shifted
        // to make both antiderivatives zero there.
        if (! symmetric)
        {
            EXPECT_NEAR (folder.antiderivative (0.0), 0.0, 1.0e-15);
            EXPECT_NEAR (folder.antiderivative2 (0.0), 0.0, 1.0e-15);
        }
    };

    for (int count = 1; count <= 8; ++count)
    {
        for (int round = 0; round < 4; ++round)
        {
            WaveFolder<2> symmetric;
            check (symmetric, count, true);

            // One free breakpoint only gives y = x, which the table of degenerate cases already
            // covers.
            if (count >= 2)
            {
                WaveFolderAsym<2> free;
                check (free, count, false);
            }
        }
    }
}

//==============================================================================
TEST (WaveFolderRampTest, StartRampPushesBreakpointsApartAndWritesTheCorrectionsBack)
{
    WaveFolder<2> symmetric;
    WaveFolderAsym<2> free;
    const double requestedSymmetric[] = { 0.0, 0.0, 0.5, 0.4 };
    const double requestedFree[] = { -1.0, -1.0, 0.5, 0.4 };
    // The mirrored variant also keeps its first point 0.001 away from the origin, so 0 and 0
    // become 0.001 and 0.002. The free one leaves its first point at -1 and moves the second to
    // -0.999. In both, 0.4 after 0.5 becomes 0.501.
    const double expectedSymmetric[] = { 0.001, 0.002, 0.5, 0.501 };
    const double expectedFree[] = { -1.0, -0.999, 0.5, 0.501 };

    for (int i = 0; i < 4; ++i)
    {
        symmetric.setPendingX (i, requestedSymmetric[i]);
        free.setPendingX (i, requestedFree[i]);
    }

    symmetric.setPendingCount (4);
    free.setPendingCount (4);
    symmetric.prepare();
    free.prepare();

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (symmetric.getPendingX (i), expectedSymmetric[i], 1.0e-15) << i;
        EXPECT_NEAR (free.getPendingX (i), expectedFree[i], 1.0e-15) << i;
        // The pending and the current value must be exactly equal after prepare, because even a
        // tiny difference would count as a glide still to be done.
        EXPECT_EQ (symmetric.getFunction().x[static_cast<size_t> (i)].current, symmetric.getPendingX (i)) << i;
        EXPECT_EQ (free.getFunction().x[static_cast<size_t> (i)].current, free.getPendingX (i)) << i;
    }

    // Slots out of use are parked far beyond any signal.
    EXPECT_EQ (symmetric.getFunction().x[4].current, 1000004.0);
    // Slot i is parked at 1000000 + i, so unused breakpoints still stand in rising order.
    EXPECT_EQ (free.getFunction().x[7].current, 1000007.0);
}

TEST (WaveFolderRampTest, ResendingACorrectedValueStartsNoGlideAndCorrectionsFollowTheRequests)
{
    WaveFolder<2> folder;
    standOn (folder, { { 0.0, 0.5 }, { 0.5, 1.0 }, { 0.4, -1.0 } });
    ASSERT_NEAR (folder.getPendingX (0), 0.001, 1.0e-15);
    ASSERT_NEAR (folder.getPendingX (2), 0.501, 1.0e-15);

    // The node re-applies every value in every block: unchanged requests raise nothing.
    for (int i = 0; i < 3; ++i)
        folder.setPendingX (i, i == 0 ? 0.0 : (i == 1 ? 0.5 : 0.4));

    // A new value is compared with the last request, not with the corrected position. Comparing
    // 0.4 with the corrected 0.501 would start a new glide in each block.
    EXPECT_FALSE (folder.isRampPending());

    // Moving slot 1 away lets slot 2 return to its own request.
    folder.setPendingX (1, 0.2);
    // The new request for slot 1 is 0.2, so slot 2 no longer has to stand at 0.501. It goes back
    // to the requested 0.4, which the shaper must therefore have remembered.
    EXPECT_TRUE (folder.isRampPending());
    folder.prepare();
    EXPECT_NEAR (folder.getPendingX (2), 0.4, 1.0e-15);

    // Non-finite values and slots outside 0..7 are ignored.
    folder.setPendingX (0, std::numeric_limits<double>::quiet_NaN());
    folder.setPendingY (1, std::numeric_limits<double>::infinity());
    folder.setPendingX (8, 0.3);
    folder.setPendingY (-1, 0.3);
    // A NaN differs from any number, so a plain inequality test would have raised the flag here.
    EXPECT_FALSE (folder.isRampPending());
}

TEST (WaveFolderRampTest, GlideArrivesAfterAThousandInputRateSamplesAtEveryFactorWithoutJumps)
{
    for (const int factor : { 1, 2, 4, 8 })
    {
        WaveFolder<2> folder;
        standOn (folder, { { 0.5, 0.5 }, { 1.0, 1.0 } });

        // y of the first breakpoint from 0.5 to -0.5: f (0.25) from 0.25 to -0.25, linearly.
        folder.setPendingY (0, -0.5);
        // The breakpoint lies at 0.5 and the line starts at the origin, so f (0.25) is half of its
        // y. The 1200 steps leave 200 after the glide has ended.
        const auto out = shapeConstant (folder, 0.25, 1200 * factor, factor, aa::naive);

        for (int step = 0; step < 1200; ++step)
        {
            // The first sample has already moved one step, to 0.2495. Step 998 stands at -0.2495,
            // and step 999, the thousandth, lands on the target.
            const double expected = step < 999 ? 0.25 - 0.5 * (step + 1) / 1000.0 : -0.25;

            // The breakpoints move once per input-rate sample, so the samples that belong to one
            // such step give the same value. The glide therefore takes the same time at each
            // factor.
            for (int k = 0; k < factor; ++k)
                ASSERT_NEAR (out[static_cast<size_t> (step * factor + k)], expected, 1.0e-12) << "factor " << factor << " step " << step;
        }

        EXPECT_EQ (folder.getFunction().y[0].current, -0.5) << "the glide ends exactly on its target";
        EXPECT_FALSE (folder.isGliding());
    }
}

TEST (WaveFolderRampTest, NewTargetInTheMiddleOfAGlideRestartsFromThePresentPosition)
{
    for (const int factor : { 1, 4 })
    {
        WaveFolderAsym<2> folder;
        standOn (folder, { { -1.0, -1.0 }, { 1.0, 1.0 } });

        folder.setPendingY (1, 0.0); // f (0) glides from 0 to -0.5
        auto first = shapeConstant (folder, 0.0, 400 * factor, factor, aa::naive);
        const double reached = first.back();
        // After 400 of 1000 steps the value has covered 0.4 of the way from 0 to -0.5.
        EXPECT_NEAR (reached, -0.2, 1.0e-12);

        folder.setPendingY (1, 2.0); // from there to +0.5
        auto second = shapeConstant (folder, 0.0, 1100 * factor, factor, aa::naive);

        // The first step of the second run is measured from the last value of the first, so a jump
        // at the restart counts too.
        double largestStep = std::abs (second.front() - reached);

        for (size_t i = 1; i < second.size(); ++i)
            largestStep = std::max (largestStep, std::abs (second[i] - second[i - 1]));

        // From -0.2 to 0.5 in 1000 steps makes 0.0007 per step. Restarting from the old start or
        // the old target would give a first step of 0.2 or more.
        EXPECT_LT (largestStep, 0.0008) << factor;
        EXPECT_GT (second[static_cast<size_t> (998 * factor)], 0.499) << factor;
        EXPECT_LT (second[static_cast<size_t> (998 * factor)], 0.5) << factor;
        // After 999 steps the value is 0.4993, and the thousandth sets the exact target, so this
        // comparison needs no tolerance.
        EXPECT_EQ (second[static_cast<size_t> (999 * factor)], 0.5) << factor;
    }
}

//==============================================================================
TEST (WaveFolderShapeTest, ConstantInputSettlesOnTheCurveInEveryAntialiasedMode)
{
    for (const int mode : { aa::firstOrder, aa::secondOrder, aa::secondOrderMidpoint })
    {
        WaveFolder<2> symmetric;
        standOn (symmetric, { { 0.5, 1.0 }, { 1.0, -1.0 } });
        WaveFolderAsym<2> free;
        standOn (free, { { -0.5, 0.7 }, { 0.2, -0.4 }, { 0.9, 0.8 } });

        for (const double x : { 0.75, -0.3, 1.4 })
        {
            // Only the last of 16 samples is compared, because the first ones still depend on the
            // input from before the constant. With equal neighbouring samples a quotient of
            // antiderivative differences would be 0 / 0, so this also checks how the modes handle
            // that case.
            EXPECT_NEAR (shapeConstant (symmetric, x, 16, 1, mode).back(), symmetric.evaluate (x), 1.0e-9) << mode << " " << x;
            EXPECT_NEAR (shapeConstant (free, x, 16, 1, mode).back(), free.evaluate (x), 1.0e-9) << mode << " " << x;
        }
    }
}

TEST (WaveFolderShapeTest, SecondOrderModeFollowsASlowSignalOneSampleLateAndUnknownModesLeaveSamples)
{
    WaveFolder<2> folder;
    standOn (folder, { { 0.5, 1.0 }, { 1.0, -1.0 } });

    std::vector<double> x (2000), other (2000);

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 1.2 * std::sin (0.003 * static_cast<double> (i));

    // shape overwrites its buffers, so the input is kept for the comparison.
    const auto in = x;
    double* channels[] = { x.data(), other.data() };
    folder.shape (channels, 2, 1, 2000, aa::secondOrder);

    // The output is compared with the curve at the previous input, leaving out the start. The
    // curve can move by about 0.013 per sample on the steep segments, more than the tolerance of
    // 0.01, so a missing or doubled delay would fail.
    for (size_t i = 10; i < x.size(); ++i)
        ASSERT_NEAR (x[i], folder.evaluate (in[i - 1]), 0.01) << i;

    auto untouched = in;
    double* again[] = { untouched.data(), other.data() };
    // No branch of the shaper takes mode 3, so the samples must come back exactly as they went in.
    folder.shape (again, 2, 1, 2000, 3);
    EXPECT_EQ (untouched, in);
}

TEST (WaveFolderShapeTest, OneChannelIconShaperDrawsTheSymmetricCurve)
{
    // The channel count only matters for shape; the curve is the same as in the two-channel
    // version. Past 0.6 the slope is 2.5, so 0.8 gives -0.6 + 0.5 = -0.1.
    WaveFolder<1> icon;
    standOn (icon, { { 0.3, 0.9 }, { 0.6, -0.6 }, { 1.0, 0.4 } });

    EXPECT_NEAR (icon.evaluate (0.15), 0.45, 1.0e-15);
    EXPECT_NEAR (icon.evaluate (-0.6), 0.6, 1.0e-15);
    EXPECT_NEAR (icon.evaluate (0.8), -0.1, 1.0e-14);
}
