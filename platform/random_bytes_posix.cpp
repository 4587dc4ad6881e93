/*
 * Fills a span from getrandom, going round again when a call delivers fewer bytes than asked.
 */
#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/random_bytes.h"

namespace oxu {

Status fill_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            // A signal came before any byte was delivered; `filled` still holds, so the same
            // request is repeated.
            if (errno == EINTR)
                continue;
            return std::unexpected(last_os_error());
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace oxu
