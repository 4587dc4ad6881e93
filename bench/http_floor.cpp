// The HTTP floor: the thinnest server that does the program's work per request. One event loop
// per thread (epoll, edge-triggered, every connection kept on the loop that accepted it), its own
// minimal request parsing, one sendmsg per response (the icon: its head, then sendfile), no
// timers and no library around the sockets. Per request it calls the same store, page and file
// functions as the program's handlers and sends the same bytes. What the program spends beyond
// this is the cost of its own HTTP machinery.
//
//   oxu_http_floor THREADS
//
// Listens on a free port of 127.0.0.1 (bench/run.sh finds it in /proc) and serves until it is
// killed. Run with HOME and TMPDIR naming a throw-away folder (bench/fixture.cpp makes the files
// there), standard output to /dev/null (the settings page writes lines there). Linux only, like
// the bench. Only the requests the bench sends are understood; anything else gets a bare 404 or
// the connection closed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/fixture.h"
#include "platform/broken_pipe.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/send_file.h"
#include "store/settings_history.h"
#include "targets/text_write.h"
#include "web/http/error_page.h"
#include "web/http/form_items.h"
#include "web/http/http_date.h"
#include "web/routes/rfc3339.h"
#include "web/routes/settings_form.h"
#include "web/routes/settings_page.h"
#include "web/routes/text_drop.h"

namespace {

constexpr std::size_t kReadRoom = 16 * 1024;

[[noreturn]] void give_up(const char* what) {
    std::perror(what);
    std::exit(2);
}

struct Connection {
    int fd = -1;
    std::string in;
    std::size_t parsed = 0;  // bytes of `in` already answered
    std::string out;         // unsent response bytes
    std::size_t out_sent = 0;
    std::optional<oxu::File> file;  // the icon, while its bytes are being sent
    std::uint64_t file_sent = 0;
    std::uint64_t file_size = 0;
    bool close_after = false;
};

std::string head(unsigned status, std::string_view reason, std::string_view type,
                 std::uint64_t length, bool close) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " ";
    text.append(reason).append("\r\n");
    if (!type.empty())
        text.append("Content-Type: ").append(type).append("\r\n");
    text.append("Server: ").append(oxu::web::kServerName).append("\r\n");
    text.append("Date: ")
        .append(oxu::web::http_date(std::chrono::system_clock::now()))
        .append("\r\n");
    text.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    if (close)
        text.append("Connection: close\r\n");
    text.append("\r\n");
    return text;
}

std::optional<std::string> latest_location() {
    oxu::Result<oxu::LatestSettings> latest = oxu::read_latest_settings();
    if (!latest)
        return std::nullopt;
    return std::move(latest->settings.location);
}

// The body of a text response for the route, or nothing for a 500.
std::optional<std::string> answer_text(std::string_view method, std::string_view path,
                                       std::optional<std::string_view> query,
                                       std::string_view body) {
    if (method == "GET" && path == "/yo") {
        const std::optional<std::string_view> value =
            oxu::web::find_name_value(query, oxu::web::DropText::decoded);
        std::optional<std::string> text;
        if (value)
            text = oxu::web::drop_text_from(*value, oxu::web::DropText::decoded);
        std::optional<std::string> location = latest_location();
        if (!text || !location || !oxu::targets::write_text_drop(*location, *text))
            return std::nullopt;
        return "<span>" + oxu::web::rfc3339_utc_now() + "</span>";
    }
    if (method == "POST" && path == "/") {
        const oxu::web::SplitItems split = oxu::web::split_form_items(body);
        auto settings = oxu::web::settings_from_form(split.items, true);
        if (split.malformed || !settings || !oxu::insert_settings_row("127.0.0.1", *settings))
            return std::nullopt;
    }
    std::optional<std::string> location = latest_location();
    if (!location)
        return std::nullopt;
    return oxu::web::build_settings_page(*location);
}

// Sends what is queued; false when the connection failed.
bool flush(Connection& c) {
    while (c.out_sent < c.out.size()) {
        const ssize_t sent =
            ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN;
        c.out_sent += static_cast<std::size_t>(sent);
    }
    c.out.clear();
    c.out_sent = 0;
    while (c.file && c.file_sent < c.file_size) {
        const oxu::Result<std::size_t> sent =
            oxu::send_file_some(c.fd, *c.file, c.file_sent, c.file_size - c.file_sent);
        if (!sent)
            return false;
        if (*sent == 0)
            return true;
        c.file_sent += *sent;
    }
    c.file.reset();
    return true;
}

bool idle(const Connection& c) {
    return c.out.empty() && !c.file;
}

// Writes head and body with one sendmsg; what the socket does not take waits for EPOLLOUT.
bool send_response(Connection& c, std::string head_text, std::string_view body) {
    iovec parts[2] = {{head_text.data(), head_text.size()},
                      {const_cast<char*>(body.data()), body.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.empty() ? 1 : 2;
    const ssize_t sent = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno != EAGAIN)
        return false;
    const std::size_t done = sent < 0 ? 0 : static_cast<std::size_t>(sent);
    const std::size_t total = head_text.size() + body.size();
    if (done < total) {
        if (done < head_text.size()) {
            c.out.assign(head_text, done);
            c.out.append(body);
        } else {
            c.out.assign(body.substr(done - head_text.size()));
        }
        c.out_sent = 0;
    }
    return true;
}

bool answer_icon(Connection& c) {
    oxu::Result<oxu::File> file =
        oxu::open_file(oxu::temp_folder() / "pyrel.ico", oxu::OpenMode::read);
    if (!file)
        return send_response(c, head(404, "Not Found", "", 0, c.close_after), "");
    const std::optional<std::uint64_t> size = file->size();
    if (!size)
        return false;
    if (!send_response(c, head(200, "OK", "image/x-icon", *size, c.close_after), ""))
        return false;
    c.file.emplace(std::move(*file));
    c.file_size = *size;
    c.file_sent = 0;
    return true;
}

bool has_token(std::string_view head_text, std::string_view name, std::string_view* value) {
    std::size_t at = head_text.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head_text.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head_text.find("\r\n", start);
        const std::string_view line =
            head_text.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = (line[i] | 0x20) == (name[i] | 0x20);
            if (same) {
                std::string_view v = line.substr(name.size() + 1);
                while (!v.empty() && v.front() == ' ')
                    v.remove_prefix(1);
                *value = v;
                return true;
            }
        }
        at = end;
    }
    return false;
}

