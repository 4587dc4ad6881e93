// The settings page: build time, current location, its verdict, the target file's text and the
// form that posts a new location. Shared by GET / and POST /.
#pragma once

#include <string>
#include <string_view>

#include "web/http/handler.h"

namespace oxu::web {

// The verdict on a location: first whether Windows would run the file as a program
// (platform/runnable_file.h; such a location is never written), then three tests in order:
// exists, is a file, is absolute.
enum class Verdict { runs_as_program, not_existing, not_file, not_absolute, ok };

// Judges the name first, then runs the three tests; each is asked only if the ones before it
// passed, and a test that cannot be answered counts as failed. A relative location is tested
// against the current folder.
Verdict judge_location(std::string_view location);

// "color:green;" for ok, "color:red;" otherwise.
std::string_view verdict_style(Verdict verdict);
// "OK", "RUNS AS A PROGRAM", "NOT EXISTING", "NOT FILE" or "NOT ABSOLUTE".
std::string_view verdict_status(Verdict verdict);

// The most of the target file that a page shows: a longer file is cut here.
inline constexpr std::size_t kShownContentLimit = 1024 * 1024;

// What the page shows of the target file: its UTF-8 text (read), or the text of the error met
// opening or reading it, or a note that the content is not UTF-8 text (failed). A file longer
// than kShownContentLimit shows as its first bytes up to the last whole character within the
// limit, then a line feed and "[The file holds <n> bytes; only the first <m> are shown.]".
struct PageContent {
    std::string text;
    bool read = false;
};

// Opens `location` for reading (others may read, write and delete meanwhile) and reads at most
// kShownContentLimit bytes of it, and one more to tell whether there is more. May block as long
// as the file does not answer.
PageContent read_location_content(std::string_view location);

// What the page shows of the target: its content and the verdict on its location. Asking the
// file system may block as long as the file does not answer.
struct TargetView {
    PageContent content;
    Verdict verdict = Verdict::not_existing;
};
TargetView view_target(std::string_view location);

// The console's diagnostic line: "Ok" or "Err", then the text in parentheses as a double-quoted
// string with backslash escapes for '"', '\' and control characters, then a line feed.
std::string content_console_line(const PageContent& content);

// The page text from its parts; values are HTML-escaped, literal pieces copied exactly.
std::string assemble_settings_page(std::string_view built_at, std::string_view location,
                                   Verdict verdict, std::string_view content);

// What starts the console's copy of the target's text.
inline constexpr std::string_view kTargetTextPrefix = "Target text: ";

// Writes the shown text (when read and not empty; as one line after kTargetTextPrefix, escaped
// as escape_for_log does) and the diagnostic line to standard output, and returns the page for
// `location` as `view` found it.
std::string render_settings_page(std::string_view location, const TargetView& view);

// view_target, then render_settings_page, on the calling thread. Never fails: a file that cannot
// be read is shown as such.
std::string build_settings_page(std::string_view location);

// The settings page for `location`, answered once the target was looked at in the target work
// (targets/target_work.h): within its time limit, always with status 200. A target that does
// not answer in time, or that is stuck, shows the reason in place of its content, and the
// verdict "NOT EXISTING" (a test that cannot be answered counts as failed). Views of one
// target that come while its read waits or runs share that read and its page, and its one echo
// on the console (web/routes/shared_view.h).
Deferred settings_page_later(std::string location);

// GET /: the settings page for the current location; a store failure gives the debug-error
// response.
Outcome handle_settings_page(const RequestView& request, Log& log);

}  // namespace oxu::web
