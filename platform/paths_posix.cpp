#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace oxu {

Result<std::filesystem::path> profile_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE asks for a larger buffer; give up past 1 MiB.
    int rc;
    while ((rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (rc != 0)
        return std::unexpected(os_error(rc));
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return fail("the user has no home folder");
    }
    return std::filesystem::path(found->pw_dir);
}

std::filesystem::path temp_folder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
        return std::filesystem::path(tmp);
    }
    return std::filesystem::path("/tmp");
}

Status create_folders(const std::filesystem::path& folder) {
    if (folder.native().find('\0') != std::string::npos)
        return fail("path contains NUL byte(s)");
    // The usual case, on every request: the folder is there. One look instead of a failed
    // attempt at every level.
    if (struct stat info{}; stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return {};
    std::vector<std::filesystem::path> levels;  // the folder and its parents, innermost first
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        levels.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // Outermost first. A parent that cannot be made is passed over: either it is a folder
    // already (one we may not write to, say) or the next level fails and tells why.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        if (mkdir(level->c_str(), 0777) == 0)
            continue;
        const int code = errno;
        if (level != levels.rend() - 1)
            continue;
        struct stat info {};
        if (code == EEXIST && stat(level->c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            break;
        return std::unexpected(os_error(code));
    }
    return {};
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
