// The tube shaper: its curve at the distortion and floor settings of note, silence from the first
// sample after preparing, the antialiased modes settling on the curve, and its ramps.

#include "dsp/TubeShaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using plkv::TubeShaper;
using Tube = plkv::nonlinearFunctions::TubeBaseFnc;
namespace mode = plkv::antialiasingMode;

constexpr int allModes[] = { mode::naive, mode::firstOrder, mode::secondOrder, mode::secondOrderMidpoint };

// The setters come before prepare() because preparing puts the current coefficients straight on
// their targets. Called after it, they would only start a ramp, and tests that read current at
// once would still see the old setting.
template <int N>
void prepareAt (TubeShaper<N>& s, double distortion, double floor)
{
    s.setDistortion (distortion);
    s.setFloor (floor);
    s.prepare();
}

/** Runs samples through both channels of a stereo shaper; checks the channels match. */
std::vector<double> run (TubeShaper<2>& s, int m, std::vector<double> x, int rampStep = 1)
{
    // The shaper writes its output over its input, so each channel needs its own buffer. Passing x
    // by value also keeps the caller's signal intact for a second run.
    auto right = x;
    double* ch[] = { x.data(), right.data() };
    s.process (m, ch, 2, static_cast<int> (x.size()), rampStep);

    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_EQ (x[i], right[i]) << "channels differ at " << i;

    return x;
}

double derivativeOfG (double m)
{
    // A central difference: with h = 1e-6 the rounding error is near 1e-10 for values around 1,
    // well inside the tolerances of the tests that use this slope.
    const double h = 1.0e-6;
    return (Tube::evaluate (m + h) - Tube::evaluate (m - h)) / (2.0 * h);
}

