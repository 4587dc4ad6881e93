// Whether a location names its file by an absolute path, judged on the text alone.
#pragma once

#include <string_view>

namespace oxu::targets {

// Windows rules: absolute when the text has both a prefix and a root. Prefixes are a drive
// ("C:"), a UNC share ("\\server\share"), a device ("\\.\name") and the verbatim forms
// ("\\?\..."). A drive has a root only with a separator ("\" or "/") right after the colon;
// the other prefixes are rooted by themselves. So "C:\a" and "\\server\share\a" are absolute;
// "C:a", "\a", "\\server" (no share), "a\b" and "" are not. Never looks at the file system.
bool is_windows_absolute(std::string_view location);

// Explorer's "Copy as path" wraps the path in double quotes, which no Windows path can hold:
// a location that begins and ends with `"` (and has something between) loses that one pair;
// any other text is returned whole. Never looks at the file system.
std::string_view without_copied_quotes(std::string_view location);

// The location as it is stored, from the text of the settings form: without the quotes of
// "Copy as path" in the Windows build; as typed on POSIX, where `"` is a valid file name
// character.
std::string_view location_as_stored(std::string_view location);

// The meaning of "absolute" for the platform this program runs on: the Windows rules above in
// the Windows build, a leading "/" on POSIX.
bool is_absolute_location(std::string_view location);

}  // namespace oxu::targets