// Answers every complete request in the buffer, one at a time; false to close the connection.
bool serve_requests(Connection& c) {
    while (idle(c)) {
        if (c.close_after)
            return false;
        const std::string_view in = std::string_view(c.in).substr(c.parsed);
        const std::size_t end = in.find("\r\n\r\n");
        if (end == std::string_view::npos)
            return in.size() <= kReadRoom;
        const std::string_view head_text = in.substr(0, end);
        std::string_view value;
        std::size_t length = 0;
        if (has_token(head_text, "content-length", &value))
            length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        if (in.size() < end + 4 + length)
            return true;  // the body is still coming
        c.close_after = has_token(head_text, "connection", &value) && value == "close";
        const std::string_view body = in.substr(end + 4, length);
        const std::size_t space = head_text.find(' ');
        const std::size_t space2 = head_text.find(' ', space + 1);
        if (space == std::string_view::npos || space2 == std::string_view::npos)
            return false;
        const std::string_view method = head_text.substr(0, space);
        const std::string_view target = head_text.substr(space + 1, space2 - space - 1);
        const std::size_t mark = target.find('?');
        const std::string_view path = target.substr(0, mark);
        std::optional<std::string_view> query;
        if (mark != std::string_view::npos)
            query = target.substr(mark + 1);

        bool ok = true;
        if (method == "GET" && path == "/favicon.ico") {
            ok = answer_icon(c);
        } else if ((method == "GET" && (path == "/" || path == "/yo")) ||
                   (method == "POST" && path == "/")) {
            const std::optional<std::string> text = answer_text(method, path, query, body);
            if (text) {
                ok = send_response(
                    c, head(200, "OK", "text/html; charset=utf-8", text->size(), c.close_after),
                    *text);
            } else {
                ok = send_response(c, head(500, "Internal Server Error", "", 0, c.close_after), "");
            }
        } else {
            ok = send_response(c, head(404, "Not Found", "", 0, c.close_after), "");
        }
        c.parsed += end + 4 + length;
        if (c.parsed == c.in.size()) {
            c.in.clear();
            c.parsed = 0;
        }
        if (!ok || !flush(c))
            return false;
    }
    return true;
}

// Reads what has arrived. A read that fills less than the room drained the socket, and an
// edge-triggered loop hears of the next bytes, so no read is made only to meet EAGAIN.
bool read_in(Connection& c) {
    for (;;) {
        const std::size_t had = c.in.size();
        c.in.resize(had + kReadRoom);
        const ssize_t got = ::read(c.fd, c.in.data() + had, kReadRoom);
        if (got <= 0) {
            c.in.resize(had);
            return got < 0 && errno == EAGAIN;
        }
        c.in.resize(had + static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < kReadRoom)
            return true;
    }
}

void run_loop(int listener) {
    const int poll = ::epoll_create1(EPOLL_CLOEXEC);
    if (poll < 0)
        give_up("epoll_create1");
    epoll_event listen_event{};
    listen_event.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen_event.data.ptr = nullptr;
    if (::epoll_ctl(poll, EPOLL_CTL_ADD, listener, &listen_event) != 0)
        give_up("epoll_ctl");
    std::vector<epoll_event> events(256);
    for (;;) {
        const int count = ::epoll_wait(poll, events.data(), static_cast<int>(events.size()), -1);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            give_up("epoll_wait");
        }
        for (int i = 0; i < count; ++i) {
            if (events[i].data.ptr == nullptr) {
                for (;;) {
                    const int fd =
                        ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0)
                        break;
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    auto* c = new Connection;
                    c->fd = fd;
                    epoll_event event{};
                    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
                    event.data.ptr = c;
                    if (::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &event) != 0) {
                        ::close(fd);
                        delete c;
                    }
                }
                continue;
            }
            auto* c = static_cast<Connection*>(events[i].data.ptr);
            bool ok = true;
            if (events[i].events & EPOLLOUT)
                ok = flush(*c);
            if (ok && (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
                ok = read_in(*c);
            if (ok)
                ok = serve_requests(*c);
            if (ok && (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && idle(*c) &&
                c->in.size() == c->parsed)
                ok = false;
            if (!ok) {
                ::close(c->fd);
                delete c;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int threads = argc > 1 ? std::atoi(argv[1]) : 0;
    const unsigned loops = threads > 0 ? static_cast<unsigned>(threads)
                                       : std::max(1u, std::thread::hardware_concurrency());
    oxu::ignore_broken_pipes();  // sendfile to a client that left
    oxu::bench::prepare_files();

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0)
        give_up("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0)
        give_up("bind");

    std::vector<std::thread> workers;
    for (unsigned i = 1; i < loops; ++i)
        workers.emplace_back(run_loop, listener);
    run_loop(listener);
}
