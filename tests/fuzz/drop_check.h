// What must hold of a text drop's target around an exchange: the file holds the text the drop's
// `name` value stands for, decoded as clients encode it, or keeps its text when that is not UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace oxu::fuzz {

// The raw `name` value of the text drop that `request` asks for, read plainly: the method must be
// exactly "GET" (HEAD /yo writes nothing), the target is the second word of the first line, its
// path (up to the first "?") must be exactly "/yo", and the value is that of the last "name" item
// of its query (model_split at the first "=" of each item, as the program splits in its default
// mode). Nothing for any other request or a query with no "name" item.
std::optional<std::string_view> dropped_value(std::string_view request);

// Empty when the target file's content `before` and `after` the exchange (nothing: no file there)
// keep the drop's rule for the raw `value` whose answer is `response`: when the value decodes
// (model_decode) to UTF-8, a 200 answer means the file now holds that text and a line feed;
// when it does not, the answer is not 200 and the file keeps what it held. Otherwise a
// description of the fault.
std::string drop_rule_fault(std::string_view value, std::string_view response,
                            const std::optional<std::string>& before,
                            const std::optional<std::string>& after);

}  // namespace oxu::fuzz
