// The whole program on Linux without a console: what it would have printed goes to its log
// file, stamped line by line, unless the setting `log_file` says otherwise; a log that cannot
// be written changes nothing else. Started through a wrapper that closes its standard output
// and error, as a program started from a desktop menu has none to read.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/app_support.h"
#include "tests/e2e/routes_support.h"
#include "tests/support/unattended_program.h"

namespace oxu::test {
namespace {

std::uint16_t port_in(const std::string& log) {
    static const std::regex serving(R"(Serving at http://127\.0\.0\.1:(\d+)\n)");
    std::smatch match;
    if (!std::regex_search(log, match, serving))
        return 0;
    return static_cast<std::uint16_t>(std::stoi(match[1].str()));
}

bool answers(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            const auto response = get(port, "/favicon.ico");
            return response && response->status == 200;
        } catch (const std::exception&) {  // not listening yet
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

const std::regex kStampedLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d .*)");

TEST(AppLogFile, WithoutAConsoleStartUpAndRequestLinesGoToTheLogFile) {
    const AddressRecorder opener;
    Environment env{
        {"OXU_PYREL_ADDRESS", "127.0.0.1"}, {"OXU_PYREL_PORT", "0"}, {"OXU_PYREL_LOG", "normal"}};
    opener.add_to(env);
    UnattendedProgram program(env);
    const std::filesystem::path log = program.default_log();
    const std::uint16_t port = port_in(wait_for_text(log, "Serving at "));
    ASSERT_NE(port, 0) << read_file(log);
    wait_for_text(log, "Waiting on message!");

    // A text drop and the page that shows it: the request lines reach the log, the text does not.
    const auto target = program->home() / "target.txt";
    ASSERT_TRUE(set_location(port, utf8_of(target)));
    const auto dropped = get(port, "/yo?name=never-in-the-log");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 200);
    EXPECT_EQ(read_file(target), "never-in-the-log\n");
    ASSERT_TRUE(get(port, "/"));
    wait_for_text(log, "GET /\" 200");

    ASSERT_TRUE(program->send_input("home\n"));
    EXPECT_EQ(opener.wait_for(1).size(), 1u);
    ASSERT_TRUE(program->send_input("quit\n"));
    EXPECT_EQ(program->wait_for_exit(), 0);
    EXPECT_EQ(program->output(), "") << "the closed streams received something";

