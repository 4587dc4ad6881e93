/*
 * Runs a program as a child process and gathers its output on a reader thread while the test waits
 * for lines, the port or the exit. The reader appends to one string under the mutex and signals
 * the condition variable, and the waits look at that string again on each signal. Options are
 * turned into folders and an environment before the child starts. The destructor kills the child
 * before it joins the reader.
 */
#include "tests/support/program.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace oxu::test {

namespace {

// Ignores case, so an inherited "oxu_pyrel_port" is removed as well.
bool is_program_variable(const std::string& name) {
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper.starts_with("OXU_PYREL_");
}

// Drops earlier entries of exactly this name first, so that the list holds it once.
void set_variable(Environment& env, const std::string& name, const std::string& value) {
    std::erase_if(env, [&](const auto& entry) { return entry.first == name; });
    env.emplace_back(name, value);
}

}  // namespace

std::filesystem::path program_under_test() {
    if (const char* chosen = std::getenv("OXU_E2E_PROGRAM"))
        return chosen;
    return (ChildProcess::own_folder() / OXU_E2E_PROGRAM_RELATIVE).lexically_normal();
}

ProgramOptions loopback_options(Environment extra) {
    ProgramOptions options;
    // Port 0 asks the system for a free port; wait_for_port() then tells which one it was.
    options.env = {
        {"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}, {"OXU_PYREL_LOG", "normal"}};
    for (auto& entry : extra) {
        const auto same = std::find_if(options.env.begin(), options.env.end(),
                                       [&](const auto& set) { return set.first == entry.first; });
        if (same != options.env.end())
            same->second = std::move(entry.second);
        else
            options.env.push_back(std::move(entry));
    }
    return options;
}

namespace {

// Fills `own` only when no folder was given. The Program holds it, declared before the child, so
// it outlives the child.
std::filesystem::path choose(std::optional<TempFolder>& own, const std::filesystem::path& given) {
    if (!given.empty())
        return given;
    own.emplace();
    return own->path();
}

Environment program_environment(const ProgramOptions& options, const std::filesystem::path& home) {
    Environment env = ChildProcess::current_environment();
    std::erase_if(env, [](const auto& entry) { return is_program_variable(entry.first); });
#ifndef _WIN32
    std::filesystem::create_directories(home / "tmp");
    set_variable(env, "HOME", home.string());
    set_variable(env, "TMPDIR", (home / "tmp").string());
#else
    (void)home;
#endif
    // Applied last, so a test's own HOME or TMPDIR wins over the scratch ones.
    for (const auto& [name, value] : options.env)
        set_variable(env, name, value);
    return env;
}

}  // namespace

Program::Program(ProgramOptions options)
    : working_folder_(choose(own_working_folder_, options.working_folder)),
      home_(choose(own_home_, options.home)),
      child_(options.program, working_folder_, program_environment(options, home_)) {
    // Started in the body, once every member that collect() uses has been constructed.
    reader_ = std::thread([this] { collect(); });
}

Program::~Program() {
    child_.kill();
    {
        std::lock_guard lock(mutex_);
        // Needed for a held reader, which is not reading and so would not notice that the output
        // has ended.
        stopping_ = true;
    }
    reader_.join();
}

void Program::collect() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            if (stopping_)
                return;
            if (held_) {
                // The time limit lets a held reader notice stopping_, which is set without a
                // signal.
                changed_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
        }
        // Read without the lock, so that output() and the waits are not blocked while the program
        // is silent. No value means the output has ended; an empty one means try again.
        auto bytes = child_.read_output();
        std::lock_guard lock(mutex_);
        if (!bytes) {
            output_closed_ = true;
            changed_.notify_all();
            return;
        }
        if (!bytes->empty()) {
            output_ += *bytes;
            changed_.notify_all();
        }
    }
}

std::string Program::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

std::optional<std::string> Program::wait_for_line(std::string_view text) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // Scans from the start each time, so a line printed before the call is found too. With
    // "ready\nServ" and the output still open, only "ready" is tested; once the output closes,
    // "Serv" counts as a line.
    const auto seen = [&] {
        std::size_t start = 0;
        while (start < output_.size()) {
            std::size_t end = output_.find('\n', start);
            if (end == std::string::npos) {
                if (!output_closed_)
                    break;  // the line may still grow
                end = output_.size();
            }
            std::string_view line(output_.data() + start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.find(text) != std::string_view::npos) {
                found = std::string(line);
                return true;
            }
            start = end + 1;
        }
        // Ends the wait with `found` still empty when no more output can come.
        return output_closed_;
    };
    changed_.wait_for(lock, kHangGuard, seen);
    return found;
}

std::optional<std::uint16_t> Program::wait_for_port() {
    auto line = wait_for_line("Serving at http://");
    if (!line)
        return std::nullopt;
    const std::size_t colon = line->rfind(':');
    if (colon == std::string::npos)
        return std::nullopt;
    unsigned port = 0;
    for (char c : line->substr(colon + 1)) {
        if (c < '0' || c > '9')
            break;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero also stands for no digits after the colon.
    if (port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<int> Program::wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    std::optional<int> status;
    while (!status && std::chrono::steady_clock::now() < deadline) {
        status = child_.poll_exit();
        if (!status)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status) {
        // Everything the program wrote is collected before its status is reported.
        std::unique_lock lock(mutex_);
        // Shares the deadline above, so the status is returned even if the output has not closed
        // by then.
        changed_.wait_until(lock, deadline, [this] { return output_closed_; });
    }
    return status;
}

bool Program::send_input(std::string_view text) {
    return child_.write_input(text);
}

bool Program::running() {
    return !child_.poll_exit().has_value();
}

// A read already under way when this is set still adds its bytes.
void Program::hold_output(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
}

void Program::kill() {
    child_.kill();
}

}  // namespace oxu::test
