// A look at a file that tells one state of it from another without opening it: which file the
// path names, its size and when its content last changed. For noticing that another program
// changed a file (a database) that this one reads now and then.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace oxu {

struct FileStamp {
    std::uint64_t volume = 0;  // POSIX: the device; Windows: the volume serial number
    std::uint64_t file = 0;    // POSIX: the inode; Windows: the file index
    std::uint64_t size = 0;
    std::chrono::system_clock::time_point modified{};

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file `path` names (a link is followed), or nothing when nothing is there or
// the system cannot tell. POSIX: one stat, the file is not opened (a descriptor closed on a
// database file would drop the locks SQLite holds on it through others). Windows: the file is
// opened with no access rights, which conflicts with no other opener, asked and closed.
// May block as long as the file system does not answer.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// File systems keep a file's modification time in steps (a clock tick of some milliseconds, two
// seconds on FAT): a second change within the step of the first leaves the same time, and the
// same size when it rewrote bytes in place. A stamp whose time is within this of now may
// therefore still change without showing it.
inline constexpr std::chrono::seconds kStampSettleTime{3};

// Whether `stamp` was taken so soon after the change it shows that a later change could look
// the same (kStampSettleTime), as judged at `now`.
bool stamp_may_hide_changes(const FileStamp& stamp, std::chrono::system_clock::time_point now);

}  // namespace oxu
