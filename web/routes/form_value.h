// Decoding of a value of a form or a query as a browser sends it.
#pragma once

#include <string>
#include <string_view>

namespace oxu::web {

// "+" becomes a space, then "%" and two hex digits the byte they spell; a "%" without two hex
// digits after it stays as it is. The bytes are not checked to be UTF-8.
std::string decode_form_value(std::string_view raw);

}  // namespace oxu::web
