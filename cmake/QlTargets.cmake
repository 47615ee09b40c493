# Helpers that give every folder the same shape: one static library, one test executable.
#
#   ql_add_library(ql_model SOURCES Note.cpp ... LINKS ql_juce [NO_UNITY])
#   ql_add_tests(ql_model SOURCES tests/NoteTests.cpp ... [JUCE] [LINKS extra...] [NO_UNITY])
#   ql_add_benchmark(bench_fft [JUCE] SOURCES fft_bench.cpp LINKS ql_engine_signal)
#   ql_add_fuzzer(fuzz_container SOURCES container_fuzzer.cpp LINKS ql_engine_container)
#
# Include paths are rooted at the top of the tree: #include "model/Note.h".
#
# Libraries and test executables are unity builds: their sources are compiled in batches of
# QL_UNITY_BATCH files, one translation unit per batch, which roughly halves a cold build. A file
# that cannot share a translation unit (file-level `using namespace`, a macro it leaves defined,
# a helper whose name clashes with another file's) is better fixed; otherwise exclude it with
#   set_source_files_properties(odd.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# before the ql_add_* call, or pass NO_UNITY for the whole target.
# Sixteen rather than eight saves about a fifth of the CPU again (headers are parsed half as
# often); the largest batch then needs about 1.3 GB while it compiles.
set(QL_UNITY_BATCH 16)

# GCC's -Wsubobject-linkage is about headers; in a batch every source reads as included, so a
# test fixture in an anonymous namespace would be reported.
function(_ql_unity target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QL_UNITY_BATCH})
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# Folders under engine/ must stay free of JUCE; this is checked when the library is declared.
function(_ql_check_engine_links target)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    if(folder MATCHES "^engine(/|$)")
        foreach(lib IN LISTS ARGN)
            if(lib STREQUAL "ql_juce" OR lib MATCHES "^juce::" OR lib MATCHES "^ql_(model|formats|appmodel|app|ui|render|editing|lyrics|scripting|services)")
                message(FATAL_ERROR "${target} in ${folder} may not link ${lib}: the engine knows nothing of JUCE or the document")
            endif()
        endforeach()
    endif()
endfunction()

function(ql_add_library name)
    cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
    _ql_check_engine_links(${name} ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
    _ql_record_library(${name} ${ARG_LINKS} ${ARG_PRIVATE_LINKS})
    add_library(${name} STATIC ${ARG_SOURCES})
    if(NOT ARG_NO_UNITY)
        _ql_unity(${name})
    endif()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${QL_WARNING_FLAGS})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()

# One test executable per library, named <library>_tests. CTest runs it once per test suite
# (tests named <library>:<Suite>, see QlTestSuites.cmake): a process per test would spend more
# time starting sanitized executables and JUCE than running the tests.
# JUCE: the executable starts JUCE's message loop once (ql_testing_juce_main) instead of gtest_main.
# Sets <result> to whether the current folder's tests are built: QL_BUILD_TESTS, and, when
# QL_TEST_FOLDERS is set, the folder is one of those or below one.
function(ql_folder_has_tests result)
    set(${result} ${QL_BUILD_TESTS} PARENT_SCOPE)
    if(NOT QL_BUILD_TESTS OR NOT QL_TEST_FOLDERS)
        return()
    endif()
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    foreach(picked IN LISTS QL_TEST_FOLDERS)
        if(folder STREQUAL picked OR folder MATCHES "^${picked}/")
            return()
        endif()
    endforeach()
    set(${result} OFF PARENT_SCOPE)
endfunction()

function(ql_add_tests library)
    ql_folder_has_tests(wanted)
    if(NOT wanted)
        return()
    endif()
    cmake_parse_arguments(ARG "JUCE;NO_UNITY" "" "SOURCES;LINKS" ${ARGN})
    set(name ${library}_tests)
    add_executable(${name} ${ARG_SOURCES})
    add_dependencies(ql_tests ${name})
    if(NOT ARG_NO_UNITY)
        _ql_unity(${name})
    endif()
    # Test code itself compiles unoptimised, in well under half the time; the libraries it
    # exercises keep the build type's optimisation.
    target_compile_options(${name} PRIVATE ${QL_WARNING_FLAGS} -O0)
    # Started once per suite: as a position-independent executable each start would first apply
    # about two million relocations (the sanitizers' tables of globals), half its start-up time.
    target_link_options(${name} PRIVATE -no-pie)
    # The undefined-behaviour checks are for the code under test: instrumenting the tests' own
    # code too costs a fifth of their compile time. Memory errors in it are still caught.
    if(QL_SANITIZE)
        target_compile_options(${name} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
    endif()
    # JUCE tests may put windows on screen: each suite runs on an X server of its own (see
    # tools/testing/with-own-display), so suites running side by side leave each other's
    # keyboard focus and pointer alone.
    if(ARG_JUCE)
        set(main ql_testing_juce_main)
        set(launcher "${PROJECT_SOURCE_DIR}/tools/testing/with-own-display")
    else()
        set(main GTest::gtest_main)
        set(launcher "")
    endif()
    target_link_libraries(${name} PRIVATE ${library} ${ARG_LINKS} GTest::gtest GTest::gmock ${main})

    # The suites are listed when CTest starts, so adding a suite needs no new configure run.
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QL_TESTS_EXECUTABLE [==[$<TARGET_FILE:${name}>]==])
set(QL_TESTS_LABEL [==[${library}]==])
set(QL_TESTS_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(QL_TESTS_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake]==])
set(QL_TESTS_LAUNCHER [==[${launcher}]==])
set(QL_TESTS_INCLUDE_FILE [==[${include_file}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/QlTestSuites.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# Benchmarks are built by the release build, and by the test build only to check that they
# compile (see bench/CMakeLists.txt); CTest never runs them. JUCE: the executable starts the
# framework once, as the application does, instead of Google Benchmark's own main.
function(ql_add_benchmark name)
    if(NOT QL_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "JUCE" "" "SOURCES;LINKS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${QL_WARNING_FLAGS})
    if(ARG_JUCE)
        set(main ql_bench_juce_main)
    else()
        set(main benchmark::benchmark_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} ${main} benchmark::benchmark)
endfunction()

# libFuzzer targets, built by the fuzz preset (clang) only and never run by CTest.
function(ql_add_fuzzer name)
    if(NOT QL_BUILD_FUZZERS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${QL_WARNING_FLAGS})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# Adds every direct sub-folder of <parent> that has a CMakeLists.txt (tools/*, bench/*, fuzz/*).
function(ql_add_subfolders parent)
    file(GLOB children LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/${parent}/*")
    list(SORT children)
    foreach(child IN LISTS children)
        file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${child}")
        if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
            add_subdirectory("${child}" "${CMAKE_BINARY_DIR}/${folder}")
        endif()
    endforeach()
endfunction()
