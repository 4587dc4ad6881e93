// The text drop: GET /yo?name=<text> replaces the target file's content with the text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content_replace.h"
#include "platform/error.h"
#include "web/http/handler.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The raw value of the last item of `query` whose raw key is exactly "name" (an empty value
// counts), split as split_form_items does; nothing when there is no query or no such item.
std::optional<std::string_view> find_name_value(std::optional<std::string_view> query);

// A drop without a `name` item: the warning logged before it passes.
inline constexpr std::string_view kMissingNameWarning = "Missing required query parameter 'name'.";

// A drop whose decoded text is not UTF-8: the 400 page's paragraph and the warning logged.
inline constexpr std::string_view kDropNotUtf8Page =
    "The text of 'name' is not UTF-8 once decoded: send it as UTF-8, each byte outside ASCII as "
    "%XX.";
inline constexpr std::string_view kDropNotUtf8Warning =
    "Text drop refused: the text of 'name' is not UTF-8 once decoded.";

// The text a drop writes for the raw `name` value `raw` (find_name_value). DropText::decoded:
// the value decoded as clients encode a query value (decode_form_value in
// web/routes/form_value.h: "+" to a space, then %XX to its byte), nothing when the result is
// not UTF-8. DropText::raw: the value's bytes as they came, always.
std::optional<std::string> drop_text_from(std::string_view raw, DropText mode);

// Replaces the content of `location` with `text` and one line feed, in `replace` mode
// (platform/content_replace.h), on the calling thread; it may block as long as the file does not
// answer. By default a new file takes the old one's place, so that readers never see it empty or
// cut; what the result tells is why it was written in place after all, if it was, and with
// ReplacedFile::hand_back it holds the replaced file, still open, to be let go. It does not
// order concurrent calls: handle_text_drop runs them one at a time per target. Fails with
// `Text drop to "<location>" failed: ` and the operating system's message (or "failed to write
// whole buffer"); a location that is no valid path, with that message alone. A location whose
// file Windows would run (platform/runnable_file.h) is never opened: it fails with
// `Text drop to "<location>" refused: a file ending in <extension> runs as a program on
// Windows; choose another location.` A failed open leaves the file untouched, and in mode
// `whole` any failure leaves the old text.
Result<Replacement> write_text_drop(std::string_view location, std::string_view text,
                                    ReplaceMode replace = ReplaceMode::whole,
                                    ReplacedFile replaced = ReplacedFile::close);

// What a drop answers once its write has ended: `written` after success, `failed` with the
// reason (the operating system's, or the target work's when the target did not answer) after a
// failure. Called on the target work's thread; `failed` logs what it wants known.
struct DropAnswers {
    std::move_only_function<Response()> written;
    std::move_only_function<Response(const std::string& reason, Log& log)> failed;
};

// Writes `text` to `location` (write_text_drop in `replace` mode) in the target work
// (targets/target_work.h): drops to one target run one at a time in order of arrival and
// always leave exactly one of their texts; a target that does not answer within the target
// work's limit fails. A text written reaches the overlay's streams and the modification-time
// touch. Answers with `answers`.
Deferred write_text_later(std::string location, std::string text, ReplaceMode replace, Log& log,
                          DropAnswers answers);

// GET /yo?name=<text>: replaces the target file's content with the text and a line feed, in
// `replace` mode; the text is drop_text_from() the last `name` value in `drop_text` mode. No
// `name` item logs a warning and passes (404); a text that is not UTF-8 once decoded logs
// kDropNotUtf8Warning and fails with 400 (paragraph kDropNotUtf8Page), writing nothing. A write
// in place that was not asked for is told in the log at debug level.
// The settings come from memory (targets/settings_keeper.h); the write runs in the target work
// (targets/target_work.h), so drops to one target run one at a time in order of arrival and
// always leave exactly one of their texts. Store and file failures give the debug-error
// response, and so does a target that does not answer within the target work's limit.
Outcome handle_text_drop(const RequestView& request, Log& log, ReplaceMode replace,
                         DropText drop_text);

}  // namespace oxu::web
