#pragma once

#include <algorithm>
#include <atomic>
#include <limits>

namespace plkv
{

/** Running range (minimum and maximum) of the signal that reaches a shaper engine's kernel.

    The audio thread widens it with every block; the processor's timer reads it for display and
    then asks for a reset, after which the next block's own range replaces the stored one. Each
    field is a lock-free atomic, read and written one at a time: a reader may see a minimum and a
    maximum from neighbouring blocks, never a torn value. No allocation.
*/
class SignalMinMax
{
public:
    /** Audio thread: takes in numSamples samples of each of numChannels channels. A buffer
        flagged clear counts as silence (its range is 0). Nothing happens for an empty block. */
    void addBuffer (const double* const* channels, int numChannels, int numSamples, bool isClear = false) noexcept
    {
        if (numChannels <= 0 || numSamples <= 0 || channels == nullptr)
            return;

        double lo = 0.0, hi = 0.0;

        if (! isClear)
        {
            lo = std::numeric_limits<double>::infinity();
            hi = -lo;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                const double* x = channels[ch];

                // Comparisons written so that a NaN never enters the range.
                for (int i = 0; i < numSamples; ++i)
                {
                    lo = x[i] < lo ? x[i] : lo;
                    hi = x[i] > hi ? x[i] : hi;
                }
            }

            if (lo > hi) // nothing but NaN
                lo = hi = 0.0;
        }

        if (resetRequested.exchange (false, std::memory_order_acq_rel))
        {
            minimum.store (lo, std::memory_order_relaxed);
            maximum.store (hi, std::memory_order_relaxed);
        }
        else
        {
            minimum.store (std::min (minimum.load (std::memory_order_relaxed), lo), std::memory_order_relaxed);
            maximum.store (std::max (maximum.load (std::memory_order_relaxed), hi), std::memory_order_relaxed);
        }
    }

    /** Any thread: the next block's range replaces the stored one. */
    void requestReset() noexcept { resetRequested.store (true, std::memory_order_release); }

    bool isResetRequested() const noexcept { return resetRequested.load (std::memory_order_acquire); }
    double getMinimum() const noexcept { return minimum.load (std::memory_order_relaxed); }
    double getMaximum() const noexcept { return maximum.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> resetRequested { false };
    std::atomic<double> minimum { 0.0 };
    std::atomic<double> maximum { 0.0 };

    static_assert (std::atomic<double>::is_always_lock_free);
};

} // namespace plkv
