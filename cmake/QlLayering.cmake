# The build checks that includes follow links and links point one way (QlCheckLayering.cmake):
# ql_add_library records each library, and ql_check_layering, called once every folder is added,
# adds the check to every full build. It runs again whenever a file of a library changes; a file
# added or removed makes the build configure again first, so the check never waits on a file that
# is gone.

function(_ql_record_library name)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    set(links "")
    foreach(lib IN LISTS ARGN)
        if(lib MATCHES "^ql_")
            list(APPEND links ${lib})
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY QL_LAYERING_LIBRARIES ${name})
    set_property(GLOBAL PROPERTY QL_LAYERING_FOLDER_${name} "${folder}")
    set_property(GLOBAL PROPERTY QL_LAYERING_LINKS_${name} "${links}")
endfunction()

function(ql_check_layering)
    get_property(libraries GLOBAL PROPERTY QL_LAYERING_LIBRARIES)
    set(content "set(QL_LAYERING_LIBRARIES [==[${libraries}]==])\n")
    set(sources "")
    foreach(library IN LISTS libraries)
        get_property(folder GLOBAL PROPERTY QL_LAYERING_FOLDER_${library})
        get_property(links GLOBAL PROPERTY QL_LAYERING_LINKS_${library})
        string(APPEND content "set(QL_LAYERING_FOLDER_${library} [==[${folder}]==])\n"
                              "set(QL_LAYERING_LINKS_${library} [==[${links}]==])\n")
        file(GLOB_RECURSE files CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp"
             "${PROJECT_SOURCE_DIR}/${folder}/*.c" "${PROJECT_SOURCE_DIR}/${folder}/*.cc" "${PROJECT_SOURCE_DIR}/${folder}/*.cpp")
        list(APPEND sources ${files})
    endforeach()
    list(REMOVE_DUPLICATES sources)
    set(data "${CMAKE_BINARY_DIR}/layering/libraries.cmake")
    file(CONFIGURE OUTPUT "${data}" CONTENT "${content}" @ONLY)
    set(stamp "${CMAKE_BINARY_DIR}/layering/checked.stamp")
    set(checker "${PROJECT_SOURCE_DIR}/cmake/QlCheckLayering.cmake")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DQL_ROOT=${PROJECT_SOURCE_DIR}" "-DQL_LIBRARIES=${data}" "-DQL_STAMP=${stamp}" -P "${checker}"
        DEPENDS "${checker}" "${data}" ${sources}
        COMMENT "Checking that includes follow links and links point one way"
        VERBATIM)
    add_custom_target(ql_check_layering ALL DEPENDS "${stamp}")

    if(QL_BUILD_TESTS)
        add_test(NAME ql_layering:CheckLayering
            COMMAND "${CMAKE_COMMAND}" "-DQL_CHECKER=${checker}" "-DQL_SCRATCH=${CMAKE_BINARY_DIR}/layering/test-tree"
                    -P "${PROJECT_SOURCE_DIR}/cmake/tests/check_layering_test.cmake")
    endif()
endfunction()
