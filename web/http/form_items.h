// Splitting of query strings and form bodies into raw items.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace oxu::web {

// One item of a form or query string: raw key and raw value, not yet decoded.
struct FormItem {
    std::string_view key;
    std::string_view value;
};

struct SplitItems {
    std::vector<FormItem> items;  // raw keys and values, views into the split text, in order
    bool malformed = false;       // a value held a further "="; splitting stopped there
};

// Splits `text` from the start: an item runs to the next "&" or the end; its key runs to the
// first "=", its value is the rest (an item without "=" has an empty value). Items whose key
// and value are both empty are skipped. A value holding a further "=" makes the text malformed
// and ends the splitting: neither that item nor any later one is returned. Nothing is decoded.
SplitItems split_form_items(std::string_view text);

// How the items of a request's query are split.
enum class QuerySplit {
    // As browsers and URL libraries split a query (application/x-www-form-urlencoded): an
    // item's key runs to its first "=", its value is all the rest, further "=" included.
    first_equals,
    // As split_form_items splits: a value holding a further "=" ends the splitting there.
    stop_at_second_equals,
};

// The raw items of `query` split `how`, in order, as views into it; none without a query. An
// item runs to the next "&" or the end, an item without "=" has an empty value, and items whose
// key and value are both empty are skipped. Nothing is decoded.
std::vector<FormItem> query_items(std::optional<std::string_view> query, QuerySplit how);

// The raw value of the last item of query_items(`query`, `how`) whose raw key is exactly `key`
// (an empty value counts); nothing when there is no query or no such item.
std::optional<std::string_view> last_query_value(std::optional<std::string_view> query,
                                                 std::string_view key, QuerySplit how);

}  // namespace oxu::web
