// The text drop: GET /yo?name=<text> replaces the target file's content with the text.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/content_replace.h"
#include "platform/error.h"
#include "targets/target.h"
#include "web/http/handler.h"
#include "web/http/server_config.h"

namespace oxu::web {

// The raw value of the last item of `query` whose raw key is exactly `key` (an empty value
// counts), the items split as query_split(`mode`) says: at the first "=" of each, or in raw mode
// as split_form_items does. Nothing when there is no query or no such item. Every reader of a
// drop's query reads it through this.
std::optional<std::string_view> find_query_value(std::optional<std::string_view> query,
                                                 std::string_view key, DropText mode);

// find_query_value for "name".
std::optional<std::string_view> find_name_value(std::optional<std::string_view> query,
                                                DropText mode);

// What a drop asks beside its text: the target (`to`, decoded; the main target when absent) and
// a clearing time (`clear`, decoded; 1 to 86,400 seconds). Nothing when `clear` is there and is
// no such time: the drop is then refused.
struct DropAddress {
    std::string to;
    std::optional<std::chrono::seconds> clear;
};
std::optional<DropAddress> drop_address(std::optional<std::string_view> query, DropText mode);

// A drop whose `clear` is no clearing time: the 400 page's paragraph and the warning logged.
inline constexpr std::string_view kBadClearPage =
    "The value of 'clear' is not a number of seconds from 1 to 86400.";
inline constexpr std::string_view kBadClearWarning =
    "Text drop refused: the value of 'clear' is not a number of seconds from 1 to 86400.";

// The target that `to` names, or the answer a drop gets without one: the debug-error response
// for settings that could not be read, and for a name that is no target's, a 404 page that says
// so and where targets are added (with the warning "Text drop refused: no target is called
// "<to>".").
std::expected<targets::Target, Outcome> drop_target(std::string_view to, Log& log);

// The target and clearing time of the drop that `query` asks for, or the answer the drop gets:
// 400 for a bad `clear` (kBadClearWarning, kBadClearPage), and drop_target's for `to`.
struct DropDestination {
    targets::Target target;
    std::optional<std::chrono::seconds> clear;
};
std::expected<DropDestination, Outcome> drop_destination(std::optional<std::string_view> query,
                                                         DropText mode, Log& log);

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

// What a drop answers once its write has ended: `written` after success, `failed` with the
// reason (the operating system's, or the target work's when the target did not answer) after a
// failure. Called on the target work's thread; `failed` logs what it wants known.
struct DropAnswers {
    std::move_only_function<Response()> written;
    std::move_only_function<Response(const std::string& reason, Log& log)> failed;
};

// Writes `text` to the target's file in `replace` mode, clearing it after `clear` (else after
// the target's own clear_after), in the target work (targets/targets.h): drops to one file run
// one at a time in order of arrival and always leave exactly one of their texts; a target that
// does not answer within the target work's limit fails. A text written reaches the listeners of
// the targets whose file it is and the modification-time touch. Answers with `answers`.
Deferred write_text_later(targets::Target target, std::string text, ReplaceMode replace,
                          std::optional<std::chrono::seconds> clear, Log& log, DropAnswers answers);

// GET /yo?name=<text>[&to=<target>][&clear=<seconds>]: replaces the file of the target `to`
// (the main one without it) with the text and a line feed, in `replace` mode; the text is
// drop_text_from() the last `name` value in `drop_text` mode. No `name` item logs a warning and
// passes (404); a text that is not UTF-8 once decoded logs kDropNotUtf8Warning and fails with
// 400 (paragraph kDropNotUtf8Page), writing nothing; so does drop_destination's answer for a
// bad `clear` or an unknown target. A write in place that was not asked for is told in the log
// at debug level.
// The targets come from memory and the write runs in the target work (write_text_later), so
// drops to one file run one at a time in order of arrival and always leave exactly one of their
// texts. Store and file failures give the debug-error response, and so does a target that does
// not answer within the target work's limit.
Outcome handle_text_drop(const RequestView& request, Log& log, ReplaceMode replace,
                         DropText drop_text);

}  // namespace oxu::web
