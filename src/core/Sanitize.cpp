/*
 * Replaces unwanted values in a buffer with +0 and limits the rest, in place. Each public overload
 * turns its settings into a bit mask, the same mask read as a floating-point number, and two
 * bounds, then hands them to the per-value helpers. With SSE2 the vector helpers take the bulk of
 * the span and the scalar helper finishes it; without SSE2 the scalar helper does everything. One
 * index runs through all the stages, so each continues where the previous one stopped.
 */
#include "core/Sanitize.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define PLKV_SANITIZE_SSE2 1
#else
    #define PLKV_SANITIZE_SSE2 0
#endif

namespace plkv
{

namespace
{
    // Copying the bytes with memcpy keeps the bit pattern without breaking the aliasing rules, as
    // a pointer cast would.
    template <typename Float, typename Bits>
    Float bitsAs (Bits bits) noexcept
    {
        static_assert (sizeof (Float) == sizeof (Bits));
        Float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    template <typename Bits, typename Float>
    Bits floatBits (Float f) noexcept
    {
        static_assert (sizeof (Float) == sizeof (Bits));
        Bits bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    }

    // Scalar form of one lane. The comparisons mirror the vector instructions (maxps returns its
    // second operand unless the first is greater), so every path gives the same result.
    template <typename Float, typename Bits>
    Float sanitizeOne (Float x, Bits mask, Float maskAsFloat, Float limit) noexcept
    {
        const auto e = bitsAs<Float> (static_cast<Bits> (floatBits<Bits> (x) & mask));

        // With the mask 0x7F800000, the NaN 0x7FC00000 leaves 0x7F800000, which reads as infinity
        // and equals maskAsFloat; the denormal 0x00000001 leaves 0. Testing x itself would miss
        // NaN, which equals nothing.
        if (e == maskAsFloat || e == Float (0))
            x = Float (0);

        x = x > -limit ? x : -limit;
        return x < limit ? x : limit;
    }

   #if PLKV_SANITIZE_SSE2
    inline __m128 sanitizeFour (__m128 x, __m128i mask, __m128 maskAsFloat, __m128 lo, __m128 hi) noexcept
    {
        const auto e = _mm_castsi128_ps (_mm_and_si128 (_mm_castps_si128 (x), mask));
        // Each comparison fills a matching lane with ones, so the and-not below clears just those
        // lanes.
        const auto bad = _mm_or_ps (_mm_cmpeq_ps (e, maskAsFloat), _mm_cmpeq_ps (e, _mm_setzero_ps()));
        x = _mm_andnot_ps (bad, x); // all bits clear is +0
        return _mm_min_ps (_mm_max_ps (x, lo), hi);
    }

    inline __m128d sanitizeTwo (__m128d x, __m128i mask, __m128d maskAsDouble, __m128d lo, __m128d hi) noexcept
    {
        const auto e = _mm_castsi128_pd (_mm_and_si128 (_mm_castpd_si128 (x), mask));
        const auto bad = _mm_or_pd (_mm_cmpeq_pd (e, maskAsDouble), _mm_cmpeq_pd (e, _mm_setzero_pd()));
        x = _mm_andnot_pd (bad, x);
        return _mm_min_pd (_mm_max_pd (x, lo), hi);
    }
   #endif
} // namespace

void sanitizeAndClamp (float* data, int count, SanitizeSettings settings) noexcept
{
    if (data == nullptr || count <= 0)
        return;

    const auto mask = settings.exponentMask;
    const auto maskAsFloat = bitsAs<float> (mask);
    const auto limit = settings.limit;

    int i = 0;

   #if PLKV_SANITIZE_SSE2
    const auto vMask = _mm_set1_epi32 (static_cast<int> (mask));
    const auto vMaskAsFloat = _mm_set1_ps (maskAsFloat);
    const auto vLo = _mm_set1_ps (-limit);
    const auto vHi = _mm_set1_ps (limit);

    // The aligned load and store need a 16-byte boundary; steps of four floats keep it once the
    // start has it.
    if ((reinterpret_cast<std::uintptr_t> (data) & 15u) == 0)
    {
        for (; i + 4 <= count; i += 4)
            _mm_store_ps (data + i, sanitizeFour (_mm_load_ps (data + i), vMask, vMaskAsFloat, vLo, vHi));
    }
    else
    {
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps (data + i, sanitizeFour (_mm_loadu_ps (data + i), vMask, vMaskAsFloat, vLo, vHi));
    }

    const int rest = count - i;

    // With count 7, one vector pass leaves three values for temp; its unused lane stays zero and
    // is not copied back. With count 5, the one value left goes to the scalar loop.
    if (rest >= 2)
    {
        alignas (16) float temp[4] = {};
        std::memcpy (temp, data + i, sizeof (float) * static_cast<size_t> (rest));
        _mm_store_ps (temp, sanitizeFour (_mm_load_ps (temp), vMask, vMaskAsFloat, vLo, vHi));
        std::memcpy (data + i, temp, sizeof (float) * static_cast<size_t> (rest));
        i = count;
    }
   #endif

    for (; i < count; ++i)
        data[i] = sanitizeOne (data[i], mask, maskAsFloat, limit);
}

void sanitizeAndClamp (double* data, int count, SanitizeSettingsDouble settings) noexcept
{
    if (data == nullptr || count <= 0)
        return;

    const auto mask = settings.exponentMask;
    const auto maskAsDouble = bitsAs<double> (mask);
    const auto limit = settings.limit;

    int i = 0;

   #if PLKV_SANITIZE_SSE2
    const auto vMask = _mm_set1_epi64x (static_cast<long long> (mask));
    const auto vMaskAsDouble = _mm_set1_pd (maskAsDouble);
    const auto vLo = _mm_set1_pd (-limit);
    const auto vHi = _mm_set1_pd (limit);

    // An odd count leaves one value for the loop below.
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd (data + i, sanitizeTwo (_mm_loadu_pd (data + i), vMask, vMaskAsDouble, vLo, vHi));
   #endif

    for (; i < count; ++i)
        data[i] = sanitizeOne (data[i], mask, maskAsDouble, limit);
}

} // namespace plkv
