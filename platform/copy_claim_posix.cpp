/*
 * Holds the claim as an flock on a descriptor that Handle owns. The folder is made first, then the
 * lock file is opened or created, then the lock is tried without waiting. Success moves the Handle
 * into the returned CopyClaim; a return after the open without a claim destroys it, which closes
 * the descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/copy_claim.h"
#include "platform/os_error.h"
#include "platform/paths.h"

namespace oxu {

struct CopyClaim::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0)
            ::close(fd);  // closing the last descriptor of the open file lets the lock go
    }
};

CopyClaim::CopyClaim(std::unique_ptr<Handle> handle) noexcept : handle_(std::move(handle)) {}
CopyClaim::CopyClaim(CopyClaim&& other) noexcept = default;
CopyClaim& CopyClaim::operator=(CopyClaim&& other) noexcept = default;
CopyClaim::~CopyClaim() = default;

Result<std::optional<CopyClaim>> CopyClaim::take(std::string_view key,
                                                 const std::filesystem::path& folder) {
    if (Status made = create_folders(folder); !made)
        return std::unexpected(made.error());
    const std::filesystem::path path = folder / (claim_name(key) + ".lock");
    auto handle = std::make_unique<Handle>();
    // O_NONBLOCK: a FIFO planted under the name must not hold the start up.
    handle->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (handle->fd < 0)
        return std::unexpected(last_os_error());
    // EWOULDBLOCK means another open of the file has the lock, even one in this process; EINTR is
    // only a signal, so it tries again.
    while (::flock(handle->fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        if (errno != EINTR)
            return std::unexpected(last_os_error());
    }
    return CopyClaim(std::move(handle));
}

}  // namespace oxu
