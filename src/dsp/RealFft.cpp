/*
 * Runs the real transforms by copying between the packed half spectrum and FFTW's interleaved
 * layout around each FFTW call. One process-wide store owns the plans, and an instance just points
 * at the pair for its current length, which setSize swaps. forward and inverse both work through
 * the spectrum scratch buffer, and transform adds timeDomain on top, so calls on one instance must
 * not overlap.
 */
#include "dsp/RealFft.h"

#include <fftw3.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace plkv
{

struct RealFft::Plans
{
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
};

namespace
{
constexpr int numPlannedSizes = RealFft::maxLog2Size - RealFft::minLog2Size + 1;

// Used in jassert alone, which drops out of release builds, hence the attribute.
[[maybe_unused]] bool isAligned (const void* p) noexcept
{
    return (reinterpret_cast<std::uintptr_t> (p) & 63u) == 0;
}

// Rounds up: 3000 gives 12 (4096). Anything up to 2048, negatives included, gives 11, and anything
// above 32768 gives 15.
int clampedLog2 (int n) noexcept
{
    int log2 = RealFft::minLog2Size;

    while (log2 < RealFft::maxLog2Size && (1 << log2) < n)
        ++log2;

    return log2;
}
} // namespace

/** The plans of every supported size, made once per process. The plans are executed only
    through FFTW's new-array functions, which are thread-safe; planning is not, so it happens
    inside this object's thread-safe static initialisation, with FFTW's own planner lock switched
    on as well for other users of the library in the process. */
class FftPlanStore
{
public:
    static const FftPlanStore& get()
    {
        // If planning throws, the static stays uninitialised and the next call tries again.
        static const FftPlanStore store;
        return store;
    }

    const RealFft::Plans& forLog2Size (int log2Size) const noexcept
    {
        // No range check: log2Size must be 11 to 15, where 11 selects index 0.
        return plans[static_cast<size_t> (log2Size - RealFft::minLog2Size)];
    }

private:
    FftPlanStore()
    {
        fftwf_make_planner_thread_safe();

        // The execute calls pass 64-byte aligned arrays; plan with arrays aligned the same way.
        AlignedArray<float> real (RealFft::maxSize);
        // n/2 + 1 complex bins take n + 2 floats.
        AlignedArray<float> complex (RealFft::maxSize + 2);
        auto* complexData = reinterpret_cast<fftwf_complex*> (complex.data());

        for (int i = 0; i < numPlannedSizes; ++i)
        {
            const int n = 1 << (RealFft::minLog2Size + i);
            auto& p = plans[static_cast<size_t> (i)];
            // Preserving the input is what makes the const_cast in forward valid.
            p.forwardPlan = fftwf_plan_dft_r2c_1d (n, real.data(), complexData, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
            p.inversePlan = fftwf_plan_dft_c2r_1d (n, complexData, real.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);

            if (p.forwardPlan == nullptr || p.inversePlan == nullptr)
                throw std::runtime_error ("FFTW could not plan a real transform");
        }
    }

    ~FftPlanStore()
    {
        for (auto& p : plans)
        {
            fftwf_destroy_plan (p.forwardPlan);
            fftwf_destroy_plan (p.inversePlan);
        }
    }

    std::array<RealFft::Plans, numPlannedSizes> plans {};
};

void RealFft::preparePlans()
{
    FftPlanStore::get();
}

RealFft::RealFft (int initialSize, int capacitySize)
{
    const int capacityLog2 = clampedLog2 (capacitySize);
    capacity = 1 << capacityLog2;
    timeDomain.resize (capacity);
    spectrum.resize (capacity + 2);

    FftPlanStore::get();

    // An initial size above the capacity is lowered to it, since the buffers hold no more.
    log2Size = juce::jmin (clampedLog2 (initialSize), capacityLog2);
    size = 1 << log2Size;
    inverseSize = 1.0f / static_cast<float> (size);
    plans = &FftPlanStore::get().forLog2Size (log2Size);
}

RealFft::~RealFft() = default;

bool RealFft::setSize (int newSize) noexcept
{
    if (newSize == size)
        return true;

    if (newSize < minSize || newSize > capacity || ! juce::isPowerOfTwo (newSize))
        return false;

    log2Size = clampedLog2 (newSize);
    size = newSize;
    inverseSize = 1.0f / static_cast<float> (size);
    // The constructor has already built the store, so this is a plain lookup.
    plans = &FftPlanStore::get().forLog2Size (log2Size);
    return true;
}

void RealFft::forward (const float* input, vec::SplitComplex out) noexcept
{
    jassert (isAligned (input));

    auto* s = spectrum.data();
    fftwf_execute_dft_r2c (plans->forwardPlan, const_cast<float*> (input), reinterpret_cast<fftwf_complex*> (s));

    const int half = size / 2;
    out.real[0] = 2.0f * s[0];
    // DC and Nyquist are purely real, so Nyquist can use the free imaginary slot. For n = 2048 it
    // is s[2048], the real part of bin 1024.
    out.imag[0] = 2.0f * s[2 * half];

    for (int m = 1; m < half; ++m)
    {
        out.real[m] = 2.0f * s[2 * m];
        out.imag[m] = 2.0f * s[2 * m + 1];
    }
}

void RealFft::inverse (vec::SplitComplex in, float* output) noexcept
{
    jassert (isAligned (output));

    auto* s = spectrum.data();
    const int half = size / 2;

    s[0] = in.real[0];
    s[1] = 0.0f;
    s[2 * half] = in.imag[0];
    s[2 * half + 1] = 0.0f;

    for (int m = 1; m < half; ++m)
    {
        s[2 * m] = in.real[m];
        s[2 * m + 1] = in.imag[m];
    }

    // This call overwrites its input, which is why the caller's values were copied to spectrum
    // first.
    fftwf_execute_dft_c2r (plans->inversePlan, reinterpret_cast<fftwf_complex*> (s), output);
}

void RealFft::transform (vec::SplitComplex data, Direction direction) noexcept
{
    const int half = size / 2;

    if (direction == forwardDirection)
    {
        // Going through timeDomain keeps input and output apart, so data can be overwritten, and
        // supplies the required alignment.
        vec::interleaveSplit (data, timeDomain.data(), half);
        forward (timeDomain.data(), data);
    }
    else
    {
        inverse (data, timeDomain.data());
        vec::splitInterleaved (timeDomain.data(), data, half);
    }
}

} // namespace plkv
