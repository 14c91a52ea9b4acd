#pragma once

#include "dsp/ErfApprox.h"
#include "dsp/WaveShapeProcessor.h"

#include <algorithm>
#include <cmath>

namespace plkv
{
namespace nonlinearFunctions
{

/*  Log-log clipper. Per half-wave a ceiling K and a knee ratio r: y = x up to K r, y = K from K / r,
    and in between a parabola in log-log coordinates tangent to both lines,

        f (x) = K exp ((ln x - ln (K/r))^2 / (4 ln r)),

    i.e. an output level of -(L - R)^2 / (4R) dB for an input level L within R = -20 log10 r dB
    of the ceiling. F1 and F2 have closed forms in erfc (erfcApprox). A side with r = 1 clips hard.

    Negative half-wave: the same curve mirrored with that side's K and r; x <= -K/r is already
    the ceiling piece there, while on the positive side the ceiling starts above K/r.
*/
struct ClipLogLogFnc
{
    /** Smallest knee ratio that reaches the coefficients (about -48 dB). */
    static constexpr double minimumKneeRatio = 0.003981069196015596;

    /** Everything the curve of one side needs; s = -ln r, sigma = sqrt (s). */
    struct Coefficients
    {
        double ceiling = 1.0;   // K
        double kneeEnd = 1.0;   // x1 = K / r
        double kneeStart = 1.0; // x0 = max (0, K r)
        double lambda = 0.0;    // ln K - ln r
        double q = 0.0;         // 0.25 / ln r
        double a = 0.0;         // (K/r)^2 sigma sqrt (pi)
        double beta = 0.0;      // 0.5 / sigma
        double tau = 0.0;       // lambda beta + sigma
        double e0 = 0.5;        // x0^2 / 2 - A erfc (2 sigma)
        double f1End = 0.5;     // F1 (x1)
        double mu = 0.0;        // -(sigma + tau)
        double c2 = 0.0;        // constant of F2 on the knee, so that F2 (x0) = x0^3 / 6
        double b2 = 0.0;        // -A K / r^4
        double f2End = 1.0 / 6; // F2 (x1)
    };

    // Ramped parameters; index 0 is the positive half-wave, 1 the negative.
    RampRecord ratio[2] { { 0.5, 0.5, 0.0 }, { 0.5, 0.5, 0.0 } };   // r
    RampRecord ceiling[2] { { 1.0, 1.0, 0.0 }, { 1.0, 1.0, 0.0 } }; // K

    Coefficients side[2];

    ClipLogLogFnc() noexcept { updateCoefficients(); }

    /** Sets all four parameters without a ramp and recomputes the coefficients (previews). */
    void setImmediately (double ratioPos, double ratioNeg, double ceilingPos, double ceilingNeg) noexcept
    {
        ratio[0].setImmediately (ratioPos);
        ratio[1].setImmediately (ratioNeg);
        ceiling[0].setImmediately (ceilingPos);
        ceiling[1].setImmediately (ceilingNeg);
        updateCoefficients();
    }

    /** Fills one side's coefficients. A ratio of 1 or more (a ramp may overshoot 1 by an ulp)
        or NaN is a hard clip at K, whose knee constants are never read; a ratio below
        minimumKneeRatio (a preview's or a ramp's last ulp) is taken as that bound. */
    static void updateCoefficients (Coefficients& c, double k, double r) noexcept
    {
        c.ceiling = k;

        if (! (r < 1.0))
        {
            c = {};
            c.ceiling = k;
            c.kneeEnd = c.kneeStart = k;
            c.e0 = c.f1End = k * k * 0.5;
            c.f2End = k * k * k * 0.16666666666666666;
            return;
        }

        r = std::max (r, minimumKneeRatio);
        const double lnR = std::log (r);
        const double sigma = std::sqrt (-lnR);
        const double x1 = k / r;
        const double x0 = std::max (0.0, k * r);

        c.kneeEnd = x1;
        c.kneeStart = x0;
        c.lambda = std::log (k) - lnR;
        c.q = 0.25 / lnR;
        c.a = x1 * sigma * x1 * 1.7724538509055159;
        c.beta = 0.5 / sigma;
        c.tau = c.lambda * c.beta + sigma;

        // tau - beta ln x0 = 2 sigma and sigma + tau - beta ln x0 = 3 sigma
        double erfcSigma, erfc2Sigma;
        erfcApproxPair (sigma, 2.0 * sigma, erfcSigma, erfc2Sigma);
        const double erfc3Sigma = erfcApprox (3.0 * sigma);
        const double kOverR4 = k / (r * r * r * r);

        c.e0 = 0.5 * x0 * x0 - c.a * erfc2Sigma;
        c.f1End = c.a * erfcSigma + c.e0;
        c.mu = -(sigma + c.tau);
        c.c2 = x0 * x0 * x0 * 0.16666666666666666 - c.e0 * x0 - x0 * c.a * erfc2Sigma + kOverR4 * c.a * erfc3Sigma;
        c.b2 = -c.a * kOverR4;
        c.f2End = c.f1End * x1 + c.b2 * erfc2Sigma + c.c2;
    }

    /** Both sides from the current parameters; equal sides share one computation. */
    void updateCoefficients() noexcept
    {
        updateCoefficients (side[0], ceiling[0].current, ratio[0].current);

        if (ceiling[0].current == ceiling[1].current && ratio[0].current == ratio[1].current)
            side[1] = side[0];
        else
            updateCoefficients (side[1], ceiling[1].current, ratio[1].current);
    }

