// shell_open on POSIX hands the address to xdg-open. A stand-in xdg-open on PATH records what
// it was given, so these tests see the exact argument list and the outcome reporting.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/shell.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempFolder;
using test::write_file;

// Points PATH at one folder for the life of the object.
class PathOverride {
  public:
    // The change is process-wide: xdg-open lookups and child processes see only this folder until
    // the object goes out of scope.
    explicit PathOverride(const fs::path& folder) {
        if (const char* old = std::getenv("PATH")) {
            // Copied before setenv, which may invalidate the pointer that getenv returned.
            old_ = old;
        }
        setenv("PATH", folder.c_str(), 1);
    }
    // A copy would restore PATH a second time from its own destructor, perhaps while another
    // override is still in force.
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;
    ~PathOverride() {
        if (old_) {
            setenv("PATH", old_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }

  private:
    // Empty when PATH was not set at all, which the destructor brings back with unsetenv; a PATH
    // set to "" is kept as a value.
    std::optional<std::string> old_;
};

// An executable xdg-open in `folder` running `body` (a /bin/sh script).
void install_opener(const fs::path& folder, const std::string& body) {
    const fs::path opener = folder / "xdg-open";
    write_file(opener, "#!/bin/sh\n" + body + "\n");
    // The execute bit lets the file be started as a program; the #! line then hands it to /bin/sh.
    fs::permissions(opener, fs::perms::owner_all);
}

TEST(ShellOpen, PassesTheTextAsOneArgumentWithoutAShell) {
    const TempFolder folder;
    const fs::path record = folder / "args";
    // Each argument is written in brackets on its own line, so text split at a space would show up
    // as several bracketed lines.
    install_opener(folder.path(),
                   "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + record.string() + "'");
    const PathOverride path(folder.path());

    // Spaces, quotes, "&", "$(" and ";" all mean something to a shell, which would split or change
    // this text before the opener got it.
    const std::string tricky =
        "http://localhost:0/?a=1&b=$(touch " + (folder / "ran").string() + ") 'q' \"d\" ; x";
    for (const std::string& text : {std::string("http://localhost:8000/"), tricky}) {
        fs::remove(record);
        const Status opened = shell_open(text);
        ASSERT_TRUE(opened.has_value()) << opened.error().message;
        // Reading the record right after the call relies on shell_open returning only once the
        // opener has finished.
        EXPECT_EQ(read_file(record), "[" + text + "]\n");
    }
    EXPECT_FALSE(fs::exists(folder / "ran")) << "the text went through a shell";
}

TEST(ShellOpen, ReportsAFailingExitAndADeathBySignal) {
    const TempFolder folder;
    const PathOverride path(folder.path());

    install_opener(folder.path(), "exit 3");
    const Status exited = shell_open("http://localhost:1/");
    ASSERT_FALSE(exited.has_value());
    EXPECT_EQ(exited.error().message, "xdg-open exited with status 3");

    // "$$" is the script's own process id, so the opener dies by signal and leaves no exit status
    // to report.
    install_opener(folder.path(), "kill -9 $$");
    const Status killed = shell_open("http://localhost:1/");
    ASSERT_FALSE(killed.has_value());
    EXPECT_EQ(killed.error().message, "xdg-open was ended by signal 9");
}

TEST(ShellOpen, AMissingOpenerIsTheSystemsError) {
    const TempFolder folder;  // holds no xdg-open
    const PathOverride path(folder.path());
    const Status result = shell_open("http://localhost:1/");
    ASSERT_FALSE(result.has_value());
    // Error 2 is ENOENT; only this part is checked, leaving the rest of the message free to
    // change.
    EXPECT_NE(result.error().message.find("(os error 2)"), std::string::npos)
        << result.error().message;
}

TEST(ShellOpen, TextWithNulStartsNothing) {
    const TempFolder folder;
    const fs::path record = folder / "ran";
    install_opener(folder.path(), "touch '" + record.string() + "'");
    const PathOverride path(folder.path());
    // The length is explicit because a plain C string would end at the NUL: 19 characters of
    // address, the NUL and "x" make 21.
    const Status result = shell_open(std::string("http://localhost:1/\0x", 21));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "path contains NUL byte(s)");
    EXPECT_FALSE(fs::exists(record));
}

// The console tray reads its menu choices from standard input; the opener must not eat them.
TEST(ShellOpen, TheOpenerDoesNotReadOurStandardInput) {
    const TempFolder folder;
    const fs::path record = folder / "stdin";
    // An opener that inherited the test's input would record "read:quit"; one whose input is
    // already at its end records "eof".
    install_opener(folder.path(), "if read x; then echo \"read:$x\"; else echo eof; fi > '" +
                                      record.string() + "'");
    const PathOverride path(folder.path());

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "quit\n", 5), 5);
    // With the writing end closed, a reader that gets past "quit" meets end of file instead of
    // blocking.
    close(fds[1]);
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    const Status result = shell_open("http://localhost:1/");
    // Put back before the assertions, since a failing ASSERT leaves the test at once and later
    // tests would inherit the pipe.
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);

    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(read_file(record), "eof\n");
}

TEST(ShellMessageBox, WithoutADesktopTheBoxIsALineOnStandardErrorAndCountsAsOk) {
    // Capture has to begin before the box is shown, and the flush must come before the captured
    // text is fetched, or the line could be missing from it.
    testing::internal::CaptureStderr();
    const auto pressed = show_message_box("error(2): no browser");
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(pressed.has_value());
    EXPECT_EQ(*pressed, 1);
    EXPECT_EQ(written, "error(2): no browser\n");
}

}  // namespace
}  // namespace oxu

#endif  // _WIN32
