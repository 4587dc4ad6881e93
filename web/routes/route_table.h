// The program's route table, shared by the server thread and the tests that drive whole
// requests through it.
#pragma once

#include <vector>

#include "platform/content_replace.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The routes, with the policy of `config` in front of them. Every one has the host guard (this
// computer's addresses and local names, and `allowed_hosts`); the text drop and the icon let an
// HTTP/1.0 request without a Host header through.
// - "index" (GET /);
// - "index_p" (POST /, a form route): only from this computer or `settings_from` (refused before
//   the body is read), no prefetch, prerender or image load, no post from inside a frame
//   (Sec-Fetch-Dest), and the same-origin guard;
// - "yo" (GET /yo) and "yo_h" (HEAD /yo): no prefetch, prerender or image load, no browser
//   page of another origin (`allowed_origins` aside), then the drop key when `drop_key` is set;
//   a browser's navigation gets the page that asks before writing, anything else replaces the
//   target's content in `replace` mode; HEAD writes nothing;
// - "yo_p" (POST /yo, a form route): the confirm page's button, with its one-time token, from
//   a page of this origin;
// - "favico" (GET /favicon.ico);
// - "overlay" (GET /overlay) and "overlay_events" (GET /overlay/events); the overlay page may be
//   framed.
// Entries of `settings_from` that are no address or network (resolve_config never lets one
// through) are left out: they let nobody in.
std::vector<Route> program_routes(const ServerConfig& config);

}  // namespace oxu::web
