// The log file's open handle, shared by log_file.cpp and its platform parts: appends whole
// entries under a lock that every copy of the program takes for the same file, and sets the
// file aside only while its path still names it. Every copy of the program follows the same
// rules, so two processes logging to one file never tear a line or rotate each other's file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.h"

namespace oxu {

class LogFileHandle {
  public:
    // Opens `path` for appending, created when missing (its folder must exist). On Windows the
    // file is shared for reading, writing and deletion, so viewers are never locked out.
    // Fails with the operating-system error.
    static Result<LogFileHandle> open(const std::filesystem::path& path);

    LogFileHandle(LogFileHandle&& other) noexcept;
    LogFileHandle& operator=(LogFileHandle&& other) noexcept;
    LogFileHandle(const LogFileHandle&) = delete;
    LogFileHandle& operator=(const LogFileHandle&) = delete;
    ~LogFileHandle();

    // Holding the file's lock (which may mean waiting for another process's append or
    // rotation): when `path` still names this very file (as set_aside_if_current tells it),
    // appends `entry` at its end as one piece and gives true; when `path` names another file or
    // nothing (another process set this one aside, somebody removed it), writes nothing and gives
    // false. When the write fails part of the way (a full disk), the part written is cut off
    // again, so the file never ends inside an entry. Fails with the operating-system error.
    Result<bool> append(std::string_view entry, const std::filesystem::path& path);

    // The size of the open file, or nothing when it cannot be obtained.
    std::optional<std::uint64_t> size() const;

    // Holding the file's lock: when `path` still names this very file (POSIX: the same device
    // and inode; Windows: the same volume serial number and file index), renames it to `aside`,
    // replacing what is there, and gives true. When `path` names another file, or nothing
    // (another process set this one aside already), renames nothing and gives false. Fails with
    // the error of the rename, for instance when a reader holds either file without delete
    // sharing on Windows; nothing has changed then.
    Result<bool> set_aside_if_current(const std::filesystem::path& path,
                                      const std::filesystem::path& aside);

  private:
    explicit LogFileHandle(std::intptr_t handle) noexcept : handle_(handle) {}
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_;
};

}  // namespace oxu
