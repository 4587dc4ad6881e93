// What a guard reads of a request's headers, and how it shows a header's value in its log line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/http/handler.h"

namespace oxu::web {

// Every value of header `name` (compared without regard to case), in arrival order.
std::vector<std::string_view> header_values(const RequestView& request, std::string_view name);

// A header value as it may stand in the log: control bytes as "?", and cut after 200 bytes
// (then "..." follows): a 16 KiB header has no place there.
std::string shown(std::string_view value);

}  // namespace oxu::web
