// The unrecoverable-failure convention.
//
// `fatal` prints its text and the source position to standard error (without one, to the
// console log of platform/console.h) and ends the calling thread. It does so by throwing
// `ThreadEnd`, which unwinds the thread's stack (so RAII owners release what the thread holds)
// and is caught only at a thread's root:
//   - the main thread's root ends the process with exit status 101;
//   - the server thread's root reports the reason and lets the thread end;
//   - a web session drops its connection without a response.
// Nothing else may catch it. It is deliberately not derived from std::exception.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace oxu {

struct ThreadEnd {
    std::string reason;  // the text given to fatal, for a root that tells the user
};

[[noreturn]] void fatal(std::string_view text,
                        std::source_location where = std::source_location::current());

// Exit status of a process whose main thread ended with a fatal error.
inline constexpr int kFatalExitStatus = 101;

}  // namespace oxu
