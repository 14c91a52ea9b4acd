#pragma once

#include "TestEngine.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Spectra of engine outputs, for the harmonic and aliasing measurements of the engine tests.
namespace plkv::test
{

/** Amplitudes of the rectangular-window spectrum of length samples of x from start, bins 0 to
    length / 2, scaled so that a sine of amplitude a centred on a bin reads a (DC reads its mean). */
inline std::vector<double> amplitudeSpectrum (const std::vector<double>& x, size_t start, int length)
{
    std::vector<double> in (x.begin() + static_cast<std::ptrdiff_t> (start), x.begin() + static_cast<std::ptrdiff_t> (start) + length);
    const int numBins = length / 2 + 1;
    auto* spectrum = fftw_alloc_complex (static_cast<size_t> (numBins));
    auto* plan = fftw_plan_dft_r2c_1d (length, in.data(), spectrum, FFTW_ESTIMATE);
    fftw_execute (plan);

    std::vector<double> amplitudes (static_cast<size_t> (numBins));

    for (int bin = 0; bin < numBins; ++bin)
        amplitudes[static_cast<size_t> (bin)] = std::hypot (spectrum[bin][0], spectrum[bin][1]) * (bin == 0 ? 1.0 : 2.0) / length;

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
    return amplitudes;
}

/** Largest component away from DC and the harmonics, relative to the fundamental, in dB;
    4-term Blackman-Harris window over length samples of x from start; the tone sits on bin k. */
inline double largestNonHarmonicDb (const std::vector<double>& x, size_t start, int length, int k)
{
    std::vector<double> in (static_cast<size_t> (length));
    const int numBins = length / 2 + 1;
    auto* spectrum = fftw_alloc_complex (static_cast<size_t> (numBins));

    for (int n = 0; n < length; ++n)
    {
        const double t = 2.0 * juce::MathConstants<double>::pi * n / length;
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        in[static_cast<size_t> (n)] = w * x[start + static_cast<size_t> (n)];
    }

    auto* plan = fftw_plan_dft_r2c_1d (length, in.data(), spectrum, FFTW_ESTIMATE);
    fftw_execute (plan);

    auto magnitude = [spectrum] (int bin) { return std::hypot (spectrum[bin][0], spectrum[bin][1]); };

    // The window's main lobe spans 4 bins either side; leave a margin.
    constexpr int guard = 8;
    const double fundamental = magnitude (k);
    double worst = 0.0;

    for (int bin = guard; bin < numBins; ++bin)
    {
        const int nearest = std::max (1, (bin + k / 2) / k);

        if (std::abs (bin - nearest * k) <= guard)
            continue;

        worst = std::max (worst, magnitude (bin));
    }

    fftw_destroy_plan (plan);
    fftw_free (spectrum);
    return decibels (worst / fundamental);
}

} // namespace plkv::test
