#pragma once

/*  PLKV_SSE2 is 1 where SSE2 intrinsics are available (every x86-64 build) and <emmintrin.h> is
    then included; elsewhere it is 0 and the DSP code takes its scalar paths, which give the same
    bits. Define it as 0 before any include to build the scalar paths on x86 as well. */
#ifndef PLKV_SSE2
 #if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
  #define PLKV_SSE2 1
 #else
  #define PLKV_SSE2 0
 #endif
#endif

#if PLKV_SSE2
 #include <emmintrin.h>
#endif
