// GET /yo against the running program: what lands in the target file and what the client sees.
#include <atomic>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/e2e/routes_support.h"
#include "tests/support/error_pages.h"

namespace oxu::test {
namespace {

class TextDropRoute : public RoutesTest {};

const std::regex kDropBody(
    R"(<span>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00</span>)");

TEST_F(TextDropRoute, WritesTheTextOfTheLastNameField) {
    TempFolder folder;
    const auto target = folder / "out.txt";
    use_location(utf8_of(target));
    struct Case {
        std::string target;
        std::optional<std::string> content;  // nothing: 404 and the file keeps its content
    };
    const Case cases[] = {
        {"/yo?name=hello", "hello\n"},
        {"/yo?name=hello%20world", "hello world\n"},
        {"/yo?name=a+b", "a b\n"},
        {"/yo?name=", "\n"},
        {"/yo?name", "\n"},
        {"/yo?name=first&name=second", "second\n"},
        {"/yo?other=1&name=x", "x\n"},
        {"/yo?name=x&y=1=2", "x\n"},
        // Each item splits at its first "=", as browsers and URL libraries split a query.
        {"/yo?name=a=b", "a=b\n"},
        {"/yo?name=Score:%202=1", "Score: 2=1\n"},
        {"/yo?token=abc==&name=hello", "hello\n"},
        {"/yo?name=E=mc2&name==", "=\n"},
        {"/yo", std::nullopt},
        {"/yo?", std::nullopt},
        {"/yo?Name=x", std::nullopt},
        {"/yo?x=1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        write_file(target, "previous\n");
        const auto response = get(port(), c.target);
        ASSERT_TRUE(response.has_value());
        if (c.content) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_TRUE(std::regex_match(response->body, kDropBody)) << response->body;
            EXPECT_EQ(read_file(target), *c.content);
        } else {
            EXPECT_EQ(response->status, 404);
            EXPECT_EQ(read_file(target), "previous\n");
        }
    }
    EXPECT_NE(logged_line(program(), "Missing required query parameter 'name'."), "");
}

// What the file holds after a drop of each `name` value: decoded as every client encodes a
// query value (the default), or the value's own bytes (drop_text = "raw").
struct DropTextCase {
    std::string value;
    std::optional<std::string> decoded;  // nothing: 400, and the file keeps its text
};

const DropTextCase kDropTextCases[] = {
    {"Blue%20in%20Green", "Blue in Green\n"},
    {"Now+playing%3A+A+%26+B", "Now playing: A & B\n"},
    {"C%2B%2B", "C++\n"},
    {"Gr%C3%BC%C3%9Fe", "Gr\u00fc\u00dfe\n"},
    {"100%", "100%\n"},
    {"50%zz", "50%zz\n"},
    {"line%0Atwo", "line\ntwo\n"},
    {"", "\n"},
    {"Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe\n"},  // UTF-8 sent unencoded
    {"%FF", std::nullopt},
};

const std::string kNotUtf8Page = error_page_text(
    {400, "Bad Request",
     "The text of 'name' is not UTF-8 once decoded: send it as UTF-8, each byte outside ASCII "
     "as %XX.",
     0});
constexpr std::string_view kNotUtf8Warning =
    "Warning: Text drop refused: the text of 'name' is not UTF-8 once decoded.";

std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(TextDropRoute, WritesTheDecodedTextAndRefusesTextThatIsNotUtf8) {
    TempFolder folder;
    const auto target = folder / "out.txt";
    use_location(utf8_of(target));
    for (const DropTextCase& c : kDropTextCases) {
        SCOPED_TRACE(c.value);
        write_file(target, "previous\n");
        const std::size_t warnings = count_of(program().output(), kNotUtf8Warning);
        const auto response = get(port(), "/yo?name=" + c.value);
        ASSERT_TRUE(response.has_value());
        if (c.decoded) {
            EXPECT_EQ(response->status, 200);
            EXPECT_EQ(read_file(target), *c.decoded);
        } else {
            EXPECT_EQ(response->status, 400);
            EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_EQ(response->body, kNotUtf8Page);
            EXPECT_EQ(read_file(target), "previous\n");
            EXPECT_EQ(logged_line(program(), kNotUtf8Warning), std::string(kNotUtf8Warning));
            EXPECT_EQ(count_of(program().output(), kNotUtf8Warning), warnings + 1);
        }
    }
}

class TextDropRawRoute : public SuiteProgram<TextDropRawRoute> {
  public:
    static ProgramOptions program_options() {
        return loopback_options({{"OXU_PYREL_DROP_TEXT", "raw"}});
    }
};

TEST_F(TextDropRawRoute, WritesTheValueByteForByte) {
    TempFolder folder;
    const auto target = folder / "out.txt";
    ASSERT_EQ(set_location(port(), utf8_of(target))->status, 200);
    for (const DropTextCase& c : kDropTextCases) {
        SCOPED_TRACE(c.value);
        write_file(target, "previous\n");
        const auto response = get(port(), "/yo?name=" + c.value);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(read_file(target), c.value + "\n");
    }
    EXPECT_EQ(program().output().find("Text drop refused"), std::string::npos);
}

// In raw mode the query splits as it always did: a value holding "=" ends the splitting there.
TEST_F(TextDropRawRoute, AValueHoldingEqualsEndsTheSplittingAsBefore) {
    TempFolder folder;
    const auto target = folder / "out.txt";
    ASSERT_EQ(set_location(port(), utf8_of(target))->status, 200);
    struct Case {
        std::string target;
        std::optional<std::string> content;  // nothing: 404 and the file keeps its content
    };
    const Case cases[] = {
        {"/yo?name=a=b", std::nullopt},
        {"/yo?token=abc==&name=hello", std::nullopt},
        {"/yo?name=x&name=a=b", "x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        write_file(target, "previous\n");
        const auto response = get(port(), c.target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.content ? 200 : 404);
        EXPECT_EQ(read_file(target), c.content.value_or("previous\n"));
    }
}

TEST_F(TextDropRoute, HeadAnswersWithoutBodyAndWritesNothing) {
    TempFolder folder;
    const auto target = folder / "head.txt";
    write_file(target, "kept\n");
    use_location(utf8_of(target));
    Connection connection(port());
    ASSERT_TRUE(connection.send(http_request("HEAD", "/yo?name=headed")));
    const auto response = connection.receive(true);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    // "<span>", the time with none, 3, 6 or 9 fraction digits, "</span>".
    const std::set<std::string> lengths = {"38", "42", "45", "48"};
    EXPECT_EQ(lengths.count(response->header("Content-Length").value_or("")), 1u);
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(read_file(target), "kept\n");
}

TEST_F(TextDropRoute, UnopenableLocationsAnswer500AndCreateNothing) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "a_folder");
    const std::filesystem::path locations[] = {folder / "a_folder", folder / "missing" / "out.txt"};
    for (const auto& location : locations) {
        SCOPED_TRACE(utf8_of(location));
        use_location(utf8_of(location));
        const auto response = get(port(), "/yo?name=x");
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 500);
        EXPECT_EQ(response->body, "");
        EXPECT_FALSE(response->header("Content-Type").has_value());
        // The log names the file beside the system's reason.
        const std::string logged =
            logged_line(program(), "Debug: Text drop to \"" + utf8_of(location) + "\" failed: ");
        EXPECT_NE(logged.find("(os error "), std::string::npos) << program().output();
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder / "a_folder"));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_NE(logged_line(program(), "Debug: "), "");
}

