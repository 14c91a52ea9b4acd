#pragma once

#include "dsp/AlignedArray.h"
#include "dsp/VectorOps.h"

namespace plkv
{

class FftPlanStore;

/** A pair of 64-byte aligned float arrays (real, imaginary) of one length. */
class SplitComplexBuffer
{
public:
    SplitComplexBuffer() = default;
    explicit SplitComplexBuffer (int count) { resize (count); }

    /** Gives both arrays `count` elements; reallocates (without keeping or clearing the content)
        only when the capacity is smaller. */
    void resize (int count)
    {
        realPart.resize (count);
        imagPart.resize (count);
    }

    int size() const noexcept { return realPart.size(); }
    int capacity() const noexcept { return realPart.capacity(); }
    float* real() noexcept { return realPart.data(); }
    float* imag() noexcept { return imagPart.data(); }
    const float* real() const noexcept { return realPart.data(); }
    const float* imag() const noexcept { return imagPart.data(); }
    vec::SplitComplex view() noexcept { return { realPart.data(), imagPart.data() }; }

private:
    AlignedArray<float> realPart, imagPart;
};

/*  Single-precision real FFT of a power-of-two length between minSize and maxSize, on FFTW3.

    Packing and scaling (what the spectrum and period analysers build their arithmetic on):
    - forward: a packed half spectrum of n/2 split-complex values: real[0] holds the DC value,
      imag[0] the Nyquist value, real[m] and imag[m] for m = 1 … n/2 − 1 the complex bin m; every
      value is twice the plain DFT  X[m] = Σ x[k]·e^(−j2πkm/n). Callers multiply by 0.5.
    - inverse: from the same packed form Y, the real sequence  y[k] = Σ Y[m]·e^(+j2πkm/n)  summed
      over the whole Hermitian spectrum, that is n times the inverse DFT. A forward transform
      followed by an inverse one therefore returns 2n·x.
    - transform (split pair, direction) is the in-place form over a split pair that holds the real
      sequence as (even, odd) sample pairs (see vec::splitInterleaved), for both directions.

    Plans: every size from minSize to maxSize is planned once per process, under one planner lock,
    the first time any RealFft is constructed (FFTW's planner is not thread-safe, its execution
    is). Construction may therefore take a moment and must not run on the audio thread;
    setSize and the transforms never plan, lock or allocate, and instances on different threads
    run concurrently.

    An instance owns work room for its largest size, so setSize only switches plans. One instance
    is used by one thread at a time.
*/
class RealFft
{
public:
    static constexpr int minLog2Size = 11;
    static constexpr int maxLog2Size = 15;
    static constexpr int minSize = 1 << minLog2Size; // 2048
    static constexpr int maxSize = 1 << maxLog2Size; // 32768

    enum Direction
    {
        forwardDirection = 1,
        inverseDirection = -1
    };

    /** Prepares room for transforms up to capacitySize points and selects initialSize.
        Both are clamped to minSize … maxSize and rounded to a power of two. Allocates; plans on
        first use in the process. Not on the audio thread. */
    explicit RealFft (int initialSize, int capacitySize = maxSize);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    /** Switches to another length. A length that is not a power of two within minSize … the
        capacity is refused (false, nothing changes). Never allocates; any thread owning the
        instance. */
    bool setSize (int newSize) noexcept;

    int getSize() const noexcept { return size; }
    int getLog2Size() const noexcept { return log2Size; }
    int getCapacity() const noexcept { return capacity; }

    /** n / 2 + 1: the bins from DC to Nyquist. */
    int getNumBins() const noexcept { return size / 2 + 1; }

    /** 1 / n */
    float getInverseSize() const noexcept { return inverseSize; }

    /** Packed forward transform of n real samples into out.real[0 … n/2) and out.imag[0 … n/2).
        input must be 64-byte aligned (as every AlignedArray is) and is not changed; it may not
        overlap out. */
    void forward (const float* input, vec::SplitComplex out) noexcept;

    /** Inverse transform of the packed form in (n/2 values each, not changed) into n real
        samples. output must be 64-byte aligned; it may not overlap in. */
    void inverse (vec::SplitComplex in, float* output) noexcept;

    /** In-place transform of a split pair of n/2 values, in either direction (see above). */
    void transform (vec::SplitComplex data, Direction direction) noexcept;

    /** Makes the process-wide plans if that has not happened yet (the first constructor does it
        otherwise). Blocks while another thread plans. Not on the audio thread. */
    static void preparePlans();

private:
    friend class FftPlanStore;
    struct Plans;

    int size = 0;
    int log2Size = 0;
    int capacity = 0;
    float inverseSize = 0.0f;
    const Plans* plans = nullptr;

    AlignedArray<float> timeDomain;   // n real samples
    AlignedArray<float> spectrum;     // n/2 + 1 interleaved complex values
};

} // namespace plkv
