/*
 * Turns text into HTML by copying it byte by byte and replacing four markup characters, either
 * onto the end of a caller's string or into a new one.
 */
#include "web/routes/html_escape.h"

namespace oxu::web {

void append_html_escaped(std::string& out, std::string_view value) {
    // One pass over the input, so the "&" of an inserted entity is not escaped again.
    for (char c : value) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

std::string html_escape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    append_html_escaped(out, value);
    return out;
}

}  // namespace oxu::web
