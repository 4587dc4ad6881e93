// The notice of a first run: a new user learns that the program runs, where its page is, and
// that the next step is to choose the file it writes. Its texts are listed in
// docs/compatibility.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxu::app {

inline constexpr std::string_view kFirstRunTitle = "oxu_pyrel is running";

// "Its settings page is http://localhost:<port>/ (also "Home" in its menu). Click here to
// choose the file it writes."
std::string first_run_text(std::uint16_t port);

// True when no location has ever been stored (the settings database under the profile folder is
// missing, empty or without rows). Asks without creating or changing anything. A database that
// cannot be read counts as "not a first run": a notice that may be wrong is worse than none.
bool is_first_run();

}  // namespace oxu::app
