#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/content_replace_steps.h"
#include "platform/os_error.h"

namespace oxu::replace_steps {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes a new file takes over from the one it replaces. Read-only never gets here: such
// a file cannot be opened for writing.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Pauses between tries of a replace that the system refused, about 30 ms in all: a virus
// scanner or an indexer that opened the file for a moment is gone by then; a reader that keeps
// it open is not, and the bytes are then written in place.
constexpr int kReplacePausesMs[] = {1, 2, 4, 8, 16};

// The refusals of ReplaceFileW that another program's open handle causes.
bool held_by_another(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
           code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED;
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
    // the same error.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return facts;
        return std::unexpected(os_error(static_cast<int>(code)));
    }
    facts.exists = true;
    facts.regular = GetFileType(handle) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info{};
    if (facts.regular) {
        if (!GetFileInformationByHandle(handle, &info)) {
            const Error error = last_os_error();
            CloseHandle(handle);
            return std::unexpected(error);
        }
        facts.links = info.nNumberOfLinks;
        facts.attributes = info.dwFileAttributes;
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
    // ReplaceFileW keeps the replaced file's attributes on real Windows; setting them here as
    // well keeps a hidden file hidden wherever the replace does not.
    if (const DWORD kept = target.attributes & kKeptAttributes; target.exists && kept != 0) {
        if (!SetFileAttributesW(temporary.c_str(), kept)) {
            StepFailure failure = os_failure();
            file->close();
            remove_quietly(temporary);
            return std::unexpected(std::move(failure));
        }
    }
    return std::move(*file);
}

Step<void> put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        const TargetFacts& facts) {
    if (!facts.exists) {
        if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return std::unexpected(os_failure());
        return {};
    }
    for (std::size_t tries = 0;; ++tries) {
        if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                         nullptr)) {
            return {};
        }
        const DWORD code = GetLastError();
        if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone and the new one still has its temporary name: one move ends
            // the gap.
            if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
                return std::unexpected(os_failure());
            return {};
        }
        if (!held_by_another(code))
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
