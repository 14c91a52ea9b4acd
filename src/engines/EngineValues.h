#pragma once

#include "core/ParameterRange.h"

namespace plkv
{

/** A parameter value (any finite double, also far beyond the float range) in single precision,
    clamped to the range's bounds in whichever order the range holds them. How the engines take
    their values from the range table. */
float limitToRange (double value, const ParameterRange& range) noexcept;

/** A knee in dB as a state or a host writes it (any double) as the knee point of the knee range
    (kneePointFromDb over pr::knee): limited to the float range first, so that the conversion is
    defined; the range's top and NaN give 0. */
double kneePointFromValue (double kneeDb) noexcept;

} // namespace plkv
