#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/content_replace_steps.h"
#include "platform/os_error.h"

namespace oxu::replace_steps {

Result<TargetFacts> look_at(const std::filesystem::path& path) {
    // Opened as a drop in place would open it, without creating or cutting it, so that a file
    // that cannot be written fails here with the same error; without waiting on a pipe.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    TargetFacts facts;
    if (fd < 0) {
        if (errno == ENOENT)
            return facts;
        // O_NOFOLLOW refuses a symbolic link with ELOOP: written in place, through the link.
        if (errno == ELOOP) {
            facts.link = true;
            return facts;
        }
        return std::unexpected(last_os_error());
    }
    File held = File::adopt(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(last_os_error());
    facts.held = std::move(held);
    facts.exists = true;
    facts.regular = S_ISREG(info.st_mode);
    facts.links = static_cast<std::uint64_t>(info.st_nlink);
    facts.owner = info.st_uid;
    facts.group = info.st_gid;
    facts.mode = info.st_mode & 07777;
    return facts;
}

Step<File> create_temporary(const std::filesystem::path& temporary, const TargetFacts& target) {
    Result<File> file = open_file(temporary, OpenMode::write_new);
    if (!file) {
        const int code = last_os_error_code();
        const Refusal refusal = code == EEXIST                    ? Refusal::name_taken
                                : code == EACCES || code == EPERM ? Refusal::no_create_rights
                                                                  : Refusal::none;
        return std::unexpected(StepFailure{refusal, std::move(file.error())});
    }
    if (!target.exists)
        return std::move(*file);
    const int fd = static_cast<int>(file->native_handle());
    struct stat made {};
    const bool made_known = ::fstat(fd, &made) == 0;
    const bool same_owner =
        made_known && made.st_uid == target.owner && made.st_gid == target.group;
    // The owner first: changing it may clear the set-user and set-group bits, which the mode
    // then puts back. Each call is made only when needed: both change the file's record on the
    // disk, and most new files already have the owner and mode of the file they replace.
    const bool kept =
        made_known && (same_owner || ::fchown(fd, target.owner, target.group) == 0) &&
        ((same_owner && (made.st_mode & 07777) == target.mode) || ::fchmod(fd, target.mode) == 0);
    if (!kept) {
        const Error error = last_os_error();
        file->close();
        remove_quietly(temporary);
        return std::unexpected(StepFailure{Refusal::owner_not_kept, error});
    }
    return std::move(*file);
}

Step<void> put_in_place(const std::filesystem::path& temporary, const std::filesystem::path& target,
                        const TargetFacts&) {
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return std::unexpected(StepFailure{Refusal::none, last_os_error()});
    return {};
}

void remove_quietly(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

}  // namespace oxu::replace_steps
