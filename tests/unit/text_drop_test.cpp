#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "targets/target_work.h"
#include "targets/text_write.h"
#include "tests/support/files.h"
#include "web/routes/rfc3339.h"
#include "web/routes/text_drop.h"

namespace oxu::web {
namespace {

using oxu::test::read_file;
using oxu::test::ReadOnlyFile;
using oxu::test::TempFolder;
using oxu::test::utf8_of;
using oxu::test::write_file;
using targets::write_text_drop;

// In decoded mode items split as browsers split them, at the first "=" of each; in raw mode as
// before, where a value holding "=" ends the splitting.
TEST(TextDropQuery, FindsTheRawValueOfTheLastNameItem) {
    struct Case {
        std::optional<std::string_view> query;
        std::optional<std::string_view> decoded;  // DropText::decoded
        std::optional<std::string_view> raw;      // DropText::raw
    };
    const Case cases[] = {
        {"name=hello", "hello", "hello"},
        {"name=hello%20world", "hello%20world", "hello%20world"},  // nothing is decoded
        {"name=a+b", "a+b", "a+b"},
        {"name=", "", ""},  // an empty value counts as found
        {"name", "", ""},
        {"name=first&name=second", "second", "second"},
        {"other=1&name=x", "x", "x"},
        {"name=x&y=1=2", "x", "x"},
        {"&&name=x&&", "x", "x"},
        {std::nullopt, std::nullopt, std::nullopt},  // GET /yo
        {"", std::nullopt, std::nullopt},            // GET /yo?
        {"Name=x", std::nullopt, std::nullopt},
        {"x=1", std::nullopt, std::nullopt},
        {"name=a=b", "a=b", std::nullopt},
        {"name=E=mc2", "E=mc2", std::nullopt},
        {"name=Score:%202=1", "Score:%202=1", std::nullopt},
        {"name==", "=", std::nullopt},
        {"name=x&name=a=b", "a=b", "x"},
        {"token=abc==&name=hello", "hello", std::nullopt},
        {"name=a=b&name=c", "c", std::nullopt},
        {"names=x&nam=y", std::nullopt, std::nullopt},
        {"%6Eame=x", std::nullopt, std::nullopt},  // the key is compared without decoding
        {"=name=x", std::nullopt, std::nullopt},   // an empty key, whose value is "name=x"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("query: " + std::string(c.query.value_or("<none>")));
        EXPECT_EQ(find_name_value(c.query, DropText::decoded), c.decoded);
        EXPECT_EQ(find_name_value(c.query, DropText::raw), c.raw);
    }
}

TEST(TextDropQuery, TheTargetAndTheClearingTimeComeDecodedFromTheirLastItems) {
    struct Case {
        std::optional<std::string_view> query;
        std::optional<std::string> to;  // nothing: the drop is refused for its `clear`
        std::optional<std::chrono::seconds> clear;
    };
    using std::chrono::seconds;
    const Case cases[] = {
        {"name=x", "main", std::nullopt},
        {std::nullopt, "main", std::nullopt},
        {"name=x&to=score", "score", std::nullopt},
        {"to=a&name=x&to=Score", "Score", std::nullopt},  // names are judged later
        {"to=sc%6Fre", "score", std::nullopt},
        {"to=", "", std::nullopt},
        {"name=x&clear=30", "main", seconds(30)},
        {"clear=5&to=caption&clear=10", "caption", seconds(10)},
        {"clear=0", std::nullopt, std::nullopt},
        {"clear=", std::nullopt, std::nullopt},
        {"clear=86401", std::nullopt, std::nullopt},
        {"clear=ten", std::nullopt, std::nullopt},
        {"x=a=b&to=score&clear=10", "score", seconds(10)},  // as browsers split a query
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.value_or("<none>"));
        const std::optional<DropAddress> address = drop_address(c.query, DropText::decoded);
        ASSERT_EQ(address.has_value(), c.to.has_value());
        if (!address)
            continue;
        EXPECT_EQ(address->to, *c.to);
        EXPECT_EQ(address->clear, c.clear);
    }
}

// What a drop writes of its raw `name` value: decoded as clients encode a query value, or the
// bytes as they came. Nothing: the decoded text is not UTF-8, and the drop writes nothing.
TEST(TextDropText, DecodedByDefaultAndByteForByteInRawMode) {
    struct Case {
        std::string_view raw;
        std::optional<std::string_view> decoded;
    };
    const Case cases[] = {
        {"Blue%20in%20Green", "Blue in Green"},
        {"Now+playing%3A+A+%26+B", "Now playing: A & B"},
        {"C%2B%2B", "C++"},  // "+" becomes a space before escapes are decoded, not after
        {"Gr%C3%BC%C3%9Fe", "Gr\u00fc\u00dfe"},
        {"Gr%c3%bc%c3%9fe", "Gr\u00fc\u00dfe"},  // hex digits of either case
        {"Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe"},  // UTF-8 sent unencoded stays as it is
        {"100%", "100%"},
        {"50%zz", "50%zz"},
        {"%4", "%4"},
        {"%%41", "%A"},
        {"%2525", "%25"},  // decoded once only
        {"line%0Atwo", "line\ntwo"},
        {"tab%09and%0D%0Acrlf", "tab\tand\r\ncrlf"},
        {"%00", std::string_view("\0", 1)},
        {"", ""},
        {"%FF", std::nullopt},
        {"caf%C3", std::nullopt},           // a sequence cut short
        {"%C0%AF", std::nullopt},           // an overlong form
        {"%ED%A0%80", std::nullopt},        // an encoded surrogate
        {"caf\xC3\xA9+%FF", std::nullopt},  // good bytes as they came, a bad one escaped
        {"\xFF", std::nullopt},             // a bad byte as it came
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.raw));
        EXPECT_EQ(drop_text_from(c.raw, DropText::decoded), c.decoded);
        EXPECT_EQ(drop_text_from(c.raw, DropText::raw), c.raw);
    }
}

