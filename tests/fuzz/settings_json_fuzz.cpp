// The settings record's JSON reading and writing. Every text either reads as a record that
// survives writing and reading back, or fails with one line ending in its position; every UTF-8
// text, taken as a location, survives writing and reading back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "store/settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/item_model.h"

namespace {

using oxu::fuzz::fail;

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The error's message ends in " at line L column C", L counting from 1 and within the text.
void check_error_message(std::string_view message, std::string_view input) {
    if (message.find('\n') != std::string_view::npos)
        fail("error message of more than one line", input);
    const std::size_t at_line = message.rfind(" at line ");
    const std::size_t at_column = message.rfind(" column ");
    if (at_line == std::string_view::npos || at_column == std::string_view::npos ||
        at_column < at_line || at_line == 0) {
        fail("error message without its position", input);
    }
    const std::string_view line = message.substr(at_line + 9, at_column - at_line - 9);
    const std::string_view column = message.substr(at_column + 8);
    if (!all_digits(line) || !all_digits(column))
        fail("position that is not two numbers", input);
    std::size_t lines = 1;
    for (char c : input)
        lines += c == '\n' ? 1 : 0;
    if (line.size() > 9 || std::stoul(std::string(line)) == 0 ||
        std::stoul(std::string(line)) > lines) {
        fail("line number outside the text", input);
    }
}

void check_written(const oxu::Settings& settings, std::string_view input) {
    const std::string json = oxu::settings_to_json(settings);
    if (!json.starts_with("{\"location\":\"") || !json.ends_with("\"}"))
        fail("written text is not the one-member object", input);
    for (char c : json) {
        if (static_cast<unsigned char>(c) < 0x20)
            fail("written text holds a raw control character", input);
    }
    const oxu::Result<oxu::Settings> again = oxu::settings_from_json(json);
    if (!again)
        fail("written text does not read back: " + again.error().message, input);
    if (*again != settings)
        fail("written text reads back as another location", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = oxu::fuzz::as_text(data, size);

    const oxu::Result<oxu::Settings> read = oxu::settings_from_json(input);
    if (read) {
        if (!oxu::fuzz::model_is_utf8(read->location))
            fail("read location is not UTF-8", input);
        check_written(*read, input);
    } else {
        check_error_message(read.error().message, input);
    }

    if (oxu::fuzz::model_is_utf8(input))
        check_written(oxu::Settings{std::string(input)}, input);
    return 0;
}
