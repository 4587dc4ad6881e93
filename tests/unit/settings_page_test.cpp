/*
 * Checks the pieces the settings page is made of, then the whole page built from them. The early
 * tests cover HTML escaping, the test for absolute paths and the timestamp; the later ones cover
 * how a location is judged, how its file is read and how both are put into markup and a console
 * line. The last test runs build_settings_page on real files and compares its result with
 * assemble_settings_page given the same parts. Files live in a temporary folder per test, but the
 * current folder and standard output belong to the whole process, so a test that redirects either
 * has to put it back.
 */
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "targets/windows_path.h"
#include "tests/support/files.h"
#include "web/routes/build_timestamp.h"
#include "web/routes/html_escape.h"
#include "web/routes/settings_page.h"

namespace oxu::web {
namespace {

using oxu::test::TempFolder;
using oxu::test::utf8_of;
using oxu::test::write_file;
using targets::is_absolute_location;
using targets::is_windows_absolute;

// The four are the ampersand, both angle brackets and the double quote. The apostrophe stays,
// which suits the page because its attribute values stand in double quotes. Text that already
// looks escaped is escaped again, so &amp; turns into &amp;amp; and the browser shows what was
// typed.
TEST(HtmlEscape, ReplacesExactlyFourCharacters) {
    struct Case {
        std::string_view value;
        std::string_view escaped;
    };
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"a&b", "a&amp;b"},
        {"<b>", "&lt;b&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"&amp;", "&amp;amp;"},
        {"caf\xC3\xA9\n\t\r", "caf\xC3\xA9\n\t\r"},
        {"C:\\drop\\out.txt", "C:\\drop\\out.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html_escape(c.value), c.escaped);
}

TEST(WindowsPath, AbsoluteNeedsBothPrefixAndRoot) {
    struct Case {
        std::string_view location;
        bool absolute;
    };
    const Case cases[] = {
        {"C:\\drop\\out.txt", true},
        {"d:\\test.txt", true},
        {"z:/forward/slash.txt", true},
        {"C:\\", true},
        {"\\\\server\\share\\out.txt", true},
        {"\\\\server\\share", true},
        {"\\\\?\\C:\\out.txt", true},
        {"\\\\?\\UNC\\server\\share\\out.txt", true},
        {"\\\\.\\COM1", true},
        {"C:", false},
        {"C:out.txt", false},
        {"\\out.txt", false},
        {"/out.txt", false},
        {"out.txt", false},
        {"drop\\out.txt", false},
        {"", false},
        {"1:\\out.txt", false},
        {"//server/share/out.txt", false},
        {"\\\\server", false},
        {"\\\\server\\", false},
        {"\\\\\\share\\out.txt", false},
        {"\\\\", false},
        {"\\\\?\\", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_windows_absolute(c.location), c.absolute) << c.location;
    }
}

// On Windows the platform's answer has to agree with is_windows_absolute, for absolute and
// relative forms alike. Elsewhere a leading slash decides, so a drive path counts as relative
// there.
TEST(WindowsPath, PlatformMeaningOfAbsolute) {
#ifdef _WIN32
    for (std::string_view location : {"C:\\a", "C:a", "/a", "\\\\s\\h", ""}) {
        EXPECT_EQ(is_absolute_location(location), is_windows_absolute(location)) << location;
    }
#else
    EXPECT_TRUE(is_absolute_location("/tmp/out.txt"));
    EXPECT_TRUE(is_absolute_location("/"));
    EXPECT_FALSE(is_absolute_location("C:\\drop\\out.txt"));
    EXPECT_FALSE(is_absolute_location("tmp/out.txt"));
    EXPECT_FALSE(is_absolute_location(""));
#endif
}

TEST(BuildTimestamp, IsLocalTimeWithNineFractionDigitsAndANumericOffset) {
    const std::string stamp(build_timestamp());
    // regex_match has to cover the whole text, so nothing may stand before or after the stamp. The
    // offset is always a sign with hours and minutes; a Z for UTC would not match.
    EXPECT_TRUE(std::regex_match(
        stamp, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{9}[+-]\d{2}:\d{2})")))
        << stamp;
}

// The location goes into the page twice, as text and as the value of the input field, and is
// escaped in both places. Line breaks in the content pass through unchanged, a lone line feed as
// well as a carriage return with one.
TEST(SettingsPage, ExactBytesWithMarkupQuotesAndAnApostrophe) {
    const std::string page =
        assemble_settings_page("2021-01-12T15:04:50.008686100+08:00", "C:\\a&b <\"c\"> it's.txt",
                               Verdict::ok, "<b>bold</b> & \"quoted\"\nit's\r\nend");
    const std::string expected =
        "<div>built at: 2021-01-12T15:04:50.008686100+08:00</div><hr></hr>"
        "<span>Settings: C:\\a&amp;b &lt;&quot;c&quot;&gt; it's.txt</span><span> </span>"
        "<span style=\"color:green;\">OK</span><br></br>"
        "<span>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;\nit's\r\nend</span><hr></hr>"
        "<form action=\"/\" method=\"post\"><div align=\"right\" style=\" margin-right:1em; "
        "margin-bottom: 6px; display: inline-block;width:100px; \"><span>location</span></div>"
        "<input type=\"text\" name=\"location\" value=\"C:\\a&amp;b &lt;&quot;c&quot;&gt; "
        "it's.txt\"><br><input type=\"submit\" value=\"Submit\"></form>";
    EXPECT_EQ(page, expected);
}

TEST(SettingsPage, EachVerdictHasItsStyleAndStatus) {
    struct Case {
        Verdict verdict;
        std::string_view style;
        std::string_view status;
    };
    const Case cases[] = {
        {Verdict::runs_as_program, "color:red;", "RUNS AS A PROGRAM"},
        {Verdict::not_existing, "color:red;", "NOT EXISTING"},
        {Verdict::not_file, "color:red;", "NOT FILE"},
        {Verdict::not_absolute, "color:red;", "NOT ABSOLUTE"},
        {Verdict::ok, "color:green;", "OK"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verdict_style(c.verdict), c.style);
        EXPECT_EQ(verdict_status(c.verdict), c.status);
        // With every inserted value empty, only the literal pieces and the verdict remain.
        const std::string page = assemble_settings_page("", "", c.verdict, "");
        // 371 is the length of the page's fixed markup. For Verdict::ok the total is 371 + 12 + 2
        // = 385, so a change to the fixed markup that alters its length has to change this number
        // too.
        EXPECT_EQ(page.size(), 371 + c.style.size() + c.status.size());
        const std::string span =
            "<span style=\"" + std::string(c.style) + "\">" + std::string(c.status) + "</span>";
        EXPECT_NE(page.find(span), std::string::npos) << page;
    }
}

// The cases fix the order of the checks: the name that would run as a program, then existence,
// then being a file, and absoluteness last. That is why the relative folder sub is not_file and
// the relative missing.txt is not_existing, while file.txt, which passes the earlier checks, is
// not_absolute.
TEST(SettingsPage, JudgesLocationsInOrder) {
    TempFolder folder;
    write_file(folder / "file.txt", "text");
    write_file(folder / "run.bat", "@echo off");
    std::filesystem::create_directory(folder / "sub");
    write_file(folder / "sub" / "inner.txt", "inner");

    // Relative locations are judged against the current folder.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    struct Case {
        std::string location;
        Verdict verdict;
    };
    // The last location is an existing file's path followed by a NUL and an x. Cut at the NUL it
    // would name that file and be judged ok, so not_existing shows that the whole string counts.
    // The explicit length 2 is what keeps the NUL in the literal.
    const Case cases[] = {
        {utf8_of(folder / "file.txt"), Verdict::ok},
        {utf8_of(folder / "sub"), Verdict::not_file},
        {utf8_of(folder / "missing.txt"), Verdict::not_existing},
        // Judged by its name first, whether the file is there or not.
        {utf8_of(folder / "run.bat"), Verdict::runs_as_program},
        {utf8_of(folder / "missing.cmd"), Verdict::runs_as_program},
        {utf8_of(folder / "missing" / "file.txt"), Verdict::not_existing},
        {"", Verdict::not_existing},
        {"file.txt", Verdict::not_absolute},
        {"sub", Verdict::not_file},
        {"missing.txt", Verdict::not_existing},
        {utf8_of(folder / "file.txt") + std::string("\0x", 2), Verdict::not_existing},
    };
    // EXPECT rather than ASSERT matters here: a failed case must not leave the test before the
    // current folder is put back.
    for (const Case& c : cases) {
        EXPECT_EQ(judge_location(c.location), c.verdict) << c.location;
    }
    // Done while the temporary folder still exists, so that later tests do not run with a current
    // folder that belongs to this one.
    std::filesystem::current_path(previous);
}

TEST(SettingsPage, ContentIsTheFileTextOrTheReasonItCouldNotBeRead) {
    TempFolder folder;
    write_file(folder / "text.txt", "line one\nline <two> \"\xC3\xA9\"\n");
    write_file(folder / "empty.txt", "");
    write_file(folder / "binary.bin", "ok \xFF\xFE bytes");
    write_file(folder / "cut.txt", "cut \xE2\x82");  // a character cut short at the end

    const PageContent text = read_location_content(utf8_of(folder / "text.txt"));
    EXPECT_TRUE(text.read);
    EXPECT_EQ(text.text, "line one\nline <two> \"\xC3\xA9\"\n");

    // An empty file is a successful read with empty text; only the read flag tells it from a
    // failure.
    const PageContent empty = read_location_content(utf8_of(folder / "empty.txt"));
    EXPECT_TRUE(empty.read);
    EXPECT_EQ(empty.text, "");

    // One invalid sequence refuses the whole file, even if it is only a character cut short at the
    // very end. The reason takes the place of the text.
    for (const char* name : {"binary.bin", "cut.txt"}) {
        const PageContent content = read_location_content(utf8_of(folder / name));
        EXPECT_FALSE(content.read) << name;
        EXPECT_NE(content.text.find("UTF-8"), std::string::npos) << content.text;
    }
    // The empty location fails like a missing file, with the system's error and its number in the
    // text.
    for (const std::string& location : {utf8_of(folder / "missing.txt"), std::string()}) {
        const PageContent missing = read_location_content(location);
        EXPECT_FALSE(missing.read);
        EXPECT_NE(missing.text.find(" (os error "), std::string::npos) << missing.text;
    }
    const PageContent folder_content = read_location_content(utf8_of(folder.path()));
    EXPECT_FALSE(folder_content.read);
    EXPECT_FALSE(folder_content.text.empty());

    // A device that never ends is not read: each view would hold a worker and grow forever.
#ifdef _WIN32
    const std::string device = "\\\\.\\NUL";
#else
    const std::string device = "/dev/zero";
#endif
    const PageContent endless = read_location_content(device);
    EXPECT_FALSE(endless.read);
    EXPECT_NE(endless.text.find("not a file"), std::string::npos) << endless.text;
}

// A file over the limit shows its first bytes up to the last whole character, then the note of
// its size; a file at the limit shows exactly as it is.
TEST(SettingsPage, ALongFileIsCutAtTheLastWholeCharacterWithinTheLimit) {
    TempFolder folder;
    constexpr std::size_t limit = kShownContentLimit;
    const std::string euro = "\xE2\x82\xAC";      // three bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // four bytes
    struct Case {
        std::string name;
        std::string content;
        std::size_t shown;  // bytes of the file shown; the whole file when it equals its size
    };
    // Only whole characters are shown. The euro sign after limit - 1 letters would end two bytes
    // past the limit, so it is dropped and limit - 1 bytes remain. The clef after limit - 4
    // letters ends exactly at the limit and stays; after limit - 3 it would end one byte past it
    // and goes.
    const Case cases[] = {
        {"at the limit", std::string(limit, 'a'), limit},
        {"one byte over", std::string(limit + 1, 'a'), limit},
        {"far over", std::string(3 * limit, 'a'), limit},
        {"a character across the limit", std::string(limit - 1, 'a') + euro + "zz", limit - 1},
        {"a character ending at the limit", std::string(limit - 4, 'a') + clef + "z", limit},
        {"a character one byte short", std::string(limit - 3, 'a') + clef, limit - 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / "long.txt", c.content);
        const PageContent content = read_location_content(utf8_of(folder / "long.txt"));
        ASSERT_TRUE(content.read) << content.text.substr(0, 200);
        std::string expected = c.content.substr(0, c.shown);
        // The note gives the file's full size and the number of bytes really shown, which may be
        // less than the limit. A file shown whole gets no note.
        if (c.shown < c.content.size()) {
            expected += "\n[The file holds " + std::to_string(c.content.size()) +
                        " bytes; only the first " + std::to_string(c.shown) + " are shown.]";
        }
        EXPECT_EQ(content.text.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a failure prints the text from eight bytes before
        // the cut instead of two very long strings. The condition keeps the unsigned subtraction
        // from wrapping around.
        EXPECT_TRUE(content.text == expected) << content.text.substr(c.shown > 8 ? c.shown - 8 : 0);
    }
}

TEST(SettingsPage, ConsoleLineQuotesTheContent) {
    struct Case {
        PageContent content;
        std::string_view line;
    };
    const Case cases[] = {
        {{"", true}, "Ok(\"\")\n"},
        {{"hello", true}, "Ok(\"hello\")\n"},
        {{"say \"hi\"\\now\n", true}, "Ok(\"say \\\"hi\\\"\\\\now\\n\")\n"},
        {{"tab\there\r\x01\x7F", true}, "Ok(\"tab\\there\\r\\u{1}\\u{7f}\")\n"},
        {{"caf\xC3\xA9 it's", true}, "Ok(\"caf\xC3\xA9 it's\")\n"},
        {{"No such file or directory (os error 2)", false},
         "Err(\"No such file or directory (os error 2)\")\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_console_line(c.content), c.line);
}

TEST(SettingsPage, BuildsThePageForAFileAndPrintsItsText) {
    TempFolder folder;
    const auto target = folder / "drop.txt";
    write_file(target, "<i>dropped</i>\n");
    const std::string location = utf8_of(target);

    ::testing::internal::CaptureStdout();
    const std::string page = build_settings_page(location);
    // Waits up to ten seconds for the output to be written; without it the capture could end
    // before the lines arrive.
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    const std::string console = ::testing::internal::GetCapturedStdout();

    // A file that was read gives two lines, the prefixed text and the quoted result. In both, the
    // file's line feed appears as a backslash and an n.
    EXPECT_EQ(console, "Target text: <i>dropped</i>\\n\nOk(\"<i>dropped</i>\\n\")\n");

    // A dropped text that would start lines of its own, or pass for one, stays on its one line
    // behind the prefix.
    write_file(target, "x\r\nWarning: forged\x1b[2K\n");
    ::testing::internal::CaptureStdout();
    build_settings_page(location);
    oxu::flush_console(std::chrono::seconds(10));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Target text: x\\r\\nWarning: forged\\x1b[2K\\n\n"
              "Ok(\"x\\r\\nWarning: forged\\u{1b}[2K\\n\")\n");
    write_file(target, "<i>dropped</i>\n");
    // Temporary folders are absolute on both platforms, so the verdict is OK.
    const std::string expected =
        assemble_settings_page(build_timestamp(), location, Verdict::ok, "<i>dropped</i>\n");
    // build_timestamp is called again for the expected page, so this equality also needs it to
    // return the same text on each call.
    EXPECT_EQ(page, expected);
    EXPECT_NE(page.find("<span>&lt;i&gt;dropped&lt;/i&gt;\n</span>"), std::string::npos);

    ::testing::internal::CaptureStdout();
    // A missing file still gets a page, with the verdict in it. On the console the Err line comes
    // first, with no target text before it.
    const std::string missing_page = build_settings_page(utf8_of(folder / "missing.txt"));
    oxu::flush_console(std::chrono::seconds(10));  // written by the console's own thread
    const std::string missing_console = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(missing_console.starts_with("Err(\"")) << missing_console;
    EXPECT_NE(missing_page.find(">NOT EXISTING</span>"), std::string::npos);
}

}  // namespace
}  // namespace oxu::web
