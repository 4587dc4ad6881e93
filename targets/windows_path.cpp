#include "targets/windows_path.h"

namespace oxu::targets {

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

bool is_windows_absolute(std::string_view location) {
    // The verbatim ("\\?\") and device ("\\.\") forms are rooted by themselves.
    if (location.starts_with("\\\\?\\") || location.starts_with("\\\\.\\"))
        return true;
    // So is a UNC share: two backslashes, a server name, a backslash and a share name.
    if (location.starts_with("\\\\")) {
        const std::string_view rest = location.substr(2);
        const std::size_t server_end = rest.find('\\');
        if (server_end == 0 || server_end == std::string_view::npos)
            return false;
        const std::string_view share = rest.substr(server_end + 1);
        return !share.empty() && share.front() != '\\';
    }
    // A drive prefix, rooted only when a separator follows the colon.
    return location.size() >= 3 && is_ascii_letter(location[0]) && location[1] == ':' &&
           is_separator(location[2]);
}

std::string_view without_copied_quotes(std::string_view location) {
    if (location.size() > 2 && location.front() == '"' && location.back() == '"')
        return location.substr(1, location.size() - 2);
    return location;
}

std::string_view location_as_stored(std::string_view location) {
#ifdef _WIN32
    return without_copied_quotes(location);
#else
    return location;
#endif
}

bool is_absolute_location(std::string_view location) {
#ifdef _WIN32
    return is_windows_absolute(location);
#else
    return location.starts_with('/');
#endif
}

}  // namespace oxu::targets
