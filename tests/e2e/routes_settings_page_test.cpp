// GET / against the running program: the page's bytes, the verdicts and the console lines.
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {
namespace {

class SettingsPageRoute : public RoutesTest {};

constexpr std::size_t kStampLength = 35;
const std::string kStampStart = "<div>built at: ";

// The page as a user's browser receives it, written out here independently of the program.
std::string expected_page(std::string_view stamp, std::string_view location_html,
                          std::string_view style, std::string_view status,
                          std::string_view content_html) {
    std::string page = "<div>built at: ";
    page.append(stamp).append("</div><hr></hr><span>Settings: ").append(location_html);
    page.append("</span><span> </span><span style=\"").append(style).append("\">");
    page.append(status).append("</span><br></br><span>").append(content_html);
    page.append(
        "</span><hr></hr><form action=\"/\" method=\"post\"><div align=\"right\" style=\" "
        "margin-right:1em; margin-bottom: 6px; display: inline-block;width:100px; \">"
        "<span>location</span></div><input type=\"text\" name=\"location\" value=\"");
    page.append(location_html).append("\"><br><input type=\"submit\" value=\"Submit\"></form>");
    return page;
}

std::string stamp_of(const HttpResponse& response) {
    if (!response.body.starts_with(kStampStart))
        return {};
    return response.body.substr(kStampStart.size(), kStampLength);
}

// The text between the verdict span and the content span's end.
std::string content_span(const std::string& page) {
    const std::size_t start = page.find("<br></br><span>");
    const std::size_t end = page.find("</span><hr></hr><form");
    if (start == std::string::npos || end == std::string::npos)
        return "<no content span>";
    return page.substr(start + 15, end - start - 15);
}

TEST_F(SettingsPageRoute, ExactPageForAFileWithMarkupQuotesAndAnApostrophe) {
    TempFolder folder;
    const auto target = folder / "R&D's notes.txt";
    write_file(target, "<b>bold</b> & \"quoted\"\nit's\r\n");
    use_location(utf8_of(target));

    const auto response = get(port(), "/");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
    std::string location_html = utf8_of(target);
    location_html.replace(location_html.find('&'), 1, "&amp;");
    EXPECT_EQ(response->body,
              expected_page(stamp_of(*response), location_html, "color:green;", "OK",
                            "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;\nit's\r\n"));
    EXPECT_EQ(logged_line(program(), "Ok(\"<b>bold"),
              "Ok(\"<b>bold</b> & \\\"quoted\\\"\\nit's\\r\\n\")");
    // The file's text goes to the console as one line, its control characters escaped, right
    // before its diagnostic line: no CR LF translation on Windows either.
    EXPECT_NE(
        program().output().find("Target text: <b>bold</b> & \"quoted\"\\nit's\\r\\n\nOk(\"<b>bold"),
        std::string::npos)
        << program().output();

    // The build time is fixed when the program is built, not when it answers.
    const auto again = get(port(), "/");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(stamp_of(*again), stamp_of(*response));
}

TEST_F(SettingsPageRoute, VerdictsAndContentForEachKindOfLocation) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "a_folder");
    // A relative location is judged and read against the program's working folder.
    write_file(program().working_folder() / "relative.txt", "relative text");
    write_file(folder / "binary.bin", "not \xFF\xFE text");
    write_file(folder / "empty.txt", "");
    struct Case {
        std::string location;
        std::string_view status;
        std::optional<std::string_view> content;  // nothing: an error text is shown
    };
    const Case cases[] = {
        {utf8_of(folder / "empty.txt"), "OK", ""},
        {"relative.txt", "NOT ABSOLUTE", "relative text"},
        {utf8_of(folder / "a_folder"), "NOT FILE", std::nullopt},
        {utf8_of(folder / "missing.txt"), "NOT EXISTING", std::nullopt},
        {"", "NOT EXISTING", std::nullopt},
        {utf8_of(folder / "binary.bin"), "OK", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        use_location(c.location);
        const auto response = get(port(), "/");
        ASSERT_TRUE(response.has_value());
        ASSERT_EQ(response->status, 200);
        const std::string style = c.status == "OK" ? "color:green;" : "color:red;";
        EXPECT_NE(response->body.find("<span style=\"" + style + "\">" + std::string(c.status) +
                                      "</span>"),
                  std::string::npos)
            << response->body;
        const std::string content = content_span(response->body);
        if (c.content) {
            EXPECT_EQ(content, *c.content);
        } else {
            EXPECT_FALSE(content.empty());
            EXPECT_EQ(content.find('\xFF'), std::string::npos);
        }
    }
    EXPECT_NE(logged_line(program(), "Err(\""), "");
    EXPECT_EQ(logged_line(program(), "Ok(\"\")"), "Ok(\"\")");
}

TEST(SettingsPageFresh, EmptyHistoryShowsTheDefaultLocation) {
#ifdef _WIN32
    GTEST_SKIP() << "under Wine every program shares the prefix's settings history";
#endif
    Program program(loopback_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port.has_value()) << program.output();
    const auto response = get(*port, "/");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find("<span>Settings: d:\\test.txt</span>"), std::string::npos);
    EXPECT_NE(response->body.find(">NOT EXISTING</span>"), std::string::npos);
}

TEST(SettingsPageFresh, UnreadableHistoryAnswers500WithoutBody) {
    Program program(loopback_options());
    const auto port = program.wait_for_port();
    ASSERT_TRUE(port.has_value()) << program.output();
    const auto db_file = settings_db_file(program);
    // A row whose settings text no longer reads as a record, as another tool might leave it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(utf8_of(db_file).c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO settings (ip, settings) values ('x', 'not json')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // The program notices the change at its next look at the database file.
    for (int tries = 0; tries < 200; ++tries) {
        if (const auto page = get(*port, "/"); page && page->status == 500)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const char* target : {"/", "/yo?name=x"}) {
        const auto response = get(*port, target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 500) << target;
        EXPECT_EQ(response->body, "") << target;
    }
    // A new row makes the history readable again.
    EXPECT_EQ(set_location(*port, "anything")->status, 200);
}

}  // namespace
}  // namespace oxu::test
