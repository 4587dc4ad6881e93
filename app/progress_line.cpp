/*
 * Sends one message to the console as one line, and escapes text so that it cannot break out of
 * that line.
 */
#include "app/progress_line.h"

#include <string>

#include "platform/console.h"

namespace oxu::app {

void print_progress(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    // Text and line feed go in one call, so the ending is never handed over separately.
    write_lines(StandardStream::output, text);
}

std::string quoted_text(std::string_view text) {
    std::string out;
    // Room for the two quotes only; each escape adds one more byte.
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace oxu::app
