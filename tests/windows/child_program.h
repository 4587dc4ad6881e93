// The program under test as a child process whose standard output and error are pipes, the
// way a parent hands them to a windowed program. Windows only.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxu::test {

// Everything one pipe delivered so far, collected by a thread of its own. The thread is never
// waited for: a grandchild that inherited the pipe may hold it open beyond the test.
class PipeText {
  public:
    explicit PipeText(HANDLE read_end);

    std::string text() const;
    // Complete lines so far (without their line feeds and carriage returns).
    std::vector<std::string> lines() const;
    // Waits until a complete line starting with `prefix` has arrived and returns it, or
    // nothing once the pipe has closed (or a generous safety bound has passed) without one.
    std::optional<std::string> wait_for_line(std::string_view prefix) const;
    // Waits until the pipe has closed (every writer gone), up to a safety bound: the text is
    // then all the writers ever sent.
    void wait_closed() const;

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
};

class ChildProgram {
  public:
    // Starts `program` (a Windows path) with no arguments, standard input from NUL and both
    // output streams on pipes. Fails the calling test when the process cannot be started.
    explicit ChildProgram(const std::wstring& program);
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    // A child still running at the end of a test is ended, so no test leaves it behind.
    ~ChildProgram();

    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    PipeText& out() { return *out_; }
    PipeText& err() { return *err_; }

    // The exit status once the process has ended (within a generous safety bound), after its
    // output pipes have delivered everything it wrote.
    std::optional<DWORD> wait_for_exit();
    bool running() const;

  private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    std::optional<PipeText> out_;
    std::optional<PipeText> err_;
};

// A top-level window of process `pid` with window class `class_name`, or nullptr.
HWND find_window_of(DWORD pid, std::wstring_view class_name);

// UTF-16 text of UTF-8 and back, for messages and paths in the tests.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace oxu::test
