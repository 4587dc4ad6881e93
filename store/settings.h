// The settings record: the location of the target file, and its JSON reading.
#pragma once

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

}  // namespace oxu
