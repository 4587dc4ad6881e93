// The log file that stands in for a missing console: stamped whole lines, rotation at its size,
// appends across runs and threads, and quiet surrender when it cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/local_time.h"
#include "platform/log_file.h"
#include "tests/support/files.h"

namespace oxu {
namespace {

using test::TempFolder;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the file ends inside a line";
    return lines;
}

// A stamp as the log writes it: local time with milliseconds and the offset, then a space.
const std::regex kStamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*))");

std::string text_of(const std::string& line) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kStamped)) << line;
    return match.size() > 1 ? match[1].str() : std::string();
}

TEST(LogFile, StampsEveryLineOfAText) {
    const struct {
        std::string_view text;
        std::string_view stamped;
    } cases[] = {
        {"one\n", "T one\n"},
        {"one", "T one\n"},
        {"fatal error: x\n  at a.cpp:3 (f)\n", "T fatal error: x\nT   at a.cpp:3 (f)\n"},
        {"a\n\nb", "T a\nT \nT b\n"},
        {"cr\r\n", "T cr\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(stamp_lines("T", c.text), c.stamped);
    }
}

TEST(LocalTime, WritesTheShiftedClockWithMillisecondsAndTheOffset) {
    using namespace std::chrono;
    // 2026-12-31T23:30:05.007 UTC
    const sys_time<milliseconds> at = sys_days{year{2026} / December / 31} + hours{23} +
                                      minutes{30} + seconds{5} + milliseconds{7};
    const struct {
        minutes offset;
        std::string_view text;
    } cases[] = {
        {minutes{0}, "2026-12-31T23:30:05.007+00:00"},
        {minutes{60}, "2027-01-01T00:30:05.007+01:00"},
        {minutes{330}, "2027-01-01T05:00:05.007+05:30"},
        {minutes{-570}, "2026-12-31T14:00:05.007-09:30"},
        {minutes{-23 * 60 - 30}, "2026-12-31T00:00:05.007-23:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset.count());
        EXPECT_EQ(rfc3339_local(at, c.offset), c.text);
    }
    EXPECT_EQ(rfc3339_local(sys_days{year{1970} / January / 1}, minutes{0}),
              "1970-01-01T00:00:00.000+00:00");
    const std::string now = rfc3339_local_now();
    EXPECT_TRUE(std::regex_match(now + " x", kStamped)) << now;
}

TEST(LogFile, CreatesItsFolderOnTheFirstLineAndAppendsAcrossInstances) {
    TempFolder folder;
    const auto path = folder / "deep" / "er" / "oxu_pyrel.log";
    {
        LogFile log(path);
        EXPECT_FALSE(std::filesystem::exists(folder / "deep")) << "created before any line";
        log.append("first run\n");
    }
    {
        LogFile log(path);  // the next run of the program
        log.append("second run\nand more");
        EXPECT_FALSE(log.given_up());
    }
    const auto lines = lines_of(contents(path));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(text_of(lines[0]), "first run");
    EXPECT_EQ(text_of(lines[1]), "second run");
    EXPECT_EQ(text_of(lines[2]), "and more");
}

TEST(LogFile, SetsTheFullFileAsideAndStartsANewOne) {
    TempFolder folder;
    const auto path = folder / "oxu_pyrel.log";
    auto aside = path;
    aside += ".1";
    {
        std::ofstream older(aside, std::ios::binary);
        older << "an older set-aside file\n";
    }
    const std::string payload(60, 'x');  // each stamped line is 60 + 31 bytes
    LogFile log(path, 200);
    log.append("1 " + payload + "\n");
    log.append("2 " + payload + "\n");
    EXPECT_TRUE(std::filesystem::exists(path));
    log.append("3 " + payload + "\n");  // reaches 200 bytes: set aside after this line
    EXPECT_FALSE(std::filesystem::exists(path));
    log.append("4 " + payload + "\n");

    const auto set_aside = lines_of(contents(aside));
    ASSERT_EQ(set_aside.size(), 3u) << "the older file was not replaced";
    EXPECT_EQ(text_of(set_aside[0]), "1 " + payload);
    EXPECT_EQ(text_of(set_aside[2]), "3 " + payload);
    const auto current = lines_of(contents(path));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(text_of(current[0]), "4 " + payload);
    EXPECT_FALSE(log.given_up());
}

TEST(LogFile, AnUnwritableLocationIsGivenUpQuietly) {
    TempFolder folder;
    {
        std::ofstream file(folder / "a file", std::ios::binary);
        file << "in the way\n";
    }
    const std::filesystem::path places[] = {
        folder / "a file" / "oxu_pyrel.log",  // a file where the folder should be
        folder.path(),                        // a folder where the file should be
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.string());
        LogFile log(place);
        log.append("lost\n");
        log.append("lost too\n");
        EXPECT_TRUE(log.given_up());
    }
    EXPECT_EQ(contents(folder / "a file"), "in the way\n");
}

TEST(LogFile, ConcurrentWritersNeverMixInsideALine) {
    TempFolder folder;
    const auto path = folder / "oxu_pyrel.log";
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    {
        // Small enough that the file is set aside many times while the threads write.
        LogFile log(path, 64 * 1024);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    log.append(id + " " + std::string(100 + (i * 7 + t) % 200, 'a' + t) + " " + id +
                               "\n");
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_FALSE(log.given_up());
    }
    auto aside = path;
    aside += ".1";
    std::set<std::string> seen;
    for (const auto& file : {aside, path}) {
        for (const std::string& line : lines_of(contents(file))) {
            const std::string text = text_of(line);
            const std::string id = text.substr(0, text.find(' '));
            const std::string body = text.substr(id.size() + 1, text.rfind(' ') - id.size() - 1);
            EXPECT_TRUE(text.ends_with(" " + id)) << text;
            EXPECT_EQ(body.find_first_not_of(body.front()), std::string::npos) << text;
            EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
        }
    }
    // Only the two newest files stay; every line in them arrived whole and once, and the newest
    // is below the size that would have set it aside (or was set aside by the last line).
    EXPECT_GT(seen.size(), 0u);
    if (std::filesystem::exists(path)) {
        EXPECT_LT(std::filesystem::file_size(path), 64u * 1024);
    }
}

}  // namespace
}  // namespace oxu
