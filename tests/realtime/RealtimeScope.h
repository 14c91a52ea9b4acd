#pragma once

// Runs code as the host's real-time audio thread does, and checks that it neither allocates nor
// frees memory nor takes a lock other than those the design takes on purpose.
//
// With clang's RealtimeSanitizer (the realtime build) the code runs in a nonblocking scope: any
// allocation, free or blocking call inside it stops the process with a report. Locks are taken
// through pthread_mutex_lock/unlock, which this test program wraps (linker --wrap): a lock listed
// as allowed passes with the sanitizer's reporting switched off for that one call; any other lock
// goes on to the sanitizer and fails. Without the sanitizer the allocation counter checks what it
// can (operator new on the calling thread) and locks are not checked.

#include <cstddef>
#include <functional>
#include <vector>

namespace plkv::test::realtime
{

/** True in the realtime build (clang's RealtimeSanitizer). */
bool isSanitizerActive() noexcept;

/** Runs f in a nonblocking scope; returns the number of allocations counted inside (always 0 in
    the realtime build, where one stops the process). */
std::size_t runInRealtimeScope (const std::function<void()>& f);

/** Replaces the locks that may be taken inside a nonblocking scope (mutex addresses). */
void setAllowedLocks (std::vector<const void*> locks);

/** Replaces the locks that may only be tried inside a nonblocking scope (a try-lock never waits,
    and the sanitizer does not see it): releasing them passes, a blocking lock fails. */
void setTriedLocks (std::vector<const void*> locks);

/** Locks allowed only while f runs inside the current scope (for work the framework does on the
    audio thread around the plug-in's own, with locks of its own). */
void runWithExtraAllowedLocks (const std::vector<const void*>& locks, const std::function<void()>& f);

/** The distinct mutexes f locks, in the order first taken (the realtime build only; empty
    otherwise). f runs outside any nonblocking scope. */
std::vector<const void*> locksTakenBy (const std::function<void()>& f);

} // namespace plkv::test::realtime
