// Which file names Windows runs as a program, or opens as a shortcut or an installer, when the
// file is opened: a text written to such a file becomes something that acts (in the Startup
// folder, at the next sign-in). Judged on the name alone, the same on every build, so that a
// location chosen on one build is judged alike on the other.
#pragma once

#include <optional>
#include <string_view>

namespace oxu {

// The extensions, in lower case with their dot.
inline constexpr std::string_view kRunnableExtensions[] = {
    ".bat", ".cmd", ".com", ".exe", ".scr", ".pif", ".ps1",       ".psm1",
    ".vbs", ".vbe", ".vb",  ".js",  ".jse", ".wsf", ".wsh",       ".ws",
    ".hta", ".msi", ".msp", ".msc", ".lnk", ".url", ".appref-ms", ".settingcontent-ms",
    ".scf", ".reg", ".cpl", ".jar", ".chm",
};

// The entry of kRunnableExtensions that the file `location` names ends in, or nothing. The file
// name is the last part of the path (after the last "/" or "\"), without a drive ("C:") before
// it and without a stream after it ("name:stream", "name::$DATA" write to the file "name"); its
// extension is compared without regard to case and without the dots and spaces at its end, which
// Windows drops from a name ("run.BAT. " is "run.bat").
std::optional<std::string_view> runnable_extension(std::string_view location);

}  // namespace oxu
