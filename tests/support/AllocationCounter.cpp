/*
 * Replaces the program's global operator new and delete so that a test can measure how many
 * allocations a stretch of code makes. Every form of new goes through one of two helpers, which
 * note the request and then get memory from malloc or posix_memalign. A scope object arms the
 * counting on its own thread and reports the difference between two readings of a running total.
 * The state is per thread, so threads need no locking and don't disturb each other's figures.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Plain thread-locals with constant initialisation: reading them never allocates.
thread_local bool countingArmed = false;
// Only ever grows: scopes subtract their own starting value, so resetting it would break any scope
// still open.
thread_local std::size_t allocationCount = 0;

void noteAllocation() noexcept
{
    if (countingArmed)
        ++allocationCount;
}

void* allocateOrThrow (std::size_t size)
{
    // Noted once per request, before the loop, so retries add nothing and a failed request still
    // counts.
    noteAllocation();

    // malloc (0) may return null, which the loop below would take for exhausted memory.
    if (size == 0)
        size = 1;

    for (;;)
    {
        if (void* p = std::malloc (size))
            return p;

        // The handler may free memory, so the loop tries again after it returns; with none
        // installed the request fails.
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();

    auto align = static_cast<std::size_t> (alignment);

    // posix_memalign rejects alignments below the pointer size: with 8-byte pointers, a request
    // for 4 becomes 8.
    if (align < sizeof (void*))
        align = sizeof (void*);

    if (size == 0)
        size = 1;

    for (;;)
    {
        void* p = nullptr;

        if (posix_memalign (&p, align, size) == 0)
            return p;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
} // namespace

namespace plkv::test
{

// Both values are saved before arming. If an outer scope starts at 5 and an inner one at 7, a
// total of 8 gives 3 and 1.
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : start (allocationCount), wasArmed (countingArmed)
{
    countingArmed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    // Puts back the earlier state instead of false, so an enclosing scope goes on counting.
    countingArmed = wasArmed;
}

std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocationCount - start;
}

std::size_t countedAllocationsOnThisThread() noexcept
{
    return allocationCount;
}

} // namespace plkv::test

// Replacements of the global allocation functions (all forms, so that every allocation made
// through new in this executable is seen). The nothrow forms report failure as null.

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t al) { return allocateAlignedOrThrow (size, al); }
void* operator new[] (std::size_t size, std::align_val_t al) { return allocateAlignedOrThrow (size, al); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocateOrThrow (size); } catch (...) { return nullptr; }
}

void* operator new (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, al); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try { return allocateAlignedOrThrow (size, al); } catch (...) { return nullptr; }
}

// free accepts null and memory from both malloc and posix_memalign, so every form can ignore size
// and alignment.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
