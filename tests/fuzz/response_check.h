// What must hold of every response the server sends, checked on its bytes as they would go on
// the wire.
#pragma once

#include <string>
#include <string_view>

namespace oxu::fuzz {

// Empty when `response` is one well-formed HTTP/1.x response: a status line with a code from 100
// to 599, header lines of a token name and a value free of control characters, one blank line;
// exactly one Date and one Server header; at most one Content-Length (digits only), never
// together with Transfer-Encoding; a body of exactly Content-Length bytes, or whole chunks ending
// in the last chunk, or nothing for 1xx, 204 and 304; a body with neither length nor chunks only
// when the connection closes after it. When `may_be_head` is set the body may also be missing
// altogether, as for HEAD. Otherwise a description of the first fault.
std::string response_fault(std::string_view response, bool may_be_head);

}  // namespace oxu::fuzz
