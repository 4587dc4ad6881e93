// One client connection: reads requests one after another, dispatches each and writes its
// response, until the client leaves, a timeout strikes or the connection cannot be reused.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "web/http/connection_limits.h"
#include "web/http/log.h"
#include "web/http/requests_in_progress.h"
#include "web/http/router.h"
#include "web/http/server_config.h"
#include "web/http/stream_connection.h"

namespace oxu::web {

// The deferred responses in progress (see Deferred in handler.h). The server waits for them
// before its loops and its log go away, since the deferred work may still use both.
class PendingResponses {
  public:
    // A deferred response is in progress.
    void begin() {
        std::lock_guard hold(lock_);
        ++pending_;
    }
    // Ends what begin() started: runs `post` (which queues the response on its loop) before
    // anyone waiting in wait_until_none() can return.
    template <class Post>
    void end(Post&& post) {
        std::lock_guard hold(lock_);
        post();
        if (--pending_ == 0)
            ended_.notify_all();
    }
    // Waits until no deferred response is in progress. Deferred work answers within its own
    // time limit (the target work's: 10 s).
    void wait_until_none() {
        std::unique_lock hold(lock_);
        ended_.wait(hold, [this] { return pending_ == 0; });
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    std::size_t pending_ = 0;
};

// What every session of a server shares, read-only (the log, the counts and the limits lock
// themselves).
struct SessionContext {
    const ServerConfig& config;
    const Router& router;
    Log& log;
    RequestsInProgress& requests;
    PendingResponses& pending;
    ConnectionLimits& limits;
    OpenStreams& streams;
};

// Serves `socket` asynchronously on its executor; the session owns itself until it closes.
// Idle waits hold no thread, and neither does a response that a handler deferred: the loop
// serves other connections meanwhile, and the response counts in `pending` until it is handed
// back. A handler that ends with a fatal error or throws drops the connection without a
// response; other connections are not affected. The connection is first counted in
// `context.limits`: when they refuse it, it is closed at once; when another connection has to
// give way for it, that one is told to (on its own thread). Called on the accepting thread.
void start_session(boost::asio::ip::tcp::socket socket, const SessionContext& context);

}  // namespace oxu::web
