#pragma once

// Which sanitizer this test program is built with (the address and thread builds of
// scripts/test), and what follows for tests whose threads keep a pace.

#if defined(__SANITIZE_ADDRESS__)
 #define TORNEL_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
 #define TORNEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TORNEL_ADDRESS_SANITIZER 1
 #elif __has_feature(thread_sanitizer)
  #define TORNEL_THREAD_SANITIZER 1
 #endif
#endif

#ifndef TORNEL_ADDRESS_SANITIZER
 #define TORNEL_ADDRESS_SANITIZER 0
#endif

#ifndef TORNEL_THREAD_SANITIZER
 #define TORNEL_THREAD_SANITIZER 0
#endif

namespace plkv::test
{

/** How many times slower this build runs than the others, for tests that keep a pace.
    ThreadSanitizer makes every access and lock several times slower: a test thread that works at
    a fixed pace against another thread (a worker that loads a state every 10 ms while the message
    thread keeps up) waits this many times longer between its steps, or it would hold the message
    thread's locks nearly all the time and the test would never end. Bounds that only keep a
    regression from hanging stay as they are. */
inline constexpr int sanitizerSlowdown = TORNEL_THREAD_SANITIZER ? 10 : 1;

} // namespace plkv::test
