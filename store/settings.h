// The settings record: the location of the target file, and its JSON and form readings.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace oxu {

struct Settings {
    std::string location;  // UTF-8, exactly as the user entered it; may be empty

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The record used while the history is empty: location "d:\test.txt".
Settings default_settings();

// Compact JSON text {"location":"..."}; cannot fail.
std::string settings_to_json(const Settings& settings);

// Reads JSON text: an object whose string member "location" gives the location (other members
// are skipped, whatever they hold), or an array whose only element is that string. Errors carry
// a one-line message ending in " at line L column C": the record's own ("missing field
// `location`", "duplicate field `location`", "invalid length 0, expected struct Settings with 1
// element", "invalid type: <value>, expected struct Settings", "invalid type: <value>, expected
// a string") or the reader's syntax errors (store/json_reader.h).
Result<Settings> settings_from_json(std::string_view json);

// One item of a form or query string: raw key and raw value, not yet decoded.
struct FormItem {
    std::string_view key;
    std::string_view value;
};

struct FormError {
    enum class Kind { bad_value, extra_field, missing_field };
    Kind kind;
    std::string key;    // the raw key of the offending item, or "location" when missing
    std::string value;  // the raw value of the offending item; empty when missing

    std::string message() const;  // one printable line naming the field, for logs
};

// Reads the record from form items, in order; the first error ends the reading. Keys are compared
// raw. Values of "location" are decoded ("+" to space, then "%XX"; a "%" without two hex digits
// stays) and must decode to UTF-8 (else bad value); the last one wins. In strict mode any other
// key except "_method" is an extra field; in lenient mode other keys are skipped. No "location"
// item at all is a missing field.
std::expected<Settings, FormError> settings_from_form(std::span<const FormItem> items, bool strict);

}  // namespace oxu
