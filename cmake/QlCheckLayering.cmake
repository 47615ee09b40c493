# Checks the layering of the tree's libraries; run as a script:
#   cmake -DQL_ROOT=<tree> -DQL_LIBRARIES=<file> [-DQL_STAMP=<file>] -P QlCheckLayering.cmake
# QL_LIBRARIES sets QL_LAYERING_LIBRARIES (the libraries' names) and, for each, QL_LAYERING_FOLDER_<name>
# (its folder below the tree) and QL_LAYERING_LINKS_<name> (the libraries it links).
# A file belongs to the library of the nearest folder that declares one; files in tests/, bench/
# and fuzz/ folders may include what they like. A library includes another's header only where it
# links that library, directly or through what it links, and no library links itself through
# others, so includes point one way: down the order of the links. Fails naming each offence.
cmake_minimum_required(VERSION 3.25)

include("${QL_LIBRARIES}")

foreach(library IN LISTS QL_LAYERING_LIBRARIES)
    set("owner_${QL_LAYERING_FOLDER_${library}}" ${library})
endforeach()

# The library owning <path> (a file below the tree), or empty.
function(_ql_owner path out)
    get_filename_component(dir "${path}" DIRECTORY)
    while(NOT dir STREQUAL "")
        if(DEFINED "owner_${dir}")
            set(${out} "${owner_${dir}}" PARENT_SCOPE)
            return()
        endif()
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    set(${out} "" PARENT_SCOPE)
endfunction()

set(problems "")

# What each library reaches through its links; a library that reaches itself closes a circle.
foreach(library IN LISTS QL_LAYERING_LIBRARIES)
    set(reached "")
    set(via_${library} "")
    set(queue ${QL_LAYERING_LINKS_${library}})
    foreach(link IN LISTS queue)
        set(via_${link} ${library})
    endforeach()
    while(queue)
        list(POP_FRONT queue next)
        if(next IN_LIST reached OR NOT DEFINED QL_LAYERING_FOLDER_${next})
            continue()
        endif()
        list(APPEND reached ${next})
        foreach(link IN LISTS QL_LAYERING_LINKS_${next})
            if(NOT link IN_LIST reached AND NOT link IN_LIST queue)
                list(APPEND queue ${link})
                set(via_${link} ${next})
            endif()
        endforeach()
    endwhile()
    set(reaches_${library} ${reached})
    if(library IN_LIST reached)
        set(circle ${library})
        set(step ${via_${library}})
        while(NOT step STREQUAL library)
            list(PREPEND circle ${step})
            set(step ${via_${step}})
        endwhile()
        list(PREPEND circle ${library})
        list(JOIN circle " -> " circle)
        list(APPEND problems "libraries link in a circle: ${circle}")
    endif()
endforeach()

foreach(library IN LISTS QL_LAYERING_LIBRARIES)
    set(folder "${QL_LAYERING_FOLDER_${library}}")
    file(GLOB_RECURSE files RELATIVE "${QL_ROOT}"
        "${QL_ROOT}/${folder}/*.h" "${QL_ROOT}/${folder}/*.hpp" "${QL_ROOT}/${folder}/*.c"
        "${QL_ROOT}/${folder}/*.cc" "${QL_ROOT}/${folder}/*.cpp")
    list(SORT files)
    foreach(file IN LISTS files)
        if(file MATCHES "(^|/)(tests|bench|fuzz)/")
            continue()
        endif()
        _ql_owner("${file}" owner)
        if(NOT owner STREQUAL library)
            continue()
        endif()
        file(STRINGS "${QL_ROOT}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
            if(NOT EXISTS "${QL_ROOT}/${included}" OR IS_DIRECTORY "${QL_ROOT}/${included}")
                continue()
            endif()
            _ql_owner("${included}" target)
            if(target STREQUAL "" OR target STREQUAL library OR target IN_LIST reaches_${library})
                continue()
            endif()
            list(APPEND problems "${file} includes ${included} of ${target}, which ${library} does not link")
        endforeach()
    endforeach()
endforeach()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The layering of the libraries is broken:\n  ${text}\n"
        "A library includes only what it links, and links point one way (see the README's Layout).")
endif()
if(QL_STAMP)
    file(TOUCH "${QL_STAMP}")
endif()
