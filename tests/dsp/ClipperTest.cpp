// The log-log clipper: its level law, the knee bound, shared and split coefficient sets, hard
// sides and large inputs.

#include "dsp/LogLogClipper.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using namespace plkv;
using namespace plkv::nonlinearFunctions;

using Clipper = ClipLogLog<2, 2>;

// The setters only store pending values. The reset (true) after them makes those values current at
// once, so a test can read getFunction() or process its first sample on the settled curve instead
// of in the middle of a ramp.
Clipper makeClipper (double rPos, double rNeg, double kPos, double kNeg)
{
    Clipper c;
    c.setKneeRatios (rPos, rNeg);
    c.setCeilings (kPos, kNeg);
    c.reset (true);
    return c;
}

// Processes the whole signal as one mono block at factor 1. The input is taken by value and
// overwritten in place, so the caller's vector survives, while the clipper is taken by reference
// so that its ramps and history can be inspected or continued afterwards.
std::vector<double> runMono (Clipper& c, int mode, std::vector<double> in)
{
    double* ch[] = { in.data() };
    bool ran = false;
    c.process (mode, ch, 1, static_cast<int> (in.size()), 1, &ran);
    return in;
}

bool sameSet (const ClipLogLogFnc::Coefficients& a, const ClipLogLogFnc::Coefficients& b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

double db (double gain) { return 20.0 * std::log10 (gain); }

TEST (Clipper, UnitInputAtHalfKneeRatioLiesAQuarterOfTheKneeWidthDown)
{
    auto c = makeClipper (0.5, 0.5, 1.0, 1.0);
    // An input of 1.0 is level L = 0 dB under a 0 dB ceiling, so the law -(L - R)^2 / (4R) reduces
    // to -R/4, here -6.0206 / 4 = -1.5051 dB.
    const double r = -20.0 * std::log10 (0.5); // 6.0206 dB
    EXPECT_NEAR (db (c.getFunction().value (1.0)), -r / 4.0, 1e-12);
    EXPECT_NEAR (db (c.getFunction().value (1.0)), -1.5051, 5e-5);
    EXPECT_NEAR (db (-c.getFunction().value (-1.0)), -1.5051, 5e-5);

    // the same level through the processor in every mode once a held input has settled
    for (int mode : { 0, 1, 2, 24 })
    {
        // Each mode gets a new clipper so that no history carries over. The first outputs of a
        // mode that looks back can still contain the silence before the input, which is why only
        // the last of the six held samples is compared.
        auto p = makeClipper (0.5, 0.5, 1.0, 1.0);
        const auto out = runMono (p, mode, std::vector<double> (6, 1.0));
        EXPECT_NEAR (db (out.back()), -1.5051, 5e-5) << "mode " << mode;
    }

    // the level law across the knee: -(L - R)^2 / (4R) dB
    for (double level = -5.9; level < 6.0; level += 0.37)
    {
        // The levels stay within ±R, where the quadratic holds. At L = -R it gives -R, which meets
        // the straight line, and at L = R it gives 0, the ceiling.
        const double x = std::pow (10.0, level / 20.0);
        EXPECT_NEAR (db (c.getFunction().value (x)), -(level - r) * (level - r) / (4.0 * r), 1e-10) << level;
    }
}

TEST (Clipper, KneeStartAndEndMeetTheLinesWithSlopesOneAndZero)
{
    for (double r : { 0.5, 0.1, 0.9 })
    {
        const double k = 0.8;
        auto c = makeClipper (r, r, k, k);
        const auto& f = c.getFunction();
        // With ratio 0.5 and ceiling 0.8 the knee runs from 0.4 to 1.6. The central differences
        // below straddle each junction, so a kink there would pull the measured slope away from 1
        // or 0.
        const double start = k * r, end = k / r, h = 1e-6;

        EXPECT_NEAR (f.value (start), start, 1e-15);
        EXPECT_NEAR (f.value (end), k, 1e-15);
        EXPECT_NEAR ((f.value (start + h) - f.value (start - h)) / (2 * h), 1.0, 1e-5) << r;
        EXPECT_NEAR ((f.value (end + h) - f.value (end - h)) / (2 * h), 0.0, 1e-5) << r;
        EXPECT_NEAR (f.value (-end), -k, 1e-15);
    }
}

// A knee ratio of zero would put the knee end, ceiling / ratio, at infinity. The bound is applied
// when the pending value becomes a ramp target, not when it is set.
TEST (Clipper, PendingRatiosBelowTheBoundRampToTheBound)
{
    struct Case
    {
        double pending, target;
    };

    const Case cases[] = { { 0.0, 0.003981069196015596 }, { 1e-3, 0.003981069196015596 }, { -2.0, 0.003981069196015596 },
                           { 0.003981069196015596, 0.003981069196015596 }, { 0.25, 0.25 }, { 1.0, 1.0 } };

    for (const auto& c : cases)
    {
        auto clip = makeClipper (0.5, 0.5, 1.0, 1.0);
        clip.setKneeRatios (c.pending, 0.5);
        // Processing one sample is what turns the pending ratio into the ramp's target; until then
        // the setter has changed nothing in the function.
        runMono (clip, 2, { 0.1 });

        EXPECT_EQ (clip.getFunction().ratio[0].target, c.target) << c.pending;
        EXPECT_EQ (clip.getPendingKneeRatio (0), c.pending); // the pending value is kept as written

        // reset (false) completes the ramp by making the target current, so the coefficients
        // examined next belong to the bounded ratio itself.
        clip.reset (false);
        EXPECT_EQ (clip.getFunction().ratio[0].current, c.target);
        EXPECT_TRUE (std::isfinite (clip.getFunction().side[0].f2End));
    }

    EXPECT_EQ (ClipLogLogFnc::minimumKneeRatio, 0.003981069196015596);
    // The bound is close to -48 dB but is not that power of ten, 0.0039810717. Replacing the
    // literal with the formula would move each target that lands on the bound.
    EXPECT_NE (ClipLogLogFnc::minimumKneeRatio, std::pow (10.0, -48.0 / 20.0));
}

TEST (Clipper, EqualSidesShareOneSetAndSplitAtTheNextStep)
{
    auto c = makeClipper (0.3, 0.3, 0.9, 0.9);
    EXPECT_TRUE (sameSet (c.getFunction().side[0], c.getFunction().side[1]));

    c.setCeilings (0.9, 0.5);
    runMono (c, 1, { 0.2 });

    const auto& f = c.getFunction();
    EXPECT_FALSE (sameSet (f.side[0], f.side[1]));
    // One processed sample advances the ramp by a thousandth of the distance: 0.9 - 0.4 * 0.001 =
    // 0.8996. The comparison is exact, so the ramp has to use the same arithmetic as this
    // expression.
    EXPECT_EQ (f.side[1].ceiling, 0.9 + (0.5 - 0.9) * 0.001);
    EXPECT_EQ (f.side[0].ceiling, 0.9);

    // a side computed on its own equals the shared copy when the settings agree
    ClipLogLogFnc::Coefficients own;
    // The ceiling comes before the ratio here, the reverse of the order in setImmediately, which
    // takes both ratios first.
    ClipLogLogFnc::updateCoefficients (own, 0.9, 0.3);
    EXPECT_TRUE (sameSet (own, f.side[0]));
}

TEST (Clipper, RatioOneClipsHardOnThatSideInEveryModeWhileTheOtherKeepsItsKnee)
{
    // The signal is 200 samples of a sine well over the ceiling, then 2.0 held for 50 samples and
    // -1.0 for 50. Samples 245 and 299 lie late in the two holds, where every mode has settled.
    std::vector<double> in;
    for (int i = 0; i < 300; ++i)
        in.push_back (i < 200 ? 3.0 * std::sin (0.05 * i) : (i < 250 ? 2.0 : -1.0));

    for (int mode : { 0, 1, 2, 24 })
    {
        auto c = makeClipper (1.0, 0.5, 1.0, 1.0);
        const auto out = runMono (c, mode, in);

        for (size_t i = 0; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i]));
            ASSERT_LE (out[i], 1.0 + 1e-9) << "mode " << mode << " sample " << i;
            ASSERT_GE (out[i], -1.0 - 1e-9) << "mode " << mode << " sample " << i;
        }

        EXPECT_NEAR (out[245], 1.0, 1e-12) << "mode " << mode;
        // The negative side still has ratio 0.5, so -1.0 comes out a quarter of 6.0206 dB down, at
        // about -0.8409.
        EXPECT_NEAR (out[299], -std::pow (2.0, -0.25), 1e-12) << "mode " << mode;

        // Mode 0 has no memory, so each positive sample can be compared exactly with the clipped
        // line. The other modes are held to the bounds and settled values above.
        if (mode == 0)
        {
            for (size_t i = 0; i < 200; ++i)
            {
                if (in[i] > 0.0)
                {
                    ASSERT_EQ (out[i], std::min (in[i], 1.0));
                }
            }
        }
    }

    // the hard side's antiderivatives are those of the clipped line
    ClipLogLogFnc f;
    // Up to the ceiling 1.2 the curve is y = x, so F1 is 1.2^2 / 2 = 0.72 there and grows by 1.2
    // per unit after it: F1(3) = 2.88. Integrating again gives F2(3) = 0.288 + 0.72 * 1.8 + 0.6 *
    // 1.8^2 = 3.528.
    f.setImmediately (1.0, 0.5, 1.2, 1.0);
    EXPECT_NEAR (f.antiderivative (3.0), 1.2 * 3.0 - 0.72, 1e-14);
    EXPECT_NEAR (f.antiderivative2 (3.0), 0.6 * 9.0 - 0.72 * 3.0 + 1.728 / 6.0, 1e-13);
    EXPECT_EQ (f.value (1.2), 1.2);
}

