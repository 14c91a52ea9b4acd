#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace plkv
{

/** A grow-only, 64-byte aligned array of a trivial type with a used size: work room that the
    audio thread resizes without allocating once enough capacity has been reserved. */
template <typename T>
class AlignedArray
{
    static_assert (std::is_trivial_v<T>);

public:
    AlignedArray() = default;
    explicit AlignedArray (int count) { resize (count); }

    /** Makes room for at least count elements; allocates only when growing. Growing loses the
        content, and the new room is zeroed. */
    void reserve (int count)
    {
        if (count <= allocated)
            return;

        const auto bytes = static_cast<size_t> (count) * sizeof (T);
        const auto rounded = (bytes + 63) & ~size_t { 63 };
        storage.reset (static_cast<T*> (::operator new[] (rounded, std::align_val_t { 64 })));
        std::fill_n (reinterpret_cast<unsigned char*> (storage.get()), rounded, static_cast<unsigned char> (0));
        allocated = static_cast<int> (rounded / sizeof (T));
    }

    /** Sets the used size; reallocates (without keeping the content) only when the capacity is
        smaller. Never allocates for a size within the reserved capacity. */
    void resize (int count)
    {
        reserve (count);
        used = count;
    }

    T* data() noexcept { return storage.get(); }
    const T* data() const noexcept { return storage.get(); }
    T& operator[] (int i) noexcept { return storage[static_cast<size_t> (i)]; }
    const T& operator[] (int i) const noexcept { return storage[static_cast<size_t> (i)]; }
    int size() const noexcept { return used; }
    int capacity() const noexcept { return allocated; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + used; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + used; }

private:
    struct AlignedDelete
    {
        void operator() (T* p) const noexcept { ::operator delete[] (p, std::align_val_t { 64 }); }
    };

    std::unique_ptr<T[], AlignedDelete> storage;
    int allocated = 0;
    int used = 0;
};

} // namespace plkv
