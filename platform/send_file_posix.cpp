#include "platform/send_file.h"

#include <errno.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <time.h>

#include <algorithm>
#include <climits>

#include "platform/os_error.h"

namespace oxu {

namespace {

// sendfile cannot be told MSG_NOSIGNAL as send can: a write to a connection its client has
// reset raises SIGPIPE, whose default action ends the whole process. For the call, the signal is
// held back on this thread; one that the call raised is taken before the mask is restored.
class BrokenPipeHeld {
  public:
    BrokenPipeHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~BrokenPipeHeld() {
        // Where SIGPIPE was blocked already, a pending one is not ours to take.
        if (raised_ && !sigismember(&before_, SIGPIPE)) {
            const timespec now{};
            while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    BrokenPipeHeld(const BrokenPipeHeld&) = delete;
    BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

    void raised() { raised_ = true; }

  private:
    sigset_t pipe_;
    sigset_t before_;
    bool raised_ = false;
};

}  // namespace

Result<std::size_t> send_file_some(std::intptr_t socket, const File& file, std::uint64_t offset,
                                   std::size_t count) {
    if (file.native_handle() < 0)
        return std::unexpected(os_error(EBADF));
    off_t at = static_cast<off_t>(offset);
    // sendfile moves at most about 2 GiB per call on Linux.
    const std::size_t chunk = std::min<std::size_t>(count, 0x7ffff000);
    for (;;) {
        int error = 0;
        ssize_t sent = 0;
        {
            BrokenPipeHeld held;
            sent = ::sendfile(static_cast<int>(socket), static_cast<int>(file.native_handle()), &at,
                              chunk);
            error = errno;
            if (sent < 0 && error == EPIPE)
                held.raised();
        }
        if (sent > 0)
            return static_cast<std::size_t>(sent);
        if (sent == 0)
            return count == 0 ? Result<std::size_t>(0)
                              : fail("the file ended before the announced size");
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return 0;
        return std::unexpected(os_error(error));
    }
}

}  // namespace oxu
