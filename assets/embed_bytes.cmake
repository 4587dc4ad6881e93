# Writes a C++ source defining oxu::<FUNCTION>() (one of assets/icon_image.h) over the bytes of
# a file.
# Use: cmake -DINPUT=<file> -DOUTPUT=<source.cpp> -DFUNCTION=<name> -P embed_bytes.cmake
if(NOT INPUT OR NOT OUTPUT OR NOT FUNCTION)
    message(FATAL_ERROR
            "embed_bytes.cmake needs -DINPUT=<file>, -DOUTPUT=<source.cpp> and -DFUNCTION=<name>")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
    message(FATAL_ERROR "${INPUT} is empty")
endif()
# 16 bytes (32 hex digits) a line, each byte as 0xNN. (CMake's regular expressions have no
# repeat counts.)
string(REPEAT "[0-9a-f]" 32 line_of_hex)
string(REGEX REPLACE "(${line_of_hex})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)

file(WRITE "${OUTPUT}.tmp" "// Generated at build time from ${name} by assets/embed_bytes.cmake.
#include \"assets/icon_image.h\"

namespace oxu {

std::span<const unsigned char> ${FUNCTION}() {
    static constexpr unsigned char bytes[] = {
${bytes}
    };
    return bytes;
}

}  // namespace oxu
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
