/*
 * Shows a text as HTML with its hidden parts marked, and tells its size. Both public functions
 * first split the text with characters_of, so a byte that is not UTF-8 is one character in the
 * marks and in the count alike. visible_text_html then takes the characters one by one, looking at
 * the neighbours where a space or a carriage return depends on them. The order of its branches
 * matters: bytes that are not UTF-8 go first, and only what no other branch took is written as it
 * is.
 */
#include "web/routes/visible_text.h"

#include <cstdio>
#include <vector>

#include "platform/utf8.h"
#include "web/routes/html_escape.h"

namespace oxu::web {

namespace {

// One character of the text: its code point and its bytes; a byte that is not UTF-8 stands
// alone, with `valid` false.
struct Character {
    // For a byte that is not UTF-8 this is the byte's value, which can equal a real code point
    // (0xA0, say), so `valid` has to be looked at first.
    char32_t code = 0;
    // Points into the text given to characters_of, which must outlive the character.
    std::string_view bytes;
    bool valid = true;
};

std::vector<Character> characters_of(std::string_view text) {
    std::vector<Character> characters;
    characters.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // Zero means that no whole character starts here. Only one byte is then taken, so a
        // sequence cut short gives one entry for each of its bytes.
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            characters.push_back({static_cast<unsigned char>(text[at]), text.substr(at, 1), false});
            ++at;
            continue;
        }
        char32_t code = static_cast<unsigned char>(text[at]);
        if (length > 1) {
            // Keeps the payload bits of the lead byte; each later byte adds six. For E2 82 AC the
            // mask is 0x0F, and the code grows from 0x2 to 0x82 to 0x20AC.
            code &= 0x7f >> length;
            for (std::size_t i = 1; i < length; ++i)
                code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        }
        characters.push_back({code, text.substr(at, length), true});
        at += length;
    }
    return characters;
}

// Spaces other than U+0020 that show as blank: no-break, Ogham, en to hair, narrow no-break,
// medium mathematical, ideographic.
bool is_other_space(char32_t code) {
    return code == 0xa0 || code == 0x1680 || (code >= 0x2000 && code <= 0x200a) || code == 0x202f ||
           code == 0x205f || code == 0x3000;
}

// Characters that show nothing or change how what follows is shown.
bool is_hiding(char32_t code) {
    // C0 controls and DEL are left out: visible_text_html gives them pictures before it asks here.
    return (code >= 0x80 && code <= 0x9f) || code == 0xad || code == 0x61c || code == 0x180e ||
           (code >= 0x200b && code <= 0x200f) || (code >= 0x2028 && code <= 0x202e) ||
           (code >= 0x2060 && code <= 0x2064) || (code >= 0x2066 && code <= 0x2069) ||
           code == 0xfeff;
}

bool is_line_break(char32_t code) {
    return code == '\n' || code == '\r';
}

// `mark` goes in unescaped, so callers pass only fixed symbols, control pictures and formatted
// codes, not pieces of the text.
void append_mark(std::string& out, std::string_view mark) {
    out.append("<span class=\"mark\">").append(mark).append("</span>");
}

void append_code_mark(std::string& out, const char* format, unsigned value) {
    // The longest code written, "[U+FEFF]", needs 9 bytes with its terminator. A longer format
    // needs a larger buffer, as snprintf returns the length before any cut.
    char text[16];
    const int length = std::snprintf(text, sizeof text, format, value);
    append_mark(out, std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace

std::string visible_text_html(std::string_view text) {
    const std::vector<Character> characters = characters_of(text);
    const auto is_space_at = [&](std::size_t i) {
        return i < characters.size() && characters[i].valid && characters[i].code == ' ';
    };
    // A line's edge: the text's start or end, or a line break.
    const auto is_edge_at = [&](std::size_t i, bool before) {
        if (before ? i == 0 : i + 1 >= characters.size())
            return true;
        const Character& next = characters[before ? i - 1 : i + 1];
        return next.valid && is_line_break(next.code);
    };
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Character& c = characters[i];
        if (!c.valid) {
            append_code_mark(out, "[0x%02X]", static_cast<unsigned>(c.code));
        } else if (c.code == ' ') {
            // In "a  b" the first space is marked for its right neighbour and the second for its
            // left; the one in "a b" stays plain.
            const bool shown_as_mark = is_edge_at(i, true) || is_edge_at(i, false) ||
                                       (i > 0 && is_space_at(i - 1)) || is_space_at(i + 1);
            if (shown_as_mark)
                append_mark(out, "\u00b7");
            else
                out.push_back(' ');
        } else if (c.code == '\n') {
            append_mark(out, "\u21b5");
            out.push_back('\n');
        } else if (c.code == '\r') {
            append_mark(out, "\u240d");
            // In a CR LF pair the line feed's own turn writes the break, so the pair breaks the
            // line once.
            const bool line_feed_follows = i + 1 < characters.size() && characters[i + 1].valid &&
                                           characters[i + 1].code == '\n';
            if (!line_feed_follows)
                out.push_back('\n');
        } else if (c.code == '\t') {
            append_mark(out, "\u21e5");
        } else if (c.code < 0x20 || c.code == 0x7f) {
            std::string picture;
            // The pictures lie at 0x2400 plus the control's code, so 0x1B gives U+241B; DEL falls
            // outside that row and has its own.
            append_utf8(picture, c.code == 0x7f ? char32_t{0x2421} : 0x2400 + c.code);
            append_mark(out, picture);
        } else if (is_hiding(c.code) || is_other_space(c.code)) {
            append_code_mark(out, "[U+%04X]", static_cast<unsigned>(c.code));
        } else {
            append_html_escaped(out, c.bytes);
        }
    }
    return out;
}

std::string text_size(std::string_view text) {
    const std::vector<Character> characters = characters_of(text);
    // Breaks are counted from one, so an empty text has 1 line and "a\r\nb" is "4 characters in 2
    // lines", its pair counted at the line feed.
    std::size_t lines = 1;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const Character& c = characters[i];
        if (!c.valid || !is_line_break(c.code))
            continue;
        const bool pair = c.code == '\r' && i + 1 < characters.size() && characters[i + 1].valid &&
                          characters[i + 1].code == '\n';
        if (!pair)
            ++lines;
    }
    const std::size_t count = characters.size();
    return std::to_string(count) + (count == 1 ? " character in " : " characters in ") +
           std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace oxu::web
