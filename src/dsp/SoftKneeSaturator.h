#pragma once

#include "dsp/NonlinearFunctions.h"
#include "dsp/WaveShapeProcessor.h"

#include <algorithm>
#include <cmath>

namespace plkv
{
namespace nonlinearFunctions
{

/*  The soft knee around a saturating curve F (TanhFnc, TapeSatFnc, DistortionFnc,
    HyperboloidFnc), separately per half-wave s (index 0 positive, 1 negative):

        T = max (0, knee * floor)   knee point, the curve is y = x below it
        L = floor - T               span over which F carries the signal from T to the floor

        x > T:   f = T + L * G0 ((x - T) / L)     and mirrored for x < -T

    A side whose span is below 0.0002 clips hard at T instead of dividing by the span.
    F1 and F2 are continuous with continuous derivatives at the knee points and vanish at 0.
*/
template <typename F>
struct SaturateSoftkneeFnc
{
    static constexpr double minimumSpan = 2.0e-4;

    // Ramped parameters; index 0 is the positive half-wave, 1 the negative.
    RampRecord knee[2] { { 0.5, 0.5, 0.0 }, { 0.5, 0.5, 0.0 } };   // ratio of the floor, 0 .. 1
    RampRecord floor[2] { { 1.0, 1.0, 0.0 }, { 1.0, 1.0, 0.0 } };  // ceiling, linear amplitude

    // Coefficients derived by updateCoefficients (T and L of the negative side as magnitudes).
    double kneePoint[2] {};      // T
    double halfKneeSq[2] {};     // T^2 / 2
    double sixthKneeCube[2] {};  // T^3 / 6
    double span[2] {};           // L (0 for a hard clip)
    double inverseSpan[2] {};    // 1 / L (0 for a hard clip)
    double spanSq[2] {};         // L^2
    double spanCube[2] {};       // L^3

    SaturateSoftkneeFnc() noexcept { updateCoefficients(); }

    /** Sets all four parameters without a ramp and recomputes the coefficients (previews). */
    void setImmediately (double kneePos, double kneeNeg, double floorPos, double floorNeg) noexcept
    {
        knee[0].setImmediately (kneePos);
        knee[1].setImmediately (kneeNeg);
        floor[0].setImmediately (floorPos);
        floor[1].setImmediately (floorNeg);
        updateCoefficients();
    }

    void updateCoefficients() noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            const double t = std::max (0.0, knee[s].current * floor[s].current);
            kneePoint[s] = t;
            halfKneeSq[s] = t * t * 0.5;
            sixthKneeCube[s] = t * halfKneeSq[s] * 0.3333333333333333;

            // a span below the minimum (or a NaN floor) leaves a hard clip at T
            const double difference = floor[s].current - t;
            const double l = difference >= minimumSpan ? difference : 0.0;

            span[s] = l;
            inverseSpan[s] = l > 0.0 ? 1.0 / l : 0.0;
            spanSq[s] = l * l;
            spanCube[s] = spanSq[s] * l;
        }
    }

    void advanceRamps() noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            knee[s].advance();
            floor[s].advance();
        }
    }

    void snapRamps() noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            knee[s].snap();
            floor[s].snap();
        }
    }

    //==============================================================================
    double value (double x) const noexcept
    {
        if (x > kneePoint[0])
            return sideValue (0, x);

        if (x < -kneePoint[1])
            return -sideValue (1, -x);

        return x;
    }

    double antiderivative (double x) const noexcept
    {
        if (x > kneePoint[0])
            return sideAntiderivative (0, x);

        if (x < -kneePoint[1])
            return sideAntiderivative (1, -x);

        return x * x * 0.5;
    }

    double antiderivative2 (double x) const noexcept
    {
        if (x > kneePoint[0])
            return sideAntiderivative2 (0, x);

        if (x < -kneePoint[1])
            return -sideAntiderivative2 (1, -x);

        return x * x * x * 0.16666666666666666;
    }

private:
    // One side, at the magnitude m > T of the input; the caller applies the side's sign.
    double sideValue (int s, double m) const noexcept
    {
        return kneePoint[s] + span[s] * F::g0 ((m - kneePoint[s]) * inverseSpan[s]);
    }

    double sideAntiderivative (int s, double m) const noexcept
    {
        const double t = kneePoint[s];
        return (t * m - halfKneeSq[s]) + spanSq[s] * F::g1 ((m - t) * inverseSpan[s]);
    }

    double sideAntiderivative2 (int s, double m) const noexcept
    {
        const double t = kneePoint[s];
        const double d = m - t;
        return (d * (0.5 * t * m) + spanCube[s] * F::g2 (d * inverseSpan[s])) + sixthKneeCube[s];
    }
};

} // namespace nonlinearFunctions

//==============================================================================
/*  Soft-knee saturator: knee and floor per half-wave, ramped over the ramp length together with
    the input gain. Pending values are linear: knee ratios 0 .. 1, floors as amplitudes. */
template <int NumChannels, typename F, int Ramps = waveShaperRamps::inputGain>
class SoftSaturatorKnee : public WaveShapeProcessor<NumChannels, nonlinearFunctions::SaturateSoftkneeFnc<F>, Ramps>
{
public:
    using Base = WaveShapeProcessor<NumChannels, nonlinearFunctions::SaturateSoftkneeFnc<F>, Ramps>;

    SoftSaturatorKnee() noexcept = default;

    void startRamp() noexcept override
    {
        Base::startRamp();

        for (int s = 0; s < 2; ++s)
        {
            this->function.knee[s].startTowards (pendingKnee[s], this->inverseRampLength);
            this->function.floor[s].startTowards (pendingFloor[s], this->inverseRampLength);
        }
    }

    /** Knee ratios of the positive and negative half-waves (0 .. 1). */
    void setKnees (double positive, double negative) noexcept
    {
        this->writePending (pendingKnee[0], positive);
        this->writePending (pendingKnee[1], negative);
    }

    /** Floors (ceilings) of the positive and negative half-waves, linear amplitudes. */
    void setFloors (double positive, double negative) noexcept
    {
        this->writePending (pendingFloor[0], positive);
        this->writePending (pendingFloor[1], negative);
    }

private:
    double pendingKnee[2] { 0.5, 0.5 };
    double pendingFloor[2] { 1.0, 1.0 };
};

extern template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TanhFnc>, 2>;
extern template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TapeSatFnc>, 2>;
extern template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::DistortionFnc>, 2>;
extern template class WaveShapeProcessor<2, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::HyperboloidFnc>, 2>;
extern template class WaveShapeProcessor<1, nonlinearFunctions::SaturateSoftkneeFnc<nonlinearFunctions::TanhFnc>, 2>;
extern template class SoftSaturatorKnee<2, nonlinearFunctions::TanhFnc, 2>;
extern template class SoftSaturatorKnee<2, nonlinearFunctions::TapeSatFnc, 2>;
extern template class SoftSaturatorKnee<2, nonlinearFunctions::DistortionFnc, 2>;
extern template class SoftSaturatorKnee<2, nonlinearFunctions::HyperboloidFnc, 2>;
extern template class SoftSaturatorKnee<1, nonlinearFunctions::TanhFnc, 2>;

} // namespace plkv