TEST_F(TextDropRoute, ReadOnlyTargetAnswers500AndKeepsItsContent) {
    TempFolder folder;
    const ReadOnlyFile target(folder / "locked.txt", "keep me\n");
    if (!target.read_only())
        GTEST_SKIP() << "this user can write any file here (root, without an immutable flag)";
    use_location(utf8_of(target.path()));
    const auto response = get(port(), "/yo?name=overwritten");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(read_file(target.path()), "keep me\n");
}

TEST_F(TextDropRoute, NewLocationAppliesFromTheNextDrop) {
    TempFolder folder;
    use_location(utf8_of(folder / "first.txt"));
    ASSERT_EQ(get(port(), "/yo?name=one")->status, 200);
    use_location(utf8_of(folder / "second.txt"));
    ASSERT_EQ(get(port(), "/yo?name=two")->status, 200);
    EXPECT_EQ(read_file(folder / "first.txt"), "one\n");
    EXPECT_EQ(read_file(folder / "second.txt"), "two\n");
}

// Each drop truncates and writes from the start; without serialization a short text can land
// over part of a longer one. The file must end holding exactly one request's text.
TEST_F(TextDropRoute, ConcurrentDropsLeaveExactlyOneText) {
    TempFolder folder;
    const auto target = folder / "shared.txt";
    use_location(utf8_of(target));
    constexpr int kDrops = 200;
    std::vector<std::string> texts;
    for (int i = 0; i < kDrops; ++i) {
        texts.push_back(std::string(static_cast<std::size_t>(1 + i * 41), char('a' + i % 26)));
    }
    std::atomic<int> answered_200{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kDrops; ++i) {
        clients.emplace_back([&, i] {
            const auto response = get(port(), "/yo?name=" + texts[static_cast<std::size_t>(i)]);
            if (response && response->status == 200)
                ++answered_200;
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered_200.load(), kDrops);
    const std::string content = read_file(target);
    const std::set<std::string> whole(texts.begin(), texts.end());
    ASSERT_FALSE(content.empty());
    ASSERT_EQ(content.back(), '\n');
    EXPECT_EQ(whole.count(content.substr(0, content.size() - 1)), 1u) << content.size() << " bytes";
}

// A reader that opened the target before a drop still reads the text it opened when the drop
// replaced the file whole, and the new text when the drop wrote in place: as the setting
// `replace` asks, or because the file has another name the drop must not part it from.
TEST(TextDropReplace, TheSettingDecidesWhetherAnOpenReaderKeepsItsText) {
    struct Case {
        std::optional<std::string> replace;  // OXU_PYREL_REPLACE; nothing: unset
        bool second_name;                    // a hard link beside the target
        std::string_view reader_sees;
        std::string_view logged;  // at debug level; empty: nothing expected
    };
#ifdef _WIN32
    // Windows does not let a file that a reader holds open be replaced, even with delete
    // sharing: after its quick tries the drop writes in place.
    constexpr std::string_view kHeld =
        "Text drop written in place: another program holds it open without sharing delete access";
    const Case cases[] = {
        {std::nullopt, false, "after\n", kHeld},
        {"whole", false, "after\n", kHeld},
#else
    const Case cases[] = {
        {std::nullopt, false, "before\n", ""},
        {"whole", false, "before\n", ""},
#endif
        {"in_place", false, "after\n", ""},
        {"whole", true, "after\n", "Text drop written in place: it has more than one hard link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replace.value_or("unset") + (c.second_name ? ", a second name" : ""));
        Environment env = {{"OXU_PYREL_LOG", "debug"}};
        if (c.replace)
            env.push_back({"OXU_PYREL_REPLACE", *c.replace});
        Program program(loopback_options(std::move(env)));
        const std::uint16_t port = program.wait_for_port().value_or(0);
        ASSERT_NE(port, 0) << program.output();
        TempFolder folder;
        const auto target = folder / "out.txt";
        write_file(target, "before\n");
        if (c.second_name)
            std::filesystem::create_hard_link(target, folder / "other.txt");
        ASSERT_EQ(set_location(port, utf8_of(target))->status, 200);

        Result<File> reader = open_file(target, OpenMode::read);
        ASSERT_TRUE(reader) << reader.error().message;
        const auto response = get(port, "/yo?name=after");
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(reader->read_all().value_or("cannot read"), c.reader_sees);
        reader->close();
        EXPECT_EQ(read_file(target), "after\n");
        if (!c.logged.empty())
            EXPECT_NE(logged_line(program, c.logged), "") << program.output();
        else
            EXPECT_EQ(program.output().find("written in place"), std::string::npos);
    }
}

}  // namespace
}  // namespace oxu::test
