#pragma once

#include <array>
#include <cstddef>

namespace plkv
{

/** Taps of the longest S-fold three-sample average (S = 3). */
inline constexpr int maxStageAverageTaps = 7;

using StageAverageTaps = std::array<float, maxStageAverageTaps>;

/** The small-signal response of S cascaded second-order antiderivative stages: the S-fold
    (x + x1 + x2) / 3 average, 2S + 1 taps (newest first, zero beyond), in single precision.
    S outside 1..3 counts as the nearest of them. */
constexpr StageAverageTaps stageAverageTaps (int numStages) noexcept
{
    if (numStages <= 1)
        return { float (1.0 / 3.0), float (1.0 / 3.0), float (1.0 / 3.0), 0.0f, 0.0f, 0.0f, 0.0f };

    if (numStages == 2)
        return { float (1.0 / 9.0), float (2.0 / 9.0), float (3.0 / 9.0), float (2.0 / 9.0), float (1.0 / 9.0), 0.0f, 0.0f };

    return { float (1.0 / 27.0), float (3.0 / 27.0), float (6.0 / 27.0), float (7.0 / 27.0),
             float (6.0 / 27.0), float (3.0 / 27.0), float (1.0 / 27.0) };
}

/** Oversampled samples of delay that bring S stages (one sample late each) to a whole number of
    base-rate samples: the stages plus this delay make 4 samples at 2x and 4x (2 and 1 base-rate
    samples) and 8 at 8x (1). 0 for any other factor. */
constexpr int stageAlignmentDelay (int factor, int numStages) noexcept
{
    switch (factor)
    {
        case 2:
        case 4:  return 4 - numStages;
        case 8:  return 8 - numStages;
        default: return 0;
    }
}

/** Runs the first numTaps (1..7) taps over numSamples samples in place. Each input enters history
    (newest first) as a float; the output is the float sum of tap k times the input k samples
    ago, k = 0 first, widened to double. Audio thread; no allocation. */
inline void processStageAverage (const StageAverageTaps& taps, StageAverageTaps& history, int numTaps,
                                 double* samples, int numSamples) noexcept
{
    auto h = history;
    const auto n = static_cast<size_t> (numTaps < 1 ? 1 : (numTaps > maxStageAverageTaps ? maxStageAverageTaps : numTaps));

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t k = n - 1; k > 0; --k)
            h[k] = h[k - 1];

        h[0] = static_cast<float> (samples[i]);

        float sum = taps[0] * h[0];

        for (size_t k = 1; k < n; ++k)
            sum += taps[k] * h[k];

        samples[i] = static_cast<double> (sum);
    }

    history = h;
}

} // namespace plkv
