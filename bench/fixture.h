// What the floors need on disk before they run: the settings database with one row naming
// "<HOME>/target.txt", that file, and the icon file in the temporary folder. This is what the
// program has after start-up and one POST / of that location. Run with HOME and TMPDIR naming a
// throw-away folder.
#pragma once

#include <string_view>

namespace oxu::bench {

// What bench/run.sh's wrk requests carry: GET /yo?name=bench writes these bytes.
inline constexpr std::string_view kDropData = "bench\n";

// Makes the files; prints the reason and exits with status 2 when it cannot.
void prepare_files();

}  // namespace oxu::bench