TEST(Rfc3339, FractionDependsOnTheNanosecondsOfTheSecond) {
    using namespace std::chrono;
    const sys_time<nanoseconds> second = sys_days{year{2021} / 1 / 12} + 7h + 4min + 50s;
    struct Case {
        sys_time<nanoseconds> time;
        std::string_view text;
    };
    const Case cases[] = {
        {second, "2021-01-12T07:04:50+00:00"},
        {second + 8686100ns, "2021-01-12T07:04:50.008686100+00:00"},
        {second + 250000000ns, "2021-01-12T07:04:50.250+00:00"},
        {second + 1ms, "2021-01-12T07:04:50.001+00:00"},
        {second + 5000ns, "2021-01-12T07:04:50.000005+00:00"},
        {second + 999999us, "2021-01-12T07:04:50.999999+00:00"},
        {second + 1ns, "2021-01-12T07:04:50.000000001+00:00"},
        {sys_days{year{1970} / 1 / 1}, "1970-01-01T00:00:00+00:00"},
        {sys_days{year{2024} / 2 / 29} + 23h + 59min + 59s + 999999999ns,
         "2024-02-29T23:59:59.999999999+00:00"},
        {sys_days{year{2000} / 12 / 31} + 12h, "2000-12-31T12:00:00+00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rfc3339_utc(c.time), c.text);
}

TEST(TextDropWrite, ReplacesTheWholeContentWithTheTextAndALineFeed) {
    TempFolder folder;
    const auto target = folder / "out.txt";
    struct Case {
        std::string_view before;  // empty: the file does not exist yet
        std::string_view text;
        std::string_view after;
    };
    const Case cases[] = {
        {"", "hello", "hello\n"},
        {"a much longer earlier content\r\nwith two lines\r\n", "hello", "hello\n"},
        {"previous\n", "", "\n"},
        {"x", "hello%20world", "hello%20world\n"},
        {"x", "caf\xC3\xA9 \xFF raw", "caf\xC3\xA9 \xFF raw\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(target);
        if (!c.before.empty())
            write_file(target, c.before);
        const auto written = write_text_drop(utf8_of(target), c.text);
        ASSERT_TRUE(written.has_value()) << written.error().message;
        EXPECT_EQ(read_file(target), c.after);
    }
}

TEST(TextDropWrite, FailsWithoutCreatingAnythingWhenTheLocationCannotBeOpened) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "a_folder");
    const std::string locations[] = {
        utf8_of(folder / "a_folder"),
        utf8_of(folder / "missing" / "out.txt"),
        "",
        utf8_of(folder / "x") + std::string("\0y", 2),
    };
    for (const std::string& location : locations) {
        const auto written = write_text_drop(location, "text");
        ASSERT_FALSE(written.has_value()) << location;
        EXPECT_FALSE(written.error().message.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a_folder"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "a_folder"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
}

// A location that an older build stored may name a file that Windows runs: it is never touched.
TEST(TextDropWrite, AFileThatWindowsRunsIsNeverWritten) {
    TempFolder folder;
    write_file(folder / "kept.cmd", "@echo kept\n");
    for (const std::string name : {"kept.cmd", "new.bat", "new.ps1. "}) {
        SCOPED_TRACE(name);
        const std::string location = utf8_of(folder / name);
        for (const ReplaceMode mode : {ReplaceMode::whole, ReplaceMode::in_place}) {
            const auto written = write_text_drop(location, "planted", mode);
            ASSERT_FALSE(written.has_value());
            EXPECT_TRUE(written.error().message.starts_with("Text drop to \"" + location +
                                                            "\" refused: a file ending in ."))
                << written.error().message;
        }
    }
    EXPECT_EQ(read_file(folder / "kept.cmd"), "@echo kept\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.bat"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

#ifndef _WIN32
// A drop holds the one drop lock while it opens the target: waiting there for a pipe's reader
// that never comes would stop every later drop.
TEST(TextDropWrite, APipeWithoutAReaderFailsInsteadOfWaiting) {
    TempFolder folder;
    const auto pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto written = write_text_drop(utf8_of(pipe), "text");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("(os error "), std::string::npos);

    const auto target = folder / "after.txt";
    ASSERT_TRUE(write_text_drop(utf8_of(target), "next").has_value()) << "the lock was let go";
    EXPECT_EQ(read_file(target), "next\n");
}
#endif

TEST(TextDropWrite, ReadOnlyTargetFailsAndKeepsItsContent) {
    TempFolder folder;
    const ReadOnlyFile target(folder / "locked.txt", "keep me\n");
    if (!target.read_only())
        GTEST_SKIP() << "this user can write any file here (root, without an immutable flag)";
    const auto written = write_text_drop(utf8_of(target.path()), "overwritten");
    EXPECT_FALSE(written.has_value());
    EXPECT_EQ(read_file(target.path()), "keep me\n");
}

// A drop's write as the route makes it: in the target work, keyed by the location.
Status drop_through_target_work(const std::string& location, const std::string& text) {
    std::promise<Status> written;
    targets::target_work().run<Result<Replacement>>(
        location, [&] { return write_text_drop(location, text); },
        [&](Result<Result<Replacement>> result) {
            if (!result)
                return written.set_value(std::unexpected(result.error()));
            if (!*result)
                return written.set_value(std::unexpected(result->error()));
            written.set_value(Status{});
        });
    return written.get_future().get();
}

// Unserialized drops truncate and write from the start concurrently, so a short text can land
// over part of a longer one. Each round must leave exactly one whole text.
TEST(TextDropWrite, ConcurrentDropsLeaveExactlyOneWholeText) {
    TempFolder folder;
    const auto target = folder / "shared.txt";
    const std::string location = utf8_of(target);
    constexpr int kThreads = 8;
    constexpr int kDropsPerThread = 20;
    constexpr int kRounds = 5;

    std::vector<std::string> texts;
    for (int t = 0; t < kThreads; ++t) {
        texts.push_back(std::string(static_cast<std::size_t>(1 + t * 997), char('a' + t)));
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        std::vector<int> failures(kThreads, 0);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kDropsPerThread; ++i) {
                    if (!drop_through_target_work(location, texts[static_cast<std::size_t>(t)])) {
                        ++failures[static_cast<std::size_t>(t)];
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int count : failures)
            ASSERT_EQ(count, 0);

        const std::string content = read_file(target);
        bool matches_one = false;
        for (const std::string& text : texts)
            matches_one = matches_one || content == text + "\n";
        ASSERT_TRUE(matches_one) << "round " << round << ": " << content.size() << " bytes";
    }
}

}  // namespace
}  // namespace oxu::web
