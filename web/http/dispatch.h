// Dispatch: one parsed request in, the response to send out. No sockets, no Beast types, so
// it is driven directly by tests and fuzz targets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "web/http/handler.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

struct IncomingRequest {
    std::string method;                                        // as received
    std::string target;                                        // as received
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;  // the body, or its first bytes when it was longer than the server keeps
    std::optional<std::string> peer;   // standard text form, no port
    std::optional<std::string> local;  // the connection's own address, same form
    unsigned version = 11;             // HTTP/1.0 is 10, HTTP/1.1 is 11
};

struct Dispatched {
    Response response;
    bool head = false;  // a HEAD request: send status and headers, not the body
};

// The first body bytes of a form POST that are looked at for `_method`.
inline constexpr std::size_t kMethodOverrideWindow = 14;

// The methods that `_method` may name, upper case.
bool is_http_method(std::string_view upper);

// The method a request is routed as: `_method` from the first kMethodOverrideWindow body bytes
// of a form POST of at least 11 bytes when it names an HTTP method (without regard to case), else
// its own.
std::string routed_method(const IncomingRequest& request);

// Routes `request` and runs its handlers: a target that is not a path gets the 400 page;
// HEAD is served as GET when no route takes it; a route's guards run first, then for form
// routes the form-body rules;
// a Pass from every route, or no route, gets the 404 page; a Failure gets its status's page.
// Logs one line per request at "normal". Exceptions from handlers, ThreadEnd included,
// propagate to the caller, which drops the connection. A Deferred response is waited for, on
// the calling thread.
Dispatched dispatch(const Router& router, const Limits& limits, const IncomingRequest& request,
                    Log& log);

// The answer to a request refused on its head alone, so that a body that would be thrown away is
// never read: when the first route for its method (as received) and path has a guard that
// refuses it, that refusal's error page, the request line logged as dispatch() logs it. Nothing
// when no route matches or the guards let it through; dispatch() then runs them again.
std::optional<Dispatched> refuse_before_body(const Router& router, const IncomingRequest& head,
                                             Log& log);

// A request whose handler deferred its response: start() runs the deferred work, once; `done`
// then receives the answer (its request line logged), on whichever thread finished the work.
// It does not need `request` any more.
struct PendingDispatch {
    std::move_only_function<void(std::move_only_function<void(Dispatched)> done)> start;
};

// dispatch() without waiting: the answer when the handlers gave it at once, else the work that
// gives it later. Exceptions propagate as with dispatch().
std::variant<Dispatched, PendingDispatch> dispatch_now_or_later(const Router& router,
                                                                const Limits& limits,
                                                                const IncomingRequest& request,
                                                                Log& log);

}  // namespace oxu::web
