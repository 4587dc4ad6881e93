// What an open file does the same way on every platform, on top of the calls that differ
// (opening, reading, writing, closing), which are in files_posix.cpp and files_win32.cpp.
#include "platform/files.h"

#include "platform/os_error.h"

namespace oxu {

File::File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

File::~File() {
    release();
}

Result<std::string> File::read_all() {
    std::string content;
    if (const std::optional<std::uint64_t> known = size(); known && *known < (1u << 30)) {
        content.reserve(static_cast<std::size_t>(*known));
    }
    char buffer[16384];
    while (true) {
        const Result<std::size_t> got = read_some(buffer);
        if (!got)
            return std::unexpected(got.error());
        if (*got == 0)
            return content;
        content.append(buffer, *got);
    }
}

Status File::close() {
    const int code = release();
    if (code != 0)
        return std::unexpected(os_error(code));
    return {};
}

}  // namespace oxu
