#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace plkv
{

/** Delays one channel by a whole number of samples, in place, on a power-of-two ring.

    After every effective setDelay() and every restart() the line answers exactly `delay` samples
    of silence while it fills; from then on each output is the input from exactly `delay` samples
    earlier, across block boundaries. A delay of 0 passes samples through untouched.

    Used wherever a signal must wait for a latency: the bypass path, the dry-path compensation,
    the engines' alignment. One line belongs to one processing object and is used on its audio
    thread. process() and restart() never allocate; setDelay() allocates only when the ring must
    grow beyond what it has held (or what reserve() prepared).
*/
template <typename SampleType>
class DelayLine
{
public:
    static_assert (std::is_floating_point_v<SampleType>);

    /** Longest delay accepted; longer requests are clamped (the ring size must stay an int). */
    static constexpr int maxDelay = 1 << 30;

    /** Sets the length in samples. The same length as now changes nothing (no new warm-up);
        any other length starts a warm-up of that many silent samples. Negative lengths are a
        caller error and act as 0. */
    void setDelay (int delay)
    {
        if (delay < 0)
            delay = 0; // latencies are never negative

        delay = std::min (delay, maxDelay);

        if (delay == requestedDelay)
            return;

        requestedDelay = delay;

        if (delay > 0)
        {
            int ringSize = 1;

            while (ringSize < delay)
                ringSize *= 2;

            indexMask = ringSize - 1;
            storage.resize (static_cast<size_t> (ringSize)); // stale samples are never read: see warm-up
        }
        else
        {
            indexMask = 0;
            storage.clear();
        }

        restart();
    }

    /** Makes sure that delays up to maxSamples need no allocation later. */
    void reserve (int maxSamples)
    {
        int ringSize = 1;

        while (ringSize < std::min (maxSamples, maxDelay))
            ringSize *= 2;

        storage.reserve (static_cast<size_t> (ringSize));
    }

    /** Starts over at the current length: warm-up of `delay` silent samples from ring slot 0. */
    void restart() noexcept
    {
        warmUpRemaining = requestedDelay;
        writeIndex = 0;
    }

    /** Delays count samples in place. */
    void process (SampleType* samples, int count) noexcept
    {
        if (requestedDelay == 0 || count <= 0)
            return;

        if (samples == nullptr)
        {
            jassertfalse;
            return;
        }

        SampleType* ring = storage.data();
        const int mask = indexMask;
        const int delay = requestedDelay;
        int w = writeIndex;

        const int warmUp = std::min (warmUpRemaining, count);

        for (int i = 0; i < warmUp; ++i)
        {
            ring[w] = samples[i];
            samples[i] = SampleType (0);
            w = (w + 1) & mask;
        }

        warmUpRemaining -= warmUp;

        // Runs in which neither the read nor the write position wraps, so the inner loop needs no
        // masking. Read before write: a delay equal to the ring size reads the slot about to be
        // replaced.
        for (int i = warmUp; i < count;)
        {
            const int r = (w - delay) & mask;
            const int run = std::min (count - i, mask + 1 - std::max (r, w));

            for (int k = 0; k < run; ++k)
            {
                const SampleType out = ring[r + k];
                ring[w + k] = samples[i + k];
                samples[i + k] = out;
            }

            i += run;
            w = (w + run) & mask;
        }

        writeIndex = w;
    }

    /** Takes over another line's contents and position, so that this one goes on exactly where
        that one left off (its warm-up included): a copy of the whole ring, the power of two at or
        above the delay. Only between lines of the same length, which also have the same ring:
        never allocates. False, and nothing changed, for another length. */
    bool continueFrom (const DelayLine& other) noexcept
    {
        if (other.requestedDelay != requestedDelay || other.storage.size() != storage.size())
            return false;

        std::copy (other.storage.begin(), other.storage.end(), storage.begin());
        writeIndex = other.writeIndex;
        warmUpRemaining = other.warmUpRemaining;
        return true;
    }

    int getDelay() const noexcept { return requestedDelay; }

    /** Ring size in samples: the smallest power of two not below the delay, 0 for no delay. */
    int getRingSize() const noexcept { return static_cast<int> (storage.size()); }

    /** Silent samples still to come before delayed input appears. */
    int getWarmUpRemaining() const noexcept { return warmUpRemaining; }

private:
    int requestedDelay = 0;
    int indexMask = 0;
    int warmUpRemaining = 0;
    int writeIndex = 0;
    std::vector<SampleType> storage;
};

} // namespace plkv
