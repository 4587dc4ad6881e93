#include "web/routes.h"

#include <utility>

#include "web/handlers.h"
#include "web/request_origin.h"

namespace oxu::web {

std::vector<Route> program_routes(std::vector<std::string> allowed_hosts) {
    // The settings routes show and choose the file that the text drop writes: they answer
    // only requests addressed to this machine by a name it knows, and POST / only requests
    // that a browser did not send from another site. The text drop and the icon stay open.
    const Guard known_host = host_guard(process_host_policy(std::move(allowed_hosts)));
    return {
        {"index", "GET", "/", handle_index, false, {known_host}},
        {"index_p", "POST", "/", handle_index_p, true, {known_host, same_origin_guard()}},
        {"yo", "GET", "/yo", handle_yo},
        {"favico", "GET", "/favicon.ico", handle_favico},
    };
}

}  // namespace oxu::web
