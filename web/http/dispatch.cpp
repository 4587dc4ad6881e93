/*
 * Takes a parsed request to its response, or to deferred work that will give one. The method is
 * settled first, as a form body may override it, then the matching routes run in order until one
 * answers, fails or defers; a 404 page stands in when none does. Deferred work comes back as a
 * PendingDispatch, which dispatch() starts and blocks on, while dispatch_now_or_later() leaves
 * that to its caller. refuse_before_body() runs earlier, on the head alone, and asks just the
 * guards of the first matching route.
 */
#include "web/http/dispatch.h"

#include <array>
#include <future>
#include <variant>

#include "platform/ascii.h"
#include "web/http/error_page.h"
#include "web/http/form_body.h"
#include "web/http/form_items.h"
#include "web/http/handler.h"
#include "web/http/log.h"

namespace oxu::web {

namespace {

// A form POST this long at least is looked at for `_method`.
constexpr std::size_t kOverrideMinBody = 11;

// The first header of that name wins when it is repeated. The result points into `request`, which
// must outlive it.
std::optional<std::string_view> header_of(const IncomingRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        if (equal_ignoring_case(key, name))
            return value;
    }
    return std::nullopt;
}

// What the routes that match gave: a response now, one later, or nothing when every one passed.
using Routed = std::variant<std::monostate, Response, Deferred>;

// The outcome of the routes that match, in order.
Routed run_routes(const std::vector<const Route*>& routes, const Limits& limits, RequestView view,
                  const IncomingRequest& request, Log& log) {
    for (const Route* route : routes) {
        // Each route starts from a fresh copy, so the form text set as the body for one route is
        // not carried to the next.
        RequestView route_view = view;
        // A refused request reads no form and logs no form errors.
        for (const Guard& guard : route->guards) {
            if (std::optional<Failure> refused = guard(view, log))
                return error_page(refused->status, refused->description);
        }
        // A wrong content type passes over the route instead of refusing the request, so a later
        // route may still take it; an unreadable form ends the search with its error page.
        if (route->form) {
            if (!is_form_content_type(header_of(request, "Content-Type"))) {
                log.warning(kNotFormContentType);
                continue;
            }
            auto text = read_form_text(request.body, limits.forms);
            if (auto* failure = std::get_if<Failure>(&text))
                return error_page(failure->status);
            route_view.body = std::get<std::string_view>(text);
        }
        // An outcome that is none of the three kinds tested below is a pass, and the loop goes on
        // to the next route.
        Outcome outcome = route->handler(route_view, log);
        if (auto* response = std::get_if<Response>(&outcome))
            return std::move(*response);
        if (auto* failure = std::get_if<Failure>(&outcome))
            return error_page(failure->status, failure->description);
        if (auto* deferred = std::get_if<Deferred>(&outcome))
            return std::move(*deferred);
    }
    return std::monostate{};
}

// The request's line in the log at "normal", up to its status: peer, method, path and the
// method it was routed as.
std::string request_line(const IncomingRequest& request, std::string_view method) {
    // The query stays out of the log. A POST to "/a?b=1" routed as PUT, from an unknown peer,
    // gives `- "POST /a" as PUT `, and the caller appends the status.
    const std::string_view target = request.target;
    const std::string_view path = target.substr(0, target.find('?'));
    return request.peer.value_or("-") + " \"" + request.method + " " + std::string(path) + "\" " +
           (method != request.method ? "as " + std::string(method) + " " : std::string());
}

bool logs_requests(const Log& log) {
    return log.level() == LogLevel::normal || log.level() == LogLevel::debug;
}

// What the handlers see of `request` (whose target starts with "/"), routed as `method`.
RequestView view_of(const IncomingRequest& request, std::string_view method) {
    const std::string_view target = request.target;
    RequestView view;
    view.method = method;
    const std::size_t question = target.find('?');
    // Without a "?" the position is npos, so the path is the whole target and the query keeps its
    // default.
    view.path = target.substr(0, question);
    if (question != std::string_view::npos)
        view.query = target.substr(question + 1);
    for (const auto& [key, value] : request.headers)
        view.headers.emplace_back(key, value);
    view.body = request.body;
    view.peer = request.peer;
    view.local = request.local;
    view.version = request.version;
    return view;
}

}  // namespace

