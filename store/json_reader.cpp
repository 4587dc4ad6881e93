/*
 * Reads JSON text through one cursor, pos_, that only moves forward. Entering a container pushes
 * an entry onto open_; next_key and next_element then step through its contents and pop the entry
 * when they consume the closing bracket. A member name leaves its colon pending until peek_kind
 * looks for the value, so values are approached through peek_kind before a scanner runs on them.
 * Errors take their position from pos_, so how much is consumed before a failure decides the line
 * and column reported.
 */
#include "store/json_reader.h"
#include "store/hex_digit.h"

#include <algorithm>

#include "platform/utf8.h"
#include "store/json_writer.h"

namespace oxu {

namespace {

// Compares with the ASCII digits directly, so the answer depends on no locale and a negative char
// is simply no digit.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_leading_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_trailing_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

Error JsonReader::error(std::string_view message) const {
    const std::string_view read = text_.substr(0, pos_);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n'));
    const std::size_t line_start =
        read.rfind('\n') == std::string_view::npos ? 0 : read.rfind('\n') + 1;
    // Columns count characters: every byte except UTF-8 continuation bytes starts one.
    const std::size_t column = static_cast<std::size_t>(
        std::count_if(read.begin() + static_cast<std::ptrdiff_t>(line_start), read.end(),
                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return Error{std::string(message) + " at line " + std::to_string(line) + " column " +
                 std::to_string(column)};
}

// Stepping one byte is enough for a multi-byte character too, because its lead byte is the one
// error() counts. At the end of the text nothing is left to step over, and the position stays on
// the last character.
Error JsonReader::error_at_next(std::string_view message) {
    if (!at_end())
        ++pos_;
    return error(message);
}

void JsonReader::skip_white_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
        ++pos_;
    }
}

// The colon is left for the value's reader so that, right after next_key, error() still points at
// the closing quotation mark of the name. The flag is cleared only once the colon has been
// consumed.
Status JsonReader::consume_pending_colon() {
    if (!colon_pending_)
        return {};
    skip_white_space();
    if (at_end())
        return std::unexpected(error("EOF while parsing an object"));
    if (peek() != ':')
        return std::unexpected(error_at_next("expected `:`"));
    ++pos_;
    colon_pending_ = false;
    return {};
}

// Leaves pos_ on the first character of the value, and the scanners rely on that. Calling it again
// changes nothing: the colon flag is already cleared and no white space is left. This lets
// read_string call it and then describe_value, which calls it again.
Result<JsonKind> JsonReader::peek_kind() {
    if (Status colon = consume_pending_colon(); !colon)
        return std::unexpected(colon.error());
    skip_white_space();
    if (at_end())
        return std::unexpected(error("EOF while parsing a value"));
    switch (peek()) {
        case '{':
            return JsonKind::object;
        case '[':
            return JsonKind::array;
        case '"':
            return JsonKind::string;
        // Only the first letter is judged here. A misspelt word such as "trux" counts as boolean
        // at this point and fails later in scan_literal.
        case 't':
        case 'f':
            return JsonKind::boolean;
        case 'n':
            return JsonKind::null;
        default:
            if (peek() == '-' || is_digit(peek()))
                return JsonKind::number;
            return std::unexpected(error_at_next("expected value"));
    }
}

Status JsonReader::enter(JsonKind kind) {
    const Result<JsonKind> found = peek_kind();
    if (!found)
        return std::unexpected(found.error());
    if (*found != kind) {
        return std::unexpected(
            error_at_next(kind == JsonKind::object ? "expected `{`" : "expected `[`"));
    }
    // Checked before the push, so open_ holds at most kMaxDepth entries: with 128 containers open,
    // the bracket of the 129th is refused and the error points at it.
    if (open_.size() >= kMaxDepth)
        return std::unexpected(error_at_next("nesting too deep"));
    ++pos_;
    // The second value marks the container as having no member yet, which lets the first one come
    // without a comma.
    open_.push_back(Open{kind == JsonKind::object, true});
    return {};
}

Status JsonReader::enter_object() {
    return enter(JsonKind::object);
}
Status JsonReader::enter_array() {
    return enter(JsonKind::array);
}

// The innermost open container must be an object, and the previous member's value must have been
// consumed. back() and pop_back() on an empty open_ would be undefined behaviour.
Result<std::optional<std::string>> JsonReader::next_key() {
    skip_white_space();
    if (at_end())
        return std::unexpected(error("EOF while parsing an object"));
    // Tested before the comma, so both an empty object and one whose last value was just read end
    // here. A brace after a comma is caught further down as a trailing comma.
    if (peek() == '}') {
        ++pos_;
        open_.pop_back();
        return std::nullopt;
    }
    if (!open_.back().first) {
        if (peek() != ',')
            return std::unexpected(error_at_next("expected `,` or `}`"));
        ++pos_;
        skip_white_space();
        if (at_end())
            return std::unexpected(error("EOF while parsing an object"));
        if (peek() == '}')
            return std::unexpected(error_at_next("trailing comma"));
    }
    open_.back().first = false;
    if (peek() != '"')
        return std::unexpected(error_at_next("key must be a string"));
    ++pos_;
    Result<std::string> key = read_string_body();
    if (!key)
        return std::unexpected(key.error());
    colon_pending_ = true;
    return std::optional<std::string>(std::move(*key));
}

// Needs an array as the innermost open container. True promises only that the array has not ended,
// not that a value is there: for "[,1]" the first call returns true and peek_kind then refuses the
// comma with "expected value".
Result<bool> JsonReader::next_element() {
    skip_white_space();
    if (at_end())
        return std::unexpected(error("EOF while parsing a list"));
    if (peek() == ']') {
        ++pos_;
        open_.pop_back();
        return false;
    }
    if (!open_.back().first) {
        if (peek() != ',')
            return std::unexpected(error_at_next("expected `,` or `]`"));
        ++pos_;
        skip_white_space();
        if (at_end())
            return std::unexpected(error("EOF while parsing a list"));
        if (peek() == ']')
            return std::unexpected(error_at_next("trailing comma"));
    }
    open_.back().first = false;
    return true;
}

Result<std::string> JsonReader::read_string() {
    const Result<JsonKind> kind = peek_kind();
    if (!kind)
        return std::unexpected(kind.error());
    if (*kind != JsonKind::string) {
        // Describing the value also consumes it, which puts the error on the last character of a
        // wrong scalar. If the value is itself malformed, its syntax error is returned in place of
        // the type error.
        const Result<std::string> found = describe_value();
        if (!found)
            return std::unexpected(found.error());
        return std::unexpected(error("invalid type: " + *found + ", expected a string"));
    }
    ++pos_;
    return read_string_body();
}

// Expects the opening quotation mark to be consumed already and leaves the cursor just past the
// closing one. Names and values share it.
Result<std::string> JsonReader::read_string_body() {
    std::string out;
    while (true) {
        if (at_end())
            return std::unexpected(error("EOF while parsing a string"));
        const char c = peek();
        // char may be signed; without the cast, bytes from 0x80 up would be negative and be taken
        // for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c == '\\') {
            ++pos_;
            if (Status escape = read_escape(out); !escape)
                return std::unexpected(escape.error());
        } else if (byte < 0x20) {
            return std::unexpected(
                error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
        } else if (byte < 0x80) {
            out.push_back(c);
            ++pos_;
        } else {
            const std::size_t length = utf8_sequence_length(text_, pos_);
            if (length == 0)
                return std::unexpected(error_at_next("invalid UTF-8 in a string"));
            out.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }
}

// Builds the unit from the most significant digit down: "00e9" gives 0, 0, 14, then 14 * 16 + 9 =
// 233, which is U+00E9. Four digits fill 16 bits exactly, so the cast loses nothing.
Result<char16_t> JsonReader::read_hex4() {
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end())
            return std::unexpected(error("EOF while parsing a string"));
        const int digit = hex_value(peek());
        if (digit < 0)
            return std::unexpected(error_at_next("invalid escape"));
        ++pos_;
        unit = static_cast<char16_t>(unit * 16 + digit);
    }
    return unit;
}

// Starts after the backslash and appends to out only when the whole escape is valid.
Status JsonReader::read_escape(std::string& out) {
    if (at_end())
        return std::unexpected(error("EOF while parsing a string"));
    const char c = peek();
    // Consumed before the switch, so the default case uses error() to point at the offending
    // character; error_at_next would point one too far.
    ++pos_;
    switch (c) {
        case '"':
            out.push_back('"');
            return {};
        case '\\':
            out.push_back('\\');
            return {};
        case '/':
            out.push_back('/');
            return {};
        case 'b':
            out.push_back('\b');
            return {};
        case 'f':
            out.push_back('\f');
            return {};
        case 'n':
            out.push_back('\n');
            return {};
        case 'r':
            out.push_back('\r');
            return {};
        case 't':
            out.push_back('\t');
            return {};
        case 'u':
            break;
        default:
            return std::unexpected(error("invalid escape"));
    }
    const Result<char16_t> unit = read_hex4();
    if (!unit)
        return std::unexpected(unit.error());
    char32_t cp = *unit;
    // A trailing half cannot begin a pair, so it is refused before any look at what follows. All
    // four digits are consumed by now, and the error falls on the last of them.
    if (is_trailing_surrogate(cp))
        return std::unexpected(error("invalid unicode code point"));
    if (is_leading_surrogate(cp)) {
        // Only a "\u" escape holding the trailing half may follow.
        for (const char expected : {'\\', 'u'}) {
            if (at_end())
                return std::unexpected(error("EOF while parsing a string"));
            if (peek() != expected) {
                return std::unexpected(error_at_next("lone leading surrogate in hex escape"));
            }
            ++pos_;
        }
        const Result<char16_t> low = read_hex4();
        if (!low)
            return std::unexpected(low.error());
        if (!is_trailing_surrogate(*low)) {
            return std::unexpected(error("invalid unicode code point"));
        }
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    append_utf8(out, cp);
    return {};
}

// Returns the number as written and never converts it, so no size can overflow and no digits are
// rounded. The cursor must be on a minus sign or a digit. Scanning stops at the first character
// that cannot continue the number: "12x" yields "12", and the "x" is left for the next call to
// refuse.
Result<std::string> JsonReader::scan_number() {
    const std::size_t start = pos_;
    const auto digits = [this] {
        while (!at_end() && is_digit(peek()))
            ++pos_;
    };
    // Each part that must hold at least one digit: EOF or another character there fails.
    const auto require_digit = [this]() -> Status {
        if (at_end())
            return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(peek()))
            return std::unexpected(error_at_next("invalid number"));
        return {};
    };
    if (peek() == '-')
        ++pos_;
    if (Status first = require_digit(); !first)
        return std::unexpected(first.error());
    // A leading zero must stand alone before the fraction or exponent: "0" and "0.5" pass, while
    // "01" fails at the "1".
    if (peek() == '0') {
        ++pos_;
        if (!at_end() && is_digit(peek()))
            return std::unexpected(error_at_next("invalid number"));
    } else {
        digits();
    }
    if (!at_end() && peek() == '.') {
        ++pos_;
        if (Status fraction = require_digit(); !fraction)
            return std::unexpected(fraction.error());
        digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        ++pos_;
        if (!at_end() && (peek() == '+' || peek() == '-'))
            ++pos_;
        if (Status exponent = require_digit(); !exponent) {
            return std::unexpected(exponent.error());
        }
        digits();
    }
    return std::string(text_.substr(start, pos_ - start));
}

// Comparing one character at a time puts the error on the first wrong one: "nulx" fails at column
// 4, and "nul" fails as an early end of the text. Characters after the word are not looked at.
Status JsonReader::scan_literal(std::string_view word) {
    for (const char expected : word) {
        if (at_end())
            return std::unexpected(error("EOF while parsing a value"));
        if (peek() != expected)
            return std::unexpected(error_at_next("invalid literal"));
        ++pos_;
    }
    return {};
}

// Must follow a peek_kind that returned this kind, with the cursor still on the value's first
// character. Strings are decoded in full although the result is dropped, so skipped text meets the
// same escape and UTF-8 checks as text that is kept.
Status JsonReader::consume_scalar(JsonKind kind) {
    switch (kind) {
        case JsonKind::string: {
            ++pos_;
            const Result<std::string> text = read_string_body();
            if (!text)
                return std::unexpected(text.error());
            return {};
        }
        case JsonKind::number: {
            const Result<std::string> number = scan_number();
            if (!number)
                return std::unexpected(number.error());
            return {};
        }
        case JsonKind::boolean:
            return scan_literal(peek() == 't' ? "true" : "false");
        case JsonKind::null:
            return scan_literal("null");
        case JsonKind::object:
        case JsonKind::array:
            break;
    }
    return std::unexpected(error_at_next("expected value"));
}

Status JsonReader::skip_value() {
    // Iterative, so that the nesting bound, not the call stack, limits hostile input.
    const std::size_t outer = open_.size();
    do {
        const Result<JsonKind> kind = peek_kind();
        if (!kind)
            return std::unexpected(kind.error());
        const Status value = (*kind == JsonKind::object || *kind == JsonKind::array)
                                 ? enter(*kind)
                                 : consume_scalar(*kind);
        if (!value)
            return std::unexpected(value.error());
        // Close every container that has ended; stop at the next member or element to read.
        while (open_.size() > outer) {
            // A scalar read at the outer depth never gets here. Inside a container, a name or a
            // further element breaks out to read the next value, while a closing bracket loops
            // again, since the parent may end right after it.
            if (open_.back().object) {
                const Result<std::optional<std::string>> key = next_key();
                if (!key)
                    return std::unexpected(key.error());
                if (*key)
                    break;
            } else {
                const Result<bool> more = next_element();
                if (!more)
                    return std::unexpected(more.error());
                if (*more)
                    break;
            }
        }
    } while (open_.size() > outer);
    return {};
}

// The opening bracket of a container is consumed without an entry in open_, so its contents cannot
// be read afterwards. The result is meant for an error that ends the reading.
Result<std::string> JsonReader::describe_value() {
    const Result<JsonKind> kind = peek_kind();
    if (!kind)
        return std::unexpected(kind.error());
    switch (*kind) {
        case JsonKind::object:
            ++pos_;
            return std::string("map");
        case JsonKind::array:
            ++pos_;
            return std::string("sequence");
        case JsonKind::string: {
            ++pos_;
            const Result<std::string> text = read_string_body();
            if (!text)
                return std::unexpected(text.error());
            // Writing the decoded text as a JSON string escapes it again, so a line feed inside it
            // cannot break the one-line message.
            std::string described = "string ";
            append_json_string(described, *text);
            return described;
        }
        case JsonKind::number: {
            const Result<std::string> number = scan_number();
            if (!number)
                return std::unexpected(number.error());
            // Decided by spelling, not value: "-5" is an integer, while "1e5" and "1.0" are
            // floating point.
            const bool integer = number->find_first_of(".eE") == std::string::npos;
            return (integer ? "integer `" : "floating point `") + *number + "`";
        }
        case JsonKind::boolean: {
            // Taken before scan_literal moves the cursor off the first letter.
            const bool value = peek() == 't';
            if (Status word = scan_literal(value ? "true" : "false"); !word) {
                return std::unexpected(word.error());
            }
            return std::string(value ? "boolean `true`" : "boolean `false`");
        }
        case JsonKind::null: {
            if (Status word = scan_literal("null"); !word)
                return std::unexpected(word.error());
            return std::string("null");
        }
    }
    return std::unexpected(error("expected value"));
}

// Call it after the outermost value has been consumed. For "{} x" the error points at the "x",
// column 4.
Status JsonReader::finish() {
    skip_white_space();
    if (!at_end())
        return std::unexpected(error_at_next("trailing characters"));
    return {};
}

}  // namespace oxu
