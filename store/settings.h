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

// Reads JSON text (an object with a string member "location", or an array whose only element
// is a string). Errors carry a one-line message ending in " at line L column C".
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

    std::string message() const;  // printable, for logs
};

// Reads the record from form items. Values of "location" are decoded ("+" to space, then
// "%XX"); the last one wins. In strict mode any other key except "_method" is an extra field.
std::expected<Settings, FormError> settings_from_form(std::span<const FormItem> items,
                                                      bool strict);

}  // namespace oxu
