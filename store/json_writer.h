// Writing JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace oxu {

// Appends `text` as a JSON string: quotation marks around it; quotation mark and backslash
// escaped with a backslash; U+0008, U+0009, U+000A, U+000C and U+000D as "\b", "\t", "\n", "\f"
// and "\r"; every other character below U+0020 as "\u00" and two lower-case hex digits;
// everything else, "/" and U+007F included, copied byte for byte.
void append_json_string(std::string& out, std::string_view text);

}  // namespace oxu
