/*
 * Takes the error from the program's output; a line not beginning with the title counts as
 * nothing.
 */
#include "tests/support/error_box.h"

namespace oxu::test {

std::optional<std::string> wait_for_error_box(Program& program, std::string_view title) {
    std::optional<std::string> line = program.wait_for_line(std::string(title) + ": ");
    if (line && !line->starts_with(title))
        return std::nullopt;
    return line;
}

}  // namespace oxu::test
