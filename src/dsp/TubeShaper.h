#pragma once

#include "dsp/TubeFunction.h"
#include "dsp/WaveShapeProcessor.h"

#include <algorithm>
#include <cmath>

namespace plkv
{

/*  The tube engine's shaper: y = (g (k x + u) + o) / k, with g the tube function, input gain k,
    input offset u and output offset o ramped by the shaper itself (ramp set 2 + 4 + 8).

    Distortion D (0..100) and floor F (0..100) set the three terms when a ramp starts:
        k = 10^(0.05 D - 2)      (0.01 at D = 0, 1 at D = 40, 1000 at D = 100)
        b = 10^(1 - 0.04 F)      (10 at F = 0, 1 at F = 25, 0.001 at F = 100)
        u = k b,  o = -g (u)
    so y (0) = 0, the slope at 0 is g' (k b), large inputs follow x + b - g (k b) / k and inputs
    well below -b settle on the floor -g (k b) / k.

    Antialiasing: mode 1 divides differences of G1, modes 2 and 24 second differences of G2 (24
    with the midpoint fallback), with the fallbacks of WaveShapeProcessor. The antialiased value
    belongs to the sample half a sample (mode 1) or one sample (modes 2 and 24) back, so it is
    scaled and offset with that sample's coefficients: the mean of this and the previous one's in
    mode 1, the previous one's in modes 2 and 24. Those are the coefficients of the previous
    sample time, the same for every channel.

    Parameter changes: setDistortion / setFloor store a value and raise the ramp flag when it
    differs (NaN counts as different); the next process call (or prepare) derives k, u and o and
    ramps them over 1000 ramp steps. The channel history holds arguments m = k x + u, which stay
    valid under new coefficients, so a ramp step refreshes nothing.

    NumChannels: 2 for the engine node, 1 for the editor's menu icon. Audio thread only; nothing
    allocates or locks.
*/
template <int NumChannels>
class TubeShaper : protected WaveShapeProcessor<NumChannels, nonlinearFunctions::TubeBaseFnc, waveShaperRamps::inputGain | waveShaperRamps::inputOffset | waveShaperRamps::outputOffset>
{
    using Base = WaveShapeProcessor<NumChannels, nonlinearFunctions::TubeBaseFnc, waveShaperRamps::inputGain | waveShaperRamps::inputOffset | waveShaperRamps::outputOffset>;

public:
    using Function = nonlinearFunctions::TubeBaseFnc;
    using typename Base::ChannelHistory;

    TubeShaper() noexcept = default;

    //==============================================================================
    /** Distortion in percent (the caller clamps to 0..100). */
    void setDistortion (double d) noexcept { Base::writePending (distortion, d); }

    /** Floor in percent (the caller clamps to 0..100). */
    void setFloor (double f) noexcept { Base::writePending (floorAmount, f); }

    double getDistortion() const noexcept { return distortion; }
    double getFloor() const noexcept { return floorAmount; }

    /** Input gain k, input offset u and output offset o for a distortion and floor. */
    struct Coefficients
    {
        double k, u, o;
    };

    static Coefficients coefficientsFor (double distortionPercent, double floorPercent) noexcept
    {
        const double k = std::pow (10.0, 0.05 * distortionPercent - 2.0);
        const double b = std::pow (10.0, 1.0 - 0.04 * floorPercent);
        const double u = k * b;
        return { k, u, -Function::evaluate (u) };
    }

    /** Derives k, u and o from the distortion and floor and aims the three ramps at them from
        wherever they stand. */
    void startRamp() noexcept override
    {
        const auto c = coefficientsFor (distortion, floorAmount);
        this->pendingInputGain = c.k;
        this->pendingInputOffset = c.u;
        this->pendingOutputOffset = c.o;
        Base::startRamp();
    }

    /** Preparing: a pending change is taken, every coefficient stands at its target, and each
        channel's history is that of a channel that has seen silence for ever (so silence gives 0
        from the first sample in every mode). */
    void prepare() noexcept
    {
        if (this->rampPending)
        {
            this->rampPending = false;
            startRamp();
        }

        this->inputOffset.snap();
        this->outputOffset.snap();

        const double u = this->inputOffset.current;

        for (auto& h : this->history)
        {
            h.x1 = u;
            h.x2 = u;
            h.f1x1 = Function::antiderivative (u);
            Function::adaaQuotient (h);
        }

        this->inputGain.snap();
        previousInverseGain = 1.0 / this->inputGain.current;
        previousOutputOffset = this->outputOffset.target;
        this->remainingSteps = 0;
    }

    //==============================================================================
    /** Processes one block in place.
        @param mode          antialiasingMode value; any other value leaves the block untouched
        @param channels      channelCount pointers to sampleCount doubles
        @param channelCount  1 .. NumChannels (larger counts are clamped)
        @param sampleCount   samples per channel
        @param rampStep      samples per ramp step (the oversampling factor)
    */
    void process (int mode, double* const* channels, int channelCount, int sampleCount, int rampStep) noexcept
    {
        switch (mode)
        {
            case antialiasingMode::naive:               runBlock<antialiasingMode::naive> (channels, channelCount, sampleCount, rampStep); break;
            case antialiasingMode::firstOrder:          runBlock<antialiasingMode::firstOrder> (channels, channelCount, sampleCount, rampStep); break;
            case antialiasingMode::secondOrder:         runBlock<antialiasingMode::secondOrder> (channels, channelCount, sampleCount, rampStep); break;
            case antialiasingMode::secondOrderMidpoint: runBlock<antialiasingMode::secondOrderMidpoint> (channels, channelCount, sampleCount, rampStep); break;
            default: break;
        }
    }

