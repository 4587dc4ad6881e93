/*
 * Keeps one descriptor per open log file and does both changes to that file, appending and
 * renaming, under an exclusive flock. Each of them first compares device and inode of the
 * descriptor with those of the path, after the lock is held, because the file may have been
 * renamed during the wait. A mismatch is reported as false, not as an error, and leaves the files
 * untouched.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/log_file_handle.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

// An advisory lock on the whole file, held for one append or one rotation. Every copy of the
// program takes it, so an append knows where it starts and a rotation sees no append half done.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { ::flock(fd_, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

Result<LogFileHandle> LogFileHandle::open(const std::filesystem::path& path) {
    if (path.native().find('\0') != std::string::npos)
        return fail("path contains NUL byte(s)");
    // Without O_NONBLOCK a FIFO named as the log would hold the writer until a reader came.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    // Takes ownership before the fcntl calls, so a failure there closes the descriptor on return.
    LogFileHandle handle(fd);
    // The flag was needed for opening only; once it is cleared, a write waits instead of failing
    // with EAGAIN.
    if (const int status = ::fcntl(fd, F_GETFL);
        status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
        return std::unexpected(last_os_error());
    return handle;
}

LogFileHandle::LogFileHandle(LogFileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

LogFileHandle& LogFileHandle::operator=(LogFileHandle&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (handle_ != kClosed)
            ::close(fd_of(handle_));
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

LogFileHandle::~LogFileHandle() {
    if (handle_ != kClosed)
        ::close(fd_of(handle_));
}

Result<bool> LogFileHandle::append(std::string_view entry, const std::filesystem::path& path) {
    const int fd = fd_of(handle_);
    const FileLock lock(fd);
    // The size read here, under the lock, is where this entry starts and what a failed write is
    // cut back to.
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return std::unexpected(last_os_error());
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != before.st_dev ||
        named.st_ino != before.st_ino)
        return false;
    std::string_view rest = entry;
    // One write may take only part of the entry; the loop goes on with the remainder, and O_APPEND
    // puts it at the end.
    while (!rest.empty()) {
        const ssize_t written =
            ::write(fd, rest.data(), std::min<std::size_t>(rest.size(), SSIZE_MAX));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // Saved first, since the calls below may overwrite errno.
            const Error error =
                written < 0 ? last_os_error() : Error{"failed to write whole buffer"};
            // Nobody else appends while the lock is held, so everything past the old end is ours.
            struct stat after {};
            // For example, with 1000 bytes before and 300 of 500 written, the size is 1300 and is
            // cut back to 1000.
            if (::fstat(fd, &after) == 0 && after.st_size > before.st_size) {
                while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
                }
            }
            return std::unexpected(error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::uint64_t> LogFileHandle::size() const {
    struct stat info {};
    if (::fstat(fd_of(handle_), &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

Result<bool> LogFileHandle::set_aside_if_current(const std::filesystem::path& path,
                                                 const std::filesystem::path& aside) {
    const int fd = fd_of(handle_);
    const FileLock lock(fd);
    struct stat open_file {};
    struct stat named {};
    if (::fstat(fd, &open_file) != 0)
        return std::unexpected(last_os_error());
    // Of two processes that find the same file full, the second gets the lock after the rename and
    // stops here; otherwise it would move the fresh log over the one just set aside.
    if (::stat(path.c_str(), &named) != 0 || named.st_dev != open_file.st_dev ||
        named.st_ino != open_file.st_ino)
        return false;
    if (::rename(path.c_str(), aside.c_str()) != 0)
        return std::unexpected(last_os_error());
    return true;
}

}  // namespace oxu
