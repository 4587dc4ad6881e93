// One client connection: reads requests one after another, dispatches each and writes its
// response, until the client leaves, a timeout strikes or the connection cannot be reused.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <mutex>

#include "web/http/log.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// Lets a response that deferred work hands back from another thread reach its session only
// while the server's loops exist. The server closes it before its loops go away; a response
// that comes after that is dropped, with its connection.
class LoopGate {
  public:
    // Runs `post` (which queues the response on its loop) while the gate is open; false, and
    // nothing run, once it is closed.
    template <class Post>
    bool pass(Post&& post) {
        std::lock_guard hold(lock_);
        if (!open_)
            return false;
        post();
        return true;
    }
    void close() {
        std::lock_guard hold(lock_);
        open_ = false;
    }

  private:
    std::mutex lock_;
    bool open_ = true;
};

// What every session of a server shares, read-only (the log locks itself).
struct SessionContext {
    const ServerConfig& config;
    const Router& router;
    Log& log;
    std::shared_ptr<LoopGate> gate;
};

// Serves `socket` asynchronously on its executor; the session owns itself until it closes.
// Idle waits hold no thread, and neither does a response that a handler deferred: the loop
// serves other connections meanwhile. A handler that ends with a fatal error or throws drops the
// connection without a response; other connections are not affected.
void start_session(boost::asio::ip::tcp::socket socket, const SessionContext& context);

}  // namespace oxu::web
