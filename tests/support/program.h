// The program under test as a process: started with a chosen environment and working folder,
// its output collected line by line, its port read from the launch line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace oxu::test {

// How long a wait may last before the test counts the program as hung. Never a measure of
// speed: a healthy run is far quicker.
inline constexpr std::chrono::seconds kHangGuard{60};

// The program built beside these tests (OXU_E2E_PROGRAM overrides it).
std::filesystem::path program_under_test();

struct ProgramOptions {
    // Where the program runs; a fresh scratch folder when empty.
    std::filesystem::path working_folder;
    // Variables set for the program. Every OXU_PYREL_* variable of the test's own environment
    // is removed first, so only these reach it; the rest of the environment is inherited.
    Environment env;
    // On POSIX the program gets HOME=<home> and TMPDIR=<home>/tmp (a fresh scratch folder when
    // empty), so it never touches the real profile. Under Wine the throw-away prefix is the
    // profile and this is ignored.
    std::filesystem::path home;
    std::filesystem::path program = program_under_test();
};

// A program on a free loopback port that logs every request, with `extra` variables after
// those; one of `extra` that names a variable already set (OXU_PYREL_ADDRESS, OXU_PYREL_LOG)
// replaces its value.
ProgramOptions loopback_options(Environment extra = {});

class Program {
  public:
    explicit Program(ProgramOptions options);
    ~Program();  // kills the program when it still runs
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything written to standard output and standard error so far.
    std::string output() const;

    // The first output line holding `text`, waiting for it; nothing when the program ended
    // (and its output closed) without printing one.
    std::optional<std::string> wait_for_line(std::string_view text);

    // The port from the launch line "Serving at http://<address>:<port>".
    std::optional<std::uint16_t> wait_for_port();

    // The exit status, waiting for the program to end and its output to be collected; nothing
    // when it still runs at the hang guard.
    std::optional<int> wait_for_exit();

    // Writes `text` to the program's standard input (kept open while the program runs).
    bool send_input(std::string_view text);

    // Still running right now.
    bool running();

    // While held, the program's output is no longer read, as a console nobody reads: once the
    // pipe's buffer is full, the program's writes to it wait. Released, reading goes on.
    void hold_output(bool held);

    // Ends the program at once, without warning (SIGKILL, TerminateProcess); its output up to
    // then stays readable.
    void kill();

    // The system's id of the program's process.
    int process_id() const { return child_.id(); }

    const std::filesystem::path& working_folder() const { return working_folder_; }
    const std::filesystem::path& home() const { return home_; }

  private:
    void collect();

    std::optional<TempFolder> own_working_folder_;
    std::optional<TempFolder> own_home_;
    std::filesystem::path working_folder_;
    std::filesystem::path home_;
    ChildProcess child_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool output_closed_ = false;
    bool stopping_ = false;
    bool held_ = false;
    std::thread reader_;
};

}  // namespace oxu::test
