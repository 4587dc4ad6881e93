// Asking the program under test to end the way the system or another program does: on POSIX a
// termination signal, on Windows a message to its tray window.
#pragma once

#include <string>
#include <vector>

namespace oxu::test {

struct EndWay {
    std::string name;  // what the program's goodbye line names
    int code = 0;      // POSIX: the signal; Windows: an index into the messages below
};

// The ways this platform has. POSIX: SIGTERM, SIGINT. Windows: WM_ENDSESSION (after a
// WM_QUERYENDSESSION, which must be answered yes), the same with ENDSESSION_CLOSEAPP, WM_CLOSE.
std::vector<EndWay> end_ways();

// Asks the process `pid` to end in `way` and returns without waiting for it to end (on Windows
// the end-of-session message is sent without waiting for its answer). False when the request
// could not be delivered: no such process, no tray window, or a query for the end of the
// session answered no.
bool ask_to_end(int pid, const EndWay& way);

}  // namespace oxu::test
