#include "web/windows_path.h"

namespace oxu::web {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

bool is_windows_absolute(std::string_view location) {
    // Every form that starts with two backslashes is a prefix that is rooted by itself: the
    // verbatim forms ("\\?\"), the device form ("\\.\") and a UNC share ("\\server\share").
    if (location.starts_with("\\\\"))
        return true;
    // A drive prefix, rooted only when a separator follows the colon.
    return location.size() >= 3 && is_ascii_letter(location[0]) && location[1] == ':' &&
           is_separator(location[2]);
}

bool is_absolute_location(std::string_view location) {
#ifdef _WIN32
    return is_windows_absolute(location);
#else
    return location.starts_with('/');
#endif
}

}  // namespace oxu::web
