#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/os_error.h"
#include "platform/shell.h"

extern char** environ;

namespace oxu {
namespace {

// posix_spawn's attribute objects, released however the spawn ends.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

Status shell_open(std::string target) {
    // The same refusals as on Windows, so a text that would be cut short never runs anything.
    if (const auto checked = to_wide_strict(target); !checked) {
        return std::unexpected(checked.error());
    }
    SpawnActions spawn;
    // The console tray reads its commands from standard input; the opener must not take them.
    if (const int rc = posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null",
                                                        O_RDONLY, 0);
        rc != 0) {
        return std::unexpected(os_error(rc));
    }
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    pid_t child = 0;
    if (const int rc = posix_spawnp(&child, program, &spawn.actions, nullptr, argv, environ);
        rc != 0) {
        return std::unexpected(os_error(rc));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::unexpected(last_os_error());
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        return fail("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    if (WIFSIGNALED(status)) {
        return fail("xdg-open was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    return {};
}

Result<int> show_message_box(std::string_view text) {
    // Without a desktop the box is a line for whoever reads standard error (without one, the
    // console log). Either way it is no failure: nobody is there to read a box either.
    write_lines(StandardStream::error, std::string(text) + "\n");
    return 1;
}

Status show_error_box(std::string_view title, std::string_view text) {
    write_lines(StandardStream::error, std::string(title) + ": " + std::string(text) + "\n");
    return {};
}

}  // namespace oxu
