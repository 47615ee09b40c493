# Writes the bytes of files into a C++ source as constant arrays, each named after its resource
# name (the file name without the characters an identifier cannot hold), with its size beside it.
# Run as a script:  cmake -DOUTPUT=out.cpp -DNAMESPACE=ns -DFILES="a.svg;b.png" -P QlEmbedFiles.cmake
set(body "// Generated at build time from the files it embeds; edit those, not this.\n\nnamespace ${NAMESPACE}\n{\n")
foreach(path IN LISTS FILES)
    get_filename_component(filename "${path}" NAME)
    string(REPLACE "." "_" name "${filename}")
    string(REGEX REPLACE "[^A-Za-z0-9_]" "" name "${name}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    # One zero byte past the end lets SVG text be read as a C string; the size leaves it out.
    string(APPEND body "extern const unsigned char ${name}Data[] = {\n${bytes}0x00 };\nextern const int ${name}Size = ${size};\n\n")
endforeach()
string(APPEND body "} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${body}")
