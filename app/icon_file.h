// The icon file: the embedded icon image copied to the temporary folder, where the tray loads
// it and the icon route serves it.
#pragma once

#include <filesystem>
#include <span>

#include "platform/error.h"

namespace oxu::app {

// "pyrel.ico" in the user's temporary folder, formed anew on each call.
std::filesystem::path icon_file_path();

// Writes `image` to `path` when nothing at all exists there (any failure to read the entry's
// attributes counts as nothing). The file is opened without truncation, so an entry that
// appears meanwhile is never cut short. Anything already at the path, whatever its content or
// kind, is left alone and counts as success. Fails with the error of opening or writing; a
// partly written file stays on disk and counts as present next time.
Status write_icon_file_if_missing(const std::filesystem::path& path,
                                  std::span<const unsigned char> image);

}  // namespace oxu::app
