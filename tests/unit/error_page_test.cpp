// The error pages, byte for byte.
#include <gtest/gtest.h>

#include "tests/support/error_pages.h"
#include "web/http/error_page.h"

namespace oxu::web {
namespace {

TEST(WebErrorPage, EveryPageByteForByte) {
    for (const test::ExpectedErrorPage& expected : test::kExpectedErrorPages) {
        SCOPED_TRACE(expected.status);
        const std::string page = error_page_body(static_cast<unsigned>(expected.status));
        EXPECT_EQ(page, test::error_page_text(expected));
        EXPECT_EQ(page.size(), expected.length);
        EXPECT_EQ(reason_phrase(static_cast<unsigned>(expected.status)), expected.reason);
    }
}

TEST(WebErrorPage, DescriptionsBreakOntoIndentedLines) {
    const std::string page_404 = error_page_body(404);
    for (const test::ExpectedErrorPage& expected : test::kExpectedErrorPages) {
        SCOPED_TRACE(expected.status);
        const std::string code = std::to_string(expected.status);
        const std::string title =
            "<title>" + code + " " + std::string(expected.reason) + "</title>";
        const std::string paragraph = "<p>" + std::string(expected.description) + "</p>\n";
        const std::string page = error_page_body(static_cast<unsigned>(expected.status));
        EXPECT_NE(page.find("                " + title + "\n"), std::string::npos);
        EXPECT_NE(page.find("                    " + paragraph), std::string::npos);
        // Apart from title, heading and paragraph, every page is the 404 page.
        std::string reduced = page;
        std::string reduced_404 = page_404;
        for (std::string* text : {&reduced, &reduced_404}) {
            const auto cut = [&](std::string_view from, std::string_view to) {
                const auto start = text->find(from);
                const auto end = text->find(to, start);
                ASSERT_NE(start, std::string::npos);
                text->erase(start, end - start);
            };
            cut("<title>", "</title>");
            cut("<h1>", "</h1>");
            cut("<p>", "</p>");
        }
        EXPECT_EQ(reduced, reduced_404);
    }
}

TEST(WebErrorPage, ResponsesCarryTheHtmlTypeAndStatus) {
    const Response response = error_page(422);
    EXPECT_EQ(response.status, 422u);
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(response.body, error_page_body(422));
    EXPECT_FALSE(response.stream);
}

TEST(WebErrorPage, StatusesWithoutAPageGetThe500Page) {
    for (unsigned status : {200u, 302u, 499u, 599u}) {
        SCOPED_TRACE(status);
        const Response response = error_page(status);
        EXPECT_EQ(response.status, 500u);
        EXPECT_EQ(response.body, error_page_body(500));
    }
    EXPECT_TRUE(has_error_page(418));
    EXPECT_NE(error_page_body(503).find("<h1>503: Service Unavailable</h1>"), std::string::npos);
}

}  // namespace
}  // namespace oxu::web
