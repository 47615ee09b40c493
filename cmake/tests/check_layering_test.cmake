# Runs the layering check over small trees written here, one per case, and compares its verdict
# and its message with what each case expects.
#   cmake -DQL_CHECKER=<QlCheckLayering.cmake> -DQL_SCRATCH=<folder> -P check_layering_test.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# <name>: the case; LIBRARIES: "name=folder:link,link" items; FILES: "path=included,included"
# items (each file includes the given paths); EXPECT: OK or the text the check must report.
function(layering_case name)
    cmake_parse_arguments(ARG "" "EXPECT" "LIBRARIES;FILES" ${ARGN})
    set(root "${QL_SCRATCH}/${name}")
    file(REMOVE_RECURSE "${root}")
    set(names "")
    set(data "")
    foreach(item IN LISTS ARG_LIBRARIES)
        string(REGEX MATCH "^([^=]+)=([^:]+):?(.*)$" _ "${item}")
        list(APPEND names ${CMAKE_MATCH_1})
        string(REPLACE "," ";" links "${CMAKE_MATCH_3}")
        string(APPEND data "set(QL_LAYERING_FOLDER_${CMAKE_MATCH_1} [==[${CMAKE_MATCH_2}]==])\n"
                           "set(QL_LAYERING_LINKS_${CMAKE_MATCH_1} [==[${links}]==])\n")
    endforeach()
    file(WRITE "${root}/libraries.cmake" "set(QL_LAYERING_LIBRARIES [==[${names}]==])\n${data}")
    foreach(item IN LISTS ARG_FILES)
        string(REGEX MATCH "^([^=]+)=?(.*)$" _ "${item}")
        set(path "${CMAKE_MATCH_1}")
        string(REPLACE "," ";" includes "${CMAKE_MATCH_2}")
        set(text "// ${name}\n")
        foreach(included IN LISTS includes)
            string(APPEND text "#include \"${included}\"\n")
        endforeach()
        file(WRITE "${root}/tree/${path}" "${text}#include <vector>\n")
    endforeach()
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DQL_ROOT=${root}/tree" "-DQL_LIBRARIES=${root}/libraries.cmake" -P "${QL_CHECKER}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
    if(ARG_EXPECT STREQUAL "OK")
        if(NOT result EQUAL 0)
            list(APPEND failures "${name}: expected to pass, failed (${result}):\n${output}")
        endif()
    else()
        string(FIND "${output}" "${ARG_EXPECT}" at)
        if(result EQUAL 0 OR at EQUAL -1)
            list(APPEND failures "${name}: expected a failure reporting \"${ARG_EXPECT}\", got (${result}):\n${output}")
        endif()
    endif()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

layering_case(IncludesOfLinkedLibrariesPass
    LIBRARIES "ql_low=low" "ql_mid=mid:ql_low" "ql_top=top:ql_mid"
    FILES "low/low.h" "mid/mid.h=low/low.h" "top/top.cpp=mid/mid.h,low/low.h,top/top.h" "top/top.h"
    EXPECT OK)
layering_case(AnUpwardIncludeFailsNamingTheFile
    LIBRARIES "ql_low=low" "ql_mid=mid:ql_low"
    FILES "low/low.h" "low/inner/low.cpp=mid/mid.h" "mid/mid.h=low/low.h"
    EXPECT "low/inner/low.cpp includes mid/mid.h of ql_mid, which ql_low does not link")
layering_case(IncludesBothWaysFailWithoutALinkCircle
    LIBRARIES "ql_a=a" "ql_b=b"
    FILES "a/a.h=b/b.h" "b/b.h=a/a.h"
    EXPECT "a/a.h includes b/b.h of ql_b, which ql_a does not link")
layering_case(ACircleOfLinksFailsNamingIt
    LIBRARIES "ql_a=a:ql_b" "ql_b=b:ql_c" "ql_c=c:ql_a"
    FILES "a/a.h" "b/b.h" "c/c.h"
    EXPECT "libraries link in a circle: ql_a -> ql_b -> ql_c -> ql_a")
layering_case(ALibraryInsideAnotherOwnsItsFolder
    LIBRARIES "ql_low=low" "ql_outer=outer" "ql_inner=outer/inner:ql_low"
    FILES "low/low.h" "outer/outer.h" "outer/inner/inner.cpp=low/low.h"
    EXPECT OK)
layering_case(AnOuterLibraryIncludesAnInnerOneOnlyWhereItLinksIt
    LIBRARIES "ql_outer=outer" "ql_inner=outer/inner"
    FILES "outer/outer.cpp=outer/inner/inner.h" "outer/inner/inner.h"
    EXPECT "outer/outer.cpp includes outer/inner/inner.h of ql_inner, which ql_outer does not link")
layering_case(TestsBenchmarksAndFuzzersIncludeWhatTheyLike
    LIBRARIES "ql_low=low" "ql_top=top:ql_low" "ql_bench_support=bench/support"
    FILES "low/low.h" "top/top.h" "low/tests/t.cpp=top/top.h" "low/bench/b.cpp=top/top.h" "low/fuzz/f.cpp=top/top.h"
          "bench/support/s.cpp=top/top.h"
    EXPECT OK)

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "layering check: every case as expected")
