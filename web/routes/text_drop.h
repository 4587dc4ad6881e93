// The text drop: GET /yo?name=<text> replaces the target file's content with the text.
#pragma once

#include <optional>
#include <string_view>

#include "platform/error.h"
#include "web/http/handler.h"

namespace oxu::web {

// The raw value of the last item of `query` whose raw key is exactly "name" (an empty value
// counts), split as split_form_items does; nothing when there is no query or no such item.
std::optional<std::string_view> find_name_value(std::optional<std::string_view> query);

// Opens `location` for writing (created when missing, truncated when present), writes `text`
// and one line feed, and closes it, on the calling thread; it may block as long as the file does
// not answer. Fails with the operating system's message (or "failed to write whole buffer"); a
// failed open leaves the file untouched.
Status write_text_drop(std::string_view location, std::string_view text);

// GET /yo?name=<text>: replaces the target file's content with the text and a line feed. The
// settings are read on the request's loop; the write runs in the target work
// (web/routes/target_work.h), so drops to one target run one at a time in order of arrival and
// always leave exactly one of their texts. Store and file failures give the debug-error
// response, and so does a target that does not answer within the target work's limit.
Outcome handle_text_drop(const RequestView& request, Log& log);

}  // namespace oxu::web
