// What a handler sees of a request: plain views, no sockets, no Beast types.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxu::web {

struct RequestView {
    std::string_view method;  // upper case, as routed (after the _method override)
    std::string_view path;    // the target's path, undecoded
    std::optional<std::string_view> query;  // text after the first "?", absent without one
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // in arrival order
    std::string_view body;
    std::optional<std::string> peer;  // the connection's peer address, standard text form
    bool peer_is_loopback = false;

    // The first value of header `name` (compared without regard to case), if present.
    std::optional<std::string_view> header(std::string_view name) const;
};

}  // namespace oxu::web
