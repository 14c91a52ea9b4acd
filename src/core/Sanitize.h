#pragma once

#include <cstdint>

namespace plkv
{

/** What sanitizeAndClamp tests and where it limits (single precision).

    Values whose bits under the mask are all set, or all clear, become +0. With the exponent mask
    that is every infinity and NaN, and every zero and denormal (a negative zero included).
*/
struct SanitizeSettings
{
    std::uint32_t exponentMask = 0x7F800000u;
    float limit = 1000.0f;
};

/** The same for double precision (11-bit exponent). */
struct SanitizeSettingsDouble
{
    std::uint64_t exponentMask = 0x7FF0000000000000ull;
    double limit = 1000.0;
};

/** The settings that block processing uses on every channel: exponent mask, limit 1000. */
inline constexpr SanitizeSettings audioSanitizeSettings {};
inline constexpr SanitizeSettingsDouble audioSanitizeSettingsDouble {};

/** Cleans count floats in place: x becomes +0 when (bits of x AND mask), read as a float, equals
    the mask read as a float or equals 0; then x is limited to -limit ... +limit (the maximum with
    -limit first, then the minimum with +limit).

    Works four values at a time; a remainder of two or three goes through an aligned temporary
    and a single value is done on its own, all with the same result per value. A count of 0 or
    less changes nothing; nothing outside the span is read or written. Real-time safe: no
    allocation, no locks; any alignment.
*/
void sanitizeAndClamp (float* data, int count, SanitizeSettings settings) noexcept;

/** The double-precision pass: the same rule on the 64-bit pattern, two values at a time. */
void sanitizeAndClamp (double* data, int count, SanitizeSettingsDouble settings) noexcept;

} // namespace plkv
