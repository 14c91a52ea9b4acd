#pragma once

#include <cstddef>

namespace plkv::test
{

/*  Counts heap allocations made through global operator new (every form) on one thread.

    This file's .cpp replaces the global operator new/delete for the whole test executable; the
    replacements forward to malloc/free and, while counting is armed on the calling thread, add
    one to that thread's count per allocation. Allocations of other threads and of plain malloc
    are not counted.

    Usage, around the code that must not allocate:

        plkv::test::ScopedAllocationCounter counter;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);

    Counters nest: the inner one counts its own span, the outer one keeps counting throughout.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    /** Allocations on this thread since construction. */
    std::size_t count() const noexcept;

private:
    std::size_t start;
    bool wasArmed;
};

/** Total allocations counted on this thread while armed (for callers that keep their own marks). */
std::size_t countedAllocationsOnThisThread() noexcept;

} // namespace plkv::test
