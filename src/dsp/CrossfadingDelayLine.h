#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <type_traits>
#include <vector>

namespace plkv
{

/** Delays one channel by a whole number of samples, in place, and moves to a new delay by
    cross-fading between the reads at the old and the new delay, so the output never restarts.

    The line keeps a ring of its input history. After restart() (and before the first change of
    delay) it answers exactly `delay` samples of silence while the ring fills, as a plain delay
    line does; a later setDelay() fades linearly from the old read position to the new one over
    the given number of samples. The new read needs no warm-up: the history is already there.

    Used for the bypass path's dry signal, whose delay follows the processor's latency. One line
    belongs to one processing object and is used on its audio thread. process() never allocates;
    setDelay() allocates only when the ring must grow beyond what reserve() prepared.
*/
template <typename SampleType>
class CrossfadingDelayLine
{
public:
    static_assert (std::is_floating_point_v<SampleType>);

    /** Longest delay accepted; longer requests are clamped. */
    static constexpr int maxDelay = 1 << 26;

    /** Makes sure that delays up to maxSamples need no allocation later. Not while processing. */
    void reserve (int maxSamples)
    {
        const int size = ringSizeFor (std::clamp (maxSamples, 0, maxDelay));

        if (size > static_cast<int> (ring.size()))
            resizeRing (size);
    }

    /** Sets the delay. Before anything was written since the last restart the new delay holds at
        once (the ring is silent anyway); afterwards the read moves over fadeSamples (at least 1).
        The same delay as now changes nothing. Negative delays act as 0. */
    void setDelay (int newDelay, int fadeSamples)
    {
        newDelay = std::clamp (newDelay, 0, maxDelay);

        if (newDelay == targetDelay)
            return;

        if (ringSizeFor (newDelay) > static_cast<int> (ring.size()))
            resizeRing (ringSizeFor (newDelay));

        if (written == 0)
        {
            targetDelay = previousDelay = newDelay;
            fadeRemaining = 0;
            return;
        }

        // A change in the middle of a fade starts from the read that weighs more now.
        if (fadeRemaining > 0 && fadeRemaining * 2 < fadeLength)
            previousDelay = targetDelay;
        else if (fadeRemaining == 0)
            previousDelay = targetDelay;

        targetDelay = newDelay;
        fadeLength = std::max (1, fadeSamples);
        fadeRemaining = fadeLength;
    }

    /** Starts over from silence at the current delay (no fade). Not while processing. */
    void restart() noexcept
    {
        std::fill (ring.begin(), ring.end(), SampleType (0));
        writeIndex = 0;
        written = 0;
        previousDelay = targetDelay;
        fadeRemaining = 0;
    }

    /** Delays count samples in place. */
    void process (SampleType* samples, int count) noexcept
    {
        if (count <= 0 || samples == nullptr || ring.empty())
            return;

        if (targetDelay == 0 && fadeRemaining == 0)
        {
            // Still keeps the history, so that a later delay has it.
            for (int i = 0; i < count; ++i)
            {
                ring[static_cast<size_t> (writeIndex)] = samples[i];
                writeIndex = (writeIndex + 1) & mask;
            }

            written = std::min (written + count, maxDelay);
            return;
        }

        for (int i = 0; i < count; ++i)
        {
            ring[static_cast<size_t> (writeIndex)] = samples[i];
            const SampleType now = ring[static_cast<size_t> ((writeIndex - targetDelay) & mask)];

            if (fadeRemaining > 0)
            {
                const SampleType before = ring[static_cast<size_t> ((writeIndex - previousDelay) & mask)];
                const auto a = static_cast<SampleType> (fadeLength - fadeRemaining + 1) / static_cast<SampleType> (fadeLength);
                samples[i] = before + a * (now - before);

                if (--fadeRemaining == 0)
                    previousDelay = targetDelay;
            }
            else
            {
                samples[i] = now;
            }

            writeIndex = (writeIndex + 1) & mask;
        }

        written = std::min (written + count, maxDelay);
    }

    /** Takes count samples into the history without producing output: afterwards the line is
        exactly where process() would have left it. For an owner that does not need the delayed
        samples of this block. */
    void push (const SampleType* samples, int count) noexcept
    {
        if (count <= 0 || samples == nullptr || ring.empty())
            return;

        const int size = mask + 1;
        const int skip = std::max (0, count - size); // only the newest `size` samples stay
        int from = skip;
        int w = (writeIndex + skip) & mask;

        while (from < count)
        {
            const int run = std::min (count - from, size - w);
            std::copy_n (samples + from, run, ring.begin() + w);
            from += run;
            w = (w + run) & mask;
        }

        writeIndex = w;

        if (fadeRemaining > 0)
        {
            fadeRemaining = std::max (0, fadeRemaining - count);

            if (fadeRemaining == 0)
                previousDelay = targetDelay;
        }

        written = std::min (written + count, maxDelay);
    }

    int getDelay() const noexcept { return targetDelay; }
    bool isFading() const noexcept { return fadeRemaining > 0; }
    int getRingSize() const noexcept { return static_cast<int> (ring.size()); }

    /** Silent samples still to come after a restart before delayed input appears. */
    int getWarmUpRemaining() const noexcept { return std::max (0, targetDelay - written); }

private:
    static int ringSizeFor (int delay) noexcept
    {
        int size = 1;

        while (size < delay + 1)
            size *= 2;

        return size;
    }

    void resizeRing (int size)
    {
        // The history moves with its age kept: sample k back from the write position stays k back.
        std::vector<SampleType> bigger (static_cast<size_t> (size), SampleType (0));
        const int oldSize = static_cast<int> (ring.size());

        for (int k = 1; k <= oldSize; ++k)
            bigger[static_cast<size_t> (size - k)] = ring[static_cast<size_t> ((writeIndex - k) & mask)];

        ring.swap (bigger);
        mask = size - 1;
        writeIndex = 0;
    }

    std::vector<SampleType> ring;
    int mask = 0;
    int writeIndex = 0;
    int written = 0;
    int targetDelay = 0;
    int previousDelay = 0;
    int fadeLength = 1;
    int fadeRemaining = 0;
};

} // namespace plkv
