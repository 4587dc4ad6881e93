// What the user is shown when the program under test stops for an error it cannot go on after
// (platform/shell.h, show_error_box): a box on Windows, a line on standard error on POSIX.
#pragma once

#include <optional>
#include <string>

#include "tests/support/program.h"

namespace oxu::test {

// Waits (up to the hang guard) for what `program` shows and returns it as one line, "<title>:
// <text>". Windows: the program's message box, read and then closed with its OK button, so that
// the program can go on to its end. POSIX: the first output line that begins with `title`.
// Nothing when nothing was shown in time, or the program ended first.
std::optional<std::string> wait_for_error_box(Program& program, std::string_view title);

}  // namespace oxu::test
