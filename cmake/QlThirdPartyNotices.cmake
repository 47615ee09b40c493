# Copies the Debian copyright file of every package the program is built from into
# <program folder>/docs/third-party/<package>/copyright, where the About box shows them.
# Run after each link of the program:
#   cmake -DPROGRAM=<executable> -DSOURCES="<header or static files>" -P QlThirdPartyNotices.cmake
# The shared libraries come from ldd; libraries compiled in (JUCE) or header-only ones are found
# through a file each package installs, passed in SOURCES.
execute_process(COMMAND ldd "${PROGRAM}" OUTPUT_VARIABLE linked RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "ldd could not read ${PROGRAM}")
endif()

set(files ${SOURCES})
string(REGEX MATCHALL "=> (/[^ ]+)" resolved "${linked}")
foreach(entry IN LISTS resolved)
    string(REGEX REPLACE "^=> " "" path "${entry}")
    list(APPEND files "${path}")
endforeach()

set(packages "")
foreach(file IN LISTS files)
    # Merged /usr: dpkg knows a library under the path its package installed it at.
    file(REAL_PATH "${file}" real)
    foreach(candidate IN ITEMS "${file}" "${real}")
        execute_process(COMMAND dpkg -S "${candidate}" OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE unknown)
        if(NOT unknown)
            string(REGEX REPLACE "[:,].*" "" owner "${owner}")
            list(APPEND packages "${owner}")
            break()
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

get_filename_component(folder "${PROGRAM}" DIRECTORY)
set(notices "${folder}/docs/third-party")
file(REMOVE_RECURSE "${notices}")
foreach(package IN LISTS packages)
    if(EXISTS "/usr/share/doc/${package}/copyright")
        file(COPY "/usr/share/doc/${package}/copyright" DESTINATION "${notices}/${package}")
    endif()
endforeach()
