// The settings record as JSON text: the compact writer and the strict reader.
#include <optional>
#include <string>

#include "store/json_reader.h"
#include "store/json_writer.h"
#include "store/settings.h"

namespace oxu {

// The doubled backslash is C++ escaping; the value holds one backslash.
Settings default_settings() {
    return Settings{"d:\\test.txt"};
}

// The literal ends at the colon, so the value's quotes and escapes are left to append_json_string.
std::string settings_to_json(const Settings& settings) {
    std::string json = "{\"location\":";
    append_json_string(json, settings.location);
    json.push_back('}');
    return json;
}

namespace {

// Takes the fields in whatever order they come and steps over unknown ones, but needs `location`
// exactly once: {"a":1,"location":"x"} gives x.
Result<std::string> read_from_object(JsonReader& reader) {
    if (Status entered = reader.enter_object(); !entered)
        return std::unexpected(entered.error());
    std::optional<std::string> location;
    while (true) {
        Result<std::optional<std::string>> key = reader.next_key();
        if (!key)
            return std::unexpected(key.error());
        if (!*key)
            break;
        if (**key == "location") {
            // Checked before the second value is read, so a repeated field is an error and neither
            // value wins over the other.
            if (location)
                return std::unexpected(reader.error("duplicate field `location`"));
            Result<std::string> text = reader.read_string();
            if (!text)
                return std::unexpected(text.error());
            location = std::move(*text);
        } else if (Status skipped = reader.skip_value(); !skipped) {
            // An unknown field's value still has to be read past to reach the next key, and a
            // failure there fails the whole record.
            return std::unexpected(skipped.error());
        }
    }
    // Known only once the keys have run out; an empty object ends here too.
    if (!location)
        return std::unexpected(reader.error("missing field `location`"));
    return std::move(*location);
}

// The record's positional form: ["x"] reads the same as {"location":"x"}.
Result<std::string> read_from_array(JsonReader& reader) {
    if (Status entered = reader.enter_array(); !entered)
        return std::unexpected(entered.error());
    Result<bool> element = reader.next_element();
    if (!element)
        return std::unexpected(element.error());
    if (!*element) {
        return std::unexpected(
            reader.error("invalid length 0, expected struct Settings with 1 element"));
    }
    Result<std::string> location = reader.read_string();
    if (!location)
        return std::unexpected(location.error());
    // The record has one field, so a second element is surplus whatever it holds.
    element = reader.next_element();
    // Reading on past the one element also reports an array that breaks off or is malformed after
    // it.
    if (!element)
        return std::unexpected(element.error());
    if (*element)
        return std::unexpected(reader.error_at_next("trailing characters"));
    return location;
}

}  // namespace

// Peeks at the kind of the value to choose a form, and both forms then meet in the same checks
// below.
Result<Settings> settings_from_json(std::string_view json) {
    JsonReader reader(json);
    const Result<JsonKind> kind = reader.peek_kind();
    if (!kind)
        return std::unexpected(kind.error());
    // Starts as a success holding an empty string; each branch below either replaces it or
    // returns.
    Result<std::string> location;
    if (*kind == JsonKind::object) {
        location = read_from_object(reader);
    } else if (*kind == JsonKind::array) {
        location = read_from_array(reader);
    } else {
        const Result<std::string> found = reader.describe_value();
        if (!found)
            return std::unexpected(found.error());
        return std::unexpected(
            reader.error("invalid type: " + *found + ", expected struct Settings"));
    }
    if (!location)
        return std::unexpected(location.error());
    // Comes after the whole record is read; a failure here discards a location that was itself
    // read well.
    if (Status rest = reader.finish(); !rest)
        return std::unexpected(rest.error());
    return Settings{std::move(*location)};
}

}  // namespace oxu
