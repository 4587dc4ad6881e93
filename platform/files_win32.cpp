#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "platform/final_path_win32.h"
#include "platform/handles_win32.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

// Largest transfer handed to one ReadFile or WriteFile call.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

int File::release() noexcept {
    if (handle_ == kClosed)
        return 0;
    const bool closed = CloseHandle(handle_of(handle_));
    handle_ = kClosed;
    return closed ? 0 : static_cast<int>(GetLastError());
}

bool File::is_regular() const {
    // Folders cannot be opened without backup semantics, so a disk file is what remains.
    return handle_ != kClosed && GetFileType(handle_of(handle_)) == FILE_TYPE_DISK;
}

Status File::write_all(std::string_view bytes) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(last_os_error());
        }
        if (written == 0)
            return fail("failed to write whole buffer");
        bytes.remove_prefix(written);
    }
    return {};
}

Status File::write_all_at(std::uint64_t offset, std::string_view bytes) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    while (!bytes.empty()) {
        const auto chunk = static_cast<DWORD>(std::min(bytes.size(), kMaxChunk));
        // On a handle opened for synchronous use the offset says where; the call still waits.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), bytes.data(), chunk, &written, &at))
            return std::unexpected(last_os_error());
        if (written == 0)
            return fail("failed to write whole buffer");
        bytes.remove_prefix(written);
        offset += written;
    }
    return {};
}

Status File::set_length(std::uint64_t length) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &end, sizeof end))
        return std::unexpected(last_os_error());
    return {};
}

Result<std::size_t> File::read_some(std::span<char> buffer) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    const auto chunk = static_cast<DWORD>(std::min(buffer.size(), kMaxChunk));
    DWORD got = 0;
    if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &got, nullptr)) {
        // The writing end of a pipe has gone: that is the end of the data, not a failure.
        if (GetLastError() == ERROR_BROKEN_PIPE)
            return 0;
        return std::unexpected(last_os_error());
    }
    return static_cast<std::size_t>(got);
}

std::optional<std::uint64_t> File::size() const {
    LARGE_INTEGER size{};
    if (handle_ == kClosed || !GetFileSizeEx(handle_of(handle_), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

Result<std::filesystem::path> File::final_path() const {
    if (handle_ == kClosed)
        return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    return final_path_of(handle_of(handle_));
}

Result<File> open_file(const std::filesystem::path& path, OpenMode mode) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return fail("path contains NUL byte(s)");
    // Attribute reading with every write mode, so that what was written can be looked at
    // through the same handle (file_stamp.h); it takes no part in sharing.
    DWORD access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
    DWORD disposition = OPEN_ALWAYS;
    switch (mode) {
        case OpenMode::read:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case OpenMode::write_truncate:
            // Opened as it is and cut below: CREATE_ALWAYS with normal attributes is refused for
            // an existing hidden or system file, and would clear its attributes otherwise.
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::write_keep:
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::append:
            // Append data without write data: the system puts every write at the end of the
            // file in one piece, whoever else appends.
            access = FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::read_own:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case OpenMode::write_new:
            disposition = CREATE_NEW;
            break;
    }
    // Without backup semantics a folder cannot be opened: reading one fails here, as it should.
    const HANDLE handle = CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::unexpected(last_os_error());
    File file(reinterpret_cast<std::intptr_t>(handle));
    // Only a disk file has a length to cut; a device such as NUL has none.
    if (mode == OpenMode::write_truncate && GetFileType(handle) == FILE_TYPE_DISK &&
        !SetEndOfFile(handle))
        return std::unexpected(last_os_error());
    return file;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (from.native().find(L'\0') != std::wstring::npos ||
        to.native().find(L'\0') != std::wstring::npos)
        return fail("path contains NUL byte(s)");
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(last_os_error());
    return {};
}

bool path_exists(const std::filesystem::path& path) {
    if (path.native().find(L'\0') != std::wstring::npos)
        return false;
    // Opening with no access rights follows links and works for folders too.
    const HANDLE handle = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

EntryOwner entry_owner(const std::filesystem::path& path) {
    // The temporary folder and the profile are the user's own on Windows.
    return path_exists(path) ? EntryOwner::this_user : EntryOwner::none;
}

}  // namespace oxu
