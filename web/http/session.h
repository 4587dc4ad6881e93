// One client connection: reads requests one after another, dispatches each and writes its
// response, until the client leaves, a timeout strikes or the connection cannot be reused.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include "web/http/log.h"
#include "web/http/requests_in_progress.h"
#include "web/http/router.h"
#include "web/http/server_config.h"

namespace oxu::web {

// What every session of a server shares, read-only (the log and the count lock themselves).
struct SessionContext {
    const ServerConfig& config;
    const Router& router;
    Log& log;
    RequestsInProgress& requests;
};

// Serves `socket` asynchronously on its executor; the session owns itself until it closes.
// Idle waits hold no thread. A handler that ends with a fatal error or throws drops the
// connection without a response; other connections are not affected.
void start_session(boost::asio::ip::tcp::socket socket, const SessionContext& context);

}  // namespace oxu::web
