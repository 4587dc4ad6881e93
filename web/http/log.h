// The web server's own log: whole lines, by default on standard output. Each line is written
// with its control characters escaped (log_escape.h), so that it stays one line.
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <utility>

namespace oxu::web {

enum class LogLevel {
    off,       // nothing
    critical,  // warnings and errors only
    normal,    // plus one line per request and its outcome
    debug,     // plus everything
};

// Where a log's lines go: one call per line, its line feed included, made under the log's lock
// so that lines from concurrent requests never interleave.
using LogOutput = std::function<void(std::string_view line)>;

// Standard output through the console's queue (platform/console.h): each line is handed to one
// writer thread and the caller returns at once, so a request never waits for a console nobody
// reads or a log file that cannot be written. Without a usable standard output the lines go to
// the log file, or nowhere when there is none.
LogOutput standard_output_log();

class Log {
  public:
    explicit Log(LogLevel level, LogOutput output = standard_output_log())
        : level_(level), output_(std::move(output)) {}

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
    LogOutput output_;
    std::mutex mutex_;
};

}  // namespace oxu::web
