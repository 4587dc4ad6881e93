#include "targets/overlay_text.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/utf8.h"

namespace oxu::targets {

std::string overlay_text(std::string_view content) {
    if (content.size() > kOverlayTextLimit) {
        std::size_t end = kOverlayTextLimit;
        // Back to the start of the character that the limit cuts, if it cuts one.
        while (end > 0 && (static_cast<unsigned char>(content[end]) & 0xC0) == 0x80)
            --end;
        content = content.substr(0, end);
    } else if (content.ends_with("\r\n")) {
        content.remove_suffix(2);
    } else if (content.ends_with('\n')) {
        content.remove_suffix(1);
    }
    if (!is_valid_utf8(content))
        return {};
    return std::string(content);
}

std::string read_overlay_text(std::string_view location) {
    Result<std::filesystem::path> path = path_from_utf8(location);
    if (!path)
        return {};
    Result<File> file = open_file(*path, OpenMode::read);
    // A device or a pipe might never end, or never answer a second reader.
    if (!file || !file->is_regular())
        return {};
    std::string content;
    char buffer[16384];
    while (content.size() <= kOverlayTextLimit) {
        const std::size_t room = std::min(sizeof buffer, kOverlayTextLimit + 1 - content.size());
        const Result<std::size_t> got = file->read_some(std::span<char>(buffer, room));
        if (!got)
            return {};
        if (*got == 0)
            break;
        content.append(buffer, *got);
    }
    return overlay_text(content);
}

}  // namespace oxu::targets
