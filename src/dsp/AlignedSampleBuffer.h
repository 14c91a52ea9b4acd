#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

namespace plkv
{

/** A grow-only, 64-byte aligned array of doubles with a used size: the oversampled work room of
    the processing nodes. Capacity is kept in whole cache lines. */
class AlignedSampleBuffer
{
public:
    /** Makes room for at least numSamples; allocates only when growing (the old content is then
        lost and the new room zeroed). */
    void ensureCapacity (int numSamples)
    {
        if (numSamples <= allocated)
            return;

        const auto count = (static_cast<size_t> (numSamples) + 7) & ~size_t { 7 };
        storage.reset (static_cast<double*> (::operator new[] (count * sizeof (double), std::align_val_t { 64 })));
        std::fill_n (storage.get(), count, 0.0);
        allocated = static_cast<int> (count);
    }

    /** Sets the used size, growing the capacity when needed. */
    void setSize (int numSamples)
    {
        ensureCapacity (numSamples);
        used = numSamples;
    }

    double* data() noexcept { return storage.get(); }
    const double* data() const noexcept { return storage.get(); }
    int size() const noexcept { return used; }
    int capacity() const noexcept { return allocated; }

private:
    struct AlignedDelete
    {
        void operator() (double* p) const noexcept { ::operator delete[] (p, std::align_val_t { 64 }); }
    };

    std::unique_ptr<double[], AlignedDelete> storage;
    int allocated = 0;
    int used = 0;
};

} // namespace plkv
