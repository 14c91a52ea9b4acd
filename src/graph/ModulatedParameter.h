#pragma once

#include "graph/ValueMailbox.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace plkv
{

/** Offsets of a modulation signal seen by buildEvents (read by display code through
    ModulatedParameter's read-out hand-over). */
struct ModulationReadout
{
    // Written by the audio thread, read by the editor without a lock: each value on its own is
    // one relaxed 32-bit word (a mixed pair only shifts one drawn frame).
    ModulationReadout() = default;
    ModulationReadout (const ModulationReadout& other) noexcept { *this = other; }

    ModulationReadout& operator= (const ModulationReadout& other) noexcept
    {
        minimum.store (other.minimum.load (std::memory_order_relaxed), std::memory_order_relaxed);
        maximum.store (other.maximum.load (std::memory_order_relaxed), std::memory_order_relaxed);
        last.store (other.last.load (std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    float reserved[2] {}; // not written by buildEvents
    std::atomic<float> minimum { 0.0f };
    std::atomic<float> maximum { 0.0f };
    std::atomic<float> last { 0.0f };

    static_assert (std::atomic<float>::is_always_lock_free);
};

/** A node parameter that a controller sets and a signal on one of the node's inputs modulates.

    Once per block, buildEvents turns the ramped base value plus the sampled modulation
    (value += sample * amount, every control step) into (offset, value) change points; the node
    cuts the block at those offsets and applies each value from its offset on.

    Threads: setTarget may be called from any thread (message thread, host parameter thread):
    it only publishes the value. Everything else, and every ramp field, belongs to the audio
    thread (and to prepare, which runs while the node is not rendering). The audio thread picks a
    published value up at its next buildEvents: before the first block after prepare the value
    takes effect at once, afterwards it ramps over rampTime from the present value.
*/
class ModulatedParameter
{
public:
    struct ChangePoint
    {
        int offset;
        float value;
    };

    static constexpr int noModulation = 4096;
    static constexpr float changeTolerance = 0.00001f;

    ModulatedParameter();
    ModulatedParameter (const ModulatedParameter& other);
    ModulatedParameter& operator= (const ModulatedParameter& other);

    /** Node-constructor set-up: modulation input channel (noModulation for none), parameter index,
        modulation amount and starting value (target and current at once, no ramp). */
    void configure (int modulationInputChannel, int index, float modulationAmount, float startValue);

    /** Ramp duration in seconds (taken in single precision, as the value fields). */
    void setRampTime (float seconds);

    /** Sets target and current at once (construction time; not while the node renders). */
    void setStartValue (float value);

    /** From the node's prepareToPlay: takes any published value at once, ends any ramp, clears the
        read-out; the next published value before the first buildEvents also jumps. */
    void prepare();

    /** Publishes a new base value (any thread; lock-free; NaN and infinities are ignored, finite
        values beyond the single-precision range are limited to it). */
    void setTarget (double value) noexcept;

    /** The most recently set base value (published or started). Any thread; for display. */
    float getLatestTarget() const noexcept { return latestTarget.load (std::memory_order_relaxed); }

    /** A published value that the next buildEvents will take, if there is one. Audio thread. */
    bool peekPublishedTarget (float& value) const noexcept
    {
        double v = 0.0;

        if (! published.peek (v))
            return false;

        value = static_cast<float> (v);
        return true;
    }

    /** Reserves change-point storage for blocks of up to maxBlockSize samples at control step
        `step` (never below the 64 points reserved at construction). Not on the audio thread. */
    void reservePoints (int maxBlockSize, int step);

    /** Audio thread: rebuilds changePoints for a block of numSamples samples with control step
        `step` samples and sample period `samplePeriod` seconds. modulation is the node's input
        channel modulationChannel when connected, else nullptr. With takePublished false a
        published value waits for a later block. Allocates nothing while a block yields at most
        the reserved number of points. */
    void buildEvents (const double* modulation, int numSamples, int step, double samplePeriod, bool takePublished = true) noexcept;

    /** Appends (offset, value) when the list is empty or value differs from the last point's by
        more than tolerance. */
    void addChangePoint (int offset, float value, float tolerance);

    // Cursor over this block's change points.
    bool hasNextPoint() const noexcept { return nextPoint < changePoints.size(); }
    const ChangePoint& getNextPoint() const noexcept { return changePoints[nextPoint]; }
    void advancePoint() noexcept { ++nextPoint; }

    /** Control step in samples for a sample rate: round (32 * rate / 44100), halves away from 0,
        at least 1 (also for NaN, infinite or huge rates). */
    static int controlStepForSampleRate (double sampleRate) noexcept;

    //==============================================================================
    /*  Read-out hand-over (display code on the message thread, buildEvents on the audio thread).

        The audio thread fills the half readoutTarget points at; the other half is the published
        one. swapReadout asks for a swap, which the audio thread performs at the start of its next
        buildEvents: the half it filled becomes the published one, and it continues in the other
        half, reset to minimum = maximum = last = the last value of the half just published. Until
        then isReadoutSwapPending is true and the published half must not be read; afterwards it
        stays untouched by the audio thread until the next swapReadout. So each published half
        covers the span between two swaps, and no value is read while it is written.
    */

    /** Asks for the next swap (message thread). */
    void swapReadout() noexcept { readoutSwapRequested.store (true, std::memory_order_release); }

    /** True from swapReadout until the audio thread has swapped. */
    bool isReadoutSwapPending() const noexcept { return readoutSwapRequested.load (std::memory_order_acquire); }

    /** The published half; read it only while no swap is pending. */
    const ModulationReadout& getPublishedReadout() const noexcept
    {
        return readoutTarget.load (std::memory_order_acquire) == &readout[0] ? readout[1] : readout[0];
    }

    /** The half the audio thread fills now (audio thread). */
    ModulationReadout& fillingReadout() noexcept { return *readoutTarget.load (std::memory_order_relaxed); }
    const ModulationReadout& fillingReadout() const noexcept { return *readoutTarget.load (std::memory_order_relaxed); }

    /** The last value of the published half seen by the previous display update (message thread,
        for the display code's own comparison). */
    float previousPublishedLast = 0.0f;

    //==============================================================================
    int modulationChannel = 0;
    int parameterIndex = 0;
    float amount = 1.0f;

    ModulationReadout readout[2];
    /** The half being filled; only the audio thread moves it (at a swap), while display code
        reads it to find the published half. */
    std::atomic<ModulationReadout*> readoutTarget { &readout[0] };

    float target = 0.0f;
    float current = 0.0f;
    double rampTime = static_cast<double> (0.1f);
    double rampRate = 1.0 / static_cast<double> (0.1f);
    double rampRemaining = 0.0;
    double slope = 0.0;

    std::vector<ChangePoint> changePoints;
    std::size_t nextPoint = 0;

private:
    void takePublishedValue() noexcept;
    void clearReadout() noexcept;
    void performRequestedReadoutSwap() noexcept;
    void noteModulation (float offsetValue) noexcept;
    void advanceRamp (int length, double samplePeriod) noexcept;

    ValueMailbox published;
    std::atomic<float> latestTarget { 0.0f };
    std::atomic<bool> readoutSwapRequested { false };
    bool processedSincePrepare = false;
};

/** Walks the change points of several parameters in offset order (smallest first; among equal
    offsets the parameter listed first), cutting the block into segments between them.
    Holds its order list in storage reserved up front: no allocation for up to the reserved count. */
class ChangePointWalk
{
public:
    explicit ChangePointWalk (int maxParameters = 1) { order.reserve (static_cast<std::size_t> (maxParameters)); }

    /** processSegment (start, end) runs for every non-empty stretch between points;
        apply (parameter, value) applies a point's value to the node's processing state. */
    template <typename SegmentFn, typename ApplyFn>
    void run (ModulatedParameter* const* params, int numParams, int numSamples, SegmentFn&& processSegment, ApplyFn&& apply)
    {
        order.clear();

        for (int i = 0; i < numParams; ++i)
            if (params[i]->hasNextPoint())
                insert (params[i]);

        int segmentStart = 0;

        while (! order.empty())
        {
            auto* p = order.back();
            order.pop_back();

            const auto& point = p->getNextPoint();

            if (point.offset > segmentStart)
            {
                const int end = point.offset < numSamples ? point.offset : numSamples;

                if (end > segmentStart)
                {
                    processSegment (segmentStart, end);
                    segmentStart = end;
                }
            }

            apply (*p, point.value);
            p->advancePoint();

            if (p->hasNextPoint())
                insert (p);
        }

        if (segmentStart < numSamples)
            processSegment (segmentStart, numSamples);
    }

private:
    // Largest next offset first; a newcomer goes before the entries whose offset equals its own,
    // so among equal offsets the earlier inserted one is taken first (from the back).
    void insert (ModulatedParameter* p)
    {
        const int offset = p->getNextPoint().offset;
        auto it = order.begin();

        while (it != order.end() && (*it)->getNextPoint().offset > offset)
            ++it;

        order.insert (it, p);
    }

    std::vector<ModulatedParameter*> order;
};

} // namespace plkv
