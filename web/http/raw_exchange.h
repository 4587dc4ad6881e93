// One whole exchange without a socket: request bytes in, response bytes out. The same parser
// limits, dispatch and serialization as a connection, for tests and fuzz targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The response to the first request in `raw`, as it would go on the wire, or nothing when
// the server would close the connection without a response (a request cut short, a handler that
// ended with a fatal error or an exception). A faulty or oversized head and a refused
// Transfer-Encoding get their error page (request_reading.h). The peer is reported as `peer`.
std::optional<std::string> respond_to_bytes(const Router& router, const Limits& limits,
                                            std::string_view raw, Log& log,
                                            std::string_view peer = "127.0.0.1");

}  // namespace oxu::web
