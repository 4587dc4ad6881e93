// UTF-8 checks and conversions between UTF-8 and UTF-16, for text and native paths.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace oxu {

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at `text[at]`, or 0 when the
// bytes there are not one: a stray continuation byte, a truncated sequence, an overlong form,
// an encoded surrogate (U+D800 to U+DFFF) or a value above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// True when the whole of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// UTF-16 of UTF-8 text, or nothing when the text is not well-formed UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// UTF-8 of UTF-16 text, or nothing when it holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view text);

// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

}  // namespace oxu
