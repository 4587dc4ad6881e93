// The connection of an answer that stays open (event_stream.h), once its request has been
// answered with the head: it writes the stream's messages as they come, on its own loop, and
// owns the socket until it closes.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "web/http/connection_limits.h"
#include "web/http/event_stream.h"
#include "web/http/log.h"

namespace oxu::web {

// The streams a server has open, so that a goodbye ends them at once instead of waiting for
// them. Safe from any thread; each call takes one lock.
class OpenStreams {
  public:
    using Id = std::uint64_t;

    // Lists a stream whose connection is ended by `end` (which posts the work to the
    // connection's loop). Nothing, and `end` is not kept, once end_all() has run: the stream
    // must end at once.
    std::optional<Id> add(std::function<void()> end);
    void remove(Id id);

    // Ends every stream listed, and every one added later. Returns at once.
    void end_all();

    std::size_t size() const;

  private:
    mutable std::mutex lock_;
    std::unordered_map<Id, std::function<void()>> ends_;
    Id next_ = 1;
    bool ended_ = false;
};

// How a stream's connection behaves.
struct StreamLimits {
    // The connection is closed when a write has waited this long for the client to take it.
    std::chrono::seconds stall{30};
    // A write starts at most once in each span of this length (counted on the clock from its
    // zero, so that all streams pause alike). Messages that come sooner go out together in the
    // next write: a burst of drops costs each stream at most one write per span instead of one
    // per drop, and a display, which shows at most one text a frame, loses nothing it could show.
    std::chrono::milliseconds pace{16};
};

// Writes `head`, then the messages of `stream` (at most one write per `limits.pace`), to `socket`
// on the socket's own loop, until the client closes the connection (bytes it sends meanwhile are
// read and dropped), a write waits longer than `limits.stall` (logged as a warning naming `peer`),
// or `streams` ends it. The connection keeps `membership` while it is open. Called on the socket's
// loop.
void start_stream_connection(boost::asio::ip::tcp::socket socket, ConnectionMembership&& membership,
                             std::shared_ptr<EventStream> stream, std::string head,
                             StreamLimits limits, OpenStreams& streams, Log& log, std::string peer);

}  // namespace oxu::web
