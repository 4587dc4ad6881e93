/*
 * Offers two ways to end a process, each a signal number that kill() delivers.
 */
#include <signal.h>

#include "tests/support/end_request.h"

namespace oxu::test {

std::vector<EndWay> end_ways() {
    return {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
}

bool ask_to_end(int pid, const EndWay& way) {
    return kill(pid, way.code) == 0;
}

}  // namespace oxu::test
