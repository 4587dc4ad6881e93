// The load tests' process set-up and the server child as Linux reports it (/proc).
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/load/load_support.h"

namespace oxu::test {

namespace {

// Built on the first call and shared by the rest of the file. There is no lock, so
// prepare_load_process must finish writing it before other threads read it.
LoadProcess& process_state() {
    static LoadProcess state;
    return state;
}

// The newline before the key ties the match to a line start, so the file's very first line can't
// match. For "\nVmRSS:\t 5120 kB" the 5 letters plus 2 skip the newline and colon, and strtoull
// passes the blanks and stops at " kB", giving 5120.
std::optional<std::uint64_t> status_kib(const std::string& status, std::string_view key) {
    const std::size_t at = status.find("\n" + std::string(key) + ":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoull(status.c_str() + at + key.size() + 2, nullptr, 10);
}

}  // namespace

void prepare_load_process() {
    LoadProcess& state = process_state();
    ::signal(SIGPIPE, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Read back from the kernel, so a refused raise records the old soft limit.
        state.open_files_limit = limit.rlim_cur;
    }
    if (::geteuid() != 0) {
        state.private_mounts_reason = "not running as root";
    } else if (::unshare(CLONE_NEWNS) != 0) {
        state.private_mounts_reason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        state.private_mounts_reason =
            std::string("making the mounts private: ") + std::strerror(errno);
    } else {
        // A new namespace keeps the propagation of the mounts it copies, so without the recursive
        // MS_PRIVATE a later mount could still reach the parent namespace.
        state.private_mounts = true;
    }
}

const LoadProcess& load_process() {
    return process_state();
}

std::optional<ProcessUse> process_use(const Program& program) {
    const std::string proc = "/proc/" + std::to_string(program.process_id());
    std::ifstream in(proc + "/status");
    if (!in)
        return std::nullopt;
    const std::string status((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const auto rss = status_kib(status, "VmRSS");
    const auto hwm = status_kib(status, "VmHWM");
    // A child that has exited but is not yet reaped still has a status file, without these lines.
    if (!rss || !hwm)
        return std::nullopt;
    std::error_code ec;
    std::uint64_t handles = 0;
    for (std::filesystem::directory_iterator it(proc + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++handles;
    }
    // An error also ends the loop above, so a partial count is dropped here.
    if (ec)
        return std::nullopt;
    return ProcessUse{*rss, *hwm, handles};
}

}  // namespace oxu::test
