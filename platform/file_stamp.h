// What tells one state of a file from another: which file a path names, its size and when its
// content last changed. Used to notice that another program changed a file this one reads now
// and then (the settings database), and to set a written file's last-write time again for
// readers that compare that time in whole seconds and would miss a second write inside one
// second.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/error.h"
#include "platform/files.h"

namespace oxu {

// The identity of a file on a disk and the state it was left in: while a file keeps all four,
// nobody has replaced, removed or written it.
struct FileStamp {
    std::uint64_t volume = 0;  // POSIX: the device; Windows: the volume's serial number
    std::uint64_t index = 0;   // POSIX: the inode; Windows: the file index
    std::uint64_t size = 0;
    std::chrono::sys_time<std::chrono::nanoseconds> modified{};  // the last-write time

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names (a link is followed), or nothing when nothing is there or
// the system cannot tell. POSIX: one stat, the file is not opened (a descriptor closed on a
// database file would drop the locks SQLite holds on it through others). Windows: the file is
// opened with no access rights, which conflicts with no other opener, asked and closed.
// May block as long as the file system does not answer.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// The stamp of the open `file`, read from its handle (one fstat or one
// GetFileInformationByHandle); nothing when it is not an ordinary file on a disk or the system
// cannot say. On Windows the file must be open with attribute reading, as every write mode of
// open_file grants.
std::optional<FileStamp> stamp_of(const File& file);

// The stamp that `file`, just written through this handle and about to be closed, keeps once it
// is closed; nothing as stamp_of. Windows: NTFS may set the last-write time of a file written
// through a handle again when that handle closes, so a stamp read before the close could differ
// from every later one; the time is therefore set explicitly to the clock now (SetFileTime, which
// keeps the system from changing it at the close) before it is read. A time that cannot be set
// gives nothing. POSIX: stamp_of, since a close changes no time there.
std::optional<FileStamp> written_stamp(const File& file);

// File systems keep a file's modification time in steps (a clock tick of some milliseconds, two
// seconds on FAT): a second change within the step of the first leaves the same time, and the
// same size when it rewrote bytes in place. A stamp whose time is within this of now may
// therefore still change without showing it.
inline constexpr std::chrono::seconds kStampSettleTime{3};

// Whether `stamp` was taken so soon after the change it shows that a later change could look
// the same (kStampSettleTime), as judged at `now`.
bool stamp_may_hide_changes(const FileStamp& stamp, std::chrono::system_clock::time_point now);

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
