#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Shared by the band overlay's source files only.
namespace frequencyViewFilterDetail
{
inline float toFloat (const juce::var& v) noexcept
{
    return static_cast<float> (static_cast<double> (v));
}

inline bool isFiniteValue (float v) noexcept
{
    return std::isfinite (v);
}
} // namespace frequencyViewFilterDetail
