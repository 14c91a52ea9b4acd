#pragma once

#include "filters/Filter.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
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

} // namespace plkv::test
