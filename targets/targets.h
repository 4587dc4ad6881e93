// What the program does with its targets, for the web server's routes: the one door to this
// room. A target is a name and a file: the main target is the settings page's location, the
// others are named by the user (targets/target.h). Behind this door: the settings and targets
// kept in memory (settings_keeper.h), the ordered, time-limited work on each file
// (target_work.h), the modification-time touch, the clears, and the listeners of each target's
// text.
//
// Promises that hold for every target alike:
// - Order: the work on one file (drops, clears, reads for pages and overlays, touches) runs one
//   piece at a time in the order it was handed in; work on different files runs side by side,
//   and a file that does not answer holds only its own work (target_work.h says how long a
//   caller waits: never longer than kTargetLimit).
// - A text is told to a target's listeners only when the file it was written to is the
//   target's location at the moment the write lands, so a listener never hears a text that is
//   not in the target's current file.
// - Nothing here waits on the database or a file on the caller's thread: look-ups read memory,
//   and the rest answers through `done`, called once, on a thread of the target work (or on the
//   caller's thread for an answer known at once). `done` must not block.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/content_replace.h"
#include "platform/error.h"
#include "store/settings_history.h"
#include "targets/log_sink.h"
#include "targets/target.h"
#include "targets/text_listeners.h"

namespace oxu::targets {

// ---- Looking targets up: from memory, at once.

// The target called `name` (a name as target_name() gives it; kMainTarget for the main one),
// nothing when there is none. Fails with the last read's message when the settings (for the
// main target) or the targets table (for the others) could not be read. The main target is
// found whenever the settings were read: without a readable targets table it has no options.
Result<std::optional<Target>> find_target(std::string_view name);

// Every target: the main one first, then the others by name. `unread` says why the others are
// missing when the targets table could not be read. Fails when the settings could not be read.
struct TargetList {
    std::vector<Target> targets;
    std::optional<Error> unread;
};
Result<TargetList> list_targets();

// ---- Dropping a text to a target.

struct DropOptions {
    ReplaceMode replace = ReplaceMode::whole;
    // Clears the text that long after the write unless a newer one comes first; nothing: the
    // target's own clear_after, if it has one.
    std::optional<std::chrono::seconds> clear;
    // Where a later touch of the file's modification time tells that it failed.
    LogSink touch_failures;
};

// The message of a drop to a location that is no full path (absolute by the platform's rules,
// targets/windows_path.h): such a location would be taken relative to whatever folder the
// program was started in, where nothing looks for it, so nothing is written.
std::string not_absolute_message(std::string_view location);

// Replaces the content of the target's file with `text` and a line feed (targets/text_write.h),
// in the target work; then, in the same piece of work, notes the write for the touch and the
// clear, and tells the listeners of every target whose location the file is. `done` gets what
// the write gave, the work's error when the target did not answer in time (or is stuck), or
// not_absolute_message at once for a location that is no full path.
void drop_text(const Target& target, std::string text, DropOptions options,
               std::move_only_function<void(Result<Replacement>)> done);

// ---- Choosing where texts go. The database is written in the target work, under its own
// file's name, so changes are stored in the order they came and never hold up a drop.

// Stores `location` as the main target's, from the client `ip`, as a new row of the settings
// table; the newest row as kept afterwards goes to `done`.
void choose_main_location(std::string ip, std::string location,
                          std::move_only_function<void(Result<LatestSettings>)> done);

enum class Change {
    stored,         // the target now holds what was asked
    limit_reached,  // a new target, and `max_targets` others exist already: nothing stored
};

// Stores `target` (name, location and options) from the client `ip`: a new named target, a
// change of one, or for the main target its location as choose_main_location does and its
// options (clear_after, obs_input) as a row of the targets table when they changed.
void change_target(std::string ip, Target target, std::size_t max_targets,
                   std::move_only_function<void(Result<Change>)> done);

// Removes the named target `name` from the client `ip` (a row that says so). `done` gets false,
// with nothing stored, when there is no such target; the main target cannot be removed.
void remove_target(std::string ip, std::string name,
                   std::move_only_function<void(Result<bool>)> done);

// ---- Listening to a target's texts.

// `listener` hears each text the target called `name` takes from now on (targets/text_listeners.h),
// in the order its file took them: the texts of drops and clears that land on its current
// location, and the text of its file when its location changes.
void listen(std::string_view name, std::shared_ptr<TextListener> listener);

// Reads the target's text as an overlay shows it (targets/overlay_text.h) in the target work, in
// order with the drops to it, and calls `in_order` with it there, so that no text told to the
// target's listeners comes between the read and the call. `done` follows, with the work's error
// when the target did not answer in time, in which case `in_order` may never run.
void read_text_in_order(const Target& target, std::move_only_function<void(std::string)> in_order,
                        std::move_only_function<void(Status)> done);

}  // namespace oxu::targets
