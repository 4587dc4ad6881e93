// The icon route: GET /favicon.ico serves "pyrel.ico" from the user's temporary folder.
#pragma once

#include <filesystem>

#include "web/http/handler.h"

namespace oxu::web {

// Answers with the file at `path`, read while it is sent: status 200, "image/x-icon", and a
// Content-Length from the open file's size (chunked when the size is unknown). A file that
// cannot be opened, or that is not this user's own (a link, another user's file: see
// OpenMode::read_own), logs a warning and gives Failure{404}.
Outcome serve_icon_file(const std::filesystem::path& path, Log& log);

// GET /favicon.ico: the icon file from the temporary folder, streamed.
Outcome handle_icon(const RequestView& request, Log& log);

}  // namespace oxu::web
