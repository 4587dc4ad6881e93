// Splitting of query strings and form bodies into raw items.
#pragma once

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

}  // namespace oxu::web
