// What tells one written file from another, and setting its last-write time again afterwards
// for readers that compare that time in whole seconds and would miss a second write inside one
// second.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/files.h"

namespace oxu {

// The identity of an ordinary file on a disk and the state it was left in: while a file keeps
// all four, nobody has replaced, removed or written it.
struct FileStamp {
    std::uint64_t volume = 0;  // POSIX: the device; Windows: the volume's serial number
    std::uint64_t index = 0;   // POSIX: the inode; Windows: the file index
    std::uint64_t size = 0;
    std::chrono::sys_time<std::chrono::nanoseconds> modified{};  // the last-write time

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the open `file`, read from its handle (one fstat or one
// GetFileInformationByHandle); nothing when it is not an ordinary file on a disk or the system
// cannot say. On Windows the file must be open with attribute reading, as every write mode of
// open_file grants.
std::optional<FileStamp> stamp_of(const File& file);

// Sets the last-write time of the file at `path` (links followed) to the system clock now,
// never ahead of it, when the file there is still the one `written` describes. Opens the file
// without creating it and without write access to its content (POSIX: for reading, the time
// set with futimens; Windows: for attribute access with read, write and delete sharing, the
// time set with SetFileTime), so its bytes are never touched. Returns the file's new stamp.
// Fails with "the file is no longer the one written" when another file is there now or the
// file changed, with the operating-system error when the file is missing or cannot be opened
// or set; the file is then left as it is and nothing is created.
Result<FileStamp> touch_if_unchanged(const std::filesystem::path& path, const FileStamp& written);

}  // namespace oxu
