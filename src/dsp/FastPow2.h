#pragma once

#include <cstdint>
#include <cstring>

namespace plkv
{

/** Fast 2^x in single precision, widened to double; the one route from decibels to a gain factor:
    gain = fastPow2 (dB * 0.16609640474437).

    The integer part of x goes straight into the exponent field; the fraction f in [0, 1] is a
    (2,2) rational approximation with a relative error below 7.2e-7. Accurate for x in
    [-126, 127]; arguments outside (and NaN) are first limited to that span, so the result is
    always finite (0 at the bottom, about 1.7e38 at the top). Real-time safe.
*/
inline double fastPow2 (double x) noexcept
{
    // Limit before the float-to-int conversion, which is undefined for out-of-range values.
    // Written so that NaN lands on the lower bound.
    const float xf = ! (x >= -126.0) ? -126.0f : (x > 127.0 ? 127.0f : static_cast<float> (x));

    // Integer part towards minus infinity, except that a negative whole number keeps f = 1.
    auto i = static_cast<int32_t> (xf);

    if (xf < 0.0f)
        --i;

    const float f = xf - static_cast<float> (i);

    const auto exponentBits = static_cast<uint32_t> ((i + 127) & 0xff) << 23;
    float powerOfTwo;
    std::memcpy (&powerOfTwo, &exponentBits, sizeof (powerOfTwo));

    const float f2 = f * f;
    const float num = 1.0f + 0.3668551445007324f * f + 0.047886017709970474f * f2;
    const float den = 1.0f - 0.3262717127799988f * f + 0.033642303198575974f * f2;

    return static_cast<double> (powerOfTwo * (num / den));
}

/** 20 * log10 (x) in single precision, widened to double: the one route from a level to
    decibels on the audio thread (envelope followers, transient gate).

    The float's exponent field gives the integer part of log2; the mantissa, rescaled to
    [2, 4), goes through a (2,2) rational approximation of log2. Within 1e-4 dB of the exact
    value for x from about 1.2e-38 to 3.4e38 (the normal floats). Meant for x > 0: callers map 0
    and below to their own floor. The result is finite for every input, NaN and infinities
    included (nonsense, but never a NaN on the audio thread). Real-time safe.
*/
inline double fastGainToDecibels (double x) noexcept
{
    const auto f = static_cast<float> (x);

    uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));

    const auto e = static_cast<float> (static_cast<int32_t> ((bits >> 23) & 0xffu) - 128);

    // Same sign and mantissa, exponent field 128: 2 <= |m| < 4.
    const uint32_t mantissaBits = (bits & 0x807fffffu) | (128u << 23);
    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));

    const float m2 = m * m;
    const float num = 0.71149951f * m2 + 2.1369512f * m - 2.8286488f;
    const float den = 0.12113383f * m2 + 1.4033582f * m + 1.0f;
    const float log2x = e + num / den;

    return static_cast<double> (log2x) * 6.0205999132796;
}

/** log2(10) / 20: decibels to the exponent of fastPow2. */
inline constexpr double dbToLog2Factor = 0.16609640474437;

/** 10^(dB / 20) in single precision (widened to double) through fastPow2: within 1e-5 dB of the
    exact value over ±48 dB, within 2e-5 dB (the exponent's rounding to single precision) out to
    about −758 and +764 dB; beyond, about 1.2e-38 and 1.7e38 (NaN gives the bottom). */
inline double fastDecibelsToGain (double dB) noexcept
{
    return fastPow2 (dB * dbToLog2Factor);
}

} // namespace plkv
