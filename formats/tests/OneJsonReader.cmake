# JSON from outside enters through formats/JsonReader alone: this fails when a source of the
# studio calls the framework's JSON parser, which has no bounds. Tests, benchmarks and fuzzers
# may (they compare with it). Run as: cmake -DROOT=<source tree> -P OneJsonReader.cmake
set(globs "")
foreach(folder app appmodel editing engine formats lyrics model render scripting services tools ui)
    list(APPEND globs "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
endforeach()
file(GLOB_RECURSE sources RELATIVE "${ROOT}" ${globs})

set(offenders "")
foreach(source IN LISTS sources)
    if(source MATCHES "(^|/)tests/")
        continue()
    endif()
    file(STRINGS "${ROOT}/${source}" calls REGEX "JSON::(parse|fromString|parseQuotedString)")
    if(calls)
        list(APPEND offenders "${source}")
    endif()
endforeach()

if(offenders)
    list(JOIN offenders "\n  " listed)
    message(FATAL_ERROR "JSON from outside is read with JsonReader::read, not the framework's parser:\n  ${listed}")
endif()