std::optional<Dispatched> refuse_before_body(const Router& router, const IncomingRequest& head,
                                             Log& log) {
    if (head.target.empty() || head.target.front() != '/')
        return std::nullopt;
    const RequestView view = view_of(head, head.method);
    // There is no fallback from HEAD to GET here: a HEAD request that only a GET route would take
    // gets nothing now, and its guards run in dispatch_now_or_later().
    const std::vector<const Route*> routes = router.matching(head.method, view.path);
    if (routes.empty())
        return std::nullopt;
    // Later routes are left out because they are reached only if the first one passes, which can
    // depend on the body.
    for (const Guard& guard : routes.front()->guards) {
        if (std::optional<Failure> refused = guard(view, log)) {
            Dispatched result{error_page(refused->status, refused->description),
                              head.method == "HEAD"};
            if (logs_requests(log))
                log.info(request_line(head, head.method) + std::to_string(result.response.status));
            return result;
        }
    }
    return std::nullopt;
}

bool is_http_method(std::string_view text) {
    static constexpr std::array<std::string_view, 9> kMethods{
        "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    for (std::string_view method : kMethods) {
        if (method == text)
            return true;
    }
    return false;
}

std::string routed_method(const IncomingRequest& request) {
    // "_method=GET" is exactly 11 bytes, so a shorter body cannot name a method.
    if (request.method != "POST" || request.body.size() < kOverrideMinBody ||
        !is_form_content_type(header_of(request, "Content-Type"))) {
        return request.method;
    }
    // Only an override at the front is found: "_method=DELETE" fills the 14 bytes, while
    // "a=1&_method=PUT" is cut to "a=1&_method=PU" and stays a POST.
    const std::string_view window = std::string_view(request.body).substr(0, kMethodOverrideWindow);
    for (const FormItem& item : split_form_items(window).items) {
        if (item.key != "_method")
            continue;
        std::string named = ascii_upper(item.value);
        // A value that names no method does not end the search; a further `_method` item in the
        // window is still tried.
        if (is_http_method(named))
            return named;
    }
    return request.method;
}

std::variant<Dispatched, PendingDispatch> dispatch_now_or_later(const Router& router,
                                                                const Limits& limits,
                                                                const IncomingRequest& request,
                                                                Log& log) {
    Dispatched result;
    const std::string_view target = request.target;
    std::string method = request.method;
    Routed routed;

    if (target.empty() || target.front() != '/') {
        routed = error_page(400);
    } else {
        method = routed_method(request);
        RequestView view = view_of(request, method);

        auto routes = router.matching(method, view.path);
        // Handlers then see GET, but `method` stays HEAD, so the log line does not say "as GET".
        if (routes.empty() && method == "HEAD") {
            result.head = true;
            routes = router.matching("GET", view.path);
            view.method = "GET";
        } else {
            view.method = method;
        }
        routed = run_routes(routes, limits, view, request, log);
        if (std::holds_alternative<std::monostate>(routed))
            routed = error_page(404);
    }
    // Covers the HEAD requests that did not take the fallback: those a route matched directly, and
    // those refused with 400.
    if (method == "HEAD")
        result.head = true;

    if (auto* deferred = std::get_if<Deferred>(&routed)) {
        // The log line is built now because the request may be gone when the work finishes. `log`
        // is captured by reference and must outlive the work.
        std::string line = logs_requests(log) ? request_line(request, method) : std::string();
        return PendingDispatch{[start = std::move(deferred->start), head = result.head,
                                line = std::move(line),
                                &log](std::move_only_function<void(Dispatched)> done) mutable {
            start([head, line = std::move(line), &log,
                   done = std::move(done)](Response response) mutable {
                if (logs_requests(log))
                    log.info(line + std::to_string(response.status));
                done(Dispatched{std::move(response), head});
            });
        }};
    }
    result.response = std::move(std::get<Response>(routed));
    if (logs_requests(log))
        log.info(request_line(request, method) + std::to_string(result.response.status));
    return result;
}

Dispatched dispatch(const Router& router, const Limits& limits, const IncomingRequest& request,
                    Log& log) {
    auto now_or_later = dispatch_now_or_later(router, limits, request, log);
    if (auto* now = std::get_if<Dispatched>(&now_or_later))
        return std::move(*now);
    std::promise<Dispatched> answer;
    std::future<Dispatched> answered = answer.get_future();
    // Capturing `answer` by reference relies on get() below keeping this frame alive until the
    // callback has set the value. The callback may run on another thread, or before start()
    // returns.
    std::get<PendingDispatch>(now_or_later).start([&answer](Dispatched dispatched) {
        answer.set_value(std::move(dispatched));
    });
    return answered.get();
}

}  // namespace oxu::web