TEST (TubeShaperCurve, DistortionAndFloorGiveTheDocumentedCoefficients)
{
    struct Case
    {
        double d, f, k, u;
    };

    // The expected gains fit 10^((d - 40) / 20): 50 gives 10^0.5, 0 gives 0.01 and 100 gives 1000.
    // The input offset depends on both settings, since floor 25 expects sqrt (10) in the first row
    // but 1 in the second.
    const Case cases[] = {
        { 50.0, 25.0, std::sqrt (10.0), std::sqrt (10.0) },
        { 40.0, 25.0, 1.0, 1.0 },
        { 0.0, 0.0, 0.01, 0.1 },
        { 100.0, 100.0, 1000.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        TubeShaper<1> s;
        prepareAt (s, c.d, c.f);
        EXPECT_NEAR (s.getInputGain().current, c.k, 1.0e-12 * c.k) << c.d << "/" << c.f;
        EXPECT_NEAR (s.getInputOffset().current, c.u, 1.0e-12 * c.u) << c.d << "/" << c.f;
        // The output offset cancels the tube function at the input offset exactly, not just
        // closely. That is why zero input can be required to give exactly zero.
        EXPECT_EQ (s.getOutputOffset().current, -Tube::evaluate (s.getInputOffset().current));
        EXPECT_EQ (s.curveAt (0.0), 0.0);
    }
}

TEST (TubeShaperCurve, DefaultsBendTowardsAFloorNearMinusOneAndRiseAlongXPlusAnOffset)
{
    TubeShaper<1> s;
    prepareAt (s, 50.0, 25.0);
    const double k = std::sqrt (10.0);
    // Far below zero the tube function vanishes and only the output offset divided by the gain is
    // left. At these settings the input offset equals k, so the level is about -3.30 / 3.162 =
    // -1.04.
    const double floorLevel = -Tube::evaluate (k) / k;

    EXPECT_NEAR (s.getOutputOffset().current, -3.30, 0.01);
    EXPECT_NEAR (floorLevel, -1.04, 0.01);
    EXPECT_NEAR (s.curveAt (-20.0), floorLevel, 1.0e-12);
    // Here the tube function's argument is about 98, where it returns its argument. The curve is
    // then (30k + k + offset) / k, which is 30 + 1 + floorLevel.
    EXPECT_NEAR (s.curveAt (30.0), 30.0 + 1.0 + floorLevel, 1.0e-9);
    // The gain going in and the division by it coming out cancel in the slope at zero, leaving the
    // tube function's slope at the input offset.
    EXPECT_NEAR ((s.curveAt (1.0e-6) - s.curveAt (-1.0e-6)) / 2.0e-6, derivativeOfG (k), 1.0e-6);
}

TEST (TubeShaperCurve, AtUnitGainTheCurveIsTheShiftedTubeFunction)
{
    TubeShaper<1> s;
    prepareAt (s, 40.0, 25.0);
    const double e = std::exp (1.0);
    EXPECT_NEAR (s.getOutputOffset().current, -e / (e - 1.0), 1.0e-15);

    for (double x = -3.0; x <= 3.0; x += 0.125)
        EXPECT_NEAR (s.curveAt (x), Tube::evaluate (x + 1.0) - Tube::evaluate (1.0), 1.0e-14) << x;
}

TEST (TubeShaperCurve, LowestSettingsAreAlmostStraightAndTheHighestFloorTheNegativeHalf)
{
    TubeShaper<1> gentle;
    prepareAt (gentle, 0.0, 0.0);
    const double slope = derivativeOfG (0.1);
    // Near zero the tube function's slope is about 1/2 + m/6, so an input offset of 0.1 gives
    // roughly 0.517.
    EXPECT_NEAR (slope, 0.52, 0.005);

    for (double x = -1.0; x <= 1.0; x += 0.25)
        EXPECT_NEAR (gentle.curveAt (x), slope * x, 0.005 * std::abs (x) + 1.0e-12) << x;

    // The gain of 0.01 pushes the floor out to about -1.051 / 0.01 = -105, so inputs within +-1
    // stay far from it.
    EXPECT_NEAR (gentle.curveAt (-1.0e6), -Tube::evaluate (0.1) / 0.01, 1.0e-9);
    EXPECT_NEAR (gentle.curveAt (-1.0e6), -105.0, 0.25);

    TubeShaper<1> hard;
    prepareAt (hard, 100.0, 100.0);
    EXPECT_NEAR (hard.curveAt (-0.5), -0.0016, 0.0001);
    EXPECT_NEAR (hard.curveAt (-0.1), -Tube::evaluate (1.0) / 1000.0, 1.0e-15);

    // With gain 1000 and input offset 1, even x = 0.05 gives an argument of 51, where the tube
    // function equals its argument. The curve is x + (1 - 1.58198) / 1000, hence the shift of
    // 0.00058.
    for (double x = 0.05; x <= 1.0; x += 0.05)
        EXPECT_NEAR (hard.curveAt (x), x - 0.00058, 0.00001) << x;
}

//==============================================================================
TEST (TubeShaperSilence, SilenceGivesZeroFromTheFirstSampleAfterPreparingInEveryMode)
{
    for (const double d : { 0.0, 12.5, 40.0, 50.0, 77.7, 100.0 })
    {
        for (const double f : { 0.0, 25.0, 60.0, 100.0 })
        {
            for (const int m : allModes)
            {
                // A new shaper for each combination keeps earlier history out. Silence reaches the
                // tube function as the input offset, not as zero, so an antialiasing history that
                // started from plain zeros would show in the first samples.
                TubeShaper<2> s;
                prepareAt (s, d, f);
                const auto y = run (s, m, std::vector<double> (64, 0.0), 4);

                for (size_t i = 0; i < y.size(); ++i)
                    ASSERT_LE (std::abs (y[i]), 1.0e-15) << "D " << d << " F " << f << " mode " << m << " sample " << i;
            }
        }
    }
}

TEST (TubeShaperSettle, ConstantInputSettlesOnTheCurveInEveryAntialiasedMode)
{
    for (const int m : { mode::firstOrder, mode::secondOrder, mode::secondOrderMidpoint })
    {
        for (const double x : { -0.7, -0.01, 0.0, 0.3, 0.9 })
        {
            TubeShaper<2> s;
            prepareAt (s, 55.0, 45.0);
            // Only the last of the eight samples is compared, which leaves the move from the
            // prepared state to x out of the check.
            const auto y = run (s, m, std::vector<double> (8, x));
            EXPECT_NEAR (y.back(), s.curveAt (x), 1.0e-12 * std::max (1.0, std::abs (s.curveAt (x)))) << "mode " << m << " x " << x;
        }
    }
}

TEST (TubeShaperSettle, OtherModeValuesLeaveTheSamplesAlone)
{
    TubeShaper<2> s;
    prepareAt (s, 70.0, 10.0);
    const std::vector<double> x { 0.1, -0.4, 0.9 };
    EXPECT_EQ (run (s, 3, x), x);
    EXPECT_EQ (run (s, -1, x), x);
}

//==============================================================================
TEST (TubeShaperRamp, NewSettingRampsOver1000StepsWithoutJumps)
{
    TubeShaper<2> s;
    prepareAt (s, 50.0, 25.0);
    const auto target = TubeShaper<2>::coefficientsFor (70.0, 25.0);

    s.setDistortion (70.0);
    // The first 1000 samples take one ramp step each and the last 200 run with the ramp finished.
    const auto y = run (s, mode::naive, std::vector<double> (1200, 0.2));

    EXPECT_EQ (s.getRemainingRampSteps(), 0);
    EXPECT_NEAR (s.getInputGain().current, target.k, 1.0e-9 * target.k);
    EXPECT_NEAR (s.getOutputOffset().current, target.o, 1.0e-9 * std::abs (target.o));

    // the curve moves by small steps, and stands still after step 1000
    for (size_t i = 1; i < y.size(); ++i)
        EXPECT_LT (std::abs (y[i] - y[i - 1]), 0.002) << i;

    EXPECT_EQ (y[1100], y[1199]);
    EXPECT_NE (y[500], y[999]);
}

TEST (TubeShaperRamp, ChangeDuringARampRestartsFromWhereTheValuesStand)
{
    TubeShaper<2> s;
    prepareAt (s, 20.0, 50.0);
    s.setDistortion (80.0);
    run (s, mode::secondOrder, std::vector<double> (400, 0.1));

    const double kNow = s.getInputGain().current;
    EXPECT_GT (kNow, TubeShaper<2>::coefficientsFor (20.0, 50.0).k);
    EXPECT_LT (kNow, TubeShaper<2>::coefficientsFor (80.0, 50.0).k);

    s.setFloor (10.0);
    run (s, mode::secondOrder, std::vector<double> (1, 0.1));
    // The restarted ramp has its full 1000 steps less the one just run; carrying on with the old
    // one would leave 599.
    EXPECT_EQ (s.getRemainingRampSteps(), 999);
    // One step covers a thousandth of the way from kNow to the new target, which combines the
    // earlier distortion of 80 with the new floor of 10.
    EXPECT_NEAR (s.getInputGain().current, kNow + (TubeShaper<2>::coefficientsFor (80.0, 10.0).k - kNow) * 0.001, 1.0e-9);

    // preparing ends the ramp at its targets
    s.prepare();
    EXPECT_EQ (s.getRemainingRampSteps(), 0);
    EXPECT_EQ (s.getInputGain().current, TubeShaper<2>::coefficientsFor (80.0, 10.0).k);
}

TEST (TubeShaperRamp, OversampledRampStepsLastOneBaseRateSampleAndChannelsStayIdentical)
{
    for (const int m : allModes)
    {
        TubeShaper<2> s;
        prepareAt (s, 30.0, 30.0);
        s.setDistortion (90.0);

        // At a ramp step of 4 samples, 4000 samples are exactly the 1000 steps a ramp needs; a
        // shorter block would leave steps over.
        std::vector<double> x (4000);

        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.6 * std::sin (0.01 * static_cast<double> (i));

        run (s, m, x, 4); // the channels are compared inside
        EXPECT_EQ (s.getRemainingRampSteps(), 0) << m;
    }
}

TEST (TubeShaperRamp, TheOneChannelInstanceDrawsTheMenuIcon)
{
    TubeShaper<1> icon;
    prepareAt (icon, 55.0, 45.0);

    double previous = icon.curveAt (-1.0);

    for (int i = -99; i <= 100; ++i)
    {
        const double y = icon.curveAt (0.01 * i);
        EXPECT_GT (y, previous) << i; // monotonic: the tube function rises everywhere
        previous = y;
    }
}

} // namespace
