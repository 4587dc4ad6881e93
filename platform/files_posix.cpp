/*
 * Carries out the open file of files.h and its free functions with POSIX calls on a descriptor.
 * open_file turns a mode into flags, opens, wraps the descriptor in a File at once and then checks
 * what was opened; the File closes it through release. Each call on a File tests for kClosed
 * first, and functions that take a path refuse a NUL in it, since c_str() would end there and name
 * another file. Where a Result or Status is returned, a system failure comes back as the error of
 * the failing call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

int File::release() noexcept {
    if (handle_ == kClosed)
        return 0;
    // The descriptor is gone whatever close reports, so it is never retried; EINTR says nothing
    // about the data.
    const int result = ::close(fd_of(handle_));
    handle_ = kClosed;
    return result != 0 && errno != EINTR ? errno : 0;
}

bool File::is_regular() const {
    struct stat info {};
    return handle_ != kClosed && ::fstat(fd_of(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

Status File::write_all(std::string_view bytes) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(EBADF));
    while (!bytes.empty()) {
        // A count above SSIZE_MAX could not be told in write's signed result, so larger input goes
        // out in pieces.
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
        const ssize_t written = ::write(fd_of(handle_), bytes.data(), chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (written == 0)
            return fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Status File::write_all_at(std::uint64_t offset, std::string_view bytes) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(EBADF));
    while (!bytes.empty()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
        const ssize_t written =
            ::pwrite(fd_of(handle_), bytes.data(), chunk, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        if (written == 0)
            return fail("failed to write whole buffer");
        // Both move by what was accepted: 10 bytes at offset 100 with 4 written leave 6 bytes for
        // offset 104. pwrite leaves the descriptor's own position alone.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return {};
}

Status File::set_length(std::uint64_t length) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(EBADF));
    // The position stays where it was, so a write after a cut may start past the new end and leave
    // zero bytes between.
    while (::ftruncate(fd_of(handle_), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
    return {};
}

Result<std::size_t> File::read_some(std::span<char> buffer) {
    if (handle_ == kClosed)
        return std::unexpected(os_error(EBADF));
    const std::size_t chunk = std::min<std::size_t>(buffer.size(), SSIZE_MAX);
    while (true) {
        const ssize_t got = ::read(fd_of(handle_), buffer.data(), chunk);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
}

std::optional<std::uint64_t> File::size() const {
    struct stat info {};
    if (handle_ == kClosed || ::fstat(fd_of(handle_), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Result<std::filesystem::path> File::final_path() const {
    if (handle_ == kClosed)
        return std::unexpected(os_error(EBADF));
    // On Linux this entry is a link to the open file, which realpath resolves; it fails when the
    // link's target is no name in the file system, as for a pipe.
    const std::string link = "/proc/self/fd/" + std::to_string(handle_);
    char* resolved = ::realpath(link.c_str(), nullptr);
    if (resolved == nullptr)
        return std::unexpected(last_os_error());
    std::filesystem::path path(resolved);
    std::free(resolved);
    return path;
}

Result<File> open_file(const std::filesystem::path& path, OpenMode mode) {
    if (path.native().find('\0') != std::string::npos)
        return fail("path contains NUL byte(s)");
    // Without O_NONBLOCK, opening a FIFO waits until a program opens its other end, which may be
    // never. Blocking reads and writes are switched back on right after the open. A file that
    // the open itself creates is never a FIFO, and needs neither.
    const bool creates = mode == OpenMode::write_new;
    int flags = creates ? O_CLOEXEC : O_CLOEXEC | O_NONBLOCK;
    switch (mode) {
        case OpenMode::read:
            flags |= O_RDONLY;
            break;
        case OpenMode::write_truncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case OpenMode::write_keep:
            flags |= O_WRONLY | O_CREAT;
            break;
        case OpenMode::append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case OpenMode::read_own:
            // O_NOFOLLOW refuses a link only as the last part of the path; links among its folders
            // are still followed.
            flags |= O_RDONLY | O_NOFOLLOW;
            break;
        case OpenMode::write_new:
            // With O_EXCL the check for an existing name and the creation are one step, so no
            // other program can slip in between.
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
    }
    int fd;
    do {
        // The mode counts only for a file created here, and the umask takes bits away: 0666 under
        // 022 gives 0644.
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    // Owned from here on, so that the failing returns below close the descriptor.
    File file(fd);
    if (creates)
        return file;
    // Clears this one flag and writes the others back, which keeps O_APPEND.
    if (const int status = ::fcntl(fd, F_GETFL);
        status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
        return std::unexpected(last_os_error());
    // A folder opens for reading here, but not on Windows; callers show the error either way.
    if (mode == OpenMode::read || mode == OpenMode::read_own) {
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return std::unexpected(last_os_error());
        // Asked before the ownership check, so a folder gives EISDIR in both modes.
        if (S_ISDIR(info.st_mode))
            return std::unexpected(os_error(EISDIR));
        if (mode == OpenMode::read_own && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()))
            return fail("not this user's own file");
    }
    return file;
}

Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (from.native().find('\0') != std::string::npos ||
        to.native().find('\0') != std::string::npos)
        return fail("path contains NUL byte(s)");
    // When both names are hard links to one file, rename succeeds and leaves both in place.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return std::unexpected(last_os_error());
    return {};
}

bool path_exists(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos)
        return false;
    struct stat info {};
    // stat follows links, so a link to nothing counts as missing here, while entry_owner reports
    // it as other_user.
    return ::stat(path.c_str(), &info) == 0;
}

EntryOwner entry_owner(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos)
        return EntryOwner::none;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return EntryOwner::none;
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid())
        return EntryOwner::other_user;
    return EntryOwner::this_user;
}

}  // namespace oxu
