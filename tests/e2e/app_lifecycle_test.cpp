// The whole program on Linux, from start to exit status: its progress lines, the console
// tray's menu ("home", "quit" on standard input), termination signals, end of input, and the
// first-run notice.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/e2e/app_support.h"
#include "tests/support/http_client.h"
#include "tests/support/program.h"

namespace oxu::test {
namespace {

ProgramOptions loopback(const AddressRecorder& recorder) {
    ProgramOptions options;
    options.env = {{"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}};
    recorder.add_to(options.env);
    return options;
}

TEST(AppLifecycle, HomeOpensThePageOncePerChoiceAndQuitEndsWithStatusZero) {
    const AddressRecorder recorder;
    Program program(loopback(recorder));
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();

    // Two quick choices open the address twice; letter case and spaces do not matter, and
    // a line naming no item changes nothing.
    ASSERT_TRUE(program.send_input("home\n  HOME \nnothing\n"));
    const std::string address = "http://localhost:" + std::to_string(*port) + "/";
    EXPECT_EQ(recorder.wait_for(2), (std::vector<std::string>{address, address}));
    EXPECT_TRUE(program.running());

    ASSERT_TRUE(program.send_input("quit\n"));
    EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
    EXPECT_TRUE(program.wait_for_line("Goodbye: Quit was chosen")) << program.output();

    const std::string output = program.output();
    const std::size_t fbs = line_index(output, "fbs: ");
    const std::size_t waiting = line_index(output, "Waiting on message!");
    const std::size_t home = line_index(output, "Home ...");
    ASSERT_NE(home, std::string::npos) << output;
    EXPECT_LT(fbs, waiting) << output;
    EXPECT_LT(waiting, home) << output;
    const auto icon = std::filesystem::canonical(program.home() / "tmp" / "pyrel.ico");
    EXPECT_TRUE(program.wait_for_line("fbs: \"" + icon.string() + "\"")) << output;
}

TEST(AppLifecycle, TerminationSignalsSayGoodbyeAndEndWithStatusZero) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal_number));
        const AddressRecorder recorder;
        Program program(loopback(recorder));
        ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
        const auto pid = pid_with_home(program.home());
        ASSERT_TRUE(pid) << "no process with HOME=" << program.home();
        ASSERT_EQ(kill(*pid, signal_number), 0);
        EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
        EXPECT_TRUE(
            program.wait_for_line(std::string("Goodbye: SIG") + sigabbrev_np(signal_number)))
            << program.output();
    }
}

// Run as a service, with nothing on standard input, the program keeps serving until a signal.
TEST(AppLifecycle, EndOfInputChoosesNothing) {
    const AddressRecorder recorder;
    const TempFolder wrapper_folder;
    const auto wrapper = wrapper_folder / "no-input";
    write_file(wrapper, "#!/bin/sh\nexec '" + program_under_test().string() + "' </dev/null\n");
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);

    ProgramOptions options = loopback(recorder);
    options.program = wrapper;
    Program program(options);
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port) << program.output();
    ASSERT_TRUE(program.wait_for_line("Waiting on message!")) << program.output();
    const auto response = round_trip(*port, http_request("GET", "/missing"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    EXPECT_TRUE(program.running()) << program.output();

    const auto pid = pid_with_home(program.home());
    ASSERT_TRUE(pid);
    ASSERT_EQ(kill(*pid, SIGTERM), 0);
    EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
}

// How often `text` occurs in `output`.
std::size_t occurrences(const std::string& output, std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// A new profile gets one line that tells where the page is and what to do there; once a
// location is stored, later starts say nothing. The line comes at launch, so a program that has
// ended has printed it or never will.
TEST(AppLifecycle, AFirstRunPrintsItsNoticeOnceAndALaterRunNone) {
    const AddressRecorder recorder;
    const TempFolder home;
    ProgramOptions options = loopback(recorder);
    options.home = home.path();
    {
        Program program(options);
        const auto port = program.wait_for_port();
        ASSERT_TRUE(port) << program.output();
        const std::string address = "http://localhost:" + std::to_string(*port) + "/";
        const auto line = program.wait_for_line("oxu_pyrel is running: ");
        ASSERT_TRUE(line) << program.output();
        EXPECT_EQ(*line, "oxu_pyrel is running: Its settings page is " + address +
                             " (also \"Home\" in its menu). Click here to choose the file it "
                             "writes.");
        const auto stored = round_trip(
            *port, http_request("POST", "/", "Content-Type: application/x-www-form-urlencoded\r\n",
                                "location=%2Ftmp%2Fnow-playing.txt"));
        ASSERT_TRUE(stored.has_value());
        ASSERT_EQ(stored->status, 200) << stored->body;
        ASSERT_TRUE(program.send_input("quit\n"));
        EXPECT_EQ(program.wait_for_exit(), 0) << program.output();
        EXPECT_EQ(occurrences(program.output(), "oxu_pyrel is running"), 1u) << program.output();
    }
    Program later(options);
    ASSERT_TRUE(later.wait_for_port()) << later.output();
    ASSERT_TRUE(later.wait_for_line("Waiting on message!")) << later.output();
    ASSERT_TRUE(later.send_input("quit\n"));
    EXPECT_EQ(later.wait_for_exit(), 0) << later.output();
    EXPECT_EQ(occurrences(later.output(), "oxu_pyrel is running"), 0u) << later.output();
}

}  // namespace
}  // namespace oxu::test

#endif  // _WIN32
