// The console stand-in for the tray: no desktop, so the menu is printed once and items are
// chosen by typing their names; a termination signal is an end request.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/tray.h"
#include "platform/tray_menu.h"

namespace oxu {
namespace {

// Write end of the self-pipe of the tray that owns SIGINT and SIGTERM, or -1. A signal handler
// can reach nothing else, so this is the one process-wide value of the console tray.
std::atomic<int> signal_pipe{-1};

extern "C" void on_quit_signal(int number) {
    const int saved = errno;
    const int fd = signal_pipe.load();
    if (fd >= 0) {
        // The signal's number, so that the waiting thread can tell SIGINT from SIGTERM.
        const char byte = static_cast<char>(number);
        // A full pipe already holds a pending request; losing this byte loses nothing.
        [[maybe_unused]] const auto written = write(fd, &byte, 1);
    }
    errno = saved;
}

void print_line(StandardStream stream, const std::string& line) {
    write_lines(stream, line + "\n");
}

}  // namespace

struct Tray::Impl {
    tray_detail::MenuTable table;
    EndAction end_action;
    int pipe_read = -1;
    int pipe_write = -1;
    struct sigaction old_interrupt {};
    struct sigaction old_terminate {};
    bool owns_signals = false;
    bool closed = false;
    bool input_open = true;
    bool menu_printed = false;
    std::string pending;  // input received after the last line feed

    ~Impl() {
        give_back_signals();
        if (pipe_read >= 0) {
            ::close(pipe_read);
        }
        if (pipe_write >= 0) {
            ::close(pipe_write);
        }
    }

    void give_back_signals() noexcept {
        if (!owns_signals) {
            return;
        }
        sigaction(SIGINT, &old_interrupt, nullptr);
        sigaction(SIGTERM, &old_terminate, nullptr);
        signal_pipe.store(-1);
        owns_signals = false;
    }

    void print_menu() {
        std::string line = "Tray menu:";
        for (const auto& entry : table.entries()) {
            if (!entry.separator) {
                line += " [" + entry.text + "]";
            }
        }
        line += " (type an item's name and press Enter)";
        print_line(StandardStream::output, line);
    }
};

// No notification area, so no answers to stand in for.
void set_tray_test_seam(TrayTestSeam) {}

void Tray::ImplDeleter::operator()(Impl* impl) const noexcept {
    delete impl;
}

Result<Tray> Tray::create() {
    auto impl = std::make_unique<Impl>();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return std::unexpected(last_os_error());
    }
    impl->pipe_read = fds[0];
    impl->pipe_write = fds[1];

    int expected = -1;
    if (!signal_pipe.compare_exchange_strong(expected, impl->pipe_write)) {
        return fail("another tray already answers SIGINT and SIGTERM");
    }
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGINT, &action, &impl->old_interrupt) != 0) {
        const Error error = last_os_error();
        signal_pipe.store(-1);
        return std::unexpected(error);
    }
    if (sigaction(SIGTERM, &action, &impl->old_terminate) != 0) {
        const Error error = last_os_error();
        sigaction(SIGINT, &impl->old_interrupt, nullptr);
        signal_pipe.store(-1);
        return std::unexpected(error);
    }
    impl->owns_signals = true;
    return Tray(std::move(impl));
}

Status Tray::set_icon_from_file(std::string_view path) {
    // A console shows no picture; the path must still name a file, as it must on Windows.
    const std::string text(path);
    if (text.find('\0') != std::string::npos) {
        return fail("path contains NUL byte(s)");
    }
    struct stat info {};
    if (stat(text.c_str(), &info) != 0) {
        return std::unexpected(last_os_error());
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("not an icon file: " + text);
    }
    return {};
}

Status Tray::set_light_icon_from_resource(int) {
    return {};
}

Status Tray::set_tooltip(std::string_view) {
    return {};
}

Result<std::size_t> Tray::add_menu_item(std::string_view text, TrayAction action) {
    return impl_->table.add_item(std::string(text), std::move(action));
}

Result<std::size_t> Tray::add_separator() {
    return impl_->table.add_separator();
}

void Tray::set_end_action(EndAction action) {
    impl_->end_action = std::move(action);
}

Status Tray::wait_for_message() {
    Impl& self = *impl_;
    if (!self.menu_printed) {
        self.print_menu();
        self.menu_printed = true;
    }
    const auto choose = [&](std::size_t index) -> Status {
        if (const auto action = self.table.action_at(index)) {
            return (*action)(*this);
        }
        return {};
    };
    while (!self.closed) {
        pollfd watched[2] = {{self.pipe_read, POLLIN, 0},
                             {self.input_open ? STDIN_FILENO : -1, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(last_os_error());
        }
        if (watched[0].revents & POLLIN) {
            char drained[64];
            int last_signal = SIGTERM;
            for (ssize_t got; (got = read(self.pipe_read, drained, sizeof drained)) > 0;) {
                last_signal = drained[got - 1];
            }
            if (self.end_action) {
                const EndRequest request = last_signal == SIGINT ? EndRequest::interrupt_signal
                                                                 : EndRequest::terminate_signal;
                if (auto status = self.end_action(*this, request); !status) {
                    return status;
                }
            } else if (const auto quit_item = self.table.find_item("quit")) {
                if (auto status = choose(*quit_item); !status) {
                    return status;
                }
            } else {
                quit();
            }
            continue;
        }
        if (watched[1].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            // End of input (or an unreadable one) chooses nothing: the tray keeps waiting for
            // signals, so the program can run without a terminal.
            self.input_open = false;
            if (self.pending.empty()) {
                continue;
            }
            self.pending.push_back('\n');
        } else {
            self.pending.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t end;
        while (!self.closed && (end = self.pending.find('\n')) != std::string::npos) {
            const std::string line = self.pending.substr(0, end);
            self.pending.erase(0, end + 1);
            if (const auto index = self.table.find_item(line)) {
                if (auto status = choose(*index); !status) {
                    return status;
                }
            } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
                print_line(StandardStream::error, "no menu item is called \"" + line + "\"");
            }
        }
    }
    return {};
}

Status Tray::show_notice(std::string_view title, std::string_view text, TrayAction) {
    print_line(StandardStream::error, std::string(title) + ": " + std::string(text));
    return {};
}

void Tray::quit() {
    if (impl_) {
        impl_->closed = true;
    }
}

void Tray::release() noexcept {
    if (impl_) {
        impl_->give_back_signals();
    }
}

}  // namespace oxu
