// The single-value stage functions the shaper tabs draw their curves with, against the formulas
// written out from each saturator's own constants.

#include "dsp/NonlinearFunctions.h"
#include "engines/SaturationProc.h"
#include "engines/SaturatorStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace plkv;

/** The soft-knee shape with knee points T and floor distances L; a distance of 0 clips hard. */
template <typename Saturator, typename Shape>
double softKneeExpected (const Saturator& s, double x, Shape shape)
{
    const auto& f = s.getFunction();
    const double u = s.getInputGain().current * x;
    const double tp = f.kneePoint[0], tn = f.kneePoint[1], lp = f.span[0], ln = f.span[1];

    // Between the knee points only the input gain acts, with both limits included. Both knee
    // points are held as positive magnitudes, hence the minus sign on tn.
    if (u >= -tn && u <= tp)
        return u;

    // The shape bends only the part above the knee point, scaled by lp so that the output
    // approaches tp + lp. With tp = lp = 0.5 and u = 1, tanh gives 0.5 + 0.5 * tanh(1), about
    // 0.881. Testing lp for 0 first keeps the division from yielding infinity.
    if (u > tp)
        return lp == 0.0 ? tp : tp + lp * shape ((u - tp) / lp);

    // The negative half-wave is worked out as a magnitude from -u and negated at the end, so the
    // shapes receive positive arguments on both sides.
    return -(ln == 0.0 ? tn : tn + ln * shape ((-u - tn) / ln));
}

/** The log-log clip: linear to P1, the parabola in log-log coordinates to P2, then the ceiling. */
template <typename Clipper>
double clipExpected (const Clipper& s, double x)
{
    const auto& p = s.getFunction().side[0];
    const auto& n = s.getFunction().side[1];
    const double u = s.getInputGain().current * x;

    // This splits at the negative knee rather than at 0, so small negative values leave through
    // the linear return below. The logarithm is then reached only by values above p.kneeStart.
    if (u > -n.kneeStart)
    {
        if (u <= p.kneeStart)
            return u;

        if (u > p.kneeEnd)
            return p.ceiling;

        // In logarithms this reads ln y = ln ceiling + q * d^2, so at ln u = lambda the output is
        // the ceiling itself. If kneeStart equals kneeEnd, no value gets this far and q has no
        // effect.
        const double d = std::log (u) - p.lambda;
        return p.ceiling * std::exp (p.q * d * d);
    }

    if (u <= -n.kneeEnd)
        return -n.ceiling;

    const double d = std::log (-u) - n.lambda;
    return -n.ceiling * std::exp (n.q * d * d);
}

const auto tanhShape = [] (double t) { return std::tanh (t); };
// The factor is sqrt(pi)/2, the reciprocal of the error function's slope at 0. It gives this shape
// slope 1 there, like the other three, so the curve leaves the linear part without a kink.
const auto tapeShape = [] (double t) { return nonlinearFunctions::TapeSatFnc::erf (t * 0.886226925452758); };
const auto distShape = [] (double t) { return (t < 0.0 ? -1.0 : 1.0) * (1.0 - std::exp (-std::abs (t))); };
const auto hyperShape = [] (double t) { return t / (1.0 + std::abs (t)); };

/** Random settings on both half-waves; every tenth draw has knee 1, a floor distance of 0. */
struct Draw
{
    double kneePos, kneeNeg, floorPos, floorNeg, gain, x;
};

std::vector<Draw> draws (unsigned seed)
{
    std::mt19937 rng (seed);
    // The gain is drawn as an exponent of ten, spreading it evenly on a log scale from 0.1 to
    // about 20.
    std::uniform_real_distribution<double> knee (0.0, 1.0), floor (0.05, 2.0), logGain (-1.0, 1.3), x (-3.0, 3.0);
    std::vector<Draw> result;

    for (int i = 0; i < 1000; ++i)
    {
        // A braced list evaluates its calls from left to right, so the six values always take the
        // generator's numbers in field order.
        Draw d { knee (rng), knee (rng), floor (rng), floor (rng), std::pow (10.0, logGain (rng)), x (rng) };

        // Overwriting after the draw leaves the random sequence as it was. It puts 100 of the 1000
        // draws on the hard-clip branch.
        if (i % 10 == 0)
            d.kneePos = d.kneeNeg = 1.0;

        result.push_back (d);
    }

    return result;
}

template <typename Soft>
void setSoft (Soft& s, const Draw& d)
{
    s.setInputGain (d.gain);
    s.setFloors (d.floorPos, d.floorNeg);
    s.setKnees (d.kneePos, d.kneeNeg);
}

// For the clipper the floor values serve as ceilings and the knee values as knee ratios.
template <typename Clipper>
void setClip (Clipper& s, const Draw& d)
{
    s.setInputGain (d.gain);
    s.setCeilings (d.floorPos, d.floorNeg);
    s.setKneeRatios (d.kneePos, d.kneeNeg);
}

