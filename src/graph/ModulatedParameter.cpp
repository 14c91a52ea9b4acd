/*
 * Turns a parameter's base value and its modulation signal into a short list of offset and value
 * points for each audio block. Other threads post a new base value through setTarget, and
 * buildEvents collects it at the start of a block, jumps or glides to it, adds the scaled
 * modulation once per control step and stores a point where the sum has moved enough. The same
 * pass records the lowest, highest and last modulation offset in one of two read-out halves, which
 * trade places when the display asks. prepare has to run before rendering starts, since it ends
 * ramps and lets the next value jump.
 */
#include "graph/ModulatedParameter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plkv
{

ModulatedParameter::ModulatedParameter()
{
    changePoints.reserve (64);
}

ModulatedParameter::ModulatedParameter (const ModulatedParameter& other)
{
    // Reserved before the assignment, because copying a short list would otherwise leave this
    // object with less room than the 64 points buildEvents may count on.
    changePoints.reserve (64);
    *this = other;
}

ModulatedParameter& ModulatedParameter::operator= (const ModulatedParameter& other)
{
    if (this == &other)
        return *this;

    modulationChannel = other.modulationChannel;
    parameterIndex = other.parameterIndex;
    amount = other.amount;
    readout[0] = other.readout[0];
    readout[1] = other.readout[1];
    // The pointer is rebased onto this object's own array; copied as it is, it would make this
    // object write into the other one's read-out.
    readoutTarget.store (other.readoutTarget.load() == &other.readout[1] ? &readout[1] : &readout[0]);
    target = other.target;
    current = other.current;
    rampTime = other.rampTime;
    rampRate = other.rampRate;
    rampRemaining = other.rampRemaining;
    slope = other.slope;
    changePoints = other.changePoints;
    nextPoint = other.nextPoint;
    published = other.published;
    latestTarget.store (other.latestTarget.load (std::memory_order_relaxed), std::memory_order_relaxed);
    readoutSwapRequested.store (other.readoutSwapRequested.load (std::memory_order_relaxed), std::memory_order_relaxed);
    previousPublishedLast = other.previousPublishedLast;
    processedSincePrepare = other.processedSincePrepare;
    return *this;
}

void ModulatedParameter::configure (int modulationInputChannel, int index, float modulationAmount, float startValue)
{
    modulationChannel = modulationInputChannel;
    parameterIndex = index;
    amount = modulationAmount;
    setStartValue (startValue);
}

void ModulatedParameter::setRampTime (float seconds)
{
    rampTime = static_cast<double> (seconds);
    rampRate = 1.0 / rampTime;
}

void ModulatedParameter::setStartValue (float value)
{
    published.clear();
    target = value;
    current = value;
    rampRemaining = 0.0;
    slope = 0.0;
    latestTarget.store (value, std::memory_order_relaxed);
}

void ModulatedParameter::reservePoints (int maxBlockSize, int step)
{
    // One point per started step, plus slack: 500 samples at step 32 give 15 + 2 = 17, while
    // offsets 0 to 480 need 16.
    const auto needed = static_cast<std::size_t> (maxBlockSize / std::max (1, step) + 2);

    if (changePoints.capacity() < needed)
        changePoints.reserve (needed);
}

void ModulatedParameter::prepare()
{
    processedSincePrepare = false;
    // With the flag above already false, a waiting value lands in current at once instead of
    // starting a glide.
    takePublishedValue();
    current = target;
    rampRemaining = 0.0;
    clearReadout();
}

void ModulatedParameter::setTarget (double value) noexcept
{
    // Stored in single precision, as every base value. A finite value beyond that range is
    // limited to its largest value first (converting it as it is would be undefined); the owner's
    // own limits then apply as to any other large value.
    constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
    const auto v = static_cast<float> (std::isfinite (value) ? std::clamp (value, -largest, largest) : value);

    // The display value follows only when the mailbox accepts the post, so a refused value never
    // shows.
    if (published.post (static_cast<double> (v)))
        latestTarget.store (v, std::memory_order_relaxed);
}

void ModulatedParameter::takePublishedValue() noexcept
{
    double v = 0.0;

    if (! published.take (v))
        return;

    const auto value = static_cast<float> (v);
    target = value;

    if (! processedSincePrepare)
    {
        // Nothing has been heard since preparation: no reason to glide.
        current = value;
        rampRemaining = 0.0;
        slope = 0.0;

        // Only the half being filled: the published half belongs to the display until the next
        // swap (preparation cleared both).
        auto& r = fillingReadout();
        r.minimum.store (0.0f, std::memory_order_relaxed);
        r.maximum.store (0.0f, std::memory_order_relaxed);
        r.last.store (0.0f, std::memory_order_relaxed);
    }
    else
    {
        // A new target restarts the ramp from wherever the value is now.
        rampRemaining = rampTime;
        // Change per second: going from 0.2 to 1.0 in 0.1 s gives 0.8 * 10 = 8.
        slope = (static_cast<double> (value) - static_cast<double> (current)) * rampRate;
    }
}

void ModulatedParameter::clearReadout() noexcept
{
    for (auto& r : readout)
    {
        r.minimum.store (0.0f, std::memory_order_relaxed);
        r.maximum.store (0.0f, std::memory_order_relaxed);
        r.last.store (0.0f, std::memory_order_relaxed);
    }
}

void ModulatedParameter::performRequestedReadoutSwap() noexcept
{
    if (! readoutSwapRequested.load (std::memory_order_acquire))
        return;

    auto* filled = &fillingReadout();
    auto* next = filled == &readout[0] ? &readout[1] : &readout[0];
    const float last = filled->last.load (std::memory_order_relaxed);
    // The new half starts from the last offset, not from zero, so its range holds only values that
    // belong to its own span.
    next->minimum.store (last, std::memory_order_relaxed);
    next->maximum.store (last, std::memory_order_relaxed);
    next->last.store (last, std::memory_order_relaxed);
    readoutTarget.store (next, std::memory_order_release);

    // Cleared after the pointer has moved: a reader that sees no pending swap also sees the new
    // pointer and the finished half.
    readoutSwapRequested.store (false, std::memory_order_release);
}

void ModulatedParameter::noteModulation (float offsetValue) noexcept
{
    auto& r = fillingReadout();
    constexpr auto relaxed = std::memory_order_relaxed;
    // Separate loads and stores are enough here, as the audio thread is the sole writer of this
    // half.
    r.last.store (offsetValue, relaxed);
    r.minimum.store (std::min (r.minimum.load (relaxed), offsetValue), relaxed);
    r.maximum.store (std::max (r.maximum.load (relaxed), offsetValue), relaxed);
}

void ModulatedParameter::advanceRamp (int length, double samplePeriod) noexcept
{
    const double stepTime = static_cast<double> (length) * samplePeriod;

    if (rampRemaining > stepTime)
    {
        rampRemaining -= stepTime;
        // Computed back from the target, so rounding does not pile up over steps: with 0.05 s left
        // at slope 8 towards 1.0, the value is 0.6.
        current = target - static_cast<float> (rampRemaining * slope);
    }
    else
    {
        // Lands exactly on the target, which buildEvents relies on when it compares the two for
        // equality.
        current = target;
        rampRemaining = 0.0;
    }
}

void ModulatedParameter::addChangePoint (int offset, float value, float tolerance)
{
    // Compared with the last stored point, not the previous step, so a slow drift still registers:
    // steps of 0.000004 add a point at the third.
    if (changePoints.empty() || std::abs (value - changePoints.back().value) > tolerance)
        changePoints.push_back ({ offset, value });
}

int ModulatedParameter::controlStepForSampleRate (double sampleRate) noexcept
{
    // For example 48000 Hz gives 34.83, rounded to 35 samples, and 96000 Hz gives 69.66, rounded
    // to 70.
    const double steps = sampleRate * 32.0 * (1.0 / 44100.0);

    // Also NaN: converting a non-finite or huge value to an integer is undefined.
    if (! (steps < 1.0e9))
        return 1;

    // Halves away from zero, without the rounding error of adding 0.5.
    const double rounded = std::trunc (steps + std::copysign (0.49999999999999994, steps));
    return std::max (1, static_cast<int> (rounded));
}

void ModulatedParameter::buildEvents (const double* modulation, int numSamples, int step, double samplePeriod, bool takePublished) noexcept
{
    // Swapped before this block notes any offset, so each half covers whole blocks.
    performRequestedReadoutSwap();

    if (takePublished)
        takePublishedValue();

    // Set after the take above, so a first value can still jump. It is set even when the take was
    // skipped, so a value held back then glides later.
    processedSincePrepare = true;

    changePoints.clear();
    nextPoint = 0;

    // A step of zero would keep the loops below from advancing.
    step = std::max (1, step);

    if (numSamples <= 0)
        modulation = nullptr; // nothing to sample

    if (modulation != nullptr)
    {
        if (current != target)
        {
            // Ramp running: one point per step while it lasts and on to the end of the block.
            for (int i = 0; i < numSamples; i += step)
            {
                // Advancing first gives the point at i the ramp value reached at the end of its
                // step. The last step is cut short, so 100 samples at step 32 advance by 32, 32,
                // 32 and 4.
                advanceRamp (std::min (step, numSamples - i), samplePeriod);
                const float o = static_cast<float> (modulation[i]) * amount;
                noteModulation (o);
                addChangePoint (i, current + o, changeTolerance);
            }
        }
        else
        {
            float o = static_cast<float> (modulation[0]) * amount;
            noteModulation (o);
            changePoints.push_back ({ 0, current + o });

            for (int i = step; i < numSamples; i += step)
            {
                o = static_cast<float> (modulation[i]) * amount;
                noteModulation (o);
                addChangePoint (i, o + current, changeTolerance);
            }
        }
    }
    else
    {
        // An unmodulated block counts as offset zero, which also pulls the recorded range to
        // include zero.
        noteModulation (0.0f);

        if (current == target)
        {
            changePoints.push_back ({ 0, current });
        }
        else
        {
            for (int i = 0; i < numSamples; i += step)
            {
                const int length = std::min (step, numSamples - i);

                if (rampRemaining > static_cast<double> (length) * samplePeriod)
                {
                    advanceRamp (length, samplePeriod);
                    addChangePoint (i, current, changeTolerance);
                }
                else
                {
                    current = target;
                    rampRemaining = 0.0;
                    addChangePoint (i, target, changeTolerance);
                    // The value is constant from here on. If the tolerance dropped this last
                    // point, the next block's point at offset 0 brings the exact target.
                    break;
                }
            }
        }
    }
}

} // namespace plkv
