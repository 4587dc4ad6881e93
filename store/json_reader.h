// A strict, streaming JSON reader whose error messages and positions are part of its contract
// (docs/compatibility.md lists them with the other texts that others rely on).
//
// The reader walks the text once, front to back, and the first error ends the reading. Every
// error is one line: a message, then " at line L column C". Lines count from 1 and are
// separated by line feeds. C is the 1-based column, counted in characters, of the last character
// the reader consumed when it found the error: the offending character itself, the last
// character of the text for "EOF while parsing ..." (column 0 for empty text), the last
// character of a scalar that has the wrong type, the opening bracket of a container that has the
// wrong type, and the closing quotation mark of a member name that is refused.
//
// Syntax is strict JSON: white space is space, tab, line feed and carriage return; no comments,
// no trailing commas; strings must be well-formed UTF-8 without raw control characters; "\u"
// escapes must pair surrogates; containers nest at most `kMaxDepth` deep.
//
// Syntax messages: "EOF while parsing a value", "EOF while parsing an object", "EOF while
// parsing a list", "EOF while parsing a string", "expected value", "expected `:`", "expected `,`
// or `}`", "expected `,` or `]`", "key must be a string", "trailing comma", "trailing
// characters", "invalid literal", "invalid number", "invalid escape", "control character
// (\u0000-\u001F) found while parsing a string", "invalid UTF-8 in a string", "lone leading
// surrogate in hex escape", "invalid unicode code point", "nesting too deep".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace oxu {

enum class JsonKind { object, array, string, number, boolean, null };

class JsonReader {
  public:
    static constexpr std::size_t kMaxDepth = 128;

    explicit JsonReader(std::string_view text) : text_(text) {}

    // Skips white space (and, after a member name, the ":") and tells what kind of value starts
    // there, without consuming it. Fails at the end of the text or on a character that starts
    // no value.
    Result<JsonKind> peek_kind();

    // Consumes the "{" or "[" of the next value, which must be of that kind; a container opened
    // `kMaxDepth` levels deep already is refused with "nesting too deep".
    Status enter_object();
    Status enter_array();

    // In the innermost object: the next member's name (escapes resolved), or nothing once the
    // closing "}" has been consumed. The member's value must be read or skipped next.
    Result<std::optional<std::string>> next_key();

    // In the innermost array: true when another element follows (it must be read or skipped
    // next), false once the closing "]" has been consumed.
    Result<bool> next_element();

    // Reads the next value and returns its text with escapes resolved. Any other kind of value
    // fails with "invalid type: <description>, expected a string".
    Result<std::string> read_string();

    // Reads and checks the next value, whatever it is, and drops it. Numbers are checked for
    // their syntax only; their size does not matter.
    Status skip_value();

    // Describes the next value for an "invalid type" message: `string "abc"` (the text written
    // as a JSON string), `integer `5``, `floating point `1.5`` (numbers as written), `boolean
    // `true``, `null`; scalars are consumed. Containers give `map` or `sequence` and only their
    // opening bracket is consumed.
    Result<std::string> describe_value();

    // Succeeds when nothing but white space is left; otherwise "trailing characters".
    Status finish();

    // An error with `message` at the last consumed character.
    Error error(std::string_view message) const;

    // Consumes the next character and gives an error with `message` at it.
    Error error_at_next(std::string_view message);

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skip_white_space();
    Status consume_pending_colon();
    Result<std::string> read_string_body();
    Status read_escape(std::string& out);
    Result<char16_t> read_hex4();
    Result<std::string> scan_number();
    Status scan_literal(std::string_view word);
    Status enter(JsonKind kind);
    Status consume_scalar(JsonKind kind);

    struct Open {
        bool object;  // else an array
        bool first;   // no member or element seen yet
    };

    std::string_view text_;
    std::size_t pos_ = 0;
    bool colon_pending_ = false;
    std::vector<Open> open_;  // the containers entered and not yet closed, innermost last
};

}  // namespace oxu
