// The shape every guard shares: a pure check that gives the reason to refuse, and the guard
// that logs that reason and ends the request with 403.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

inline constexpr unsigned kForbidden = 403;

// The guard for `check`: when it gives a reason, the reason is logged as one warning line and
// the request ends in the 403 page; otherwise the request goes on.
Guard refusing_guard(std::function<std::optional<std::string>(const RequestView&)> check);

// A refusal that tells the client why, and what to do instead.
struct Refusal {
    std::string warning;  // the log line
    std::string page;     // the 403 page's paragraph (HTML, lines joined by kErrorPageBreak)
};

// The guard for `check`: when it gives a refusal, its warning is logged and the request ends in
// the 403 page that carries its paragraph; otherwise the request goes on.
Guard explaining_guard(std::function<std::optional<Refusal>(const RequestView&)> check);

}  // namespace oxu::web
