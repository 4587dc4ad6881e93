#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/content_replace_steps.h"
#include "platform/file_information_win32.h"
#include "platform/handles_win32.h"
#include "platform/os_error.h"

namespace oxu::replace_steps {
namespace {

// The attributes a new file takes over from the one it replaces. Read-only never gets here: such
// a file cannot be opened for writing.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Pauses between tries of a replace that the system refused, about 30 ms in all: a virus
// scanner or an indexer that opened the file for a moment is gone by then; a reader that keeps
// it open is not, and the bytes are then written in place.
constexpr int kReplacePausesMs[] = {1, 2, 4, 8, 16};

// The refusals of a replace that another program's open handle causes.
bool held_by_another(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_LOCK_VIOLATION;
}

// 0 when `path` can be opened for deleting, which a replace needs; otherwise the system's
// refusal. Asked before a replace unless the look at the target just found it deletable, so that
// a reader holding the file without delete sharing is seen the same way on Windows and under
// Wine.
DWORD delete_refusal(const std::filesystem::path& path) {
    const HANDLE handle =
        CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    CloseHandle(handle);
    return 0;
}

StepFailure os_failure(Refusal refusal = Refusal::none) {
    return StepFailure{refusal, last_os_error()};
}

}  // namespace

Result<TargetFacts> look_at(const std::filesystem::path& path) {
    TargetFacts facts;
    // The name itself, links not followed: a symbolic link (or a junction) is written through.
    const DWORD named = GetFileAttributesW(path.c_str());
    if (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        facts.link = true;
        return facts;
    }
    // Opened as a drop in place would open it, without creating or cutting it, so that a file
    // that cannot be written (read-only, a folder, held without write sharing) fails here with
    // the same error. Asked for deleting at the same time, which saves the replace a check of
    // its own in the common case; refused that for any reason (a reader without delete sharing,
    // no right to delete, a device), it is opened for writing alone.
    const auto open = [&](DWORD access) {
        return CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const auto missing = [](DWORD code) {
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    };
    HANDLE handle = open(GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES);
    facts.deletable = handle != INVALID_HANDLE_VALUE;
    if (!facts.deletable && !missing(GetLastError()))
        handle = open(GENERIC_WRITE | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (missing(code))
            return facts;
        return std::unexpected(os_error(static_cast<int>(code)));
    }
    facts.exists = true;
    facts.regular = GetFileType(handle) == FILE_TYPE_DISK;
    if (facts.regular) {
        const std::optional<FileInformation> info = file_information(handle);
        if (!info) {
            const Error error = last_os_error();
            CloseHandle(handle);
            return std::unexpected(error);
        }
        facts.links = info->links;
        facts.attributes = info->attributes;
        facts.created = info->created;
    }
    CloseHandle(handle);
    return facts;
}

Step<File> create_temporary(const std::filesystem::path& temporary, const TargetFacts& target) {
    Result<File> file = open_file(temporary, OpenMode::write_new);
    if (!file) {
        const int code = last_os_error_code();
        const Refusal refusal = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                                    ? Refusal::name_taken
                                : code == ERROR_ACCESS_DENIED ? Refusal::no_create_rights
                                                              : Refusal::none;
        return std::unexpected(StepFailure{refusal, std::move(file.error())});
    }
    if (!target.exists)
        return std::move(*file);
    // What the new file keeps of the old one: its creation time and its hidden and system
    // attributes.
    const FILETIME created{static_cast<DWORD>(target.created),
                           static_cast<DWORD>(target.created >> 32)};
    const DWORD kept = target.attributes & kKeptAttributes;
    if (!SetFileTime(reinterpret_cast<HANDLE>(file->native_handle()), &created, nullptr, nullptr) ||
        (kept != 0 && !SetFileAttributesW(temporary.c_str(), kept))) {
        StepFailure failure = os_failure();
        file->close();
        remove_quietly(temporary);
        return std::unexpected(std::move(failure));
    }
    return std::move(*file);
}

// One rename with replacement, MoveFileExW, also when the target exists. ReplaceFileW, which
// keeps more of the old file (its ACL, its short name), is two renames under Wine, with a moment
// between them when the target is missing: readers found it so, and a program killed there left
// it missing (4 of 20 kills), with a file of Wine's own ("rf*.tmp") holding the old text.
Step<void> put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        const TargetFacts& facts) {
    for (std::size_t tries = 0;; ++tries) {
        const bool check = facts.exists && (tries > 0 || !facts.deletable);
        DWORD code = check ? delete_refusal(target) : 0;
        if (code == 0) {
            if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
                return {};
            code = GetLastError();
        }
        if (!facts.exists || !held_by_another(code))
            return std::unexpected(StepFailure{Refusal::none, os_error(static_cast<int>(code))});
        if (tries == std::size(kReplacePausesMs)) {
            return std::unexpected(
                StepFailure{Refusal::held_open, os_error(static_cast<int>(code))});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kReplacePausesMs[tries]));
    }
}

void remove_quietly(const std::filesystem::path& path) {
    DeleteFileW(path.c_str());
}

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

}  // namespace oxu::replace_steps
