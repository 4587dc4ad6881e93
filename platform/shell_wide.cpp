// UTF-8 to UTF-16, shared by both platforms so that it can be tested anywhere.
#include <cstdint>
#include <optional>

#include "platform/shell.h"

namespace oxu {
namespace {

struct Decoded {
    std::optional<char32_t> code_point;  // nothing: an ill-formed sequence
    std::size_t length;                  // bytes consumed, at least 1
};

// Decodes the sequence at the start of `bytes`. An ill-formed sequence consumes its maximal
// valid prefix (at least one byte), so each one becomes exactly one replacement character.
Decoded decode_one(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t need;
    char32_t value;
    std::uint8_t low = 0x80;   // bounds of the second byte, which exclude overlong forms,
    std::uint8_t high = 0xBF;  // surrogates and values above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {std::nullopt, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= bytes.size()) {
            return {std::nullopt, i};
        }
        const std::uint8_t next = byte(i);
        const std::uint8_t lo = i == 1 ? low : 0x80;
        const std::uint8_t hi = i == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            return {std::nullopt, i};
        }
        value = (value << 6) | (next & 0x3F);
    }
    return {value, need + 1};
}

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
    } else {
        const char32_t v = code_point - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

}  // namespace

Result<std::u16string> to_wide_strict(std::string_view text) {
    std::u16string out;
    out.reserve(text.size() + 1);
    bool ill_formed = false;
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        if (!d.code_point) {
            ill_formed = true;
        } else if (*d.code_point == 0) {
            return fail("path contains NUL byte(s)");
        } else {
            append_utf16(out, *d.code_point);
        }
        text.remove_prefix(d.length);
    }
    if (ill_formed) {
        return fail("text is not valid UTF-8");
    }
    out.push_back(u'\0');
    return out;
}

std::u16string to_wide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size() + 1);
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        append_utf16(out, d.code_point.value_or(U'\uFFFD'));
        text.remove_prefix(d.length);
    }
    out.push_back(u'\0');
    return out;
}

}  // namespace oxu
