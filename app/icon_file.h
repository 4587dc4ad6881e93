// The icon file: the embedded icon image copied to the temporary folder, where the tray loads
// it and the icon route serves it.
#pragma once

#include <filesystem>
#include <span>

#include "platform/error.h"

namespace oxu::app {

// "pyrel.ico" in the user's temporary folder, formed anew on each call.
std::filesystem::path icon_file_path();

// Makes sure the entry at `path` is this user's own before anyone uses it. On Linux the
// temporary folder is shared with other users, who may have put something there first.
//   - This user's own entry (not a link), whatever its content or kind: left alone, true.
//   - Nothing there: `image` is written to a new file (created only if still nothing is
//     there, never through a link), true.
//   - A link, or another user's entry: treated as missing. `image` goes to a new file beside
//     it, which then replaces it when the folder allows (true); when the folder does not (a
//     shared folder with the sticky bit), the new file is removed again and the answer is
//     false: nobody may use the file at `path`.
// Fails with the error of creating or writing the file when nothing was there; a partly
// written file stays on disk and counts as present next time.
Result<bool> write_icon_file_if_missing(const std::filesystem::path& path,
                                        std::span<const unsigned char> image);

}  // namespace oxu::app
