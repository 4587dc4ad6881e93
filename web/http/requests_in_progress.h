// The requests a server is answering right now, counted so that a server being stopped can let
// them finish. A session counts a request from its first bytes until its response is written
// (or the connection ends without one). Once closing has begun, sessions take no new request:
// a connection waiting for its next request, or whose next request has not begun, is closed,
// and a response goes out with "Connection: close". Safe from any thread; counting costs two
// atomic operations per request and takes no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace oxu::web {

class RequestsInProgress {
  public:
    void begin();
    void end();  // once per begin(), and per try_begin() that returned true

    // Counts a new request unless closing has begun: false (and nothing counted) when it has.
    // Counted first and then checked, so that a close_and_wait that found no request in
    // progress is never followed by a request taken after all.
    bool try_begin();

    // True once close_and_wait has been called.
    bool closing() const;

    // Begins closing and waits until no request is in progress, at most `grace`. Returns true
    // when none was left, false when the time ran out first.
    bool close_and_wait(std::chrono::milliseconds grace);

  private:
    std::atomic<long> count_{0};
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
};

}  // namespace oxu::web
