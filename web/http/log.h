// The web server's own log, on standard output.
#pragma once

#include <string_view>

namespace oxu::web {

enum class LogLevel {
    off,       // nothing
    critical,  // warnings and errors only
    normal,    // plus one line per request and its outcome
    debug,     // plus everything
};

// Writes whole lines to standard output, each as one write (platform/console.h), so that lines
// from concurrent requests never interleave and no request waits for another's line. Without
// a console they go to the console log, or nowhere when there is none.
class Log {
  public:
    explicit Log(LogLevel level) : level_(level) {}

    LogLevel level() const { return level_; }

    void error(std::string_view line);    // every level but off
    void warning(std::string_view line);  // every level but off
    void info(std::string_view line);     // normal and debug
    void debug(std::string_view line);    // debug only
    // Start-up lines (configuration, routes, hooks, launch line): every level but off.
    void launch(std::string_view line);

  private:
    void write(std::string_view prefix, std::string_view line);
    LogLevel level_;
};

}  // namespace oxu::web
