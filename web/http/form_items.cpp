/*
 * Cuts query strings and form bodies at "&" and "=" into views, so the caller's text must outlive
 * the items. The two splitting loops differ in what a second "=" in an item does, and
 * last_query_value follows whichever rule it is given.
 */
#include "web/http/form_items.h"

#include <algorithm>

namespace oxu::web {

SplitItems split_form_items(std::string_view text) {
    SplitItems result;
    std::size_t start = 0;
    // "<=" lets a text ending in "&" yield one last empty item, which is then skipped.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view item = text.substr(start, end - start);
        std::size_t equals = item.find('=');
        FormItem split{item, {}};
        if (equals != std::string_view::npos) {
            split.key = item.substr(0, equals);
            split.value = item.substr(equals + 1);
            // "a=1&b=2=3&c=4" returns a=1 alone, with malformed set.
            if (split.value.find('=') != std::string_view::npos) {
                result.malformed = true;
                return result;
            }
        }
        if (!split.key.empty() || !split.value.empty())
            result.items.push_back(split);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return result;
}

std::vector<FormItem> query_items(std::optional<std::string_view> query, QuerySplit how) {
    if (!query)
        return {};
    // The malformed flag is dropped here: the items before the faulty one still count.
    if (how == QuerySplit::stop_at_second_equals)
        return split_form_items(*query).items;
    std::vector<FormItem> items;
    const std::string_view text = *query;
    std::size_t start = 0;
    while (start <= text.size()) {
        // For the last item min() turns npos into the text's size, so start becomes size + 1 and
        // the loop ends.
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view item = text.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const FormItem split = equals == std::string_view::npos
                                   ? FormItem{item, {}}
                                   : FormItem{item.substr(0, equals), item.substr(equals + 1)};
        if (!split.key.empty() || !split.value.empty())
            items.push_back(split);
        start = end + 1;
    }
    return items;
}

std::optional<std::string_view> last_query_value(std::optional<std::string_view> query,
                                                 std::string_view key, QuerySplit how) {
    std::optional<std::string_view> value;
    for (const FormItem& item : query_items(query, how)) {
        // No early exit, so a later duplicate wins: "a=1&a=2" gives "2".
        if (item.key == key)
            value = item.value;
    }
    return value;
}

}  // namespace oxu::web
