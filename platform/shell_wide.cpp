// UTF-8 to UTF-16 for the shell's Windows calls, shared by both platforms so that it can be
// tested anywhere.
#include "platform/shell.h"
#include "platform/utf8.h"

namespace oxu {
namespace {

// The UTF-16 of `text`, each byte that starts no well-formed sequence becoming U+FFFD.
// `ill_formed` tells whether any did.
std::u16string replace_ill_formed(std::string_view text, bool& ill_formed) {
    std::u16string out;
    out.reserve(text.size() + 1);
    ill_formed = false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            ill_formed = true;
            out.push_back(u'\uFFFD');
            ++at;
            continue;
        }
        out += *utf8_to_utf16(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace

Result<std::u16string> to_wide_strict(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return fail("path contains NUL byte(s)");
    }
    bool ill_formed = false;
    std::u16string out = replace_ill_formed(text, ill_formed);
    if (ill_formed) {
        return fail("text is not valid UTF-8");
    }
    out.push_back(u'\0');
    return out;
}

std::u16string to_wide(std::string_view text) {
    bool ill_formed = false;
    std::u16string out = replace_ill_formed(text, ill_formed);
    out.push_back(u'\0');
    return out;
}

}  // namespace oxu
