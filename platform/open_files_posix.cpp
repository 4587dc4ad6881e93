/*
 * Lifts the process's soft limit on open descriptors to its hard limit, and reads the soft limit
 * back for whoever needs the number.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

#include "platform/os_error.h"

namespace oxu {

Status raise_open_files_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::unexpected(last_os_error());
    if (limit.rlim_cur == limit.rlim_max)
        return {};
    // An unprivileged process may raise its soft limit this far; the hard limit goes back
    // unchanged.
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::unexpected(last_os_error());
    return {};
}

std::optional<std::uint64_t> open_files_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace oxu
