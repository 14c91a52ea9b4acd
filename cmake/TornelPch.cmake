# Precompiled headers. Most of the compile time of a product or test file is parsing the JUCE
# module headers (and GoogleTest's); each family of targets with identical flags parses them once:
#   tornel_pch_owner(<target> [extra headers...])   the target makes the family's header
#   tornel_pch_reuse(<target> <owner>)              the target uses the owner's header
# The product libraries, the tests and the benchmarks are three families (their flags differ:
# hidden visibility, GoogleTest, Google Benchmark). Every file is compiled as if its first include
# were these headers; the product's own headers are not precompiled, so editing one rebuilds only
# the files that include it. TORNEL_PCH=OFF builds without them (e.g. to check that every file
# includes what it uses).
option(TORNEL_PCH "Precompile the JUCE, GoogleTest, Google Benchmark and standard library headers" ON)

set(TORNEL_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <cmath> <complex> <cstddef> <cstdint> <cstdlib>
    <cstring> <functional> <limits> <map> <memory> <optional> <random> <set> <string>
    <thread> <utility> <vector>
    <juce_audio_processors/juce_audio_processors.h>)

function(tornel_pch_owner target)
    if(TORNEL_PCH)
        target_precompile_headers(${target} PRIVATE ${TORNEL_PCH_HEADERS} ${ARGN})
    endif()
endfunction()

function(tornel_pch_reuse target owner)
    if(TORNEL_PCH)
        target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
endfunction()

# ccache caches files compiled with a precompiled header only with these sloppiness settings (the
# header's macros and __TIME__ cannot be checked; the header is newer than the cache's race
# window), and, with g++, -fpch-preprocess; clang's header must carry no timestamp. The launcher
# sets them, so builds by hand get the same cache hits as scripts/test.
if(TORNEL_PCH)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fpch-preprocess>)
    elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
endif()
