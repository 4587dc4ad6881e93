// An answer that stays open: after its head the connection carries messages as they come, until
// the client leaves, stops taking them, or the server says goodbye. A handler makes one, keeps
// it wherever messages come from (only weakly: the connection owns it) and returns it in
// Response::events.
//
// Whoever sends never waits on the client: send() stores the message and asks the connection's
// own loop to write it. A stream keeps one message waiting at most, the latest: a client that
// reads slowly skips what it could not take in time, and its memory stays what one message
// costs. Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace oxu::web {

class EventStream {
  public:
    // `heartbeat`: bytes written when nothing else was for `heartbeat_every` (nothing when
    // either is empty), so that an idle stream is not taken for a dead one on the way.
    explicit EventStream(std::string heartbeat = {},
                         std::chrono::milliseconds heartbeat_every = std::chrono::milliseconds(0));
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Makes `message` the one waiting to be written, in place of any that still waits. Does
    // nothing once the stream has ended. Never blocks on the connection.
    void send(std::string message);

    // False once the connection behind the stream has closed (or never opened).
    bool open() const;

    const std::string& heartbeat() const { return heartbeat_; }
    std::chrono::milliseconds heartbeat_every() const { return heartbeat_every_; }

    // ---- for the server's connection

    // The connection writes the stream from now on: `wake` is called whenever a message starts
    // waiting while none did, with the stream's lock held (so that after end() returns it is
    // never called again); it must only post work to the connection's loop. A message already
    // waiting wakes it at once.
    void attach(std::function<void()> wake);
    // The message waiting, taken; nothing when none waits. After a take that gave nothing, the
    // next send() wakes the connection again.
    std::optional<std::string> take();
    // The connection has closed: no message is kept or woken for any more.
    void end();

  private:
    const std::string heartbeat_;
    const std::chrono::milliseconds heartbeat_every_;
    mutable std::mutex lock_;
    std::optional<std::string> waiting_;
    std::function<void()> wake_;
    bool woken_ = false;  // a wake is on its way, and take() has not yet found nothing
    bool ended_ = false;
};

}  // namespace oxu::web
