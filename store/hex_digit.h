// Hexadecimal digits, as the JSON reader's \u escapes and the form's %XX escapes spell them.
#pragma once

namespace oxu {

// The value of one hexadecimal digit (either case), or -1 for any other character.
inline int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace oxu
