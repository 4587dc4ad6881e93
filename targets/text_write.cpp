#include "targets/text_write.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/runnable_file.h"

namespace oxu::targets {

Result<Replacement> write_text_drop(std::string_view location, std::string_view text,
                                    ReplaceMode replace, ReplacedFile replaced) {
    // A location stored by an older build may name a file that Windows runs: never write it.
    if (const std::optional<std::string_view> extension = runnable_extension(location))
        return fail("Text drop to \"" + std::string(location) + "\" refused: a file ending in " +
                    std::string(*extension) +
                    " runs as a program on Windows; choose another location.");
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return std::unexpected(std::move(path.error()));

    std::string data;
    data.reserve(text.size() + 1);
    data.append(text).push_back('\n');

    Result<Replacement> written = replace_content(*path, data, replace, replaced);
    if (!written)  // the system's message alone does not say which file
        written.error().message =
            "Text drop to \"" + std::string(location) + "\" failed: " + written.error().message;
    return written;
}

}  // namespace oxu::targets
