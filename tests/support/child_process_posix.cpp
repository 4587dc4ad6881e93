/*
 * Runs a child through posix_spawn with one pipe for its output and errors and another for its
 * input. The constructor leaves this process with just the read end of the first and the write end
 * of the second. Output is drained by read_output, which closes its descriptor at end of file.
 * Whichever of poll_exit and kill reaps the child stores its status, and later calls rely on that.
 * The destructor kills before it closes the pipes.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/child_process.h"

extern char** environ;

namespace oxu::test {

struct ChildProcess::Handles {
    pid_t pid = -1;
    int output = -1;
    int input = -1;
    // Set once the child is reaped. From then on its pid must be neither signalled nor waited for,
    // as the system may give it to another process.
    std::optional<int> status;
};

namespace {

// The error number is a parameter because posix_spawn returns it instead of setting errno.
[[noreturn]] void failed(const std::string& what, int error) {
    throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::filesystem::path& working_folder,
                           const Environment& environment)
    : handles_(std::make_unique<Handles>()) {
    // A child that stops reading its input must not end the tests through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int pipe_ends[2];
    // Close-on-exec keeps these descriptors out of started programs: a stray copy of the write end
    // would keep read_output from seeing end of file.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        failed("pipe", errno);
    int input_ends[2];
    if (::pipe2(input_ends, O_CLOEXEC) != 0)
        failed("pipe", errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lack the close-on-exec flag, so the child keeps them as its standard
    // streams.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, input_ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    // `envp` points into these strings, so the vector must be complete before addresses are taken:
    // growing it could move them.
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    // The child starts with SIGPIPE as a shell would give it, not ignored as here: a program that
    // only survives a closed connection because its parent ignored the signal must fail here.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    const int error =
        ::posix_spawn(&handles_->pid, path.c_str(), &actions, &attributes, argv, envp.data());
    // Reached on success and failure alike. This process must also give up the child's pipe ends:
    // while it held the write end itself, the output would never end.
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    ::close(input_ends[0]);
    if (error != 0) {
        ::close(pipe_ends[0]);
        ::close(input_ends[1]);
        failed("cannot start " + path, error);
    }
    handles_->output = pipe_ends[0];
    handles_->input = input_ends[1];
}

ChildProcess::~ChildProcess() {
    kill();
    if (handles_->output >= 0)
        ::close(handles_->output);
    if (handles_->input >= 0)
        ::close(handles_->input);
}

bool ChildProcess::write_input(std::string_view text) {
    // A write may take only part of the text, so the rest is tried again; it blocks while the pipe
    // is full. With SIGPIPE ignored, a closed reader shows as a failed write.
    while (!text.empty()) {
        const ssize_t n = ::write(handles_->input, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<std::string> ChildProcess::read_output() {
    if (handles_->output < 0)
        return std::nullopt;
    pollfd ready{handles_->output, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 50);
    // A timeout and an interrupted poll both mean "nothing yet", which the empty string tells
    // apart from the end of the output.
    if (polled <= 0)
        return std::string();
    char buffer[4096];
    // A hang-up also ends the poll. The read then still hands out what is left, up to 4096 bytes a
    // call, and returns 0 only afterwards.
    const ssize_t n = ::read(handles_->output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return std::string();
    if (n <= 0) {
        ::close(handles_->output);
        handles_->output = -1;
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<int> ChildProcess::poll_exit() {
    if (handles_->status)
        return handles_->status;
    int status = 0;
    const pid_t done = ::waitpid(handles_->pid, &status, WNOHANG);
    if (done != handles_->pid)
        return std::nullopt;
    // Death by signal is given as shells do: exit code 3 stays 3, SIGKILL (9) becomes 137.
    handles_->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return handles_->status;
}

void ChildProcess::kill() {
    // A pid of zero or less would address a group of processes, not one child.
    if (handles_->status || handles_->pid <= 0)
        return;
    ::kill(handles_->pid, SIGKILL);
    int status = 0;
    while (::waitpid(handles_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    handles_->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int ChildProcess::id() const {
    return handles_->pid;
}

Environment ChildProcess::current_environment() {
    Environment result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        // Split at the first '=', so a value may hold more of them: "A=b=c" gives "A" and "b=c".
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        result.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    return result;
}

std::filesystem::path ChildProcess::own_folder() {
    // The link names the running executable, whatever the current folder is.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace oxu::test
