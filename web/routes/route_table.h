// The program's route table, shared by the server thread and the tests that drive whole
// requests through it.
#pragma once

#include <vector>

#include "platform/content_replace.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The routes, with the policy of `config` in front of them:
// - "index" (GET /): the host guard (this computer's names and `allowed_hosts`);
// - "index_p" (POST /, a form route): only from this computer or `settings_from`, then the
//   host guard and the same-origin guard;
// - "yo" (GET /yo): no browser page of another origin (`allowed_origins` aside) and, for a
//   browser, the host guard; then the drop key when `drop_key` is set; it replaces its
//   target's content in `replace` mode;
// - "favico" (GET /favicon.ico): open to every request;
// - "overlay" (GET /overlay) and "overlay_events" (GET /overlay/events): the host guard.
// Entries of `settings_from` that are no address or network (resolve_config never lets one
// through) are left out: they let nobody in.
std::vector<Route> program_routes(const ServerConfig& config);

}  // namespace oxu::web
