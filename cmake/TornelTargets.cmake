# Warning set for the project's own code (JUCE's recommendation, as errors).
add_library(tornel_warnings INTERFACE)
target_link_libraries(tornel_warnings INTERFACE juce::juce_recommended_warning_flags)
if(TORNEL_WERROR)
    target_compile_options(tornel_warnings INTERFACE -Werror)
endif()

# Sanitizer flags for the project's own code (TORNEL_SANITIZER=address): the area libraries and
# the tests link this, JUCE does not (its objects stay those of the plain build, from the cache).
# Any report stops the process, so a test fails on it. -O1, after the build type's -O3, is what
# the sanitizers recommend and compiles much faster; results do not depend on it (IEEE arithmetic
# without contraction at every level).
#
# TORNEL_SANITIZER=thread: ThreadSanitizer on the same code and on JUCE too (cmake/TornelJuce.cmake),
# whose atomics and reference counts order the product's threads: uninstrumented, they would be
# invisible to it and races it cannot rule out would be reported. Line tables name the lines of
# each report's stacks.
add_library(tornel_sanitizer INTERFACE)
if(TORNEL_SANITIZER STREQUAL "address")
    set(tornel_sanitizer_flags -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(tornel_sanitizer INTERFACE ${tornel_sanitizer_flags})
    target_link_options(tornel_sanitizer INTERFACE -fsanitize=address,undefined)
elseif(TORNEL_SANITIZER STREQUAL "thread")
    target_compile_options(tornel_sanitizer INTERFACE -O1 -fsanitize=thread -fno-omit-frame-pointer
        $<$<CXX_COMPILER_ID:GNU>:-g1> $<$<CXX_COMPILER_ID:Clang>:-gline-tables-only>)
    target_link_options(tornel_sanitizer INTERFACE -fsanitize=thread)
endif()

# tornel_add_area(<area> [NO_PCH] [DEPENDS libs...]): every .cpp below src/<area> becomes the static
# library tornel_<area>. NO_PCH: the area's files hardly use JUCE, and loading the precompiled
# header would cost them more than it saves.
function(tornel_add_area area)
    cmake_parse_arguments(ARG "NO_PCH" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${area}/*.cpp")
    if(sources)
        add_library(tornel_${area} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(tornel_${area} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(tornel_${area} ${scope} "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(tornel_${area} ${scope} ${ARG_DEPENDS} tornel_juce tornel_sanitizer)
    if(sources)
        target_link_libraries(tornel_${area} PRIVATE tornel_warnings)
        if(NOT ARG_NO_PCH)
            # The first area's precompiled header serves the others (same flags).
            get_property(pch_owner GLOBAL PROPERTY TORNEL_AREA_PCH)
            if(pch_owner)
                tornel_pch_reuse(tornel_${area} ${pch_owner})
            else()
                tornel_pch_owner(tornel_${area})
                set_property(GLOBAL PROPERTY TORNEL_AREA_PCH tornel_${area})
            endif()
        endif()
        set_target_properties(tornel_${area} PROPERTIES
            POSITION_INDEPENDENT_CODE TRUE
            VISIBILITY_INLINES_HIDDEN TRUE
            CXX_VISIBILITY_PRESET hidden)
    endif()
endfunction()
