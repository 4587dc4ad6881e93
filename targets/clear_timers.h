// Texts that clear themselves: a drop may ask that its text be replaced by an empty one some
// seconds later (a caption, a now-playing line), unless a newer text comes first.
//
// Clears are kept per file (the location, also its name in the TargetWork): a newer write to the
// file forgets the clear pending for it, whichever target wrote it, since the text to clear is
// then no longer there. When a clear is due it is handed to the TargetWork under the location, so
// it runs in order with the drops, under the same time limit, and a stuck target refuses it like
// any other work; such a clear is forgotten. Pending clears live in memory only: a restart
// forgets them. Nothing here makes a drop wait: after_write takes a lock for a map look-up.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/content_replace.h"
#include "targets/target_work.h"

namespace oxu::targets {

class ClearTimers {
  public:
    // Writes the empty text to `location` in `mode` as a drop does, with all that follows a
    // drop's write (which includes after_write). Runs in the TargetWork.
    using Clear = std::function<void(const std::string& location, ReplaceMode mode)>;

    // Starts one timer thread; due clears are handed to `work`, where `clear` writes them.
    ClearTimers(TargetWork& work, Clear clear);
    // Stops the timer; clears not handed in yet are forgotten. Clears handed in may still run.
    ~ClearTimers();
    ClearTimers(const ClearTimers&) = delete;
    ClearTimers& operator=(const ClearTimers&) = delete;

    // Notes that the work for `location` just wrote it: a clear pending for it is forgotten, and
    // with `after` one is due that long from now, to be written in `mode`. Call it from that
    // work, right after the write, so that calls for one file come in the order of the writes.
    void after_write(const std::string& location, std::optional<std::chrono::seconds> after,
                     ReplaceMode mode);

    // Clears pending now, for tests.
    std::size_t pending() const;

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the clears handed in
    std::thread timer_;
};

}  // namespace oxu::targets
