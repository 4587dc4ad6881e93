#include "web/http/form_items.h"

namespace oxu::web {

SplitItems split_form_items(std::string_view text) {
    SplitItems result;
    std::size_t start = 0;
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

}  // namespace oxu::web
