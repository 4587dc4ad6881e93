/*
 * Runs a program with its output on pipes and lets a test wait for a line, the exit or a window.
 * The ChildProgram constructor gives the write ends to the child and each read end to a PipeText,
 * whose detached thread appends to a shared state until the pipe ends. Waiting calls sleep on that
 * state's condition variable. For an exit, the process is awaited first and then both pipes, so
 * the text is complete when the status is returned.
 */
#include "child_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace oxu::test {
namespace {

// Only a guard against a hung run, far beyond any normal wait; no test measures time.
constexpr auto kHangGuard = std::chrono::seconds(60);
constexpr DWORD kChildHangGuardMs = 60 * 1000;
// A grandchild that inherited a pipe (the shell's handler for "Home") may keep it open a while
// after the program itself has ended; the program's own output is complete long before.
constexpr auto kPipeDrainGuard = std::chrono::seconds(10);

}  // namespace

// The thread holds its own reference to the state, so the state outlives this object if the pipe
// stays open longer. The thread also owns read_end and closes it.
PipeText::PipeText(HANDLE read_end) : state_(std::make_shared<State>()) {
    std::thread([state = state_, read_end] {
        char buffer[4096];
        DWORD got = 0;
        // The read blocks without the lock held, so text() and the waiting calls can go on
        // meanwhile. It fails once the last write end is closed, which ends the loop.
        while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            const std::lock_guard lock(state->mutex);
            state->text.append(buffer, got);
            state->changed.notify_all();
        }
        CloseHandle(read_end);
        const std::lock_guard lock(state->mutex);
        state->closed = true;
        state->changed.notify_all();
    }).detach();
}

std::string PipeText::text() const {
    const std::lock_guard lock(state_->mutex);
    return state_->text;
}

void PipeText::wait_closed() const {
    std::unique_lock lock(state_->mutex);
    // The wait's result is ignored: after the guard time this returns even though the pipe is
    // still open.
    state_->changed.wait_for(lock, kPipeDrainGuard, [&] { return state_->closed; });
}

namespace {

// Text after the last line feed is left out as unfinished: "a\r\nb\nc" gives "a" and "b".
std::vector<std::string> complete_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<std::string> PipeText::lines() const {
    return complete_lines(text());
}

std::optional<std::string> PipeText::wait_for_line(std::string_view prefix) const {
    std::unique_lock lock(state_->mutex);
    std::optional<std::string> found;
    // The condition is checked before the first sleep, so a line that arrived earlier is found at
    // once. It reads the state directly because text() would lock the mutex this thread already
    // holds.
    state_->changed.wait_for(lock, kHangGuard, [&] {
        for (auto& line : complete_lines(state_->text)) {
            if (line.starts_with(prefix)) {
                found = std::move(line);
                return true;
            }
        }
        // Checked after the scan, so a matching line that came just before the close is still
        // returned.
        return state_->closed;
    });
    return found;
}

ChildProgram::ChildProgram(const std::wstring& program) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) ||
        !CreatePipe(&err_read, &err_write, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return;
    }
    // Only the write ends go to the child.
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info{};
    // CreateProcessW may modify the command line, so it gets a writable buffer. The quotes keep a
    // path with spaces as one argument.
    std::wstring command_line = L"\"" + program + L"\"";
    const BOOL created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, nullptr, &startup, &info);
    // Read before the handles are closed, since later calls may overwrite the error.
    const DWORD error = GetLastError();
    // The child holds its own copies now; the pipes report end of file when it exits.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (nul != INVALID_HANDLE_VALUE) {
        CloseHandle(nul);
    }
    // Done even when the process did not start: the readers then meet the end of the pipes and
    // close the read ends.
    out_.emplace(out_read);
    err_.emplace(err_read);
    if (!created) {
        ADD_FAILURE() << "CreateProcessW failed for " << narrow(program) << ": " << error;
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
}

ChildProgram::~ChildProgram() {
    if (process_) {
        if (running()) {
            TerminateProcess(process_, 99);
            // TerminateProcess only starts the ending, so the wait makes sure the process is gone.
            WaitForSingleObject(process_, kChildHangGuardMs);
        }
        CloseHandle(process_);
    }
}

std::optional<DWORD> ChildProgram::wait_for_exit() {
    // Nothing is returned both for a process that never started and for one still running after
    // the guard time.
    if (!process_ || WaitForSingleObject(process_, kChildHangGuardMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_, &status);
    // The exit can be seen before the reader threads have taken the last bytes from the pipes.
    out_->wait_closed();
    err_->wait_closed();
    return status;
}

bool ChildProgram::running() const {
    // A zero timeout asks for the state without waiting.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

namespace {

struct WindowSearch {
    DWORD pid;
    std::wstring_view class_name;
    HWND found = nullptr;
};

// Called by EnumWindows for each top-level window; returning FALSE stops the search at the first
// match.
BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    if (owner == search.pid && search.class_name == name) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND find_window_of(DWORD pid, std::wstring_view class_name) {
    WindowSearch search{pid, class_name};
    // EnumWindows returns only after its last callback, so passing the address of a local is fine.
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring widen(std::string_view text) {
    // The conversion call fails on a length of zero, so empty text is answered here.
    if (text.empty()) {
        return {};
    }
    // The first call only measures. With an explicit size no terminator is counted, so the two
    // bytes of "é" give a length of 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

}  // namespace oxu::test
