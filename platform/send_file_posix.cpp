/*
 * Makes one successful sendfile call per request and sorts its outcome into bytes taken, a full
 * buffer, a file that ended early, or a system error. The caller advances the offset by the count
 * it gets back and asks again.
 */
#include "platform/send_file.h"

#include <errno.h>
#include <sys/sendfile.h>

#include <algorithm>
#include <climits>

#include "platform/os_error.h"

namespace oxu {

Result<std::size_t> send_file_some(std::intptr_t socket, const File& file, std::uint64_t offset,
                                   std::size_t count) {
    if (file.native_handle() < 0)
        return std::unexpected(os_error(EBADF));
    // sendfile reads from and advances this local copy, leaving the file's own position alone.
    off_t at = static_cast<off_t>(offset);
    // sendfile moves at most about 2 GiB per call on Linux.
    const std::size_t chunk = std::min<std::size_t>(count, 0x7ffff000);
    for (;;) {
        const ssize_t sent = ::sendfile(static_cast<int>(socket),
                                        static_cast<int>(file.native_handle()), &at, chunk);
        if (sent > 0)
            return static_cast<std::size_t>(sent);
        // Zero bytes means end of file, unless nothing was asked for.
        if (sent == 0)
            return count == 0 ? Result<std::size_t>(0)
                              : fail("the file ended before the announced size");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return std::unexpected(last_os_error());
    }
}

}  // namespace oxu
