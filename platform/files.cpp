// What an open file does the same way on every platform; opening, reading, writing and closing
// are in files_posix.cpp and files_win32.cpp.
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

Status File::close() {
    const int code = release();
    if (code != 0)
        return std::unexpected(os_error(code));
    return {};
}

}  // namespace oxu
