#include "web/http/log.h"

#include <string>

#include "platform/console.h"
#include "web/http/log_escape.h"

namespace oxu::web {

void Log::error(std::string_view line) {
    if (level_ != LogLevel::off)
        write("Error: ", line);
}

void Log::warning(std::string_view line) {
    if (level_ != LogLevel::off)
        write("Warning: ", line);
}

void Log::info(std::string_view line) {
    if (level_ == LogLevel::normal || level_ == LogLevel::debug)
        write("", line);
}

void Log::debug(std::string_view line) {
    if (level_ == LogLevel::debug)
        write("", line);
}

void Log::launch(std::string_view line) {
    if (level_ != LogLevel::off)
        write("", line);
}

void Log::write(std::string_view prefix, std::string_view line) {
    // A value from a request (a form field, a header) may hold a line feed: escaped, it cannot
    // forge a log line of its own.
    std::string text(prefix);
    text.append(escape_for_log(line)).push_back('\n');
    std::lock_guard lock(mutex_);
    output_(text);
}

LogOutput standard_output_log() {
    return [](std::string_view line) { write_lines(StandardStream::output, line); };
}

}  // namespace oxu::web
