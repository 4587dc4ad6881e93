#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "platform/file_information_win32.h"
#include "platform/handles_win32.h"
#include "platform/log_file_handle.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

// One byte far beyond any log file's end, locked by every copy of the program for one append
// or one rotation. Windows locks are mandatory, so the lock must cover no byte that is ever
// written; a lock beyond the end of the file is allowed.
constexpr DWORD kLockOffsetHigh = 0x40000000;

class FileLock {
  public:
    explicit FileLock(HANDLE handle) : handle_(handle) {
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        locked_ = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    }
    ~FileLock() {
        if (locked_) {
            OVERLAPPED at{};
            at.OffsetHigh = kLockOffsetHigh;
            UnlockFileEx(handle_, 0, 1, 0, &at);
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    HANDLE handle_;
    BOOL locked_ = FALSE;
};

// The identity of the file `path` names; opening with no access rights conflicts with no
// other opener.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const auto identity = file_identity(handle);
    CloseHandle(handle);
    return identity;
}

}  // namespace

Result<LogFileHandle> LogFileHandle::open(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return fail("path contains NUL byte(s)");
    // Append data without write data puts every write at the end of the file in one piece;
    // read data is there for the lock, which asks for read or write access.
    const HANDLE handle =
        CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, kShareAll,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    return LogFileHandle(reinterpret_cast<std::intptr_t>(handle));
}

LogFileHandle::LogFileHandle(LogFileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

LogFileHandle& LogFileHandle::operator=(LogFileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed)
            CloseHandle(handle_of(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

LogFileHandle::~LogFileHandle() {
    if (handle_ != kClosed)
        CloseHandle(handle_of(handle_));
}

Result<bool> LogFileHandle::append(std::string_view entry, const std::filesystem::path& path) {
    const HANDLE handle = handle_of(handle_);
    const FileLock lock(handle);
    const auto open_file = file_identity(handle);
    if (!open_file)
        return std::unexpected(last_os_error());
    if (identity_at(path) != open_file)
        return false;
    // Log entries are far below the size one WriteFile takes whole; a disk that is full
    // refuses the write before any of it lands.
    if (entry.size() > MAXDWORD)
        return fail("a log entry of more than 4 GiB");
    DWORD written = 0;
    if (!WriteFile(handle, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr))
        return std::unexpected(last_os_error());
    if (written != entry.size())
        return fail("failed to write whole buffer");
    return true;
}

std::optional<std::uint64_t> LogFileHandle::size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_of(handle_), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<bool> LogFileHandle::set_aside_if_current(const std::filesystem::path& path,
                                                 const std::filesystem::path& aside) {
    const HANDLE handle = handle_of(handle_);
    const FileLock lock(handle);
    const auto open_file = file_identity(handle);
    if (!open_file)
        return std::unexpected(last_os_error());
    if (identity_at(path) != open_file)
        return false;
    if (!MoveFileExW(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(last_os_error());
    return true;
}

}  // namespace oxu
