#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/console_state.h"

namespace oxu {

void prepare_standard_streams() {
    // In order, so that /dev/null opened for a closed descriptor gets that very number.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int plug = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (plug >= 0 && plug != fd)
            ::close(plug);
        if (fd == STDOUT_FILENO)
            mark_stream_unusable(StandardStream::output);
        if (fd == STDERR_FILENO)
            mark_stream_unusable(StandardStream::error);
    }
}

}  // namespace oxu
