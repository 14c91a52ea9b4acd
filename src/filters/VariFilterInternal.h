#pragma once

#include "filters/VariFilter.h"

#include <cmath>

namespace plkv
{

// Shared by the classic filter types' source files only.
namespace variFilterDetail
{
inline constexpr double pi = 3.141592653589793;

using AnalogList = VariFilter::AnalogList;

struct ButterworthTable;

/** The roots of every Butterworth order, built on first use. */
const ButterworthTable& butterworthTable() noexcept;

inline ZpkSection& section (AnalogList& list, int k) noexcept { return list.sections[static_cast<size_t> (k)]; }

inline void setRealPair (double& r1, double& r2, bool& complex, double a, double b) noexcept
{
    r1 = a;
    r2 = b;
    complex = false;
}

inline void setComplexPair (double& r1, double& r2, bool& complex, double re, double im) noexcept
{
    r1 = re;
    r2 = std::abs (im);
    complex = true;
}

inline bool isFirstOrder (const ZpkSection& s) noexcept
{
    return ! s.polesComplex && std::isinf (s.p2) && ! s.zerosComplex && std::isinf (s.z2);
}
} // namespace variFilterDetail

} // namespace plkv
