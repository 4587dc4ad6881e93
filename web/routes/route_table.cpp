#include "web/routes/route_table.h"

#include <utility>

#include "web/guards/request_origin.h"
#include "web/routes/icon.h"
#include "web/routes/settings_form.h"
#include "web/routes/settings_page.h"
#include "web/routes/text_drop.h"

namespace oxu::web {

std::vector<Route> program_routes(std::vector<std::string> allowed_hosts, ReplaceMode replace) {
    // The settings routes show and choose the file that the text drop writes: they answer
    // only requests addressed to this machine by a name it knows, and POST / only requests
    // that a browser did not send from another site. The text drop and the icon stay open.
    const Guard known_host = host_guard(process_host_policy(std::move(allowed_hosts)));
    return {
        {"index", "GET", "/", handle_settings_page, false, {known_host}},
        {"index_p", "POST", "/", handle_settings_form, true, {known_host, same_origin_guard()}},
        {"yo", "GET", "/yo",
         [replace](const RequestView& request, Log& log) {
             return handle_text_drop(request, log, replace);
         }},
        {"favico", "GET", "/favicon.ico", handle_icon},
    };
}

}  // namespace oxu::web
