// The soft knee's special settings: hard clips, the minimum span, knee 0, the tape curve and
// the limits for large inputs.

#include "dsp/SoftKneeSaturator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

/** Prepares a saturator at the given settings (reset while preparing jumps to them). */
template <class F>
SoftSaturatorKnee<2, F, 2> makeSaturator (double kneePos, double kneeNeg, double floorPos, double floorNeg, double gain = 1.0)
{
    SoftSaturatorKnee<2, F, 2> s;
    s.setKnees (kneePos, kneeNeg);
    s.setFloors (floorPos, floorNeg);
    s.setInputGain (gain);
    // The setters give targets that process glides to, so this reset is what makes the saturator
    // start at the requested settings instead of at the beginning of a ramp.
    s.reset (true);
    return s;
}

// At knee 1 the curve is a straight line up to the floor, so F has no part in the result and the
// same numbers hold for whichever shape is passed in.
template <class F>
void expectHardClipInEveryMode (const char* name)
{
    // knee 1: T = floor, span 0; a loud sine and held values beyond both floors
    std::vector<double> in;
    for (int i = 0; i < 400; ++i)
        in.push_back (i < 300 ? 2.5 * std::sin (0.07 * i) : (i < 350 ? 1.9 : -3.0));

    for (int mode : { 0, 1, 2, 24 })
    {
        SCOPED_TRACE (std::string (name) + " mode " + std::to_string (mode));
        auto s = makeSaturator<F> (1.0, 1.0, 0.8, 0.6);
        EXPECT_EQ (s.getFunction().span[0], 0.0);
        EXPECT_EQ (s.getFunction().span[1], 0.0);

        auto out = in;
        double* ch[] = { out.data() };
        bool ran = false;
        s.process (mode, ch, 1, static_cast<int> (out.size()), 1, &ran);

        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_LE (out[i], 0.8 + 1e-9) << i;
            ASSERT_GE (out[i], -0.6 - 1e-9) << i;
        }

        if (mode == 0)
        {
            // Mode 0 applies the curve sample by sample without delay, so the match is exact: an
            // input of 2.0 gives 0.8 and -2.0 gives -0.6.
            for (size_t i = 0; i < 300; ++i)
                ASSERT_EQ (out[i], std::clamp (in[i], -0.6, 0.8)) << i;
        }

        // held beyond the floors: exactly on the clip level once the history has filled
        EXPECT_NEAR (out[345], 0.8, 1e-12);
        EXPECT_NEAR (out[399], -0.6, 1e-12);
    }

    // the antiderivatives are those of the clipped line
    SaturateSoftkneeFnc<F> f;
    f.setImmediately (1.0, 1.0, 0.8, 0.6);
    for (double x : { 0.9, 3.0, 40.0 })
    {
        // F1 is x² / 2 up to the floor, 0.32 at 0.8, and then grows by 0.8 per unit: 0.32 + 0.8 (x
        // - 0.8) = 0.8 x - 0.32, which is 2.08 at x = 3.
        EXPECT_NEAR (f.antiderivative (x), 0.8 * x - 0.32, 1e-14 * x);
        // Integrating F1 once more leaves 0.8³ / 6 from the straight part; the other constants
        // cancel, since 0.4 · 0.8² and 0.32 · 0.8 are both 0.256.
        EXPECT_NEAR (f.antiderivative2 (x), 0.4 * x * x - 0.32 * x + 0.8 * 0.8 * 0.8 / 6.0, 1e-13 * x * x);
        EXPECT_NEAR (f.antiderivative (-x), 0.6 * x - 0.18, 1e-14 * x);
        EXPECT_NEAR (f.antiderivative2 (-x), -(0.3 * x * x - 0.18 * x + 0.6 * 0.6 * 0.6 / 6.0), 1e-13 * x * x);
    }
}

TEST (SaturatorKnee, KneeOneClipsHardAtTheFloorInEveryMode)
{
    expectHardClipInEveryMode<TanhFnc> ("tanh");
    expectHardClipInEveryMode<TapeSatFnc> ("tape");
    expectHardClipInEveryMode<DistortionFnc> ("dist");
    expectHardClipInEveryMode<HyperboloidFnc> ("hyper");
}

