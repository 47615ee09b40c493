# Run by CTest when it starts (through each test directory's TEST_INCLUDE_FILES): registers one
# test per GoogleTest suite of QL_TESTS_EXECUTABLE, named <label>:<Suite>, which runs that
# suite's tests in one process. The list is written to QL_TESTS_LIST and rebuilt only when the
# executable is newer than it.
if(NOT EXISTS "${QL_TESTS_EXECUTABLE}")
    add_test("${QL_TESTS_LABEL}_tests_NOT_BUILT" "${QL_TESTS_LABEL}_tests_NOT_BUILT")
    return()
endif()

if(NOT EXISTS "${QL_TESTS_LIST}"
   OR NOT "${QL_TESTS_LIST}" IS_NEWER_THAN "${QL_TESTS_EXECUTABLE}"
   OR NOT "${QL_TESTS_LIST}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
   OR NOT "${QL_TESTS_LIST}" IS_NEWER_THAN "${QL_TESTS_INCLUDE_FILE}")
    execute_process(
        COMMAND "${QL_TESTS_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${QL_TESTS_WORKING_DIRECTORY}"
        OUTPUT_VARIABLE listing
        ERROR_VARIABLE listing_errors
        RESULT_VARIABLE result
        TIMEOUT 60)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${QL_TESTS_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}${listing_errors}")
    endif()

    # Suite lines start in the first column and end in '.', possibly followed by "  # TypeParam = ...";
    # test lines are indented. Anything else (gtest_main's banner) is skipped.
    set(content "")
    set(launcher "")
    if(QL_TESTS_LAUNCHER)
        set(launcher "[==[${QL_TESTS_LAUNCHER}]==]")
    endif()
    string(REPLACE "\n" ";" lines "${listing}")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "[ ]+#.*$" "" line "${line}")
        if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
            set(suite "${CMAKE_MATCH_1}")
            set(test "${QL_TESTS_LABEL}:${suite}")
            # The framework reports objects still alive when its leak counters go, after the
            # tests have passed: that report fails the suite, so that a leak shows.
            string(APPEND content
                "add_test([==[${test}]==] ${launcher} [==[${QL_TESTS_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${test}]==] PROPERTIES LABELS [==[${QL_TESTS_LABEL}]==]"
                " WORKING_DIRECTORY [==[${QL_TESTS_WORKING_DIRECTORY}]==]"
                " FAIL_REGULAR_EXPRESSION [==[Leaked objects detected]==])\n")
        endif()
    endforeach()
    if(content STREQUAL "")
        message(FATAL_ERROR "${QL_TESTS_EXECUTABLE} lists no test suite")
    endif()
    file(WRITE "${QL_TESTS_LIST}" "${content}")
endif()
include("${QL_TESTS_LIST}")
