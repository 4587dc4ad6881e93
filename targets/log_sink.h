// Where the targets' own work tells what went wrong when nobody waits for its answer (a touch of
// the modification time that failed, say). The web server hands one in with the work; this room
// never writes a log of its own.
#pragma once

#include <functional>
#include <string_view>

namespace oxu::targets {

// One call per line, without a line feed. It may be called on any thread, after the request
// that handed it in has ended, so it must hold nothing of that request. An empty sink takes
// nothing: the line is not even made.
using LogSink = std::function<void(std::string_view line)>;

}  // namespace oxu::targets
