#include "tests/load/load_support.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

namespace oxu::test {

namespace {

LoadProcess& process_state() {
    static LoadProcess state;
    return state;
}

std::optional<std::uint64_t> status_kib(const std::string& status, std::string_view key) {
    const std::size_t at = status.find(std::string(key) + ":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtoull(status.c_str() + at + key.size() + 1, nullptr, 10);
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
        state.private_mounts = true;
    }
}

const LoadProcess& load_process() {
    return process_state();
}

ProgramOptions load_options(const Environment& env) {
    ProgramOptions options;
    options.env = {
        {"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}, {"OXU_PYREL_LOG", "critical"}};
    for (const auto& entry : env)
        options.env.push_back(entry);
    return options;
}

std::optional<int> pid_of(const Program& program) {
    std::error_code ec;
    const auto folder = std::filesystem::canonical(program.working_folder(), ec);
    if (ec)
        return std::nullopt;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code ignored;
        const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ignored);
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
        if (cwd == folder && exe.filename() == "oxu_pyrel")
            return std::stoi(name);
    }
    return std::nullopt;
}

std::optional<MemoryUse> memory_use(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in)
        return std::nullopt;
    const std::string status((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const auto rss = status_kib(status, "VmRSS");
    const auto hwm = status_kib(status, "VmHWM");
    if (!rss || !hwm)
        return std::nullopt;
    return MemoryUse{*rss, *hwm};
}

void report(std::string_view key, const std::string& value) {
    std::cout << "[ figures  ] " << key << ": " << value << std::endl;
    ::testing::Test::RecordProperty(std::string(key), value);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

net::awaitable<ReadResult> read_response(tcp::socket& socket, std::string& pending,
                                         bool head_request) {
    ReadResult result;
    char chunk[16 * 1024];
    for (;;) {
        switch (parse_http_response(pending, head_request, false, result.response)) {
            case ParseState::complete:
                pending.erase(0, result.response.size);
                result.outcome = ReadOutcome::response;
                co_return result;
            case ParseState::malformed:
                result.outcome = ReadOutcome::malformed;
                co_return result;
            case ParseState::incomplete:
                break;
        }
        boost::system::error_code ec;
        const std::size_t n = co_await socket.async_read_some(
            net::buffer(chunk, sizeof chunk), net::redirect_error(net::use_awaitable, ec));
        if (ec) {
            // A body that runs to the end of the connection is complete now.
            if (!pending.empty() && parse_http_response(pending, head_request, true,
                                                        result.response) == ParseState::complete) {
                pending.erase(0, result.response.size);
                result.outcome = ReadOutcome::response;
            } else {
                result.outcome = pending.empty() ? ReadOutcome::closed : ReadOutcome::malformed;
            }
            co_return result;
        }
        pending.append(chunk, n);
    }
}

net::awaitable<bool> write_all(tcp::socket& socket, std::string_view bytes) {
    boost::system::error_code ec;
    co_await net::async_write(socket, net::buffer(bytes.data(), bytes.size()),
                              net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
}

net::awaitable<bool> connect_loopback(tcp::socket& socket, std::uint16_t port) {
    boost::system::error_code ec;
    co_await socket.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port),
                                  net::redirect_error(net::use_awaitable, ec));
    co_return !ec;
}

net::awaitable<std::size_t> wait_for_close(tcp::socket& socket) {
    std::size_t received = 0;
    char chunk[512];
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = co_await socket.async_read_some(
            net::buffer(chunk, sizeof chunk), net::redirect_error(net::use_awaitable, ec));
        received += n;
        if (ec)
            co_return received;
    }
}

std::string malformation(const HttpResponse& response) {
    if (response.version != "HTTP/1.1")
        return "version " + response.version;
    if (!response.header("Date"))
        return "no Date header";
    if (!response.header("Server"))
        return "no Server header";
    if (response.count("Content-Length") > 1)
        return "two Content-Length headers";
    if (!response.header("Content-Length") && !response.header("Transfer-Encoding") &&
        !response.body.empty()) {
        return "a body without a length";
    }
    return "";
}

}  // namespace oxu::test
