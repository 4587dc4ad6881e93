#include <sys/stat.h>

#include <cerrno>

#include "platform/file_stamp.h"

namespace oxu {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    int result;
    do {
        result = ::stat(path.c_str(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    const auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return FileStamp{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch))};
}

}  // namespace oxu
