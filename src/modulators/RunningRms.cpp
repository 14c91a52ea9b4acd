#include "modulators/RunningRms.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plkv
{

RunningRms::RunningRms() : ring (800, 0)
{
    updateScale();
}

void RunningRms::reserve (int maxLength)
{
    if (maxLength > static_cast<int> (ring.size()))
        ring.resize (static_cast<size_t> (maxLength), 0);
}

void RunningRms::restart() noexcept
{
    sum = 0;
    warmUpValue = 0;
    warmUpCount = length;
}

void RunningRms::updateScale() noexcept
{
    scale = unit / static_cast<double> (length);
    termLimit = std::numeric_limits<int64_t>::max() / length;
    termLimitAsDouble = static_cast<double> (termLimit);
}

void RunningRms::setLength (int newLength) noexcept
{
    newLength = std::clamp (newLength, 1, std::max (1, getMaxLength()));

    if (newLength == length)
        return;

    length = newLength;
    updateScale();

    // Every entry of the new window holds the present mean square.
    warmUpValue = sum / length;
    sum = warmUpValue * length;
    warmUpCount = length;
    writeIndex = 0;
}

void RunningRms::processBlock (double* samples, int count) noexcept
{
    if (samples == nullptr || ring.empty())
        return;

    int64_t* const r = ring.data();
    const int n = length;
    int w = writeIndex;
    int64_t s = sum;

    for (int i = 0; i < count; ++i)
    {
        double square = samples[i] * samples[i];

        if (! (square <= maximumSquare))
            square = square > maximumSquare ? maximumSquare : 0.0; // saturate; NaN counts as 0

        // Below the limit the conversion is exact truncation; at it (only for N = 1 can
        // 65536 * 2^47 reach 2^63) the term stays representable.
        const double scaled = square * scale;
        const int64_t q = scaled < termLimitAsDouble ? static_cast<int64_t> (scaled) : termLimit;

        // Subtract before adding: the sum then never holds more than N terms.
        if (warmUpCount > 0)
        {
            s -= warmUpValue;
            --warmUpCount;
        }
        else
        {
            s -= r[w];
        }

        s += q;
        r[w] = q;
        samples[i] = std::sqrt (static_cast<double> (s) * inverseUnit);

        if (++w >= n)
            w = 0;
    }

    writeIndex = w;
    sum = s;
}

} // namespace plkv