void expectNear (double actual, double expected, const Draw& d, const char* what)
{
    // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 1.5
    // allows 1.5e-9.
    EXPECT_NEAR (actual, expected, 1e-9 * std::max (1.0, std::abs (expected)))
        << what << " knee " << d.kneePos << "/" << d.kneeNeg << " floor " << d.floorPos << "/" << d.floorNeg << " gain " << d.gain
        << " x " << d.x;
}
} // namespace

TEST (StageFunction, SaturatorStageEvaluatesTheStageFormulaOfItsTypeInUse)
{
    for (const auto& d : draws (29))
    {
        SaturatorStage classic (saturatorType::classic), tape (saturatorType::tape), dist (saturatorType::dist),
            hyper (saturatorType::hyper), clip (saturatorType::clip);

        setSoft (classic.classic, d);
        setSoft (tape.tape, d);
        setSoft (dist.dist, d);
        setSoft (hyper.hyper, d);
        setClip (clip.clip, d);

        // Preparing comes after the setters and before either side of a comparison is read, since
        // the expected values use the stage's own gain and constants.
        for (auto* stage : { &classic, &tape, &dist, &hyper, &clip })
            stage->prepare (antialiasingMode::naive);

        expectNear (classic.evaluate (d.x), softKneeExpected (classic.classic, d.x, tanhShape), d, "classic");
        expectNear (tape.evaluate (d.x), softKneeExpected (tape.tape, d.x, tapeShape), d, "tape");
        expectNear (dist.evaluate (d.x), softKneeExpected (dist.dist, d.x, distShape), d, "dist");
        expectNear (hyper.evaluate (d.x), softKneeExpected (hyper.hyper, d.x, hyperShape), d, "hyper");
        expectNear (clip.evaluate (d.x), clipExpected (clip.clip, d.x), d, "clip");
    }

    // Off, and codes that name no saturator, pass the input.
    for (int code : { saturatorType::off, 6, -1 })
    {
        SaturatorStage stage (code);
        stage.prepare (antialiasingMode::naive);
        EXPECT_EQ (stage.evaluate (0.75), 0.75) << code;
    }
}

TEST (StageFunction, SaturationEngineEvaluatesTheCurveOfItsTypeInUse)
{
    // One node serves all draws and holds all five saturators with settings at once, so only
    // setTypeInUse decides which curve evaluate returns.
    SaturationProc node (nullptr);

    for (const auto& d : draws (1029))
    {
        setSoft (node.tape, d);
        setSoft (node.classic, d);
        setSoft (node.dist, d);
        setSoft (node.hyper, d);
        setClip (node.clip, d);

        node.tape.reset (true);
        node.classic.reset (true);
        node.dist.reset (true);
        node.hyper.reset (true);
        node.clip.reset (true);

        node.setTypeInUse (saturationType::tape);
        expectNear (node.evaluate (d.x), softKneeExpected (node.tape, d.x, tapeShape), d, "tape");
        node.setTypeInUse (saturationType::classic);
        expectNear (node.evaluate (d.x), softKneeExpected (node.classic, d.x, tanhShape), d, "classic");
        node.setTypeInUse (saturationType::dist);
        expectNear (node.evaluate (d.x), softKneeExpected (node.dist, d.x, distShape), d, "dist");
        node.setTypeInUse (saturationType::hyper);
        expectNear (node.evaluate (d.x), softKneeExpected (node.hyper, d.x, hyperShape), d, "hyper");
        node.setTypeInUse (saturationType::clip);
        expectNear (node.evaluate (d.x), clipExpected (node.clip, d.x), d, "clip");
    }

    // The saturators still hold the last draw's settings here, so an exact -0.4 shows that none of
    // them was applied.
    node.setTypeInUse (saturationType::count);
    EXPECT_EQ (node.evaluate (-0.4), -0.4);
}

TEST (StageFunction, AZeroFloorDistanceClipsHardAtTheKneePoint)
{
    SaturatorStage stage (saturatorType::classic);
    stage.classic.setInputGain (4.0);
    stage.classic.setFloors (0.8, 0.6);
    stage.classic.setKnees (1.0, 1.0);
    stage.prepare (antialiasingMode::naive);

    // The span must be exactly 0, as the hard-clip case is chosen by equality. With gain 4, the
    // inputs 1, -1 and 0.1 become 4, -4 and 0.4: the first two stop at 0.8 and -0.6, the third
    // stays linear.
    EXPECT_EQ (stage.classic.getFunction().span[0], 0.0);
    EXPECT_DOUBLE_EQ (stage.evaluate (1.0), 0.8);
    EXPECT_DOUBLE_EQ (stage.evaluate (-1.0), -0.6);
    EXPECT_DOUBLE_EQ (stage.evaluate (0.1), 0.4);
}
