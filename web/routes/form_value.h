// The decoding of one value of a form body or query string, as browsers and HTTP libraries
// encode it (application/x-www-form-urlencoded).
#pragma once

#include <string>
#include <string_view>

namespace oxu::web {

// `raw` decoded: each "+" becomes a space, then each "%" followed by two hexadecimal digits
// (either case) becomes the byte they spell; a "%" without two hex digits after it stays as it
// is, and every other byte (bytes outside ASCII included) is kept. Decodes once: "%2525" gives
// "%25". The result may be any bytes; whether they are UTF-8 is the caller's question.
std::string decode_form_value(std::string_view raw);

}  // namespace oxu::web