    void advanceRamps() noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            ratio[s].advance();
            ceiling[s].advance();
        }
    }

    void snapRamps() noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            ratio[s].snap();
            ceiling[s].snap();
        }
    }

    //==============================================================================
    double value (double x) const noexcept
    {
        const auto& p = side[0];
        const auto& n = side[1];

        if (x > -n.kneeStart)
        {
            if (x <= p.kneeStart)
                return x;

            return sideValue<false> (p, x);
        }

        return -sideValue<true> (n, -x);
    }

    double antiderivative (double x) const noexcept
    {
        const auto& p = side[0];
        const auto& n = side[1];

        if (x > -n.kneeStart)
        {
            if (x <= p.kneeStart)
                return x * x * 0.5;

            return sideAntiderivative<false> (p, x);
        }

        return sideAntiderivative<true> (n, -x);
    }

    double antiderivative2 (double x) const noexcept
    {
        const auto& p = side[0];
        const auto& n = side[1];

        if (x > -n.kneeStart)
        {
            if (x <= p.kneeStart)
                return x * x * x * 0.16666666666666666;

            return sideAntiderivative2<false> (p, x);
        }

        return -sideAntiderivative2<true> (n, -x);
    }

private:
    // One side at a magnitude m beyond its knee start; the caller applies the side's sign. The
    // negative side's ceiling piece includes the knee end itself (x <= -x1), the positive
    // side's starts just above it (x > x1).
    template <bool Negative>
    static bool beyondKnee (const Coefficients& c, double m) noexcept
    {
        if constexpr (Negative)
            return m >= c.kneeEnd;
        else
            return m > c.kneeEnd;
    }

    template <bool Negative>
    static double sideValue (const Coefficients& c, double m) noexcept
    {
        if (beyondKnee<Negative> (c, m))
            return c.ceiling;

        const double d = std::log (m) - c.lambda;
        return c.ceiling * std::exp (d * d * c.q);
    }

    template <bool Negative>
    static double sideAntiderivative (const Coefficients& c, double m) noexcept
    {
        if (beyondKnee<Negative> (c, m))
            return (m - c.kneeEnd) * c.ceiling + c.f1End;

        return c.e0 + c.a * erfcApprox (c.tau - c.beta * std::log (m));
    }

    template <bool Negative>
    static double sideAntiderivative2 (const Coefficients& c, double m) noexcept
    {
        if (beyondKnee<Negative> (c, m))
        {
            const double d = m - c.kneeEnd;
            return d * c.f1End + 0.5 * d * d * c.ceiling + c.f2End;
        }

        const double lnM = std::log (m);
        double first, second;
        erfcApproxPair (c.tau - c.beta * lnM, -(c.mu + c.beta * lnM), first, second);
        return c.e0 * m + c.c2 + c.a * m * first + c.b2 * second;
    }
};

} // namespace nonlinearFunctions

//==============================================================================
/*  Log-log clipper: knee ratio and ceiling per half-wave, ramped over the ramp length together
    with the input gain. A pending ratio below minimumKneeRatio ramps to that bound. */
template <int NumChannels, int Ramps = waveShaperRamps::inputGain>
class ClipLogLog : public WaveShapeProcessor<NumChannels, nonlinearFunctions::ClipLogLogFnc, Ramps>
{
public:
    using Base = WaveShapeProcessor<NumChannels, nonlinearFunctions::ClipLogLogFnc, Ramps>;

    ClipLogLog() noexcept = default;

    void startRamp() noexcept override
    {
        Base::startRamp();

        for (int s = 0; s < 2; ++s)
        {
            this->function.ratio[s].startTowards (rampTargetRatio (pendingRatio[s]), this->inverseRampLength);
            this->function.ceiling[s].startTowards (rampTargetCeiling (pendingCeiling[s]), this->inverseRampLength);
        }
    }

    /** Knee ratios of the positive and negative half-waves (0.003981069196015596 .. 1). */
    void setKneeRatios (double positive, double negative) noexcept
    {
        this->writePending (pendingRatio[0], positive);
        this->writePending (pendingRatio[1], negative);
    }

    /** Ceilings of the positive and negative half-waves, linear amplitudes. */
    void setCeilings (double positive, double negative) noexcept
    {
        this->writePending (pendingCeiling[0], positive);
        this->writePending (pendingCeiling[1], negative);
    }

    double getPendingKneeRatio (int side) const noexcept { return pendingRatio[side]; }

private:
    // The ratio's floor bounds the knee width; ratios above 1 (or NaN) would turn the knee
    // inside out or poison the coefficients, so they are held to the valid range here.
    static double rampTargetRatio (double r) noexcept
    {
        return r >= nonlinearFunctions::ClipLogLogFnc::minimumKneeRatio ? std::min (r, 1.0)
                                                                        : nonlinearFunctions::ClipLogLogFnc::minimumKneeRatio;
    }

    // A negative or NaN ceiling has no logarithm: it becomes 0 (silence on that side).
    static double rampTargetCeiling (double k) noexcept { return k >= 0.0 ? k : 0.0; }

    double pendingRatio[2] { 0.5, 0.5 };
    double pendingCeiling[2] { 1.0, 1.0 };
};

extern template class WaveShapeProcessor<2, nonlinearFunctions::ClipLogLogFnc, 2>;
extern template class ClipLogLog<2, 2>;

} // namespace plkv
