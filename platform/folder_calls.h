// The two single-folder calls that create_folders (paths.cpp) is built on, one version per
// platform in paths_posix.cpp and paths_win32.cpp. For the platform layer only.
#pragma once

#include <filesystem>

namespace oxu {

// True when `path` names a folder (links followed); any failure in asking counts as false.
bool is_folder(const std::filesystem::path& path);

// Creates the one folder `path`, whose parent must exist: 0, or the system's error code.
int make_folder(const std::filesystem::path& path);

}  // namespace oxu
