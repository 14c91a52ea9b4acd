# The JUCE modules, compiled once into one static library that the plug-in formats,
# the tests, the benchmarks and the tools all link.
add_library(tornel_juce STATIC)

set(tornel_juce_modules
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_basics
    juce::juce_dsp
    juce::juce_gui_extra
    juce::juce_gui_basics
    juce::juce_graphics
    juce::juce_data_structures
    juce::juce_events
    juce::juce_core)

# The thread build compiles every module it links anew. Without the hosting tools and the
# benchmarks it builds only the product's libraries and their tests, which use none of the devices,
# audio files, audio utilities or JUCE's DSP (the plug-in formats, the tools and the benchmarks do).
if(TORNEL_SANITIZER STREQUAL "thread" AND NOT TORNEL_PLUGIN_HOSTING AND NOT TORNEL_BUILD_BENCHMARKS)
    list(REMOVE_ITEM tornel_juce_modules
        juce::juce_audio_utils juce::juce_audio_devices juce::juce_audio_formats juce::juce_dsp)
endif()

target_link_libraries(tornel_juce
    PRIVATE
        ${tornel_juce_modules}
        # Debian's JUCE uses the system libpng and libjpeg; juce_add_* targets get them implicitly.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PUBLIC
        juce::juce_recommended_config_flags
        Threads::Threads)

target_compile_definitions(tornel_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_FLAC=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_PLUGINHOST_VST3=$<BOOL:${TORNEL_PLUGIN_HOSTING}>
        JUCE_PLUGINHOST_LV2=$<BOOL:${TORNEL_PLUGIN_HOSTING}>
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        # Without _DEBUG, JUCE on Linux compiles jassert out; the assertion builds log them so the
        # tests can fail on any (tests/TestMain.cpp).
        $<$<BOOL:${TORNEL_ASSERTIONS}>:JUCE_LOG_ASSERTIONS=1>
    INTERFACE
        $<TARGET_PROPERTY:tornel_juce,COMPILE_DEFINITIONS>)

# JUCE 7.0.5's own sources meet newer compilers: g++ 12 reports a false stringop-overflow inside
# juce_dsp's filter design (a reference count inlined into an array), clang 22 the deprecated
# spellings the modules use. Only the modules' own compilation; consumers keep every warning.
target_compile_options(tornel_juce PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>
    $<$<CXX_COMPILER_ID:Clang>:-Wno-deprecated-literal-operator -Wno-deprecated-declarations>)

# The thread build instruments JUCE as well (cmake/TornelTargets.cmake); the other builds leave it
# alone, so its objects are shared through the compiler cache.
if(TORNEL_SANITIZER STREQUAL "thread")
    target_link_libraries(tornel_juce PRIVATE tornel_sanitizer)
endif()

# Consumers see the module headers as system headers and get no module sources.
target_include_directories(tornel_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:tornel_juce,INCLUDE_DIRECTORIES>)

set_target_properties(tornel_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
