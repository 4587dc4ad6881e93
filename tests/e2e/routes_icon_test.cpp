// GET /favicon.ico against the running program: the icon file from the temporary folder.
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/routes_support.h"

namespace oxu::test {
namespace {

// Checks that the icon route reads its file at each request instead of answering from a copy kept
// since start. SetUp holds each test back until the icon has been written. The tests then keep its
// bytes, overwrite or remove the file, ask again and write the kept bytes back.
class IconRoute : public RoutesTest {
  protected:
    void SetUp() override {
        RoutesTest::SetUp();
        // The tray writes the icon file at start and then prints its path.
        ASSERT_TRUE(program().wait_for_line("fbs: ").has_value()) << program().output();
    }
};

TEST_F(IconRoute, ServesTheFileWithItsLengthAndNewContentAfterAChange) {
    const auto icon = icon_file(program());
    const std::string written = read_file(icon);
    // With an empty file the length and body checks below would prove little.
    ASSERT_FALSE(written.empty());
    for (const char* target : {"/favicon.ico", "/favicon.ico?v=2"}) {
        const auto response = get(port(), target);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->header("Content-Type"), "image/x-icon");
        EXPECT_EQ(response->header("Content-Length"), std::to_string(written.size()));
        // Compared as a bool so that a failure prints the size, not the binary content.
        EXPECT_TRUE(response->body == written) << response->body.size() << " bytes";
    }

    write_file(icon, "a different, shorter icon");
    const auto changed = get(port(), "/favicon.ico");
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(changed->status, 200);
    // The new text is 25 bytes long, so a length remembered from the earlier answers would show
    // here.
    EXPECT_EQ(changed->header("Content-Length"), "25");
    EXPECT_EQ(changed->body, "a different, shorter icon");

    write_file(icon, written);
}

TEST_F(IconRoute, MissingFileIsTheNotFoundPage) {
    const auto icon = icon_file(program());
    const std::string written = read_file(icon);
    std::filesystem::remove(icon);
    const auto response = get(port(), "/favicon.ico");
    // Put back before the assertions: a failing ASSERT_TRUE returns at once and would leave the
    // icon missing.
    write_file(icon, written);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(response->body.find("404: Not Found"), std::string::npos);
    EXPECT_NE(logged_line(program(), "The icon route produced no response"), "");
}

}  // namespace
}  // namespace oxu::test