TEST (Clipper, RampsThatOvershootRatioOneStayFinite)
{
    ClipLogLogFnc f;
    // A ratio just above 1 puts the knee start past the knee end, and one just below leaves a knee
    // of almost no width. Both could make a formula that divides by the width blow up, so the
    // inputs cluster around the ceiling.
    f.setImmediately (std::nextafter (1.0, 2.0), std::nextafter (1.0, 0.0), 1.0, 1.0);

    for (double x : { -3.0, -1.0, -0.99999999, 0.5, 1.0, 1.0000001, 2.0 })
    {
        EXPECT_TRUE (std::isfinite (f.value (x))) << x;
        EXPECT_TRUE (std::isfinite (f.antiderivative (x))) << x;
        EXPECT_TRUE (std::isfinite (f.antiderivative2 (x))) << x;
        EXPECT_LE (std::abs (f.value (x)), 1.0 + 1e-15);
    }

    // a 1000-step ramp from 0.1 to 1 ends an ulp or so above 1; the curve must stay finite
    for (int mode : { 0, 1, 2, 24 })
    {
        // The 1200 samples outlast the ramp, so the ratio read afterwards is its final accumulated
        // value. The last input is about -0.82, below the ceiling, and the 0.02 tolerance leaves
        // room for the slight lag of the averaging modes.
        auto c = makeClipper (0.1, 0.1, 1.0, 1.0);
        c.setKneeRatios (1.0, 1.0);
        std::vector<double> in (1200);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 1.5 * std::sin (0.01 * static_cast<double> (i));

        const auto out = runMono (c, mode, in);
        EXPECT_GT (c.getFunction().ratio[0].current, 1.0);

        for (double y : out)
            ASSERT_TRUE (std::isfinite (y)) << "mode " << mode;
        EXPECT_NEAR (out.back(), std::min (1.0, in.back()), 0.02);
    }
}

