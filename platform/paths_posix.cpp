/*
 * Finds the user's folders from the environment first and falls back to the password database or a
 * fixed path. The stat and mkdir wrappers are the steps create_folders is built on. Native paths
 * here are plain bytes, so the UTF-8 conversions only check the text and copy it.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folder_calls.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace oxu {

Result<std::filesystem::path> profile_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size, hence the starting guess.
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE asks for a larger buffer; give up past 1 MiB.
    int rc;
    // getpwuid_r returns its error instead of setting errno. From 4096, eight doublings reach
    // 1048576 bytes; if that is still too small, ERANGE is reported below.
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0)
        return std::unexpected(os_error(rc));
    // A user without an entry gives rc 0 and a null `found`.
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return fail("the user has no home folder");
    }
    // pw_dir points into `buffer`, so the path must copy it before returning.
    return std::filesystem::path(found->pw_dir);
}

std::filesystem::path temp_folder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
        return std::filesystem::path(tmp);
    }
    return std::filesystem::path("/tmp");
}

bool is_folder(const std::filesystem::path& path) {
    // stat follows symbolic links, so a link to a folder counts as one.
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int make_folder(const std::filesystem::path& path) {
    return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

Result<std::filesystem::path> path_from_utf8(std::string_view text) {
    if (!is_valid_utf8(text))
        return fail("path is not valid UTF-8");
    return std::filesystem::path(std::string(text));
}

Result<std::string> path_to_utf8(const std::filesystem::path& path) {
    if (!is_valid_utf8(path.native()))
        return fail("path is not valid Unicode");
    return path.native();
}

}  // namespace oxu
