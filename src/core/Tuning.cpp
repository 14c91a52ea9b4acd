/*
 * Keeps the A4 pitch together with its base-2 logarithm, so that each direction of the note and
 * frequency conversion loads a single atomic.
 */
#include "core/Tuning.h"

#include <cmath>

namespace plkv
{

std::atomic<double> tuningReferenceA4 { defaultTuningReferenceA4 };
std::atomic<double> tuningReferenceA4Log2 { 8.78135971352466 }; // log2 (440)

static_assert (std::atomic<double>::is_always_lock_free, "the tuning reference is read on the audio thread");

double setTuningReferenceA4 (double hz) noexcept
{
    const auto v = static_cast<float> (hz);

    float a4;
    // NaN fails every comparison, so without this test it would reach the last branch and become
    // 500 Hz.
    if (std::isnan (v))
        a4 = static_cast<float> (defaultTuningReferenceA4);
    else if (v < minTuningReferenceA4)
        a4 = minTuningReferenceA4;
    else
        a4 = v < maxTuningReferenceA4 ? v : maxTuningReferenceA4;

    const auto result = static_cast<double> (a4);
    tuningReferenceA4.store (result, std::memory_order_relaxed);
    tuningReferenceA4Log2.store (std::log2 (result), std::memory_order_relaxed);
    return result;
}

double noteToFrequency (double note) noexcept
{
    // Note 81 at 440 Hz gives 440 * 2^(12 / 12) = 880.
    return tuningReferenceA4.load (std::memory_order_relaxed) * std::exp2 ((note - 69.0) / 12.0);
}

double frequencyToNote (double hz) noexcept
{
    return 12.0 * (std::log2 (hz) - tuningReferenceA4Log2.load (std::memory_order_relaxed)) + 69.0;
}

} // namespace plkv
