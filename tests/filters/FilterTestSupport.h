#pragma once

#include "filters/Filter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace plkv::test
{

/** Levels in dB that a filter reports at the given frequencies (magnitudeResponseDb on a copy). */
inline std::vector<float> reportedDb (const Filter& filter, std::vector<float> frequencies)
{
    filter.magnitudeResponseDb (frequencies);
    return frequencies;
}

inline float reportedDbAt (const Filter& filter, double hz)
{
    return reportedDb (filter, { static_cast<float> (hz) })[0];
}

/** Runs a block through the filter (one channel per vector) and returns the result. */
inline std::vector<std::vector<double>> runFilter (Filter& filter, std::vector<std::vector<double>> channels)
{
    const int numChannels = static_cast<int> (channels.size());
    const int n = channels.empty() ? 0 : static_cast<int> (channels[0].size());
    juce::AudioBuffer<double> buffer (numChannels, n);

    for (int ch = 0; ch < numChannels; ++ch)
        std::copy (channels[static_cast<size_t> (ch)].begin(), channels[static_cast<size_t> (ch)].end(), buffer.getWritePointer (ch));

    filter.processBlock (buffer);

    for (int ch = 0; ch < numChannels; ++ch)
        std::copy_n (buffer.getReadPointer (ch), n, channels[static_cast<size_t> (ch)].begin());

    return channels;
}

/** The filter's measured magnitude: its impulse response over length samples (one channel),
    transformed with a real FFT. Bin k (1 … length / 2) of the result is the level in dB at
    k × sampleRate / length. `decayed` tells whether the response has died away within the window
    (the last 4096 samples hold less than 1e-20 of its energy), without which the window's edge
    would show in the spectrum. */
struct MeasuredResponse
{
    std::vector<double> db; // index k = bin k; db[0] is DC
    bool decayed = false;
};

class ImpulseAnalyser
{
public:
    explicit ImpulseAnalyser (int fftLength)
        : length (fftLength), time (static_cast<size_t> (fftLength)), spectrum (static_cast<size_t> (fftLength / 2 + 1))
    {
        plan = fftw_plan_dft_r2c_1d (length, time.data(), spectrum.data(), FFTW_ESTIMATE);
    }

    ~ImpulseAnalyser() { fftw_destroy_plan (plan); }

    ImpulseAnalyser (const ImpulseAnalyser&) = delete;
    ImpulseAnalyser& operator= (const ImpulseAnalyser&) = delete;

    MeasuredResponse measure (Filter& filter)
    {
        std::vector<double> impulse (static_cast<size_t> (length), 0.0);
        impulse[0] = 1.0;
        const auto h = runFilter (filter, { impulse })[0];
        std::copy (h.begin(), h.end(), time.begin());

        double total = 0.0, tail = 0.0;
        for (size_t i = 0; i < h.size(); ++i)
        {
            total += h[i] * h[i];
            if (i + 4096 >= h.size())
                tail += h[i] * h[i];
        }

        fftw_execute (plan);

        MeasuredResponse r;
        r.decayed = tail <= 1e-20 * total;
        r.db.resize (spectrum.size());

        for (size_t k = 0; k < spectrum.size(); ++k)
            r.db[k] = 10.0 * std::log10 (spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1]);

        return r;
    }

    int getLength() const noexcept { return length; }

private:
    int length;
    std::vector<double> time;
    std::vector<fftw_complex> spectrum;
    fftw_plan plan;
};

//==============================================================================
/** |H(e^j2πf)|² of the filter's designed digital image (its digitalResponse) at hz. */
inline double digitalPowerAt (const Filter& filter, double hz)
{
    const double w = 2.0 * 3.141592653589793 * hz / filter.sampleRate;
    const float c = static_cast<float> (std::cos (w)), s = static_cast<float> (std::sin (w));
    float re = 1.0f, im = 0.0f;
    filter.digitalResponse (&c, &s, &re, &im, 1);
    return static_cast<double> (re) * static_cast<double> (re) + static_cast<double> (im) * static_cast<double> (im);
}

/** |H(jw)|² of the filter's analog prototype (its analogPowerResponse) at hz. */
inline double prototypePowerAt (const Filter& filter, double hz)
{
    const float x = static_cast<float> (hz / filter.sampleRate);
    float power = 1.0f;
    filter.analogPowerResponse (&x, &power, 1);
    return static_cast<double> (power);
}

/** The tone stacks' circuits, written from the published network polynomials (vintage types,
    positions limited to 0..1 and tapered: bass for "vintage 1"/"vintage 2" to 10 % at mid
    travel, bass and treble for "vintage bass" to 30 %) and from the four ±15 dB shelving stages
    of "modern", with the output level (gain plus the type's offset). Independent of the filter's
    own formulas, root finding and normalisation. */
