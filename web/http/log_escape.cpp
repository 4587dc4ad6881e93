/*
 * Rewrites text in one pass over its bytes, replacing control characters and Unicode line breaks
 * by visible escapes and copying the rest. Multi-byte characters are matched by their UTF-8 bytes,
 * without decoding.
 */
#include "web/http/log_escape.h"

namespace oxu::web {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kLineSeparator = "\xe2\x80\xa8";       // U+2028
constexpr std::string_view kParagraphSeparator = "\xe2\x80\xa9";  // U+2029

bool is_c1_second_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 && byte <= 0x9f;
}

// Writes the highest digit first: 0x1b with 2 digits shifts by 4 for "1", then by 0 for "b".
void append_hex(std::string& out, unsigned value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kHex[(value >> shift) & 0xf]);
}

}  // namespace

std::string escape_for_log(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a byte such as 0xc2 would be negative and pass
        // for a control character below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            append_hex(out, byte, 2);
        } else if (byte == 0xc2 && i + 1 < text.size() && is_c1_second_byte(text[i + 1])) {
            // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
            out += "\\u00";
            append_hex(out, static_cast<unsigned char>(text[i + 1]), 2);
            ++i;
        } else if (text.substr(i, 3) == kLineSeparator ||
                   text.substr(i, 3) == kParagraphSeparator) {
            out += text.substr(i, 3) == kLineSeparator ? "\\u2028" : "\\u2029";
            // Two more bytes belong to the separator; the loop's own step passes the first.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace oxu::web
