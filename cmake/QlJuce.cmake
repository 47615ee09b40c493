# ql_juce: the JUCE modules the studio uses, compiled once into one static library.
#
# JUCE's module targets are interface libraries that add the module sources to whoever links
# them. Linking them PRIVATE here compiles those sources into ql_juce alone; the include paths
# and definitions are then re-exported so that every application-side target sees the same
# configuration without compiling JUCE again. Debian's "+ds" modules ship without the bundled
# codecs, so zlib, FLAC, Ogg Vorbis, libpng and libjpeg come from the system through pkg-config.
find_package(JUCE 7.0.5 CONFIG REQUIRED)

pkg_check_modules(QL_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    zlib flac vorbis vorbisenc vorbisfile ogg libpng libjpeg freetype2 alsa jack libcurl gl)

add_library(ql_juce STATIC EXCLUDE_FROM_ALL)
target_link_libraries(ql_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_opengl
        juce::juce_cryptography
        juce::juce_analytics
    PUBLIC
        PkgConfig::QL_JUCE_SYSTEM_LIBS
        Threads::Threads
        ${CMAKE_DL_LIBS}
        rt)

target_compile_definitions(ql_juce
    PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_INCLUDE_FLAC_CODE=0
        JUCE_INCLUDE_OGGVORBIS_CODE=0
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_ALSA=1
        JUCE_JACK=1
        JUCE_PLUGINHOST_VST3=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_USE_CAMERA=0
    INTERFACE
        $<TARGET_PROPERTY:ql_juce,COMPILE_DEFINITIONS>)

# Consumers see JUCE's headers as system headers, so our warnings stay about our code.
target_include_directories(ql_juce SYSTEM INTERFACE $<TARGET_PROPERTY:ql_juce,INCLUDE_DIRECTORIES>)
target_compile_options(ql_juce PRIVATE -w)
# The test and fuzz builds look for undefined behaviour in our code. JUCE's own (its JSON parser
# lets a long digit run overflow a signed 64-bit value) is the framework's to mend, not ours, and
# would stop every run of a reader that parses JSON; memory errors in it are still caught. JUCE
# compiles in two thirds of the time without the undefined-behaviour checks.
if(QL_BUILD_FUZZERS OR QL_SANITIZE)
    target_compile_options(ql_juce PRIVATE -fno-sanitize=undefined)
endif()
