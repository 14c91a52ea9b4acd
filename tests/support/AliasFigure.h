#pragma once

// The aliasing figure of a shaped tone: what lies away from its harmonics.

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace testSignals
{

/** The aliasing figure of the engine tables (docs/engines-and-filters.md): the largest spectral component away from DC
    and the harmonics below Nyquist (8 bins either side), relative to the fundamental, in dB;
    4-term Blackman-Harris window over length samples of x from start; the tone sits on bin k. */
inline double largestNonHarmonicDb (const std::vector<double>& x, size_t start, int length, int k)
{
    std::vector<double> in (static_cast<size_t> (length));
    const int numBins = length / 2 + 1;
    auto* spectrum = fftw_alloc_complex (static_cast<size_t> (numBins));

    for (int n = 0; n < length; ++n)
    {
        const double t = 2.0 * std::numbers::pi * n / length;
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
    return 20.0 * std::log10 (worst / fundamental);
}

} // namespace testSignals
