// The name the operating system itself gives an existing file or folder.
#pragma once

#include <filesystem>

#include "platform/error.h"

namespace oxu {

// The fully resolved absolute path of the entry at `path`, as the operating system reports it
// for the opened entry: links followed, `.` and `..` gone. Works for folders as well as files.
// Windows: GetFinalPathNameByHandleW with default flags, so a drive path carries the
// extended-length prefix (\\?\C:\...). POSIX: realpath. Fails with the operating-system error when
// nothing exists at `path` or it cannot be opened, and with "path contains NUL byte(s)" before
// asking the system.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

}  // namespace oxu