    /** The plain transfer function under the current coefficients: (g (k x + u) + o) / k. */
    double curveAt (double x) const noexcept
    {
        const double k = this->inputGain.current;
        return (Function::evaluate (k * x + this->inputOffset.current) + this->outputOffset.current) / k;
    }

    /** Current values (k, u, o) of the three ramped terms. */
    const RampRecord& getInputGain() const noexcept { return this->inputGain; }
    const RampRecord& getInputOffset() const noexcept { return this->inputOffset; }
    const RampRecord& getOutputOffset() const noexcept { return this->outputOffset; }

    using Base::getRampLength;
    using Base::getRemainingRampSteps;
    using Base::isRampPending;
    using Base::getHistory;

private:
    static constexpr double oneThird = 0.3333333333333333;

    template <int Mode>
    void runBlock (double* const* channels, int channelCount, int sampleCount, int rampStep) noexcept
    {
        if (this->rampPending)
        {
            this->rampPending = false;
            startRamp();
        }

        const int numCh = channels != nullptr ? std::clamp (channelCount, 0, NumChannels) : 0;
        const int numSamples = std::max (0, sampleCount);
        const int step = std::max (0, rampStep);
        const auto rampSamples = std::min (static_cast<long long> (numSamples), static_cast<long long> (step) * this->remainingSteps);

        int idx = 0;

        for (; idx < rampSamples; idx += step)
        {
            this->inputGain.advance();
            this->inputOffset.advance();
            this->outputOffset.advance();
            --this->remainingSteps;
            shapeRange<Mode> (channels, numCh, idx, std::min (idx + step, numSamples));
        }

        shapeRange<Mode> (channels, numCh, std::min (idx, numSamples), numSamples);
    }

    // Samples begin .. end - 1 of every channel under the current k, u and o.
    template <int Mode>
    void shapeRange (double* const* channels, int numCh, int begin, int end) noexcept
    {
        if (end <= begin)
            return;

        const double k = this->inputGain.current;
        const double u = this->inputOffset.current;
        const double o = this->outputOffset.current;
        const double q = 1.0 / k;

        for (int ch = 0; ch < numCh; ++ch)
        {
            double* data = channels[ch];

            if (data == nullptr)
                continue;

            if constexpr (Mode == antialiasingMode::naive)
            {
                for (int i = begin; i < end; ++i)
                    data[i] = (Function::evaluate (k * data[i] + u) + o) * q;
            }
            else
            {
                auto& s = this->history[ch];
                double qPrev = previousInverseGain;
                double oPrev = previousOutputOffset;

                for (int i = begin; i < end; ++i)
                {
                    const double m = k * data[i] + u;

                    if constexpr (Mode == antialiasingMode::firstOrder)
                        data[i] = ((oPrev + o) * 0.5 + firstOrderValue (s, m)) * ((qPrev + q) * 0.5);
                    else
                        data[i] = (secondOrderValue<Mode == antialiasingMode::secondOrderMidpoint> (s, m) + oPrev) * qPrev;

                    qPrev = q;
                    oPrev = o;
                }
            }
        }

        if constexpr (Mode != antialiasingMode::naive)
        {
            previousInverseGain = q;
            previousOutputOffset = o;
        }
    }

    /** g at the midpoint of the last two arguments, from the divided difference of G1. */
    static double firstOrderValue (ChannelHistory& s, double m) noexcept
    {
        const double g1 = Function::antiderivative (m);
        double a;

        if (std::abs (m - s.x1) > 1.0e-7 && std::abs (g1 - s.f1x1) > std::abs (g1 * 1.0e-7))
            a = (g1 - s.f1x1) / (m - s.x1);
        else
            a = Function::evaluate ((s.x1 + m) * 0.5);

        s.x1 = m;
        s.f1x1 = g1;
        return a;
    }

    /** g at the previous argument, from the second difference of G2. */
    template <bool Midpoint>
    static double secondOrderValue (ChannelHistory& s, double m) noexcept
    {
        const double g2 = Function::antiderivative2 (m);
        double d;

        if (std::abs (m - s.x1) > 1.0e-5 && std::abs (g2 - s.f2x1) > std::abs (g2 * 1.0e-5))
        {
            d = (g2 - s.f2x1) / (m - s.x1);
        }
        else
        {
            const double mid = Function::antiderivative ((s.x1 + m) * 0.5);

            if constexpr (Midpoint)
                d = mid;
            else
                d = (Function::antiderivative (m) + 4.0 * mid + Function::antiderivative (s.x1)) / 6.0;
        }

        const double h = (m - s.x2) * 0.5;
        double a;

        if (std::abs (h) > 1.0e-6 && std::abs (d - s.d1) > std::abs (d * 1.0e-6))
            a = (d - s.d1) / h;
        else
            // the mean of the three arguments, written so that three equal ones give exactly that one
            a = Function::evaluate (s.x1 + ((m - s.x1) + (s.x2 - s.x1)) * oneThird);

        s.x2 = s.x1;
        s.x1 = m;
        s.f2x1 = g2;
        s.d1 = d;
        return a;
    }

    double distortion = 10.0;
    double floorAmount = 20.0;

    // Coefficients of the previous sample time, for the delayed antialiased value.
    double previousInverseGain = 1.0;
    double previousOutputOffset = 0.0;
};

extern template class TubeShaper<2>;
extern template class TubeShaper<1>;

} // namespace plkv
