#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_stamp.h"
#include "platform/os_error.h"

namespace oxu {
namespace {

FileStamp stamp_of_info(const struct stat& info) {
    return FileStamp{
        .volume = static_cast<std::uint64_t>(info.st_dev),
        .index = static_cast<std::uint64_t>(info.st_ino),
        .size = static_cast<std::uint64_t>(info.st_size),
        .modified = std::chrono::sys_time<std::chrono::nanoseconds>(
            std::chrono::seconds(info.st_mtim.tv_sec) +
            std::chrono::nanoseconds(info.st_mtim.tv_nsec)),
    };
}

std::optional<FileStamp> stamp_of_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return stamp_of_info(info);
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    int result;
    do {
        result = ::stat(path.c_str(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    return stamp_of_info(info);
}

std::optional<FileStamp> stamp_of(const File& file) {
    if (file.native_handle() == -1)
        return std::nullopt;
    return stamp_of_descriptor(static_cast<int>(file.native_handle()));
}

std::optional<FileStamp> written_stamp(const File& file) {
    return stamp_of(file);
}

Result<FileStamp> touch_if_unchanged(const std::filesystem::path& path, const FileStamp& written) {
    if (path.native().find('\0') != std::string::npos)
        return fail("path contains NUL byte(s)");
    // For reading, without waiting on a pipe: the time is set through the descriptor, and only
    // write permission on the file (or owning it) lets the system set it to the clock.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::unexpected(last_os_error());
    const File file = File::adopt(fd);
    if (stamp_of_descriptor(fd) != written)
        return fail("the file is no longer the one written");
    // The access time is left alone; the modification time becomes the system's own clock.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    if (::futimens(fd, times) != 0)
        return std::unexpected(last_os_error());
    const std::optional<FileStamp> touched = stamp_of_descriptor(fd);
    if (!touched)
        return std::unexpected(last_os_error());
    return *touched;
}

}  // namespace oxu
