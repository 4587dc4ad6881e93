// The program's progress lines on standard output. Scripts wait for their exact texts
// (docs/compatibility.md).
#pragma once

#include <string>
#include <string_view>

namespace oxu::app {

// Writes `line` and a line feed to standard output and flushes at once, so the lines reach a
// pipe in order even when the process ends abruptly. Without a standard output (a windowed
// program started normally) the line goes to the console log (platform/console.h).
void print_progress(std::string_view line);

// `text` enclosed in double quotes, with every backslash and double quote preceded by a
// backslash and line breaks and tabs written as \n, \r and \t, so it stays one line.
// "C:\a" becomes "\"C:\\a\"".
std::string quoted_text(std::string_view text);

}  // namespace oxu::app
