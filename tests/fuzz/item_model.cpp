/*
 * Second readings of query and form text, kept simple enough to check by eye, that fuzz targets
 * hold against the server's own results. model_split cuts text into items, and compare_split runs
 * it again to find the first difference in flag, count, text or position. model_decode and
 * model_is_utf8 turn a raw value into text and judge it, and model_settings_from_form applies both
 * to items already split. Items are views, so the text they were cut from must outlive them.
 */
#include "tests/fuzz/item_model.h"

#include <cstddef>
#include <optional>

namespace oxu::fuzz {

namespace {

// Where `part` starts within `whole`, as an offset; both views of the same bytes.
std::ptrdiff_t offset_in(std::string_view whole, std::string_view part) {
    return part.data() - whole.data();
}

int hex_digit(char c) {
    const std::string_view digits = "0123456789abcdef";
    // Folds just A to F, so that both cases of a digit are found in the one table: 'B' becomes
    // 'b', at index 11.
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::size_t at = digits.find(lower);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

ModelItems model_split(std::string_view text, web::QuerySplit how) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the last piece;
    // "a&" gives "a" and an empty piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '&') {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    ModelItems model;
    for (std::string_view piece : pieces) {
        std::size_t equals = 0;
        for (char c : piece)
            equals += c == '=' ? 1 : 0;
        if (equals >= 2 && how == web::QuerySplit::stop_at_second_equals) {
            // Items found before this piece stay in the list; the piece itself and those after it
            // are dropped.
            model.malformed = true;
            break;
        }
        const std::size_t at = piece.find('=');
        // Without "=" the whole piece is the key, and the value is an empty view at the piece's
        // end, still inside the text.
        FormItem item{piece, piece.substr(piece.size())};
        if (at != std::string_view::npos)
            item = {piece.substr(0, at), piece.substr(at + 1)};
        if (!item.key.empty() || !item.value.empty())
            model.items.push_back(item);
    }
    return model;
}

bool model_is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        // C0 AF decodes to 0x2f, below 0x80, and is refused.
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2, cp = lead & 0x1f, least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3, cp = lead & 0x0f, least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4, cp = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused without reading past it.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // 0xe9.
            cp = (cp << 6) | (next & 0x3f);
        }
        if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

std::string model_decode(std::string_view raw) {
    // The whole pass over "+" comes first; done after the escapes, it would also turn a "+" that
    // came from %2B into a space.
    std::string spaced(raw);
    for (char& c : spaced) {
        if (c == '+')
            c = ' ';
    }
    std::string out;
    std::size_t i = 0;
    while (i < spaced.size()) {
        // Both digits must lie within the text. Otherwise the "%" is copied as it is and the next
        // character is looked at on its own.
        if (spaced[i] == '%' && i + 2 < spaced.size() && hex_digit(spaced[i + 1]) >= 0 &&
            hex_digit(spaced[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(hex_digit(spaced[i + 1]) * 16 + hex_digit(spaced[i + 2])));
            i += 3;
        } else {
            out.push_back(spaced[i]);
            ++i;
        }
    }
    return out;
}

// Reports the first error in item order. A later location replaces an earlier one, yet an earlier
// one that is not UTF-8 still fails the form. Errors carry the raw value, not the decoded one.
std::expected<Settings, FormError> model_settings_from_form(const std::vector<FormItem>& items,
                                                            bool strict) {
    std::optional<std::string> location;
    for (const FormItem& item : items) {
        if (item.key == "location") {
            std::string decoded = model_decode(item.value);
            if (!model_is_utf8(decoded)) {
                return std::unexpected(FormError{FormError::Kind::bad_value, std::string(item.key),
                                                 std::string(item.value)});
            }
            location = std::move(decoded);
        } else if (strict && item.key != "_method") {
            return std::unexpected(FormError{FormError::Kind::extra_field, std::string(item.key),
                                             std::string(item.value)});
        }
    }
    // Can be decided only after the loop, so a bad value or an extra field is reported ahead of a
    // missing location.
    if (!location)
        return std::unexpected(FormError{FormError::Kind::missing_field, "location", ""});
    return Settings{*location};
}

std::string compare_split(std::string_view text, const std::vector<FormItem>& got,
                          bool got_malformed, web::QuerySplit how) {
    const ModelItems want = model_split(text, how);
    // The flag goes first because a malformed text also shortens the list, and the count alone
    // would hide the cause.
    if (got_malformed != want.malformed)
        return got_malformed ? "malformed, but no piece holds two \"=\"" : "malformed not seen";
    // Equal sizes are what lets the loop below index both lists with one counter.
    if (got.size() != want.items.size()) {
        return std::to_string(got.size()) + " items, expected " + std::to_string(want.items.size());
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        const FormItem& g = got[i];
        const FormItem& w = want.items[i];
        if (g.key != w.key || g.value != w.value)
            return "item " + std::to_string(i) + " differs in its text";
        // Views must point at the item's own bytes in the text, not at equal bytes elsewhere.
        if ((!w.key.empty() && offset_in(text, g.key) != offset_in(text, w.key)) ||
            (!w.value.empty() && offset_in(text, g.value) != offset_in(text, w.value))) {
            return "item " + std::to_string(i) + " is not a view of its place in the text";
        }
    }
    return {};
}

}  // namespace oxu::fuzz
