/*
 * Turns a failed check into a readable report and a crash: the input is escaped to printable
 * ASCII, written to standard error, and the process aborts.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace oxu::fuzz {

std::string escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // Plain char may be signed; without the conversion a byte such as 0xff could give a
        // negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        }
    }
    return out;
}

void fail(std::string_view what, std::string_view input) {
    // The precision is needed because a string_view need not end in a null byte.
    std::fprintf(stderr, "\nFUZZ CHECK FAILED: %.*s\ninput (%zu bytes): \"%s\"\n",
                 static_cast<int>(what.size()), what.data(), input.size(), escaped(input).c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace oxu::fuzz