    const std::string text = read_file(log);
    EXPECT_EQ(text.find("never-in-the-log"), std::string::npos) << text;
    for (const char* expected :
         {"Route mounted: (yo) GET /yo", "GET /yo\" 200", "Home ...", "Tray menu: [Home] [Quit]"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, kStampedLine)) << line;
    EXPECT_LT(text.find("fbs: \""), text.find("Waiting on message!")) << text;
    EXPECT_LT(text.find("Waiting on message!"), text.find("Home ...")) << text;
}

TEST(AppLogFile, TheSettingChoosesAnotherFileOrNoneAndAnUnwritableOneChangesNothing) {
    const TempFolder elsewhere;
    write_file(elsewhere / "a file", "in the way\n");
    const struct {
        const char* name;
        std::string setting;
        std::filesystem::path written;  // empty: no log file anywhere
    } cases[] = {
        {"another file", (elsewhere / "logs" / "mine.log").string(),
         elsewhere / "logs" / "mine.log"},
        {"off", "off", {}},
        {"unwritable", (elsewhere / "a file" / "mine.log").string(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t port = free_port();
        UnattendedProgram program({{"OXU_PYREL_ADDRESS", "127.0.0.1"},
                                   {"OXU_PYREL_PORT", std::to_string(port)},
                                   {"OXU_PYREL_LOG", "normal"},
                                   {"OXU_PYREL_LOG_FILE", c.setting}});
        // The program serves, and its tray answers, whatever became of the log.
        EXPECT_TRUE(answers(port));
        ASSERT_TRUE(program->send_input("quit\n"));
        EXPECT_EQ(program->wait_for_exit(), 0);

        EXPECT_FALSE(std::filesystem::exists(program.default_log()));
        if (!c.written.empty()) {
            const std::string text = read_file(c.written);
            EXPECT_NE(text.find("Serving at http://127.0.0.1:" + std::to_string(port)),
                      std::string::npos)
                << text;
        }
    }
    EXPECT_EQ(read_file(elsewhere / "a file"), "in the way\n");
}

TEST(AppLogFile, AFatalErrorLeavesItsMessageInTheLogBeforeStatus101) {
    UnattendedProgram program({{"OXU_PYREL_ADDRESS", "127.0.0.1"},
                               {"OXU_PYREL_PORT", "0"},
                               {"TMPDIR", "/nonexistent/oxu-test-tmp"}});
    EXPECT_EQ(program->wait_for_exit(), 101);
    const std::string text = read_file(program.default_log());
    const std::size_t fatal = text.find("fatal error: ");
    ASSERT_NE(fatal, std::string::npos) << text;
    EXPECT_NE(text.find("(os error 2)", fatal), std::string::npos) << text;
    EXPECT_NE(text.find("  at ", fatal), std::string::npos) << "no source position\n" << text;
    EXPECT_EQ(text.find("Waiting on message!"), std::string::npos) << text;
}

TEST(AppLogFile, AServerThatCannotBindIsReportedAndTheTrayCarriesOn) {
    const PortHolder taken;
    const std::string where = "127.0.0.1:" + std::to_string(taken.port());
    const AddressRecorder opener;
    Environment env{{"OXU_PYREL_ADDRESS", "127.0.0.1"},
                    {"OXU_PYREL_PORT", std::to_string(taken.port())}};
    opener.add_to(env);
    UnattendedProgram program(env);
    const std::string notice = "oxu_pyrel: the web server did not start: Cannot serve at " + where;
    const std::string text = wait_for_text(program.default_log(), notice);
    EXPECT_NE(text.find("Failed to bind the network socket to " + where), std::string::npos)
        << text;
    EXPECT_NE(text.find("fatal error: "), std::string::npos) << text;
    ASSERT_NE(text.find(notice), std::string::npos) << text;
    // The system's own reason, EADDRINUSE, not what a later call left behind.
    EXPECT_NE(text.find(notice + ": Address already in use (os error 98)"), std::string::npos)
        << text;

    ASSERT_TRUE(program->send_input("home\n"));
    EXPECT_EQ(opener.wait_for(1), std::vector<std::string>{"http://localhost:0/"});
    ASSERT_TRUE(program->send_input("quit\n"));
    EXPECT_EQ(program->wait_for_exit(), 0);
}

// Two copies of the program (on two ports) logging to one file, each line about 8 KB, until
// the file passes its rotation size once. Each copy must set aside only the file the path
// still names: no line may be lost, and afterwards both write to the current file.
TEST(AppLogFile, TwoProgramsRotatingOneLogFileLoseNoLineAndBothWriteToTheNewFile) {
    const TempFolder logs;
    const auto log = logs / "shared.log";
    auto aside = log;
    aside += ".1";
    struct Copy {
        std::uint16_t port;
        std::optional<UnattendedProgram> program;
    };
    Copy copies[2];
    for (Copy& copy : copies) {
        copy.port = free_port();
        copy.program.emplace(Environment{{"OXU_PYREL_ADDRESS", "127.0.0.1"},
                                         {"OXU_PYREL_PORT", std::to_string(copy.port)},
                                         {"OXU_PYREL_LOG", "normal"},
                                         {"OXU_PYREL_LOG_FILE", log.string()}});
        ASSERT_TRUE(answers(copy.port));
    }
    // 2 × 100 lines of about 8 KB: some 1.6 MiB, one rotation at 1 MiB and no second one.
    constexpr int kLinesEach = 100;
    const auto path_of = [](int copy, int i) {
        return "/c" + std::to_string(copy) + "-" + std::to_string(i) + "-" + std::string(8000, 'w');
    };
    std::thread senders[2];
    for (int c = 0; c < 2; ++c) {
        senders[c] = std::thread([&, c] {
            for (int i = 0; i < kLinesEach; ++i) {
                const auto answer = get(copies[c].port, path_of(c, i));
                EXPECT_TRUE(answer && answer->status == 404) << c << " " << i;
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    for (int c = 0; c < 2; ++c)
        ASSERT_EQ(get(copies[c].port, "/after-" + std::to_string(c))->status, 404);
    wait_for_text(log, "\"GET /after-0\" 404");
    wait_for_text(log, "\"GET /after-1\" 404");

    const std::string set_aside = read_file(aside);
    const std::string current = read_file(log);
    EXPECT_FALSE(set_aside.empty()) << "no rotation";
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kLinesEach; ++i) {
            const std::string line = "\"GET " + path_of(c, i) + "\" 404\n";
            const int times = (set_aside.find(line) != std::string::npos) +
                              (current.find(line) != std::string::npos);
            EXPECT_EQ(times, 1) << "copy " << c << ", line " << i;
        }
        EXPECT_NE(current.find("\"GET /after-" + std::to_string(c) + "\" 404"), std::string::npos)
            << "copy " << c << " does not write to the current file";
    }
    for (Copy& copy : copies) {
        ASSERT_TRUE((*copy.program)->send_input("quit\n"));
        EXPECT_EQ((*copy.program)->wait_for_exit(), 0);
    }
}

}  // namespace
}  // namespace oxu::test

#endif  // _WIN32
