/*
 * Holds the common half of the parameter protocol: a setter compares, stores and marks the block
 * dirty, while designIfDirty() turns the mark into one design later. A new sample rate and the
 * defaults design at once instead. The three response functions have empty bodies, so a type that
 * does not override them leaves the caller's running product as it was.
 */
#include "filters/Filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plkv
{

void Filter::analogResponse (const float*, float*, float*, int) const noexcept {}

void Filter::analogPowerResponse (const float*, float*, int) const noexcept {}

void Filter::digitalResponse (const float*, const float*, float*, float*, int) const noexcept {}

bool Filter::copyStateFrom (const Filter*) noexcept { return false; }

double Filter::limitPoleCount (double count) const noexcept
{
    // NaN fails both comparisons below and would reach the integer cast in setPoles(), where its
    // conversion is undefined.
    if (std::isnan (count))
        return 2.0;

    if (count < 0.0)
        return 0.0;

    return count > maxPoles ? maxPoleCountAbove16() : count;
}

void Filter::setPoles (double count) noexcept
{
    count = limitPoleCount (count);

    // The cast drops the fraction before the parity test: 3.0 becomes 4.0, and 3.5 counts as 3 and
    // becomes 4.5.
    if (hasCapability (capEvenPoles) && static_cast<int> (count) % 2 != 0)
        count += 1.0;

    // Compared after rounding, so asking for 3 while 4 is stored neither marks the block dirty nor
    // resets the memory.
    if (count == poles)
        return;

    poles = count;
    dirty = true;

    if (! hasCapability (capKeepStateOnPoles))
        reset();
}

void Filter::magnitudeResponsePairs (std::vector<float>& frequencies, std::vector<std::pair<float, float>>& out) const noexcept
{
    magnitudeResponseDb (frequencies);

    const auto n = std::min (frequencies.size(), out.size());

    for (size_t i = 0; i < n; ++i)
        out[i] = { frequencies[i], frequencies[i] };
}

void Filter::writeDefaults (double newFrequency, double newGainDb, double newQ, double newBandwidth) noexcept
{
    if (frequency != newFrequency || gainDb != newGainDb || q != newQ || bandwidth != newBandwidth)
    {
        frequency = newFrequency;
        gainDb = newGainDb;
        q = newQ;
        bandwidth = newBandwidth;
        dirty = true;
    }
}

void Filter::setDefaults() noexcept
{
    setPoles (2.0);
    writeDefaults (defaultFrequency, defaultGainDb, 0.71, 1.0);

    if (slope != defaultSlope)
    {
        slope = defaultSlope;
        dirty = true;
    }

    design();
}

void Filter::setSampleRate (double newSampleRate) noexcept
{
    sampleRate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : defaultSampleRate;
    samplePeriod = 1.0 / sampleRate;
    // The design below reads the whole block, so it also covers parameter changes still waiting.
    // The reset must follow it, to end the glide that the design starts.
    dirty = false;
    design();
    reset();
}

void Filter::designIfDirty() noexcept
{
    if (dirty)
    {
        dirty = false;
        design();
    }
}

float Filter::powerToDb (double power) noexcept
{
    // Written as a negated >= so that NaN is caught along with zero, negative and subnormal
    // powers. Otherwise 0.01 gives −20 dB, and 1e-30 would give −300 and is raised to −200.
    if (! (power >= std::numeric_limits<double>::min()) || ! std::isfinite (power))
        return noResponseDb;

    return std::max (static_cast<float> (10.0 * std::log10 (power)), responseFloorDb);
}

} // namespace plkv
