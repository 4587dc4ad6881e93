// Standard output and standard error as the program writes its lines to them, and the log file
// that takes the lines of a stream nobody can read: a windowed program started normally has
// neither stream.
//
// Lines are queued and written by one thread of their own (platform/line_writer.h), in the
// order they were handed over, both streams and the log file alike: a thread that prints never
// waits for a console nobody reads or a log file that cannot be written. What is still queued
// when the process ends abruptly is lost; flush_console before a planned end.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/log_file.h"

namespace oxu {

enum class StandardStream { output, error };

// Done once, first thing in the process, before any line is written:
//   - Looks at both streams. One is not usable when it is missing: on Windows no standard
//     handle (or one the system does not know); on POSIX a closed descriptor, which is then
//     held open on /dev/null so that no file opened later takes its number and receives the
//     stream's bytes (standard input too, so the console tray reads an end of input there).
//   - Makes the streams pass bytes through unchanged. On Windows the C runtime would otherwise
//     turn every line feed into CR LF, so a target file's text echoed to the console would not
//     be the file's bytes. Does nothing more on POSIX.
void prepare_standard_streams();

// The file that takes the lines of a stream that is not usable, from now on; null drops them.
void set_console_log(std::shared_ptr<LogFile> log);

// Queues `text` (whole lines, each with its line feed) for `stream` and returns without
// waiting for it. The writer's thread writes it as one write and flushes, so that it reaches a
// pipe in one piece. When the stream is not usable, or refuses this write, the text goes to the
// console log instead (and so does every later line of that stream); without one it is
// dropped. A line the log file cannot take now is kept and tried again later, holding up the
// lines behind it. When the queue is full (about 4 MiB waiting) the text is dropped and the
// writer later reports how many lines it dropped, in one line of standard output's. Never fails.
void write_lines(StandardStream stream, std::string_view text);

// `text` to standard output as write_lines writes it, but never to the console log: for what a
// log file must not keep (the content of a target file, echoed by the settings page). Such text
// waits in a queue of its own (about 4 MiB too), so a flood of it drops only its own kind and
// never the lines of write_lines.
void write_console_only(std::string_view text);

// Waits until every line queued so far is written, or `limit` has passed; a line the log file
// cannot take meanwhile is dropped rather than held. For the end of the process: true when
// nothing was left waiting.
bool flush_console(std::chrono::milliseconds limit);

// How long the program's planned ends wait for flush_console.
inline constexpr std::chrono::milliseconds kExitFlushLimit{2000};

// True until the stream has been found missing or has refused a write.
bool stream_usable(StandardStream stream);

// The console log's file while it takes the lines of a stream that is not usable: nothing while
// both streams are usable (a console or pipes take every line) or without a console log. The
// file itself may not exist yet (it comes with the first line written), or not now (a file that
// cannot be written is tried again later).
std::optional<std::filesystem::path> console_log_path();

}  // namespace oxu
