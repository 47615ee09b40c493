# Compiler settings shared by every target of the studio.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF) # Debian's asmjit is a non-PIC static archive
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Debug CACHE STRING "Build type" FORCE)
endif()

# The test build runs optimised enough for the signal code to be quick under the sanitizers:
# -Og keeps most of -O1's speed at about two thirds of its compile time, which is most of a cold
# CI run. The release build stays at -O2. No -march: the inference JIT picks processor features at run time.
# Line tables only (-g1): sanitizer reports keep their files and lines, and the test build stays
# a few gigabytes smaller on disk and quicker to link.
set(CMAKE_C_FLAGS_DEBUG "-Og -g1" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_DEBUG "-Og -g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)

# Exact IEEE arithmetic everywhere: no fused multiply-add contraction, never fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(QL_SANITIZE)
    # GCC's "undefined" leaves out float-to-int overflow; data from files reaches such casts.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
endif()

if(QL_SANITIZE_THREADS)
    if(QL_SANITIZE OR QL_BUILD_FUZZERS)
        message(FATAL_ERROR "QL_SANITIZE_THREADS goes with neither QL_SANITIZE nor QL_BUILD_FUZZERS: ThreadSanitizer and AddressSanitizer cannot share a process")
    endif()
    # Everything is instrumented, JUCE too: a lock or an atomic the sanitizer does not see would
    # read as a race between the threads it orders. GCC warns at every fence, which the sanitizer
    # does not model; the one fence (model/CopyOnWrite.h) is sound, and a race reported between
    # a copy's last reader and a change made after it would be the sanitizer's blind spot.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    add_link_options(-fsanitize=thread)
endif()

if(QL_BUILD_FUZZERS)
    # Everything is instrumented for coverage; only the fuzzer executables link libFuzzer's main.
    # Undefined behaviour (signed overflow, shifts, float-to-int, ...) stops the run like a memory fault.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# Depend mode: on a miss ccache takes the headers from the compiler's -MD output (which Ninja
# asks for anyway) instead of first running the preprocessor over the whole translation unit.
# ccache reads this setting only from its config file or the environment, hence env.
find_program(QL_CCACHE ccache)
if(QL_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER /usr/bin/env CCACHE_DEPEND=1 "${QL_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER /usr/bin/env CCACHE_DEPEND=1 "${QL_CCACHE}")
endif()

# Warnings apply to our own targets only (see ql_add_library); JUCE is compiled without them.
set(QL_WARNING_FLAGS -Wall -Wextra)
