#include "web/http/log.h"

#include <string>

#include "platform/console.h"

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
    std::string text;
    text.reserve(prefix.size() + line.size() + 1);
    text.append(prefix).append(line).push_back('\n');
    std::lock_guard lock(mutex_);
    output_(text);
}

LogOutput standard_output_log() {
    return [](std::string_view line) { write_lines(StandardStream::output, line); };
}

}  // namespace oxu::web
