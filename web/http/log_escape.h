// Log lines stay lines: whatever text a request brings into a log line (a form value, a header,
// a path) cannot end the line early or start a forged one.
#pragma once

#include <string>
#include <string_view>

namespace oxu::web {

// `text` with every control character written as a visible escape: line feed, carriage return
// and tab as `\n`, `\r` and `\t`; the other C0 controls and DEL as `\x` and two lower-case hex
// digits (`\x1b`); the C1 controls (U+0080 to U+009F, which some viewers take as line ends)
// and the line and paragraph separators U+2028 and U+2029 as `\u` and four hex digits
// (`\u0085`). Every other byte, a backslash and bytes that are not UTF-8 included, is kept as
// it is, so text without control characters (a Windows path) reads the same.
std::string escape_for_log(std::string_view text);

}  // namespace oxu::web
