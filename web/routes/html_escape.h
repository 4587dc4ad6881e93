// HTML escaping of values inserted into the program's pages.
#pragma once

#include <string>
#include <string_view>

namespace oxu::web {

// Appends `value` to `out` with "&", "<", ">" and the double quote written as "&amp;", "&lt;",
// "&gt;" and "&quot;". Every other byte, the apostrophe included, is copied unchanged.
void append_html_escaped(std::string& out, std::string_view value);

// `value` escaped as by append_html_escaped.
std::string html_escape(std::string_view value);

}  // namespace oxu::web
