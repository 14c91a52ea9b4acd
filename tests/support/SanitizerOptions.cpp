// Defaults of the sanitizer runtimes for every test program of the address build (the
// environment's ASAN_OPTIONS and UBSAN_OPTIONS add to them): every report stops the process, so
// the test fails, with a stack. Nothing here in other builds.

#if defined(__SANITIZE_ADDRESS__)
 #define TORNEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TORNEL_ADDRESS_SANITIZER 1
 #endif
#endif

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
