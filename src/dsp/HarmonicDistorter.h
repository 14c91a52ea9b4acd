#pragma once

#include "dsp/WaveShapeProcessor.h"

#include <array>

namespace plkv
{

/*  The polynomial c0 + c1 x + ... + c8 x^8 with its two antiderivatives, for WaveShapeProcessor.

    The nine power-series coefficients ramp; F1 and F2 use the coefficients divided by (k + 1)
    and (k + 1)(k + 2), derived in updateCoefficients. Everything is Horner's scheme in double
    precision: one degree-8 evaluation per sample and function.
*/
struct HarmonicFnc
{
    static constexpr int numCoefficients = 9;

    RampRecord c[numCoefficients] {};

    // c_k / (k + 1) and c_k / ((k + 1)(k + 2)), from the current coefficients.
    double f1[numCoefficients] {};
    double f2[numCoefficients] {};

    void updateCoefficients() noexcept
    {
        for (int k = 0; k < numCoefficients; ++k)
        {
            f1[k] = c[k].current / static_cast<double> (k + 1);
            f2[k] = c[k].current / static_cast<double> ((k + 1) * (k + 2));
        }
    }

    void advanceRamps() noexcept
    {
        for (auto& r : c)
            r.advance();
    }

    void snapRamps() noexcept
    {
        for (auto& r : c)
            r.snap();
    }

    /** f (x) = c0 + x (c1 + x (c2 + ... + x c8)). */
    double value (double x) const noexcept
    {
        return c[0].current + x * (c[1].current + x * (c[2].current + x * (c[3].current + x * (c[4].current
               + x * (c[5].current + x * (c[6].current + x * (c[7].current + x * c[8].current)))))));
    }

    /** F1 (x) = x (c0 + x (c1/2 + ... + x c8/9)). */
    double antiderivative (double x) const noexcept
    {
        return x * (f1[0] + x * (f1[1] + x * (f1[2] + x * (f1[3] + x * (f1[4] + x * (f1[5] + x * (f1[6] + x * (f1[7] + x * f1[8]))))))));
    }

    /** F2 (x) = x^2 (c0/2 + x (c1/6 + ... + x c8/90)). */
    double antiderivative2 (double x) const noexcept
    {
        return x * x * (f2[0] + x * (f2[1] + x * (f2[2] + x * (f2[3] + x * (f2[4] + x * (f2[5] + x * (f2[6] + x * (f2[7] + x * f2[8]))))))));
    }

    // Block forms: the same expressions, in a loop the compiler can vectorise.
    void valueBlock (const double* x, double* out, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = value (x[i]);
    }

    void antiderivativeBlock (const double* x, double* out, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = antiderivative (x[i]);
    }

    void antiderivative2Block (const double* x, double* out, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
            out[i] = antiderivative2 (x[i]);
    }
};

/*  The harmonic shaper: y = w1 T1 (x) + ... + w8 T8 (x), the Chebyshev polynomials of the first
    kind, so that a full-scale cosine comes out as its first eight harmonics with amplitudes w1 to
    w8 (a negative weight inverts that harmonic).

    Weights are pending values: a changed weight raises the ramp flag, and the next block turns the
    weights into power-series coefficients (coefficientsFromWeights) that the curve ramps to over
    the ramp length (1000 steps, one per base-rate sample in the engines). reset (true) reaches
    them at once. The constant term stays: even harmonics put an offset on the output (w2 alone
    gives -1 at silence).

    Threads: as WaveShapeProcessor, the audio thread (or a preview's message thread) only.
*/
template <int NumChannels>
class HarmonicDistorter : public WaveShapeProcessor<NumChannels, HarmonicFnc, waveShaperRamps::none>
{
    using Base = WaveShapeProcessor<NumChannels, HarmonicFnc, waveShaperRamps::none>;

public:
    static constexpr int numHarmonics = 8;

    using Weights = std::array<double, numHarmonics>;
    using Coefficients = std::array<double, HarmonicFnc::numCoefficients>;

    /** Power-series coefficients c0 .. c8 of w1 T1 + ... + w8 T8. */
    static Coefficients coefficientsFromWeights (const Weights& w) noexcept
    {
        const double w1 = w[0], w2 = w[1], w3 = w[2], w4 = w[3], w5 = w[4], w6 = w[5], w7 = w[6], w8 = w[7];

        return { ((w8 - w6) + w4) - w2,
                 ((w1 - 3.0 * w3) + 5.0 * w5) - 7.0 * w7,
                 ((2.0 * w2 - 8.0 * w4) + 18.0 * w6) - 32.0 * w8,
                 (4.0 * w3 - 20.0 * w5) + 56.0 * w7,
                 (8.0 * w4 - 48.0 * w6) + 160.0 * w8,
                 16.0 * w5 - 112.0 * w7,
                 32.0 * w6 - 256.0 * w8,
                 64.0 * w7,
                 128.0 * w8 };
    }

    /** Weight of harmonic index + 1 (index 0 .. 7); a different value (or NaN) raises the ramp
        flag. Other indices are ignored. */
    void setWeight (int index, double weight) noexcept
    {
        if (index < 0 || index >= numHarmonics)
            return;

        auto& w = weights[static_cast<size_t> (index)];

        if (! (w == weight))
        {
            w = weight;
            this->requestRamp();
        }
    }

    double getWeight (int index) const noexcept { return weights[static_cast<size_t> (index)]; }
    const Weights& getWeights() const noexcept { return weights; }

    /** Aims the coefficients at those of the weights and restarts the step count. */
    void startRamp() noexcept override
    {
        const auto targets = coefficientsFromWeights (weights);

        for (int k = 0; k < HarmonicFnc::numCoefficients; ++k)
            this->function.c[k].startTowards (targets[static_cast<size_t> (k)], this->inverseRampLength);

        Base::startRamp();
    }

private:
    Weights weights {};
};

extern template class HarmonicDistorter<1>;
extern template class HarmonicDistorter<2>;

} // namespace plkv
