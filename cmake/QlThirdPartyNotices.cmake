# Copies the Debian copyright file of every package the program is built from into
# <program folder>/docs/third-party/<package>/copyright, where the About box shows them.
# Run after each link of the program:
#   cmake -DPROGRAM=<executable> -DSOURCES="<header or static files>" -P QlThirdPartyNotices.cmake
# The shared libraries come from ldd; libraries compiled in (JUCE) or header-only ones are found
# through a file each package installs, passed in SOURCES. Each search of dpkg's database takes
# about as long as reading it whole, so all files are looked up in one search, and none at all
# when the files are those of the previous link (listed in docs/third-party.files).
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

# Merged /usr: dpkg knows a library under the path its package installed it at, which may be
# the name ldd gives or the file it resolves to.
set(candidates "")
foreach(file IN LISTS files)
    file(REAL_PATH "${file}" real)
    list(APPEND candidates "${file}" "${real}")
endforeach()
list(REMOVE_DUPLICATES candidates)

get_filename_component(folder "${PROGRAM}" DIRECTORY)
set(notices "${folder}/docs/third-party")
set(record "${notices}.files")
string(JOIN "\n" listing ${candidates})
if(EXISTS "${record}" AND IS_DIRECTORY "${notices}")
    file(READ "${record}" previous)
    if(previous STREQUAL listing)
        return()
    endif()
endif()

# One line per file found: "package[:arch][, other package...]: path". Files of no package are
# left out (and reported on the error stream, which is not wanted here).
execute_process(COMMAND dpkg-query --search ${candidates} OUTPUT_VARIABLE found ERROR_QUIET)
string(REPLACE "\n" ";" lines "${found}")
foreach(line IN LISTS lines)
    string(FIND "${line}" ": /" split)
    if(split LESS 1 OR line MATCHES "^diversion ")
        continue()
    endif()
    string(SUBSTRING "${line}" 0 ${split} owners)
    math(EXPR start "${split} + 2")
    string(SUBSTRING "${line}" ${start} -1 path)
    string(REGEX REPLACE "[:,].*" "" owner "${owners}")
    set("owner_of_${path}" "${owner}")
endforeach()

set(packages "")
foreach(file IN LISTS files)
    file(REAL_PATH "${file}" real)
    foreach(candidate IN ITEMS "${file}" "${real}")
        if(DEFINED "owner_of_${candidate}")
            list(APPEND packages "${owner_of_${candidate}}")
            break()
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

file(REMOVE_RECURSE "${notices}")
file(MAKE_DIRECTORY "${notices}")
foreach(package IN LISTS packages)
    if(EXISTS "/usr/share/doc/${package}/copyright")
        file(COPY "/usr/share/doc/${package}/copyright" DESTINATION "${notices}/${package}")
    endif()
endforeach()
file(WRITE "${record}" "${listing}")
