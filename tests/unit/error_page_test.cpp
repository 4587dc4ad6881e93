// The error pages, byte for byte.
#include <gtest/gtest.h>

#include "web/http/error_page.h"

namespace oxu::web {
namespace {

TEST(WebErrorPage, NotFoundPageExactBytes) {
    const std::string expected =
        "\n"
        "            <!DOCTYPE html>\n"
        "            <html lang=\"en\">\n"
        "            <head>\n"
        "                <meta charset=\"utf-8\">\n"
        "                <title>404 Not Found</title>\n"
        "            </head>\n"
        "            <body align=\"center\">\n"
        "                <div role=\"main\" align=\"center\">\n"
        "                    <h1>404: Not Found</h1>\n"
        "                    <p>The requested resource could not be found.</p>\n"
        "                    <hr />\n"
        "                </div>\n"
        "                <div role=\"contentinfo\" align=\"center\">\n"
        "                    <small>oxu_pyrel</small>\n"
        "                </div>\n"
        "            </body>\n"
        "            </html>\n"
        "        ";
    EXPECT_EQ(error_page_body(404), expected);
}

TEST(WebErrorPage, DescriptionsBreakOntoIndentedLines) {
    struct Case {
        unsigned status;
        std::size_t length;
        std::string title;
        std::string paragraph;
    };
    const Case cases[] = {
        {400, 652, "<title>400 Bad Request</title>",
         "<p>The request could not be understood by the server due\n"
         "                to malformed syntax.</p>\n"},
        {404, 600, "<title>404 Not Found</title>",
         "<p>The requested resource could not be found.</p>\n"},
        {422, 677, "<title>422 Unprocessable Entity</title>",
         "<p>The request was well-formed but was unable to\n"
         "                be followed due to semantic errors.</p>\n"},
        {500, 669, "<title>500 Internal Server Error</title>",
         "<p>The server encountered an internal error\n"
         "                while processing this request.</p>\n"},
    };
    const std::string page_404 = error_page_body(404);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string page = error_page_body(c.status);
        EXPECT_EQ(page.size(), c.length);
        EXPECT_NE(page.find("                " + c.title + "\n"), std::string::npos);
        EXPECT_NE(page.find("                    " + c.paragraph), std::string::npos);
        // Apart from title, heading and paragraph, every page is the 404 page.
        const std::string code = std::to_string(c.status);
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
