// Where the program keeps its files, and conversions between UTF-8 text and native paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu {

// The current user's profile folder (Windows: FOLDERID_Profile; POSIX: $HOME, else the
// password database). Fails only when the system knows no such folder.
Result<std::filesystem::path> profile_folder();

// The user's temporary folder (Windows: GetTempPathW; POSIX: $TMPDIR, else /tmp).
std::filesystem::path temp_folder();

// Creates `folder` and any missing parents. An existing folder is no error; a file in the
// way, or no permission, gives the operating-system error.
Status create_folders(const std::filesystem::path& folder);

// A native path from UTF-8 text. Fails on text that is not valid UTF-8.
Result<std::filesystem::path> path_from_utf8(std::string_view text);

// UTF-8 text of a native path. Fails when the path is not valid Unicode (for example a
// lone UTF-16 surrogate on Windows, or bytes that are not UTF-8 on POSIX).
Result<std::string> path_to_utf8(const std::filesystem::path& path);

}  // namespace oxu
