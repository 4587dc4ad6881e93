/*
 * Judges from the outside whether one exchange kept the rule for text drops. The raw value is
 * taken from the request first; the verdict then compares its decoded text with the answer and
 * with the file's content before and after. Nothing is kept between the two steps, so the caller
 * carries the value across and reads the file on both sides of the exchange.
 */
#include "tests/fuzz/drop_check.h"

#include "tests/fuzz/item_model.h"

namespace oxu::fuzz {

std::optional<std::string_view> dropped_value(std::string_view request) {
    const std::string_view line = request.substr(0, request.find("\r\n"));
    const std::size_t method_end = line.find(' ');
    // Only GET writes: HEAD answers as GET would and writes nothing, POST /yo takes a token.
    if (method_end == std::string_view::npos || line.substr(0, method_end) != "GET")
        return std::nullopt;
    std::string_view target = line.substr(method_end + 1);
    target = target.substr(0, target.find(' '));
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos || target.substr(0, question) != "/yo")
        return std::nullopt;
    std::optional<std::string_view> value;
    for (const FormItem& item :
         model_split(target.substr(question + 1), web::QuerySplit::first_equals).items) {
        if (item.key == "name")
            value = item.value;
    }
    return value;
}

std::string drop_rule_fault(std::string_view value, std::string_view response,
                            const std::optional<std::string>& before,
                            const std::optional<std::string>& after) {
    // "HTTP/1.1" fills positions 0 to 7, so " 200 " sits at 8 to 12 and the response needs at
    // least 13 characters.
    const bool answered_200 = response.size() > 12 && response.substr(8, 5) == " 200 ";
    const std::string text = model_decode(value);
    if (!model_is_utf8(text)) {
        if (answered_200)
            return "200 for a name value that is not UTF-8 once decoded";
        if (after != before)
            return "the file changed for a name value that is not UTF-8 once decoded";
        return {};
    }
    // Any other status passes here, whatever the file holds.
    if (answered_200 && after != text + "\n")
        return "200, but the file does not hold the decoded name value and a line feed";
    return {};
}

}  // namespace oxu::fuzz