class ToneStackCircuit
{
public:
    ToneStackCircuit (int variant, double bass, double middle, double treble, double gainDb)
        : type (variant)
    {
        const auto limit = [] (double p) { return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p); };
        const auto taper = [] (double p, double tau) { return p > 0.0 ? std::pow (p, 1.0 / tau) : p; };
        const double tenPercent = std::log10 (2.0), thirtyPercent = std::log (0.5) / std::log (0.3);
        const double offsets[] = { 4.4, 3.82, 9.0, 0.0 };
        level = std::pow (10.0, (gainDb + offsets[variant]) / 10.0);

        const double l = taper (limit (bass), variant == 2 ? thirtyPercent : tenPercent);
        const double m = limit (middle);
        const double t = variant == 2 ? taper (limit (treble), thirtyPercent) : limit (treble);

        switch (variant)
        {
            case 0:
                c = { 0.00280875 + 0.0005 * m + 0.02025 * l,
                      7.4525e-7 - 2.75625e-7 * m - 2.53125e-7 * m * m + 2.421e-5 * l + 1.0125e-5 * l * m,
                      3.5e-11 - 1.5875e-11 * m - 1.9125e-11 * m * m + 1.4e-9 * l + 7.65e-10 * l * m,
                      0.00050625 + 6.25e-5 * t + 0.0005 * m + 0.02025 * l,
                      4.525e-8 + 1.4e-7 * t + 2.84375e-7 * m - 2.53125e-7 * m * m + 1.81e-6 * l + 1.0125e-5 * l * m,
                      3.5e-11 * t + 1.9125e-11 * m - 3.5e-11 * m * t - 1.9125e-11 * m * m + 1.4e-9 * l * t + 7.65e-10 * l * m };
                break;
            case 1:
                c = { 0.00211715 + 0.00055 * m + 0.02247 * l,
                      6.233678e-7 - 3.34675e-8 * m - 3.089625e-7 * m * m + 1.892924e-5 * l + 1.23585e-5 * l * m,
                      4.128762e-11 - 5.317345e-12 * m - 3.5970275e-11 * m * m + 1.6515048e-9 * l + 1.438811e-9 * l * m,
                      0.00056175 + 1.034e-4 * t + 0.00055 * m + 0.02247 * l,
                      7.3931e-8 + 1.501368e-7 * t + 3.658325e-7 * m - 3.089625e-7 * m * m + 2.95724e-6 * l + 1.23585e-5 * l * m,
                      4.128762e-11 * t + 3.5970275e-11 * m - 4.128762e-11 * m * t - 3.5970275e-11 * m * m
                          + 1.6515048e-9 * l * t + 1.438811e-9 * l * m };
                break;
            case 2:
                c = { 0.0147625 + 0.0014725 * m + 0.0250625 * l,
                      9.1875e-7 + 1.28625e-7 * m + 1.1998125e-4 * l + 1.1779375e-5 * l * m,
                      7.34375e-9 * l + 1.028125e-9 * l * m,
                      6.25e-5 * t + 0.0014725 * m + 0.0250625 * l,
                      9.1875e-7 * t + 1.28625e-7 * m + 2.48125e-6 * l + 1.1779375e-5 * l * m,
                      7.34375e-9 * l * t + 1.028125e-9 * l * m };
                break;
            default:
            {
                const auto shelfDb = [] (double p) { return p < 0.0 ? -15.0 : 30.0 * std::min (1.0, p) - 15.0; };
                B = std::pow (10.0, shelfDb (bass) / 20.0);
                M = std::pow (10.0, shelfDb (middle) / 20.0);
                T = std::pow (10.0, shelfDb (treble) / 20.0);
                break;
            }
        }
    }

    /** The network polynomials H(s) = (b1 s + b2 s² + b3 s³) / (1 + a1 s + a2 s² + a3 s³), s in
        rad/s (vintage types). */
    struct Polynomials
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
    };

    const Polynomials& polynomials() const noexcept { return c; }

    /** |H(j2πf)|² with the output level. */
    double powerAt (double hz) const
    {
        if (type < 3)
        {
            const std::complex<double> s (0.0, 2.0 * 3.141592653589793 * hz);
            const auto h = s * (c.b1 + s * (c.b2 + s * c.b3)) / (1.0 + s * (c.a1 + s * (c.a2 + s * c.a3)));
            return std::norm (h) * level;
        }

        // Each stage a first-order shelf of its plateau levels: low shelf for bass (+B dB below
        // 200 Hz), high shelves for middle (+M above 200 Hz, −M above 1200 Hz) and treble (+T
        // above 1200 Hz); every corner at the geometric middle of its plateaus.
        const auto shelf = [hz] (double cornerHz, double low, double high)
        {
            const double pole = cornerHz * std::sqrt (high / low), zero = cornerHz * std::sqrt (low / high);
            const std::complex<double> s (0.0, hz);
            return std::norm (high * (s + zero) / (s + pole));
        };

        return shelf (200.0, B, 1.0) * shelf (200.0, 1.0, M) * shelf (1200.0, 1.0, 1.0 / M) * shelf (1200.0, 1.0, T) * level;
    }

private:
    int type;
    double level = 1.0;     // output level, as a power
    Polynomials c;
    double B = 1.0, M = 1.0, T = 1.0; // "modern": the plateau levels of bass, middle and treble
};

} // namespace plkv::test
