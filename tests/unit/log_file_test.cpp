// The log file that stands in for a missing console: stamped whole lines, rotation at its size,
// appends across runs, threads and writers of one file, and retries when it cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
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
        EXPECT_TRUE(log.append("second run\nand more"));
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
}

TEST(LogFile, AnUnwritableLocationRefusesTheLinesUntilItCanBeWritten) {
    TempFolder folder;
    const struct {
        const char* name;
        std::filesystem::path log;
        std::filesystem::path in_the_way;
    } cases[] = {
        {"a file where the folder should be", folder / "a file" / "oxu_pyrel.log",
         folder / "a file"},
        {"a folder where the file should be", folder / "a folder", folder / "a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.log == c.in_the_way) {
            std::filesystem::create_directories(c.in_the_way / "inside");
        } else {
            std::ofstream file(c.in_the_way, std::ios::binary);
            file << "in the way\n";
        }
        LogFile log(c.log);
        EXPECT_FALSE(log.append("refused\n"));
        EXPECT_FALSE(log.append("refused too\n"));
        if (c.log != c.in_the_way) {
            EXPECT_EQ(contents(c.in_the_way), "in the way\n");
        }

        std::filesystem::remove_all(c.in_the_way);
        EXPECT_TRUE(log.append("refused\n"));  // handed over again, as the console's writer does
        const auto lines = lines_of(contents(c.log));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(text_of(lines[0]), "refused");
    }
}

// Two writers with handles of their own, as two copies of the program have: the first sets the
// full file aside; the second, still holding the set-aside file, must neither set it aside
// again (which would replace the history with the new, short file) nor write to it.
TEST(LogFile, TwoWritersOfOneFileRotateItOnceAndLoseNoLine) {
    TempFolder folder;
    const auto path = folder / "oxu_pyrel.log";
    auto aside = path;
    aside += ".1";
    const std::string payload(60, 'x');  // each stamped line is about 95 bytes
    LogFile first(path, 350);
    LogFile second(path, 350);
    std::vector<std::string> sent;
    auto append = [&](LogFile& log, const std::string& id) {
        sent.push_back(id + " " + payload);
        EXPECT_TRUE(log.append(sent.back() + "\n"));
    };
    append(first, "a1");
    append(second, "b1");  // both files open now
    append(first, "a2");
    append(first, "a3");  // 4 lines: the file passes 350 bytes and is set aside
    ASSERT_FALSE(std::filesystem::exists(path));
    append(first, "a4");   // starts the new file
    append(second, "b2");  // still holds the set-aside file, but writes to the new one
    append(second, "b3");

    std::vector<std::string> found;
    for (const auto& file : {aside, path}) {
        for (const std::string& line : lines_of(contents(file)))
            found.push_back(text_of(line));
    }
    std::sort(found.begin(), found.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(found, sent);
    const auto current = lines_of(contents(path));
    ASSERT_EQ(current.size(), 3u) << contents(path);
    EXPECT_EQ(text_of(current[0]), "a4 " + payload);
    EXPECT_EQ(text_of(current[1]), "b2 " + payload);
    EXPECT_EQ(text_of(current[2]), "b3 " + payload);
}

// A writer whose file lost its name while it was idle (another copy set it aside twice, so
// that it was removed; or somebody removed it) writes its next line to the file at the path: a
// line written to the file that lost its name would be lost while append said it was written.
TEST(LogFile, AnIdleWritersNextLineGoesToTheFileAtThePath) {
    struct Case {
        const char* what;
        int rotations_by_the_other;  // the other writer's rotations while this one is idle
    };
    const Case cases[] = {
        {"set aside by another writer", 1},
#ifndef _WIN32
        // (On Windows a file held open is not replaced, nor does a removed one lose its name.)
        {"set aside twice by another writer", 2},
        {"removed", 0},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto path = folder / "oxu_pyrel.log";
        const std::string payload(60, 'x');
        LogFile idle(path, 350);
        LogFile busy(path, 350);
        EXPECT_TRUE(idle.append("hello " + payload + "\n"));
        int sent = 0;
        for (int rotations = 0; rotations < c.rotations_by_the_other; ++rotations) {
            // Lines until the file passes 350 bytes and is set aside.
            for (int lines = 0; lines < 8; ++lines) {
                EXPECT_TRUE(busy.append(std::to_string(++sent) + " " + payload + "\n"));
                if (!std::filesystem::exists(path))
                    break;
            }
            ASSERT_FALSE(std::filesystem::exists(path));
        }
        if (c.rotations_by_the_other == 0)
            std::filesystem::remove(path);
        EXPECT_TRUE(idle.append("Goodbye " + payload + "\n"));
        const auto current = lines_of(contents(path));
        ASSERT_EQ(current.size(), 1u) << contents(path);
        EXPECT_EQ(text_of(current[0]), "Goodbye " + payload);
    }
}

// A rotation that fails (here a folder stands where the set-aside file goes; on Windows a viewer
// holding the file without delete sharing does the same) delays the rotation: the lines go on
// to the full file, and the rotation happens once it can.
TEST(LogFile, ARotationThatFailsIsTriedAgainWhileTheLinesGoOn) {
    TempFolder folder;
    const auto path = folder / "oxu_pyrel.log";
    auto aside = path;
    aside += ".1";
    std::filesystem::create_directories(aside / "inside");
    const std::string payload(60, 'x');
    LogFile log(path, 200);
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(log.append(std::to_string(i) + " " + payload + "\n"));
    EXPECT_EQ(lines_of(contents(path)).size(), 4u) << "past the rotation size, still written";

    std::filesystem::remove_all(aside);
    std::this_thread::sleep_for(LogFile::kRotationRetryWait);
    EXPECT_TRUE(log.append("5 " + payload + "\n"));  // written, then the file is set aside
    EXPECT_TRUE(log.append("6 " + payload + "\n"));
    const auto set_aside = lines_of(contents(aside));
    ASSERT_EQ(set_aside.size(), 5u);
    EXPECT_EQ(text_of(set_aside[4]), "5 " + payload);
    const auto current = lines_of(contents(path));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(text_of(current[0]), "6 " + payload);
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