// A span of exactly 0.0002 stays soft; any smaller span clips hard at the knee point.
TEST (SaturatorKnee, SpanBoundaryAtTwoTenThousandths)
{
    struct Case
    {
        double floor;
        bool soft;
    };

    // knee 0.5: T = floor / 2 and L = floor - T; 0.0004 - 0.0002 is exactly 0.0002
    const Case cases[] = { { 0.0004, true }, { 0.00039999, false }, { 0.0003, false }, { 0.00041, true } };

    for (const auto& c : cases)
    {
        SaturateSoftkneeFnc<TanhFnc> f;
        // The knee point is knee times floor, here 0.00015 for a floor of 0.0003; the span left is
        // also 0.00015 and falls under the minimum.
        f.setImmediately (0.5, 0.5, c.floor, c.floor);
        const double t = f.kneePoint[0];

        EXPECT_EQ (f.span[0] > 0.0, c.soft) << c.floor;
        EXPECT_EQ (f.span[1] > 0.0, c.soft) << c.floor;

        const double y = f.value (3.0 * c.floor);
        if (c.soft)
        {
            EXPECT_GT (y, t);
            EXPECT_LT (y, c.floor);
            // For a floor of 0.0004, T and L are both 0.0002 and the input is 0.0012, so the
            // result is 0.0002 + 0.0002 tanh (5), just under the floor.
            EXPECT_NEAR (y, t + f.span[0] * std::tanh ((3.0 * c.floor - t) / f.span[0]), 1e-15);
        }
        else
        {
            // The clip level is the knee point, not the floor: 0.00015 for a floor of 0.0003. The
            // inverse span is 0 instead of infinite.
            EXPECT_EQ (y, t);
            EXPECT_EQ (f.value (-1.0), -t);
            EXPECT_EQ (f.inverseSpan[0], 0.0);
        }
    }
}

TEST (SaturatorKnee, KneeZeroShapesTheWholeHalfWave)
{
    SaturateSoftkneeFnc<TanhFnc> tanh;
    SaturateSoftkneeFnc<DistortionFnc> dist;
    SaturateSoftkneeFnc<HyperboloidFnc> hyper;
    tanh.setImmediately (0.0, 0.0, 0.7, 1.3);
    dist.setImmediately (0.0, 0.0, 0.7, 1.3);
    hyper.setImmediately (0.0, 0.0, 0.7, 1.3);

    for (double x = -5.0; x <= 5.0; x += 0.01)
    {
        const double floor = x >= 0 ? 0.7 : 1.3;
        const double sign = x >= 0 ? 1.0 : -1.0;
        // With T = 0 the span is the whole floor, so u is the input in units of the floor. At x =
        // 1.4, u is 2 and the hyperboloid gives 0.7 · 2 / 3, about 0.467.
        const double u = std::abs (x) / floor;
        EXPECT_NEAR (tanh.value (x), sign * floor * std::tanh (u), 1e-15) << x;
        EXPECT_NEAR (dist.value (x), sign * floor * (1.0 - std::exp (-u)), 1e-15) << x;
        EXPECT_NEAR (hyper.value (x), sign * floor * u / (1.0 + u), 1e-15) << x;
    }
}

TEST (SaturatorKnee, TapeWithKneeZeroAndFloorOneIsTheScaledErrorFunction)
{
    auto s = makeSaturator<TapeSatFnc> (0.0, 0.0, 1.0, 1.0);

    std::vector<double> in;
    for (double x = -8.0; x <= 8.0; x += 0.003)
        in.push_back (x);

    auto out = in;
    double* ch[] = { out.data() };
    bool ran = false;
    s.process (0, ch, 1, static_cast<int> (out.size()), 1, &ran);

    // erf has slope 2 / √π, about 1.12838, at 0; times 0.886227 this is 1, so the scaled curve
    // leaves quiet input at its own level.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[i], std::erf (0.886226925452758 * in[i]), 1e-14) << in[i];

    // slope 1 at the origin
    const auto& f = s.getFunction();
    EXPECT_NEAR ((f.value (1e-6) - f.value (-1e-6)) / 2e-6, 1.0, 1e-10);
}

