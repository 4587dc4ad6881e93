// The program with its standard output and error closed, as a program started from a desktop
// menu has them: what it would have printed goes to its log file. Its standard input stays the
// harness's pipe, so that "quit" still reaches the console tray. POSIX only: it starts the
// program through a shell script.
#pragma once

#ifndef _WIN32

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/files.h"
#include "tests/support/program.h"

namespace oxu::test {

class UnattendedProgram {
  public:
    // Starts the program under test with the variables `env` (and a home of its own), through
    // a wrapper that closes both streams.
    explicit UnattendedProgram(Environment env);

    Program& operator*() { return *program_; }
    Program* operator->() { return &*program_; }

    // The log file the program writes when no setting names another.
    std::filesystem::path default_log() const;

  private:
    std::filesystem::path wrapper() const { return folder_ / "unattended"; }
    TempFolder folder_;
    std::optional<Program> program_;
};

// Waits (within the hang guard) until the file at `path` holds `text`; its content then.
std::string wait_for_text(const std::filesystem::path& path, std::string_view text);

}  // namespace oxu::test

#endif
