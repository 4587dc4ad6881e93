// The text an overlay shows of a target's content.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oxu::targets {

// The most of the target that an overlay shows.
inline constexpr std::size_t kOverlayTextLimit = 64 * 1024;

// The text a target's content shows: without its final line feed (one "\n" or "\r\n", which a
// drop adds), and of a content longer than kOverlayTextLimit the first bytes up to the last
// whole character within the limit. A content that is not UTF-8 text shows as empty.
std::string overlay_text(std::string_view content);

// overlay_text of the file at `location`, read on the calling thread (at most one byte past
// the limit is read). A missing or unreadable file, or one that is not a regular file, gives
// an empty text. May block as long as the file does not answer.
std::string read_overlay_text(std::string_view location);

}  // namespace oxu::targets
