// The handler contract: what a handler sees of a request (plain views, no sockets, no Beast
// types) and how it ends it (a response, a pass, or a failure with a status).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "web/http/event_stream.h"

namespace oxu::web {

class Log;

struct RequestView {
    std::string_view method;                // upper case, as routed (after the _method override)
    std::string_view path;                  // the target's path, undecoded
    std::optional<std::string_view> query;  // text after the first "?", absent without one
    std::vector<std::pair<std::string_view, std::string_view>> headers;  // in arrival order
    std::string_view body;
    std::optional<std::string> peer;  // the connection's peer address, standard text form
    // The connection's own address on this computer (where the peer reached it), same form.
    std::optional<std::string> local;
    unsigned version = 11;  // the request's HTTP version: 10 or 11

    // The first value of header `name` (compared without regard to case), if present.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Room for one read of body bytes, either way: a request body as it arrives, a BodyStream as it
// is sent.
inline constexpr std::size_t kBodyChunk = 16 * 1024;

// A body read while it is sent (the icon file), instead of held in memory.
class BodyStream {
  public:
    virtual ~BodyStream() = default;
    // The body's length when known in advance; unknown lengths are sent chunked.
    virtual std::optional<std::uint64_t> size() const = 0;
    // Reads the next bytes into `buffer`; 0 means the body is complete.
    virtual Result<std::size_t> read(std::span<char> buffer) = 0;
    // The open file whose first size() bytes are the body, when the body is such a file and
    // nothing has been read yet: the server may then have the system send them straight from
    // the file instead of calling read().
    virtual const File* file() const { return nullptr; }
};

struct Response {
    unsigned status = 200;
    std::string content_type;            // empty: no Content-Type header
    std::string body;                    // sent with Content-Length
    std::unique_ptr<BodyStream> stream;  // when set, replaces `body`
    // When set, the answer stays open and carries this stream's messages (event_stream.h) in
    // place of a body: no Content-Length, "Cache-Control: no-store", and the connection is
    // not used for another request.
    std::shared_ptr<EventStream> events;
    // An HTML answer may be shown inside another site's frame only when this is set (a page meant
    // for embedding, such as an overlay); otherwise it carries "X-Frame-Options: DENY" and
    // "Content-Security-Policy: frame-ancestors 'none'". Other content types carry neither.
    bool frameable = false;
};

// The request goes on to the next matching route; with this program's routes, the 404 page.
struct Pass {};

// The request ends in the error page of `status`.
struct Failure {
    unsigned status;
    // The page's paragraph in place of the status's own description: HTML, its lines joined by
    // kErrorPageBreak; empty for the status's own.
    std::string description = {};
};

// Hands a Deferred's response back: called exactly once, from any thread.
using Finish = std::move_only_function<void(Response response)>;

// The response comes later, from work that must not run on the request loop (a file that may
// not answer). The server calls `start` once, right after the handler returned, and goes on
// serving other connections; the request counts as in progress until `finish` is called, and
// then is answered on its own connection's loop. `start` must hand the work elsewhere and
// return; its work must not keep the RequestView, whose texts live only until the handler returns.
struct Deferred {
    std::move_only_function<void(Finish finish)> start;
};

using Outcome = std::variant<Response, Pass, Failure, Deferred>;

// A route's handler. It runs on a request loop's thread and may log through `log`; work that
// may block without bound goes into a Deferred.
using Handler = std::function<Outcome(const RequestView& request, Log& log)>;

// The debug-error response for a failure with a printable description: logs the warnings
// "Debug: <description>" and "Debug always responds with 500 Internal Server Error.", and
// gives status 500 with an empty body and no Content-Type.
Response debug_error_response(std::string_view description, Log& log);

// A 200 response with Content-Type "text/html; charset=utf-8".
Response html_response(std::string body);

}  // namespace oxu::web
