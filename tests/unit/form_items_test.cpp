/*
 * Checks how form and query text is split into raw key and value items, mostly through table rows
 * that pair a text with what must come out. split_form_items gives the items found together with a
 * malformed flag, while query_items takes an optional text and a mode that decides what a second
 * "=" inside an item means. Comparing data pointers at the end pins down that items refer to the
 * caller's text instead of holding copies.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web/http/form_items.h"

namespace oxu::web {
namespace {

struct Expected {
    std::vector<std::pair<std::string, std::string>> items;
    bool malformed;
};

Expected split(std::string_view text) {
    const SplitItems result = split_form_items(text);
    Expected out{{}, result.malformed};
    // Items are views, so each pair is copied into owning strings that compare with a row by plain
    // ==.
    for (const FormItem& item : result.items)
        out.items.emplace_back(item.key, item.value);
    return out;
}

TEST(FormItems, SplitsRawItemsInOrder) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string_view text;
        Items items;
        bool malformed;
    };
    // A second "=" ends the splitting: "x=1&a=b=c&y=2" keeps x=1, drops the item at fault and does
    // not reach y=2. The flag tells this from a text that simply ended.
    const Case cases[] = {
        {"", {}, false},
        {"&", {}, false},
        {"&&&", {}, false},
        {"=", {}, false},  // empty key and empty value: skipped like an empty item
        {"a", {{"a", ""}}, false},
        {"a=", {{"a", ""}}, false},
        {"=v", {{"", "v"}}, false},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}, false},
        {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}, false},
        {"a=%20+%zz", {{"a", "%20+%zz"}}, false},  // nothing is decoded
        {"a=1&a=2", {{"a", "1"}, {"a", "2"}}, false},
        {"a=b=c", {}, true},
        {"x=1&a=b=c&y=2", {{"x", "1"}}, true},
        {"a==", {}, true},
    };
    for (const Case& c : cases) {
        const Expected got = split(c.text);
        EXPECT_EQ(got.items, c.items) << "text: " << c.text;
        EXPECT_EQ(got.malformed, c.malformed) << "text: " << c.text;
    }
}

// A query splits at the first "=" of each item as browsers split it, or as a form's items when
// a value holding "=" is to end the splitting.
TEST(FormItems, QueryItemsSplitAtTheFirstEqualsOrStopAtASecond) {
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::optional<std::string_view> query;
        Items first_equals;
        Items stop_at_second_equals;
    };
    // In "t=abc==&name=%3D+=" the first item already has a second "=", so stopping there yields
    // nothing, while splitting at the first gives t the value "abc==" and goes on to name.
    const Case cases[] = {
        {std::nullopt, {}, {}},
        {"", {}, {}},
        {"&&=&", {}, {}},
        {"a=1&b", {{"a", "1"}, {"b", ""}}, {{"a", "1"}, {"b", ""}}},
        {"a=b=c", {{"a", "b=c"}}, {}},
        {"x=1&a=b=c&y=2", {{"x", "1"}, {"a", "b=c"}, {"y", "2"}}, {{"x", "1"}}},
        {"a==", {{"a", "="}}, {}},
        {"==", {{"", "="}}, {}},
        {"=v=", {{"", "v="}}, {}},
        {"t=abc==&name=%3D+=", {{"t", "abc=="}, {"name", "%3D+="}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("query: " + std::string(c.query.value_or("<none>")));
        for (const QuerySplit how : {QuerySplit::first_equals, QuerySplit::stop_at_second_equals}) {
            Items got;
            for (const FormItem& item : query_items(c.query, how))
                got.emplace_back(item.key, item.value);
            EXPECT_EQ(got,
                      how == QuerySplit::first_equals ? c.first_equals : c.stop_at_second_equals);
        }
    }
    // The last match counts among the items that the mode yields. With stop_at_second_equals,
    // "k=2=3" ends the splitting, so the earlier k=1 is the answer.
    EXPECT_EQ(last_query_value("k=1&k=2=3&j=4", "k", QuerySplit::first_equals), "2=3");
    EXPECT_EQ(last_query_value("k=1&k=2=3&j=4", "k", QuerySplit::stop_at_second_equals), "1");
    EXPECT_EQ(last_query_value("k=1", "j", QuerySplit::first_equals), std::nullopt);
}

TEST(FormItems, ItemsAreViewsIntoTheText) {
    const std::string text = "location=C%3A%5Cx&_method=post";
    const SplitItems result = split_form_items(text);
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].key.data(), text.data());
    // The last value is "post", so its view must start four bytes before the end of the text.
    EXPECT_EQ(result.items[1].value.data(), text.data() + text.size() - 4);
    const std::vector<FormItem> query = query_items(text, QuerySplit::first_equals);
    ASSERT_EQ(query.size(), 2u);
    EXPECT_EQ(query[1].value.data(), text.data() + text.size() - 4);
}

}  // namespace
}  // namespace oxu::web
