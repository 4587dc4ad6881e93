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

// Empty when `response`, the answer to the request that `request` begins, keeps the rules for
// refused heads: a request with a Transfer-Encoding field is answered 400 when it is HTTP/1.0;
// 400, 431 or 501 when its codings are anything but one field "chunked" (in any letter case);
// never 501 when they are exactly that. Those refusals, and every 431 and 501, end the
// connection. Otherwise a description of the first fault. The request is read plainly: its
// head ends at the first blank line, the request line's last word is the version, and a line
// that begins with a blank continues the field before it.
std::string head_rule_fault(std::string_view request, std::string_view response);

}  // namespace oxu::fuzz
