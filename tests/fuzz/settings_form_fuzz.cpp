// A form body through the item splitting and the settings record's form reading, strict and
// lenient, each compared with a plain model of what it should give.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/item_model.h"
#include "web/http/form_items.h"
#include "web/routes/settings_form.h"

namespace {

using oxu::fuzz::fail;

// Gives the same items to the real reading and to the model, so a difference comes from the
// reading and not from the splitting; `input` serves only the failure report.
void check_reading(const std::vector<oxu::web::FormItem>& items, bool strict,
                   std::string_view input) {
    const std::string mode = strict ? "strict: " : "lenient: ";
    const auto got = oxu::web::settings_from_form(items, strict);
    const auto want = oxu::fuzz::model_settings_from_form(items, strict);
    if (got.has_value() != want.has_value())
        fail(mode + (got ? "a record where an error was due" : "an error where a record was due"),
             input);
    // Both hold a record or both an error from here on, which the uses of `want` below rely on;
    // this needs `fail` not to return.
    if (got) {
        if (got->location != want->location)
            fail(mode + "location differs from the decoded value", input);
        return;
    }
    if (got.error().kind != want.error().kind || got.error().key != want.error().key ||
        got.error().value != want.error().value) {
        fail(mode + "error " + got.error().message() + ", expected " + want.error().message(),
             input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = oxu::fuzz::as_text(data, size);
    const oxu::web::SplitItems split = oxu::web::split_form_items(input);
    // Checked before the readings: they and their model both start from these items, so neither
    // would notice a wrong split.
    if (std::string fault = oxu::fuzz::compare_split(input, split.items, split.malformed);
        !fault.empty()) {
        fail("splitting: " + fault, input);
    }
    // Items of a malformed input are read too, as `split.malformed` only goes into the comparison
    // above.
    check_reading(split.items, true, input);
    check_reading(split.items, false, input);
    return 0;
}
