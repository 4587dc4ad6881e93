// An answer that stays open: after its head the connection carries messages as they come, until
// the client leaves, stops taking them, or the server says goodbye. A handler makes one, has it
// follow a Broadcast (which keeps it only weakly: the connection owns it) and returns it in
// Response::events.
//
// Whoever sends never waits on a client, and pays the same whatever the number of streams:
// Broadcast::send() adds the message to one shared, bounded list and wakes only the streams that
// were idle. Each stream takes, when its connection next writes, every message it has not had,
// in order, as one run of bytes. The list keeps kKeptBytes of the latest messages: a stream whose
// client reads so slowly that it fell further behind gets only the latest message, skipping what
// it could not take in time. So a stream's memory is its place in the list, whatever its client
// does. Safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oxu::web {

class Broadcast;

class EventStream : public std::enable_shared_from_this<EventStream> {
  public:
    // `heartbeat`: bytes written when nothing else was for `heartbeat_every` (nothing when
    // either is empty), so that an idle stream is not taken for a dead one on the way.
    explicit EventStream(std::string heartbeat = {},
                         std::chrono::milliseconds heartbeat_every = std::chrono::milliseconds(0));
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // False once the connection behind the stream has closed (or never opened).
    bool open() const;

    const std::string& heartbeat() const { return heartbeat_; }
    std::chrono::milliseconds heartbeat_every() const { return heartbeat_every_; }

    // ---- for the server's connection

    // The connection writes the stream from now on: `wake` is called whenever a message comes
    // to a stream whose last take() gave nothing, with the stream's lock held (so that after
    // end() returns it is never called again); it must only post work to the connection's loop.
    // A message already waiting wakes it at once.
    void attach(std::function<void()> wake);
    // Every message waiting, taken, in order, as one run of bytes; nothing when none waits.
    // Until a take gives nothing, messages that come do not wake the connection again: a
    // connection that leaves them waiting, to write them later, takes them then.
    std::optional<std::string> take();
    // The connection has closed: no message is kept or woken for any more.
    void end();

  private:
    friend class Broadcast;

    // Called by a Broadcast without its lock held.
    void wake();

    const std::string heartbeat_;
    const std::chrono::milliseconds heartbeat_every_;
    mutable std::mutex lock_;
    std::shared_ptr<Broadcast> broadcast_;  // followed since join(); kept alive by its streams
    std::optional<std::string> first_;      // the message it joined with, until taken
    std::uint64_t next_ = 0;                // the number of the next broadcast message it takes
    std::function<void()> wake_;
    bool woken_ = false;  // a wake is on its way, or messages are left waiting on purpose
    bool ended_ = false;
    std::uint64_t listed_idle_ = 0;  // the broadcast's idle round it is listed in (its lock)
};

// Messages for every stream that follows it, each sent once to all of them.
class Broadcast : public std::enable_shared_from_this<Broadcast> {
  public:
    // Bytes of the latest messages kept for streams that have not yet taken them; the latest
    // message is kept whatever its size.
    static constexpr std::size_t kKeptBytes = 16 * 1024;

    static std::shared_ptr<Broadcast> make();

    // `stream` follows from now on: it takes `first`, then each message sent after this call.
    // A stream follows one broadcast, once.
    void join(const std::shared_ptr<EventStream>& stream, std::string first);

    // Every stream following takes `message` after those sent before it. Never waits on a
    // client: one copy of the message, and a wake for each stream that was idle.
    void send(std::string message);

    // Streams following whose connection has not closed.
    std::size_t listeners() const;

  private:
    friend class EventStream;
    Broadcast() = default;

    // The messages numbered `from` on, appended to `out`; only the latest when some of them are
    // no longer kept. The number after the latest. Called with lock_ held.
    std::uint64_t append_since(std::uint64_t from, std::string& out) const;

    mutable std::mutex lock_;
    std::deque<std::string> kept_;  // numbered first_kept_ on
    std::size_t kept_bytes_ = 0;
    std::uint64_t first_kept_ = 0;
    std::vector<std::weak_ptr<EventStream>> streams_;
    std::vector<std::weak_ptr<EventStream>> idle_;  // to wake at the next message
    std::uint64_t idle_round_ = 1;                  // one more at each message sent
};

}  // namespace oxu::web
