#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace plkv::vec
{

/*  The element-wise vector routines that the filter, modulator and analyser nodes share.

    Every routine takes unit-stride pointers and an element count, may run in place (an output
    equal to an input) and never allocates. The results are exactly the element-wise expressions
    given (one rounding per operation), whichever SIMD path JUCE picks.
*/

/** d[i] = 0 */
inline void clear (float* d, int n) noexcept { juce::FloatVectorOperations::clear (d, n); }
inline void clear (double* d, int n) noexcept { juce::FloatVectorOperations::clear (d, n); }

/** c[i] = a[i] * b[i] */
inline void multiply (const float* a, const float* b, float* c, int n) noexcept
{
    juce::FloatVectorOperations::multiply (c, a, b, n);
}

/** c[i] = a[i] * s */
inline void scale (const float* a, float s, float* c, int n) noexcept
{
    juce::FloatVectorOperations::copyWithMultiply (c, a, s, n);
}

inline void scale (const double* a, double s, double* c, int n) noexcept
{
    juce::FloatVectorOperations::copyWithMultiply (c, a, s, n);
}

/** c[i] = a[i] + b[i] */
inline void add (const double* a, const double* b, double* c, int n) noexcept
{
    juce::FloatVectorOperations::add (c, a, b, n);
}

/** d[i] = a[i] * s + c[i] (with s = 1: d = a + c, the sum of two channels) */
inline void multiplyAdd (const double* a, double s, const double* c, double* d, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        d[i] = a[i] * s + c[i];
}

/** c[i] = |a[i]| */
inline void abs (const double* a, double* c, int n) noexcept
{
    juce::FloatVectorOperations::abs (c, a, n);
}

/** A split-complex view: real and imaginary parts in two arrays. */
struct SplitComplex
{
    float* real = nullptr;
    float* imag = nullptr;
};

/** Reads `pairs` interleaved pairs (even sample, odd sample) into split form:
    real[i] = interleaved[2i], imag[i] = interleaved[2i + 1]. Not in place. */
inline void splitInterleaved (const float* interleaved, SplitComplex out, int pairs) noexcept
{
    for (int i = 0; i < pairs; ++i)
    {
        out.real[i] = interleaved[2 * i];
        out.imag[i] = interleaved[2 * i + 1];
    }
}

/** The reverse of splitInterleaved. Not in place. */
inline void interleaveSplit (SplitComplex in, float* interleaved, int pairs) noexcept
{
    for (int i = 0; i < pairs; ++i)
    {
        interleaved[2 * i] = in.real[i];
        interleaved[2 * i + 1] = in.imag[i];
    }
}

} // namespace plkv::vec