TEST (SaturatorKnee, LargeInputsApproachTheFloorsWithLinearAndQuadraticAntiderivatives)
{
    struct Case
    {
        double posFloor, negFloor;
    };

    for (const auto& c : { Case { 1.0, 1.0 }, Case { 0.6, 1.7 } })
    {
        SaturateSoftkneeFnc<TanhFnc> tanh;
        SaturateSoftkneeFnc<TapeSatFnc> tape;
        SaturateSoftkneeFnc<HyperboloidFnc> hyper;
        tanh.setImmediately (0.4, 0.4, c.posFloor, c.negFloor);
        tape.setImmediately (0.4, 0.4, c.posFloor, c.negFloor);
        hyper.setImmediately (0.4, 0.4, c.posFloor, c.negFloor);

        EXPECT_NEAR (tanh.value (1e3), c.posFloor, 1e-15);
        EXPECT_NEAR (tape.value (-1e3), -c.negFloor, 1e-15);
        EXPECT_NEAR (hyper.value (1e6), c.posFloor, 1e-5); // the hyperbola approaches slowly

        // F1 slope -> floor, F2 curvature -> floor
        const double x = 1e3, h = 1.0;
        EXPECT_NEAR (tanh.antiderivative (x + h) - tanh.antiderivative (x), c.posFloor, 1e-9);
        EXPECT_NEAR (tape.antiderivative (-x - h) - tape.antiderivative (-x), c.negFloor, 1e-9);
        // F2 is in the hundreds of thousands here and the three terms almost cancel, so rounding
        // takes more digits and the tolerance is wider than for F1.
        const double second = tanh.antiderivative2 (x + h) - 2.0 * tanh.antiderivative2 (x) + tanh.antiderivative2 (x - h);
        EXPECT_NEAR (second, c.posFloor, 1e-6);
    }
}

TEST (SaturatorKnee, AParameterChangeGlidesOverAThousandSamples)
{
    auto s = makeSaturator<DistortionFnc> (0.5, 0.5, 1.0, 1.0);
    s.setFloors (0.5, 0.5);
    s.setKnees (0.2, 0.2);

    std::vector<double> block (500, 0.0);
    double* ch[] = { block.data() };
    bool ran = false;
    s.process (2, ch, 1, 500, 1, &ran);

    const auto& f = s.getFunction();
    EXPECT_TRUE (ran);
    // 500 of 1000 steps put both values halfway: the floor from 1 to 0.5 is at 0.75, the knee from
    // 0.5 to 0.2 at 0.35.
    EXPECT_NEAR (f.floor[0].current, 0.75, 1e-12);
    EXPECT_NEAR (f.knee[1].current, 0.35, 1e-12);
    EXPECT_NEAR (f.kneePoint[0], 0.75 * 0.35, 1e-12); // coefficients follow every step

    s.process (2, ch, 1, 500, 1, &ran);
    EXPECT_NEAR (f.floor[1].current, 0.5, 1e-12);
    EXPECT_EQ (s.getRemainingRampSteps(), 0);
}

TEST (SaturatorKnee, NegativeKneeOrFloorProductGivesAZeroKneePoint)
{
    SaturateSoftkneeFnc<TanhFnc> f;
    // On the positive side the product -0.5 is raised to 0 and the floor of 1 leaves span 1, hence
    // plain tanh. On the negative side the product is also -0.5, but the floor of -1 leaves
    // nothing.
    f.setImmediately (-0.5, 0.5, 1.0, -1.0);
    EXPECT_EQ (f.kneePoint[0], 0.0);
    EXPECT_EQ (f.kneePoint[1], 0.0);
    EXPECT_EQ (f.span[1], 0.0); // a negative floor leaves no span: that side clips at 0
    EXPECT_EQ (f.value (-2.0), 0.0);
    EXPECT_NEAR (f.value (2.0), std::tanh (2.0), 1e-15);
}

} // namespace
