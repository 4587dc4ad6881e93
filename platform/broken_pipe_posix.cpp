/*
 * Ignores SIGPIPE for the whole process, so writes report EPIPE instead.
 */
#include "platform/broken_pipe.h"

#include <signal.h>

namespace oxu {

void ignore_broken_pipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace oxu
