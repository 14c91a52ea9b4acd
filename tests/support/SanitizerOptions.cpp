// Defaults of the sanitizer runtimes for every test program of the address and thread builds (the
// environment's ASAN_OPTIONS, UBSAN_OPTIONS and TSAN_OPTIONS add to them): every report stops the
// process, so the test fails, with a stack. Nothing here in other builds.

#include "support/Sanitizers.h"

#if TORNEL_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options();
extern "C" const char* __ubsan_default_options();

extern "C" const char* __asan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:print_stacktrace=1";
}
#endif

#if TORNEL_THREAD_SANITIZER
extern "C" const char* __tsan_default_options();

// JUCE's own reports are suppressed by name in tests/support/tsan.supp (the build names its path),
// each with its reason; the product's code never is. A longer history than the default restores
// the earlier access's stack after an editor has painted or a state has loaded in between.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:history_size=5:suppressions=" TORNEL_TSAN_SUPPRESSIONS;
}
#endif
