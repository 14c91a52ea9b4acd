#pragma once

// How far a render that changes a setting mid-way strays from the settled render of the new
// setting after the change: its low-frequency swing (a thump) and what is left later on.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testSignals
{

/** x through a fourth-order Butterworth low-pass, forward and then backward: zero phase, so a
    swing keeps its place in time, and eighth-order slopes (a 110 Hz tone comes out 118 dB down
    at a 20 Hz cutoff). */
inline std::vector<double> zeroPhaseLowPass (std::vector<double> x, double cutoff, double rate)
{
    const double w = 2.0 * std::numbers::pi * cutoff / rate;

    for (const double q : { 0.54119610014619698, 1.30656296487637653 })
    {
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        const double b0 = (1.0 - c) / (2.0 * a0), b1 = 2.0 * b0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;

        for (int pass = 0; pass < 2; ++pass)
        {
            double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

            for (auto& v : x)
            {
                const double y = b0 * (v + x2) + b1 * x1 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = y;
                v = y;
            }

            std::reverse (x.begin(), x.end());
        }
    }

    return x;
}

struct SettledResidual
{
    /** Largest swing of the difference below 20 Hz from the change on. */
    double lowFrequencyPeak = 0.0;

    /** Largest difference from half a second after the change on, in dB below the settled
        render's peak. */
    double lateDb = 0.0;
};

/** out against settled (the same length) from sample changeAt on. */
inline SettledResidual residualAgainstSettled (const std::vector<double>& out, const std::vector<double>& settled, size_t changeAt, double rate)
{
    std::vector<double> difference (out.size());

    for (size_t i = 0; i < out.size(); ++i)
        difference[i] = out[i] - settled[i];

    const auto low = zeroPhaseLowPass (difference, 20.0, rate);
    const size_t lateFrom = changeAt + static_cast<size_t> (0.5 * rate);
    double peak = 0.0, late = 0.0, settledPeak = 0.0;

    for (size_t i = changeAt; i < out.size(); ++i)
    {
        peak = std::max (peak, std::abs (low[i]));
        settledPeak = std::max (settledPeak, std::abs (settled[i]));

        if (i >= lateFrom)
            late = std::max (late, std::abs (difference[i]));
    }

    return { peak, 20.0 * std::log10 (std::max (late, 1.0e-30) / std::max (settledPeak, 1.0e-30)) };
}

} // namespace testSignals
