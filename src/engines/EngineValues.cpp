/*
 * Narrows double parameter values to bounded single precision; both public functions pass through
 * toFloat first, so an infinite input arrives as plus or minus FLT_MAX.
 */
#include "engines/EngineValues.h"

#include "core/RangeTable.h"
#include "engines/SaturatorStage.h"

#include <algorithm>
#include <cfloat>

namespace plkv
{

namespace
{
    // Limited first: a double beyond the float range has no float value.
    float toFloat (double value) noexcept
    {
        return static_cast<float> (std::clamp (value, -static_cast<double> (FLT_MAX), static_cast<double> (FLT_MAX)));
    }
} // namespace

float limitToRange (double value, const ParameterRange& range) noexcept
{
    const float lower = std::min (range.minimum, range.maximum);
    const float upper = std::max (range.minimum, range.maximum);
    const float v = toFloat (value);
    // NaN fails both comparisons and comes back unchanged. With bounds held as 10 and 2, an input
    // of 12 gives 10.
    return v < lower ? lower : std::min (v, upper);
}

double kneePointFromValue (double kneeDb) noexcept
{
    return kneePointFromDb (toFloat (kneeDb), pr::knee.minimum, pr::knee.maximum);
}

} // namespace plkv
