// Giving the last text of a burst of drops a modification time of its own, in whole seconds.
// Readers that poll a file and compare its modification time in whole seconds (OBS's text
// source looks once a second) load a file when that number changes; a second drop inside the
// same second as one they already loaded is never shown.
//
// So when a drop leaves the target with the same whole second as the last time the program
// gave it (a drop's or an earlier touch's), the target's last-write time is set again to the
// clock once that second is over (kTouchMargin into the next one), unless a newer drop to the
// target comes first; that drop is then judged the same way. At most one touch is pending per
// target. The file's content is never touched, and a file that is no longer the one written
// (platform/file_stamp.h) is left alone.
//
// The touch is target work: when it is due it is handed to the TargetWork under the target's
// name, so it runs in order with the drops, under the same time limit, and a stuck target
// refuses it like any other work. A touch that fails or is refused is told to the sink handed in
// with the write, and forgotten. Nothing here makes a drop wait: after_write takes a lock for a map
// look-up.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/file_stamp.h"
#include "targets/log_sink.h"
#include "targets/target_work.h"

namespace oxu::targets {

// How far into the next second a touch is due: past the system's coarse file clock, which can
// lag the wall clock by a tick (up to 10 ms).
inline constexpr std::chrono::milliseconds kTouchMargin{20};

class ModifiedTimeTouch {
  public:
    // Starts one timer thread; due touches are handed to `work`.
    explicit ModifiedTimeTouch(TargetWork& work);
    // Stops the timer; touches not handed in yet are forgotten. Touches handed in may still run.
    ~ModifiedTimeTouch();
    ModifiedTimeTouch(const ModifiedTimeTouch&) = delete;
    ModifiedTimeTouch& operator=(const ModifiedTimeTouch&) = delete;

    // Notes that the work for the target at `location` (UTF-8, also its name in the TargetWork)
    // just wrote the file that `written` describes (nothing: not an ordinary file, never
    // touched). Call it from that work, right after the write, so that calls for one target come
    // in the order of the writes. A touch that fails is told to `failures` (nothing when it is
    // empty), which is kept until then.
    void after_write(const std::string& location, const std::optional<FileStamp>& written,
                     LogSink failures);

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the touches handed in
    std::thread timer_;
};

// The one the drops share, on target_work(); never destroyed, like it.
ModifiedTimeTouch& modified_time_touch();

}  // namespace oxu::targets
