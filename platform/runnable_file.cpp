/*
 * Reduces a location to the bare file name, then looks up its last extension in
 * kRunnableExtensions.
 */
#include "platform/runnable_file.h"

#include <algorithm>

#include "platform/ascii.h"

namespace oxu {

std::optional<std::string_view> runnable_extension(std::string_view location) {
    // Without a separator, npos + 1 wraps to 0 and the whole text is kept.
    std::string_view name = location.substr(location.find_last_of("/\\") + 1);
    // The drive goes before the stream cut, which would otherwise leave only "C" of "C:run.bat".
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    name = name.substr(0, name.find(':'));
    name = name.substr(0, name.find_last_not_of(". ") + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string_view extension = name.substr(dot);
    const auto* found = std::find_if(
        std::begin(kRunnableExtensions), std::end(kRunnableExtensions),
        [&](std::string_view runnable) { return equal_ignoring_case(extension, runnable); });
    if (found == std::end(kRunnableExtensions))
        return std::nullopt;
    // The view points into the constant table, so it outlives `location`.
    return *found;
}

}  // namespace oxu
