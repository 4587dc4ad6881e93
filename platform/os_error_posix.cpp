#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace oxu {
namespace {

// strerror_r comes in two shapes: the GNU one returns the text (which may not be `buffer`), the
// XSI one fills `buffer` and returns 0 on success.
[[maybe_unused]] std::string strerror_text(const char* text, const char*) {
    return text;
}
[[maybe_unused]] std::string strerror_text(int result, const char* buffer) {
    return result == 0 ? std::string(buffer) : std::string("Unknown error");
}

}  // namespace

int last_os_error_code() {
    return errno;
}

Error os_error(int code) {
    char buffer[256] = {};
    std::string text = strerror_text(strerror_r(code, buffer, sizeof buffer), buffer);
    return Error{text + " (os error " + std::to_string(code) + ")"};
}

Error last_os_error() {
    // Callers may still look at errno afterwards.
    const int code = errno;
    Error error = os_error(code);
    errno = code;
    return error;
}

}  // namespace oxu
