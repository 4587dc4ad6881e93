/*
 * Runs a child through CreateProcessW with one pipe for its output and errors and another for its
 * input. The constructor hands the child its pipe ends by inheritance and keeps the opposite ends.
 * Output is peeked at before it is read, so read_output does not block on a silent child. An empty
 * process handle means there is nothing to watch, and poll_exit and kill both test for it. The
 * destructor kills first, since that needs the process handle still open.
 */
#include <windows.h>

#include <stdexcept>

#include "tests/support/child_process.h"

namespace oxu::test {

struct ChildProcess::Handles {
    PROCESS_INFORMATION process{};
    HANDLE output = nullptr;
    HANDLE input = nullptr;
    std::optional<int> status;
};

namespace {

std::wstring widen(const std::string& text) {
    // The conversion function takes a source length of zero as an error, so empty text does not
    // reach it.
    if (text.empty())
        return {};
    // The first call measures, the second fills. As the length is passed explicitly, no
    // terminating zero is counted, and `n` is the exact size of the result.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Whether `program` starts as a Windows image. Wine starts any other file (a Linux program) as
// a process of the host and fills in no process information for it: the process handle comes
// back empty, but the thread handle and the ids are those of the last Windows program this
// process started, and closing that number here would close a handle that is not this one's.
bool is_windows_image(const std::filesystem::path& program) {
    // The program has already been started when this is asked, so the open must share the file
    // with those using it.
    HANDLE file = CreateFileW(program.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;  // CreateProcessW will say why it cannot start it
    char magic[2] = {};
    DWORD n = 0;
    // A file shorter than two bytes fails the count and is taken as no Windows image.
    const bool image = ReadFile(file, magic, sizeof magic, &n, nullptr) && n == 2 &&
                       magic[0] == 'M' && magic[1] == 'Z';
    CloseHandle(file);
    return image;
}

// The last error is read only here, so a caller must make no other system call between the failure
// and this one, or must put the error back first.
[[noreturn]] void failed(const std::string& what) {
    throw std::runtime_error(what + ": error " + std::to_string(GetLastError()));
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::filesystem::path& working_folder,
                           const Environment& environment)
    : handles_(std::make_unique<Handles>()) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        failed("CreatePipe");
    // CreatePipe made both ends inheritable; this process's end is withdrawn so that the child
    // gets no copy of it.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = nullptr;
    HANDLE input_write = nullptr;
    if (!CreatePipe(&input, &input_write, &inherit, 0))
        failed("CreatePipe");
    // A child holding the write end of its own input would never see that input end.
    SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;

    // Each entry ends with a zero and one more ends the block: A=1 and B=2 become A=1\0B=2\0\0.
    // The zeros are pushed as characters because appending the literal L"\0" would add nothing.
    std::wstring block;
    for (const auto& [name, value] : environment) {
        block += widen(name) + L"=" + widen(value);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    // The quotes keep a path with spaces in one piece. The string is not const because
    // CreateProcessW may write into its command line.
    std::wstring command = L"\"" + program.wstring() + L"\"";
    const std::wstring folder = working_folder.wstring();

    // Wine now and then answers a start on a busy machine with ERROR_INTERNAL_ERROR; a moment
    // later the same start works.
    BOOL started = FALSE;
    DWORD error = ERROR_SUCCESS;
    // At most three tries, 200 ms apart; success or a different error ends the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            Sleep(200);
        started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                 folder.c_str(), &startup, &handles_->process);
        // Saved straight away, since the CloseHandle calls below can change the last error.
        error = GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR)
            break;
    }
    // Closed only after the last try, because each try passes them on. A write end left open here
    // would keep the output pipe from breaking when the child ends.
    CloseHandle(write_end);
    CloseHandle(input);
    if (!started) {
        CloseHandle(read_end);
        CloseHandle(input_write);
        // Put back for failed(), which reads it for the message.
        SetLastError(error);
        failed("cannot start " + narrow(program.wstring()));
    }
    handles_->output = read_end;
    handles_->input = input_write;
    if (!is_windows_image(program))
        handles_->process = {};  // no process to watch: see is_windows_image
}

ChildProcess::~ChildProcess() {
    kill();
    if (handles_->output)
        CloseHandle(handles_->output);
    if (handles_->input)
        CloseHandle(handles_->input);
    if (handles_->process.hThread)
        CloseHandle(handles_->process.hThread);
    if (handles_->process.hProcess)
        CloseHandle(handles_->process.hProcess);
}

bool ChildProcess::write_input(std::string_view text) {
    while (!text.empty()) {
        DWORD written = 0;
        // A success that wrote nothing also counts as failure, or the loop might never end.
        if (!WriteFile(handles_->input, text.data(), static_cast<DWORD>(text.size()), &written,
                       nullptr) ||
            written == 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

std::optional<std::string> ChildProcess::read_output() {
    if (!handles_->output)
        return std::nullopt;
    DWORD available = 0;
    if (!PeekNamedPipe(handles_->output, nullptr, 0, nullptr, &available, nullptr)) {
        CloseHandle(handles_->output);  // broken: every writer has gone
        handles_->output = nullptr;
        return std::nullopt;
    }
    // The pause keeps a caller that asks in a loop from using a whole processor; the empty string
    // means "nothing yet", not the end.
    if (available == 0) {
        Sleep(20);
        return std::string();
    }
    char buffer[4096];
    DWORD n = 0;
    // The peek found at least one byte, so this read has something to take. With 10000 bytes
    // waiting, three calls give 4096, 4096 and 1808.
    if (!ReadFile(handles_->output, buffer, std::min<DWORD>(available, sizeof buffer), &n,
                  nullptr)) {
        CloseHandle(handles_->output);
        handles_->output = nullptr;
        return std::nullopt;
    }
    return std::string(buffer, n);
}

std::optional<int> ChildProcess::poll_exit() {
    if (handles_->status || !handles_->process.hProcess)
        return handles_->status;
    // A wait of zero only tests the handle. The exit code alone could not tell, as 259 stands for
    // a running process but can also be a real exit code.
    if (WaitForSingleObject(handles_->process.hProcess, 0) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handles_->process.hProcess, &code);
    handles_->status = static_cast<int>(code);
    return handles_->status;
}

void ChildProcess::kill() {
    if (handles_->status || !handles_->process.hProcess)
        return;
    // 137 is what the POSIX version reports for SIGKILL (128 + 9), so a killed child looks the
    // same on both platforms.
    TerminateProcess(handles_->process.hProcess, 137);
    // TerminateProcess only starts the ending. After this wait poll_exit finds the process ended
    // and stores its status.
    WaitForSingleObject(handles_->process.hProcess, INFINITE);
    poll_exit();
}

int ChildProcess::id() const {
    return static_cast<int>(handles_->process.dwProcessId);
}

Environment ChildProcess::current_environment() {
    Environment result;
    wchar_t* block = GetEnvironmentStringsW();
    // The block is a row of zero-terminated strings closed by an empty one, so each step skips the
    // text and its zero.
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        if (equals == std::wstring::npos)
            continue;
        result.emplace_back(narrow(text.substr(0, equals)), narrow(text.substr(equals + 1)));
    }
    FreeEnvironmentStringsW(block);
    return result;
}

std::filesystem::path ChildProcess::own_folder() {
    // Room for the longest path Windows allows. The resize then cuts the unused zeros, which would
    // otherwise become part of the path.
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return std::filesystem::path(path).parent_path();
}

}  // namespace oxu::test
