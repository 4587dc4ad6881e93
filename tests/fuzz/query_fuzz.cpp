// A query string through the item splitting and the text drop's lookup of its "name" value, in
// both drop_text modes: the lookup must give the view of the last "name" item's value (split at
// each item's first "=", or ending at a value holding "=" in raw mode), or nothing without one; the
// text written for it is the value decoded when that is UTF-8 (nothing otherwise), or the value
// itself in raw mode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/item_model.h"
#include "web/http/form_items.h"
#include "web/http/server_config.h"
#include "web/routes/text_drop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using oxu::fuzz::fail;
    using oxu::web::DropText;
    const std::string_view query = oxu::fuzz::as_text(data, size);
    const oxu::web::SplitItems split = oxu::web::split_form_items(query);
    if (std::string fault = oxu::fuzz::compare_split(query, split.items, split.malformed);
        !fault.empty()) {
        fail("splitting: " + fault, query);
    }

    const auto first_equals = oxu::web::QuerySplit::first_equals;
    if (std::string fault = oxu::fuzz::compare_split(
            query, oxu::web::query_items(query, first_equals), false, first_equals);
        !fault.empty()) {
        fail("splitting at the first \"=\": " + fault, query);
    }

    for (const DropText mode : {DropText::decoded, DropText::raw}) {
        const oxu::web::QuerySplit how = oxu::web::query_split(mode);
        std::optional<std::string_view> want;
        for (const oxu::web::FormItem& item : oxu::fuzz::model_split(query, how).items) {
            if (item.key == "name")
                want = item.value;
        }
        const std::optional<std::string_view> got = oxu::web::find_name_value(query, mode);
        if (got.has_value() != want.has_value())
            fail(got ? "a name value without a name item" : "the name item was missed", query);
        if (got && *got != *want)
            fail("not the last name item's value", query);
        if (got && !got->empty() && got->data() != want->data())
            fail("the name value is not a view of its place in the query", query);
        if (!got)
            continue;

        const std::string decoded = oxu::fuzz::model_decode(*want);
        const std::optional<std::string> text = oxu::web::drop_text_from(*got, DropText::decoded);
        if (text.has_value() != oxu::fuzz::model_is_utf8(decoded))
            fail(text ? "a text that is not UTF-8 once decoded" : "a UTF-8 text refused", query);
        if (text && *text != decoded)
            fail("the text is not the decoded name value", query);
        if (oxu::web::drop_text_from(*got, DropText::raw) != *want)
            fail("the raw text is not the name value itself", query);
    }
    return 0;
}
