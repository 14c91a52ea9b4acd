/*
 * Derives the staircase's constants from the current N and skew, and evaluates the exact first and
 * second integrals of its step levels. Both integrals read those constants, so they must be
 * rebuilt whenever N or skew moves; slope is blended in by the callers and needs no rebuild.
 */
#include "dsp/StepsShaper.h"

namespace plkv
{

void StepsFnc::updateCoefficients() noexcept
{
    const double stepCount = n.current;
    const double s = skew.current;

    base = 1.0 / s - 1.0;
    // This makes b^(N/2) equal base squared, which the scale below relies on: N = 8 and skew 0.2
    // give base 4, b 2 and S 22.5.
    b = std::pow (base, 2.0 / (0.5 * stepCount));
    bSquared = b * b;
    bMinusOne = b - 1.0;
    e = 1.0 / bMinusOne;
    bPlusOne = b + 1.0;
    threshold = s > 0.5 ? -0.5 - e : std::numeric_limits<double>::infinity();
    inverseLogB = 1.0 / std::log (b);
    uniform = std::abs (bMinusOne) < 0.001;

    // S is the level of step N/2, where an input of magnitude 1 lands.
    scale = uniform ? 0.5 * stepCount : e * ((base * base * bPlusOne - 2.0) * 0.5) - 0.5;
    inverseScale = 1.0 / scale;

    // Equal bounds match no u, so a step found under the old b is never reused.
    cachedStep = { 0.0, 0.0, 1.0 };

    halfESquared = e * e * 0.5;
    cubeRatio = b * bPlusOne / (1.0 - bSquared * b);

    if (threshold < std::numeric_limits<double>::infinity())
    {
        // Both constants are the geometric integrals with h = 0, the limit as the steps shrink
        // towards T.
        const double t = threshold;
        const double oneMinusB2 = 1.0 - bSquared;
        integralAtT = halfESquared * (t * oneMinusB2 - (1.0 + bSquared) * 0.5);
        integral2AtT = halfESquared * 0.5 * (oneMinusB2 * 0.25 + b * cubeRatio + t * (t * oneMinusB2 - (1.0 + bSquared)));
    }
    else
    {
        integralAtT = 0.0;
        integral2AtT = 0.0;
    }
}

double StepsFnc::levelIntegral (double u) const noexcept
{
    if (uniform)
    {
        // For u = 2.3, k is 2 and the result 2.6: 1 from step 1 plus 0.8 * 2.
        const double k = std::floor (u + 0.5);
        return (u - 0.5 * k) * k;
    }

    if (u < 0.5)
        return 0.0; // q is 0 on the centre step

    if (u >= threshold)
    {
        const double v = u - threshold;
        return v * (0.5 * v + threshold) + integralAtT;
    }

    // (e^2/2) (-(1 + b^2)/2 + h (b + 1)^2/2 - b h^2 + (h - 1)(b^2 - 1) u), with the factor h - 1 taken
    // out: exactly 0 on step 0, where q is 0.
    const double h = stepPower (u);
    return halfESquared * (h - 1.0) * ((1.0 + bSquared) * 0.5 - b * h + (bSquared - 1.0) * u);
}

double StepsFnc::levelIntegral2 (double u) const noexcept
{
    if (uniform)
    {
        const double k = std::floor (u + 0.5);
        return (k * (1.0 / 24.0)) * (12.0 * u * u - 12.0 * k * u + 4.0 * k * k - 1.0);
    }

    if (u < 0.5)
        return 0.0; // and so is A

    if (u >= threshold)
    {
        // Integrates A onwards from T; starting at B (T) keeps the two branches continuous.
        const double v = u - threshold;
        return ((v * (1.0 / 6.0) + threshold * 0.5) * v + integralAtT) * v + integral2AtT;
    }

    const double h = stepPower (u);
    const double oneMinusB2 = 1.0 - bSquared;
    return (halfESquared * 0.5 * (1.0 - h))
           * (oneMinusB2 * 0.25 + (b * h - 1.0) * (h - b) * cubeRatio + ((2.0 * h - b) * b - 1.0) * u + oneMinusB2 * u * u);
}

// The header declares these extern, so users link against the definitions here.
template class WaveShapeProcessor<2, StepsFnc, waveShaperRamps::none>;
template class WaveShapeProcessor<1, StepsFnc, waveShaperRamps::none>;
template class Steps<2>;
template class Steps<1>;

} // namespace plkv
