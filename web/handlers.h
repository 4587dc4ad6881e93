// The program's four routes. Each runs on a worker thread, shares nothing with other requests,
// and answers store and file failures with the debug-error response.
#pragma once

#include "web/outcome.h"
#include "web/request.h"

namespace oxu::web {

// GET /yo?name=<text>: replaces the target file's content with the text and a line feed.
Outcome handle_yo(const RequestView& request, Log& log);

// GET /: the settings page for the current location.
Outcome handle_index(const RequestView& request, Log& log);

// POST /: stores a new location from the form text in `request.body` (already read by the
// dispatcher's form-body rules) and answers with the settings page.
Outcome handle_index_p(const RequestView& request, Log& log);

// GET /favicon.ico: the icon file from the temporary folder, streamed.
Outcome handle_favico(const RequestView& request, Log& log);

}  // namespace oxu::web
