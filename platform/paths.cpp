// What working with paths does the same way on every platform, on top of the calls that differ,
// which are in paths_posix.cpp and paths_win32.cpp.
#include "platform/paths.h"

#include <vector>

#include "platform/folder_calls.h"
#include "platform/os_error.h"

namespace oxu {

Status create_folders(const std::filesystem::path& folder) {
    if (folder.native().find(std::filesystem::path::value_type{}) !=
        std::filesystem::path::string_type::npos)
        return fail("path contains NUL byte(s)");
    // The usual case, on every request: the folder is there. One look instead of a failed
    // attempt at every level.
    if (is_folder(folder))
        return {};
    std::vector<std::filesystem::path> levels;  // the folder and its parents, innermost first
    for (std::filesystem::path at = folder; !at.empty(); at = at.parent_path()) {
        levels.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // Outermost first. A parent that cannot be made is passed over: either it is a folder
    // already (a drive root, or one we may not write to) or the next level fails and tells why.
    for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
        const int code = make_folder(*level);
        if (code == 0 || level != levels.rend() - 1)
            continue;
        // There already (or made by someone else meanwhile): that is what was asked for.
        if (is_folder(*level))
            break;
        return std::unexpected(os_error(code));
    }
    return {};
}

}  // namespace oxu
