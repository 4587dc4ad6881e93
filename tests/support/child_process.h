// A child process with its standard output and standard error on one pipe: the platform
// part of the test harness (POSIX: posix_spawn; Windows: CreateProcessW).
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxu::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
  public:
    // Starts `program` with no arguments in `working_folder` with exactly `environment`.
    // Throws std::runtime_error when it cannot be started. A Linux program started under Wine
    // gives no process to watch: poll_exit never reports its end, kill leaves it, id is 0.
    ChildProcess(const std::filesystem::path& program, const std::filesystem::path& working_folder,
                 const Environment& environment);
    ~ChildProcess();  // kills the child when it still runs
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to about 50 ms for output. Gives the bytes read (possibly none), or nothing
    // once the pipe is closed and drained.
    std::optional<std::string> read_output();

    // The exit status once the child has ended; nothing while it runs. Does not block.
    std::optional<int> poll_exit();

    // Writes `text` to the child's standard input; false when the child no longer reads it.
    bool write_input(std::string_view text);

    // Ends the child at once (SIGKILL, TerminateProcess) and reaps it.
    void kill();

    // The system's id of the child (POSIX pid, Windows process id).
    int id() const;

    // This process's environment.
    static Environment current_environment();

    // The folder holding this test program.
    static std::filesystem::path own_folder();

  private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace oxu::test
