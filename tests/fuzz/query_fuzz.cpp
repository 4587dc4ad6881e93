// A query string through the item splitting and the text drop's lookup of its "name" value:
// the lookup must give the view of the last "name" item's value, or nothing without one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/item_model.h"
#include "web/http/form_items.h"
#include "web/routes/text_drop.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using oxu::fuzz::fail;
    const std::string_view query = oxu::fuzz::as_text(data, size);
    const oxu::web::SplitItems split = oxu::web::split_form_items(query);
    if (std::string fault = oxu::fuzz::compare_split(query, split.items, split.malformed);
        !fault.empty()) {
        fail("splitting: " + fault, query);
    }

    std::optional<std::string_view> want;
    for (const oxu::web::FormItem& item : oxu::fuzz::model_split(query).items) {
        if (item.key == "name")
            want = item.value;
    }
    const std::optional<std::string_view> got = oxu::web::find_name_value(query);
    if (got.has_value() != want.has_value())
        fail(got ? "a name value without a name item" : "the name item was missed", query);
    if (got && *got != *want)
        fail("not the last name item's value", query);
    if (got && !got->empty() && got->data() != want->data())
        fail("the name value is not a view of its place in the query", query);
    return 0;
}
