// The server's error pages as clients see them, written out here apart from the program's code.
// One table for the unit tests of the page builder and the end-to-end tests over a socket.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace oxu::test {

// Holds the expected wording and size of each error page and rebuilds the full page from it. A
// test looks up a status with expected_error_page() and passes the entry to error_page_text(),
// which sets its texts into a fixed template. The table's lengths are written by hand, not
// computed, so table and template have to change together.
struct ExpectedErrorPage {
    int status;
    std::string_view reason;
    std::string_view description;  // as it stands in the paragraph, line breaks included
    std::size_t length;            // of the whole page
};

// A length is 540 bytes of template and status digits, plus the reason twice and the description
// once, with each line break counted as one byte. For 404 that is 540 + 2 * 9 + 42 = 600. Any
// change to the template's size shifts all the lengths.
inline constexpr ExpectedErrorPage kExpectedErrorPages[] = {
    {400, "Bad Request",
     "The request could not be understood by the server due\n"
     "                to malformed syntax.",
     652},
    {404, "Not Found", "The requested resource could not be found.", 600},
    {422, "Unprocessable Entity",
     "The request was well-formed but was unable to\n"
     "                be followed due to semantic errors.",
     677},
    {413, "Payload Too Large",
     "The request is larger than the server is willing or able\n"
     "                to process.",
     658},
    {431, "Request Header Fields Too Large",
     "The server refused to process the request because\n"
     "                its header fields are too large.",
     700},
    {500, "Internal Server Error",
     "The server encountered an internal error\n"
     "                while processing this request.",
     669},
    {501, "Not Implemented",
     "The server either does not recognize the request method, or\n"
     "                it lacks the ability to fulfill the request.",
     690},
};

// The reference points into the constant table, so it stays valid for the whole run. A status
// missing from the table throws, which makes a test's mistake visible at once.
inline const ExpectedErrorPage& expected_error_page(int status) {
    for (const ExpectedErrorPage& page : kExpectedErrorPages) {
        if (page.status == status)
            return page;
    }
    throw std::invalid_argument("no expected error page for status " + std::to_string(status));
}

// The whole page, byte for byte.
inline std::string error_page_text(const ExpectedErrorPage& page) {
    const std::string status = std::to_string(page.status);
    const std::string reason(page.reason);
    // The indentation, the leading line break and the eight spaces after the last one are part of
    // the compared bytes. Status and reason are joined differently in the two places: "404 Not
    // Found" in the title, "404: Not Found" in the heading.
    return "\n"
           "            <!DOCTYPE html>\n"
           "            <html lang=\"en\">\n"
           "            <head>\n"
           "                <meta charset=\"utf-8\">\n"
           "                <title>" +
           status + " " + reason +
           "</title>\n"
           "            </head>\n"
           "            <body align=\"center\">\n"
           "                <div role=\"main\" align=\"center\">\n"
           "                    <h1>" +
           status + ": " + reason +
           "</h1>\n"
           "                    <p>" +
           std::string(page.description) +
           "</p>\n"
           "                    <hr />\n"
           "                </div>\n"
           "                <div role=\"contentinfo\" align=\"center\">\n"
           "                    <small>oxu_pyrel</small>\n"
           "                </div>\n"
           "            </body>\n"
           "            </html>\n"
           "        ";
}

}  // namespace oxu::test
