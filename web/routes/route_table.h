// The program's route table, shared by the server thread and the tests that drive whole
// requests through it.
#pragma once

#include <string>
#include <vector>

#include "platform/content_replace.h"
#include "web/http/router.h"

namespace oxu::web {

// The four routes: "index" (GET /) and "index_p" (POST /, a form route) behind the host guard
// for this computer and `allowed_hosts`, "index_p" also behind the same-origin guard; "yo"
// (GET /yo) and "favico" (GET /favicon.ico) open to every request, "yo" replacing its target's
// content in `replace` mode.
std::vector<Route> program_routes(std::vector<std::string> allowed_hosts,
                                  ReplaceMode replace = ReplaceMode::whole);

}  // namespace oxu::web
