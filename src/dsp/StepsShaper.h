#pragma once

#include "dsp/WaveShapeProcessor.h"

#include <cmath>
#include <limits>

namespace plkv
{

/*  The steps engine's staircase: N steps across -1..1 (N/2 either side of 0), of uniform width or
    growing (skew below 0.5) or shrinking (skew above 0.5) geometrically away from 0, with the
    treads tilted towards the straight line by the slope P (0 a pure staircase, 1 the line y = x).

    With u = |x| S (S the level that an input of magnitude 1 reaches) and q the mid-point of the
    step that holds u:
        f (x)  = sign (x) (P u + (1 - P) q) / S
        F1 (x) = (P u^2/2 + (1 - P) A (u)) / S^2            A the integral of q from 0 to u (even)
        F2 (x) = sign (x) (P u^3/6 + (1 - P) B (u)) / S^3   B the integral of A (odd)
    F1 and F2 are exact integrals on every branch, so the antialiased kernels of WaveShapeProcessor
    can difference them.

    Geometric steps: b = (1/skew - 1)^(4/N) is the ratio of successive widths (step 0 spans
    -0.5..0.5 in u, step k is b^k wide). A ratio within 0.001 of 1 counts as uniform (S = N/2),
    which also covers skew 0.5 and large N. For skew above 0.5 the steps accumulate at
    T = (1 + b) / (2 (1 - b)); inputs with u >= T follow the straight line q = u.

    N, skew and slope are ramped values of this record (advanced by the shaper once per ramp
    step); updateCoefficients derives the rest. No allocation, no locks.
*/
struct StepsFnc
{
    RampRecord n { 256.0, 256.0, 0.0 }; ///< step count N = 2^n
    RampRecord skew { 0.5, 0.5, 0.0 };
    RampRecord slope { 0.0, 0.0, 0.0 };

    // Derived by updateCoefficients
    double base = 1.0;                                          ///< 1/skew - 1
    double b = 1.0;                                             ///< ratio of successive step widths
    double bSquared = 1.0;
    double bMinusOne = 0.0;
    double e = std::numeric_limits<double>::infinity();         ///< 1 / (b - 1)
    double bPlusOne = 2.0;
    double threshold = std::numeric_limits<double>::infinity(); ///< T
    double inverseLogB = std::numeric_limits<double>::infinity();
    double scale = 128.0;                                       ///< S
    double inverseScale = 1.0 / 128.0;
    bool uniform = true;

    // Constants of the integrals: e^2 / 2, b (b + 1) / (1 - b^3), and A and B at T
    double halfESquared = 0.0;
    double cubeRatio = 0.0;
    double integralAtT = 0.0;
    double integral2AtT = 0.0;

    void updateCoefficients() noexcept;

    void advanceRamps() noexcept
    {
        n.advance();
        skew.advance();
        slope.advance();
    }

    void snapRamps() noexcept
    {
        n.snap();
        skew.snap();
        slope.snap();
    }

    /** f (x). */
    double value (double x) const noexcept
    {
        const double u = std::abs (x) * scale;
        const double p = slope.current;
        const double y = (p * u + (1.0 - p) * level (u)) * inverseScale;
        return x < 0.0 ? -y : y;
    }

    double evaluate (double x) const noexcept { return value (x); }

    /** F1 (x), even, F1 (0) = 0. */
    double antiderivative (double x) const noexcept
    {
        const double u = std::abs (x) * scale;
        const double p = slope.current;
        return (p * u * u * 0.5 + (1.0 - p) * levelIntegral (u)) * (inverseScale * inverseScale);
    }

    /** F2 (x), odd, F2 (0) = 0. */
    double antiderivative2 (double x) const noexcept
    {
        const double u = std::abs (x) * scale;
        const double p = slope.current;
        const double y = (p * u * u * u * (1.0 / 6.0) + (1.0 - p) * levelIntegral2 (u)) * (inverseScale * inverseScale * inverseScale);
        return x < 0.0 ? -y : y;
    }

