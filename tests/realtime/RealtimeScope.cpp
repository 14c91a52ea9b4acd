#include "RealtimeScope.h"

#include "support/AllocationCounter.h"

#include <array>
#include <atomic>

#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define TORNEL_REALTIME_SANITIZER 1
 #endif
#endif

#if TORNEL_REALTIME_SANITIZER
 #include <sanitizer/rtsan_interface.h>

 #include <pthread.h>
#endif

namespace plkv::test::realtime
{

namespace
{
/** Locks the wrappers look up on any thread, at any time: fixed storage, atomics, no allocation. */
struct LockList
{
    std::array<std::atomic<const void*>, 256> locks {};
    std::atomic<std::size_t> count { 0 };

    /** Takes the first 256 of `newLocks` (test thread, before the scope's threads run). */
    void set (const std::vector<const void*>& newLocks)
    {
        count = 0;
        std::size_t n = 0;

        for (const auto* lock : newLocks)
            if (n < locks.size())
                locks[n++] = lock;

        count = n;
    }

    bool contains (const void* mutex) const noexcept
    {
        for (std::size_t i = 0, n = count.load(); i < n; ++i)
            if (locks[i].load() == mutex)
                return true;

        return false;
    }
};

LockList allowed, tried;

constexpr std::size_t maxExtra = 16;
thread_local std::array<const void*, maxExtra> extraAllowed {};
thread_local std::size_t numExtraAllowed = 0;

thread_local std::vector<const void*>* recording = nullptr;

[[maybe_unused]] bool isAllowed (const void* mutex) noexcept
{
    if (allowed.contains (mutex))
        return true;

    for (std::size_t i = 0; i < numExtraAllowed; ++i)
        if (extraAllowed[i] == mutex)
            return true;

    return false;
}

[[maybe_unused]] bool isTried (const void* mutex) noexcept
{
    return tried.contains (mutex);
}

[[maybe_unused]] void record (const void* mutex)
{
    if (recording == nullptr)
        return;

    for (const auto* m : *recording)
        if (m == mutex)
            return;

    recording->push_back (mutex);
}

#if TORNEL_REALTIME_SANITIZER
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-Wfunction-effects"
// The sanitizer's instrumentation turns the attribute into a real-time scope around the body.
void callNonblocking (const std::function<void()>& f) [[clang::nonblocking]]
{
    f();
}
 #pragma clang diagnostic pop
#endif
} // namespace

bool isSanitizerActive() noexcept
{
#if TORNEL_REALTIME_SANITIZER
    return true;
#else
    return false;
#endif
}

std::size_t runInRealtimeScope (const std::function<void()>& f)
{
    ScopedAllocationCounter counter;

#if TORNEL_REALTIME_SANITIZER
    callNonblocking (f);
#else
    f();
#endif

    return counter.count();
}

void setAllowedLocks (std::vector<const void*> locks)
{
    allowed.set (locks);
}

void setTriedLocks (std::vector<const void*> locks)
{
    tried.set (locks);
}

void runWithExtraAllowedLocks (const std::vector<const void*>& locks, const std::function<void()>& f)
{
    const auto before = numExtraAllowed;

    for (const auto* lock : locks)
        if (numExtraAllowed < maxExtra)
            extraAllowed[numExtraAllowed++] = lock;

    f();
    numExtraAllowed = before;
}

std::vector<const void*> locksTakenBy (const std::function<void()>& f)
{
    std::vector<const void*> taken;
    taken.reserve (16);
    recording = &taken;
    f();
    recording = nullptr;
    return taken;
}

} // namespace plkv::test::realtime

#if TORNEL_REALTIME_SANITIZER
//==============================================================================
// Every report stops the process (the sanitizer's default), with a symbolised stack when the
// compiler's symbolizer was found at configure time. RTSAN_OPTIONS in the environment add to this.
extern "C" const char* __rtsan_default_options();

extern "C" const char* __rtsan_default_options()
{
 #ifdef TORNEL_LLVM_SYMBOLIZER
    return "halt_on_error=1:external_symbolizer_path=" TORNEL_LLVM_SYMBOLIZER;
 #else
    return "halt_on_error=1";
 #endif
}

//==============================================================================
// The test program is linked with --wrap for these: every call of pthread_mutex_lock/unlock from
// the program's own objects (JUCE's CriticalSection among them) arrives here first. An allowed
// lock passes with the sanitizer's reports switched off for just that call; any other goes on to
// the sanitizer's own interceptor (the __real_ symbol), which reports it inside a real-time scope.
// A lock that may only be tried fails when locked with a wait, and passes when released.
extern "C"
{
int __real_pthread_mutex_lock (pthread_mutex_t* mutex);
int __real_pthread_mutex_unlock (pthread_mutex_t* mutex);
int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex);
int __wrap_pthread_mutex_unlock (pthread_mutex_t* mutex);

int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using namespace plkv::test::realtime;
    record (mutex);

    if (! isAllowed (mutex))
        return __real_pthread_mutex_lock (mutex);

    __rtsan_disable();
    const int result = __real_pthread_mutex_lock (mutex);
    __rtsan_enable();
    return result;
}

int __wrap_pthread_mutex_unlock (pthread_mutex_t* mutex)
{
    using namespace plkv::test::realtime;

    // A tried lock was taken without waiting (pthread_mutex_trylock); its release is fine.
    if (! isAllowed (mutex) && ! isTried (mutex))
        return __real_pthread_mutex_unlock (mutex);

    __rtsan_disable();
    const int result = __real_pthread_mutex_unlock (mutex);
    __rtsan_enable();
    return result;
}
}
#endif
