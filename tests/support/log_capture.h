// A server log whose lines are kept for the test to read instead of going to standard output.
#pragma once

#include <string>
#include <string_view>

#include "web/http/log.h"

namespace oxu::test {

struct LogCapture {
    explicit LogCapture(web::LogLevel level = web::LogLevel::critical)
        : log(level, [this](std::string_view line) { text.append(line); }) {}
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text;  // every line logged so far, line feeds included
    web::Log log;
};

}  // namespace oxu::test
