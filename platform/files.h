// Files opened for one operation, with the sharing rules the program relies on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu {

enum class OpenMode {
    read,            // read only; the file must exist
    write_truncate,  // write only; created when missing, truncated to zero length when present
    write_keep,      // write only; created when missing, content left as it is
    append,          // write only; created when missing; every write lands at the end of the
                     // file as one piece, even while other handles (or programs) append too
    write_new,       // write only; created, and failing when anything by that name is there
                     // already (a link included, which is not followed)
    read_own,        // as read, for a file in a folder that other users can write to: on POSIX
                     // a link is not followed (fails with ELOOP), and anything but a regular
                     // file of this process's user fails with "not this user's own file". The
                     // same as read on Windows, where such folders are the user's own.
};

// An open file, closed when the owner goes away. On Windows every open shares read, write
// and delete access with other openers, so readers and writers elsewhere are never locked out.
class File {
  public:
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Takes over `handle`, a descriptor (POSIX) or HANDLE (Windows) that the system just opened
    // for a file, so that it is closed with this object.
    static File adopt(std::intptr_t handle) noexcept { return File(handle); }

    // Writes every byte at the current position. Partial writes are continued with the rest,
    // interrupted writes are retried; a write that accepts no bytes fails with
    // "failed to write whole buffer". Other failures give the operating-system error.
    Status write_all(std::string_view bytes);

    // Writes every byte at `offset`, as write_all does at the current position (which moves
    // past them on Windows and stays on POSIX). Fails as write_all does; on a pipe or device,
    // which has no offsets, with the operating-system error.
    Status write_all_at(std::uint64_t offset, std::string_view bytes);

    // Makes the file `length` bytes long: cut there, or grown with zero bytes. Fails with the
    // operating-system error.
    Status set_length(std::uint64_t length);

    // Reads up to `buffer.size()` bytes; 0 means end of file.
    Result<std::size_t> read_some(std::span<char> buffer);

    // Reads from the current position to the end of the file.
    Result<std::string> read_all();

    // The file's size as the file system reports it for the open file, or nothing when it
    // cannot be obtained.
    std::optional<std::uint64_t> size() const;

    // The fully resolved absolute path of the open file (Windows: GetFinalPathNameByHandleW
    // with default flags, so a drive path carries the \\?\ prefix; POSIX: the resolved path).
    Result<std::filesystem::path> final_path() const;

    // True when the open file is an ordinary file on a disk, so that reading it to its end
    // ends: not a device (such as /dev/zero), pipe, socket or folder. False when it cannot be
    // told.
    bool is_regular() const;

    // Closes now and gives what the system reported: on some file systems a failed write only
    // shows here. Later calls on this object fail; closing a closed file is no error. The
    // destructor closes quietly otherwise.
    Status close();

    // The system's handle of the open file (a descriptor on POSIX, a HANDLE on Windows), for
    // the calls of platform/ that hand the file to the system; -1 once closed.
    std::intptr_t native_handle() const noexcept { return handle_; }

  private:
    friend Result<File> open_file(const std::filesystem::path& path, OpenMode mode);
    explicit File(std::intptr_t handle) noexcept : handle_(handle) {}
    // Closes the handle if open; 0, or the error code the system gave for the close.
    int release() noexcept;
    // No open file: -1 is both an invalid descriptor and INVALID_HANDLE_VALUE.
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_;
};

// Opens `path` in `mode`. A path holding a NUL character is refused before the operating
// system is asked ("path contains NUL byte(s)"); other failures give the operating-system error,
// whose code is then also the thread's last error (last_os_error_code()).
// Opening never waits for another program: on POSIX a pipe with nobody reading it fails to open
// for writing (ENXIO), and one with nobody writing opens for reading at once.
Result<File> open_file(const std::filesystem::path& path, OpenMode mode);

// Renames the file at `from` to `to`, replacing a file already there. Fails with the
// operating-system error (a folder at `to`, no access, another volume).
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// True when the file system can report attributes of the entry at `path` (links followed);
// any failure in asking counts as false.
bool path_exists(const std::filesystem::path& path);

// Who the entry at `path` itself (a link is not followed) belongs to, for files in a folder that
// other users can write to.
enum class EntryOwner {
    none,        // nothing there, or nothing the system can report
    this_user,   // not a link, and owned by this process's user (Windows: anything there)
    other_user,  // a link, or an entry of another user (POSIX only)
};
EntryOwner entry_owner(const std::filesystem::path& path);

}  // namespace oxu
