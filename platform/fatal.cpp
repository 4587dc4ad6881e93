/*
 * Builds the whole message and writes it in one call before throwing, so the text is out before
 * the stack unwinds.
 */
#include "platform/fatal.h"

#include <string>

#include "platform/console.h"

namespace oxu {

void fatal(std::string_view text, std::source_location where) {
    std::string message = "fatal error: ";
    message.append(text);
    message += "\n  at ";
    message += where.file_name();
    message += ":" + std::to_string(where.line()) + " (" + where.function_name() + ")\n";
    write_lines(StandardStream::error, message);
    throw ThreadEnd{std::string(text)};
}

}  // namespace oxu