    /** q (u): the mid-point of the step that holds u >= 0 (half-way goes up). */
    double level (double u) const noexcept
    {
        if (uniform)
            return std::floor (u + 0.5);

        // the centre step, u below 0.5 whatever b, costs no logarithm (it is the dead zone of
        // small signals, where the antialiased kernels also take their fallbacks)
        if (u < 0.5)
            return 0.0;

        if (u >= threshold)
            return u;

        // the centre step's mid-point is 0 exactly (the formula leaves a rounding residue there)
        const double h = stepPower (u);

        if (h == 1.0)
            return 0.0;

        return (h * bPlusOne - 2.0) * 0.5 * e - 0.5;
    }

    /** A (u), the integral of q from 0 to u. */
    double levelIntegral (double u) const noexcept;

    /** B (u), the integral of A from 0 to u. */
    double levelIntegral2 (double u) const noexcept;

    /** h = b^k of the step k that holds u (below T, non-uniform layouts): step k covers u from
        (b^k - (b + 1)/2) / (b - 1) to the same at k + 1. Successive evaluations mostly stay on one
        step, so its bounds are kept and the logarithm and power are paid only on a new step. */
    double stepPower (double u) const noexcept
    {
        if (u >= cachedStep.lower && u < cachedStep.upper)
            return cachedStep.power;

        const double k = std::floor (std::log (bPlusOne * 0.5 + bMinusOne * u) * inverseLogB);
        const double h = std::pow (b, k);
        const double halfBPlusOne = bPlusOne * 0.5;
        const double a = (h - halfBPlusOne) * e;
        const double c = (h * b - halfBPlusOne) * e;

        // only a step whose bounds hold u (rounding aside) is kept
        if (u >= a && u < c)
            cachedStep = { a, c, h };

        return h;
    }

private:
    struct StepBounds
    {
        double lower, upper, power;
    };

    // Bounds and b^k of the last step found; emptied when the coefficients change.
    mutable StepBounds cachedStep { 0.0, 0.0, 1.0 };
};

/*  The steps shaper: WaveShapeProcessor over StepsFnc, which ramps N, skew and slope itself.

    Pending values (setN, setSlope, setSkew) start a 1000-step ramp from wherever the values stand
    at the next block; the base refreshes every channel's antialiasing state after each ramp
    step. NumChannels: 2 for the engine node, 1 for the editor's menu icon.
*/
template <int NumChannels>
class Steps : public WaveShapeProcessor<NumChannels, StepsFnc, waveShaperRamps::none>
{
    using Base = WaveShapeProcessor<NumChannels, StepsFnc, waveShaperRamps::none>;

public:
    Steps() noexcept = default;

    /** Pending step count, slope and skew: stored, with the ramp flag raised, when they differ
        from the pending value held (NaN counts as different). The caller clamps. */
    void setN (double stepCount) noexcept { Base::writePending (pendingN, stepCount); }
    void setSlope (double slope) noexcept { Base::writePending (pendingSlope, slope); }
    void setSkew (double skew) noexcept { Base::writePending (pendingSkew, skew); }

    double getPendingN() const noexcept { return pendingN; }
    double getPendingSlope() const noexcept { return pendingSlope; }
    double getPendingSkew() const noexcept { return pendingSkew; }

    void startRamp() noexcept override
    {
        this->function.n.startTowards (pendingN, this->inverseRampLength);
        this->function.skew.startTowards (pendingSkew, this->inverseRampLength);
        this->function.slope.startTowards (pendingSlope, this->inverseRampLength);
        Base::startRamp();
    }

    /** Jumps to these values with fresh coefficients and no history (previews and icons). */
    void setImmediately (double stepCount, double skew, double slope) noexcept
    {
        setN (stepCount);
        setSkew (skew);
        setSlope (slope);
        Base::reset (true);
    }

private:
    double pendingN = 8.0;
    double pendingSlope = 0.0;
    double pendingSkew = 0.5;
};

extern template class WaveShapeProcessor<2, StepsFnc, waveShaperRamps::none>;
extern template class WaveShapeProcessor<1, StepsFnc, waveShaperRamps::none>;
extern template class Steps<2>;
extern template class Steps<1>;

} // namespace plkv