TEST (Clipper, LargeInputsGrowTheAntiderivativesLinearlyAndQuadratically)
{
    ClipLogLogFnc f;
    f.setImmediately (0.2, 0.6, 0.7, 1.1);
    const auto& p = f.side[0];
    const auto& n = f.side[1];

    for (double x : { 10.0, 1e3, 1e6 })
    {
        EXPECT_EQ (f.value (x), 0.7);
        EXPECT_EQ (f.value (-x), -1.1);
        // Past the knee the curve is constant, so F1 is a straight line from its value at the knee
        // end. The curve is odd, which makes F1 even and positive on both sides. Tolerances scale
        // with x, and with x squared for F2, because the values do.
        EXPECT_NEAR (f.antiderivative (x), 0.7 * (x - p.kneeEnd) + p.f1End, 1e-12 * x);
        EXPECT_NEAR (f.antiderivative (-x), 1.1 * (x - n.kneeEnd) + n.f1End, 1e-12 * x);

        const double d = x - p.kneeEnd;
        EXPECT_NEAR (f.antiderivative2 (x), d * p.f1End + 0.35 * d * d + p.f2End, 1e-12 * x * x);
        EXPECT_TRUE (std::isfinite (f.antiderivative2 (-x)));
    }
}

TEST (Clipper, KneeRatioAtTheBoundKeepsTheCurveAndItsAntiderivativesConsistent)
{
    ClipLogLogFnc f;
    f.setImmediately (ClipLogLogFnc::minimumKneeRatio, ClipLogLogFnc::minimumKneeRatio, 1.0, 1.0);
    const auto& s = f.side[0];

    const double r = ClipLogLogFnc::minimumKneeRatio;
    EXPECT_EQ (s.kneeEnd, 1.0 / r);
    // F1 at the knee end from the closed form equals F1e, and F1 at the knee start x0^2/2
    EXPECT_NEAR (f.antiderivative (std::nextafter (s.kneeEnd, 0.0)), s.f1End, 1e-10 * s.f1End);
    EXPECT_NEAR (f.antiderivative (std::nextafter (s.kneeStart, 1.0)), s.kneeStart * s.kneeStart / 2.0, 1e-12);
    EXPECT_NEAR (f.antiderivative2 (std::nextafter (s.kneeEnd, 0.0)), s.f2End, 1e-9 * std::abs (s.f2End));
    EXPECT_NEAR (f.value (1.0), std::pow (r, 0.25), 1e-14); // a quarter of the knee width down
}

} // namespace
