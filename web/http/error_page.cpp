/*
 * Builds the HTML error pages from a table of status codes, which also supplies the reason
 * phrases. A row with an empty description has a phrase but no page, and that is the test
 * has_error_page() makes. For a response, error_page() settles the status, error_page_body() picks
 * the paragraph and error_layout_page() wraps it in the document shared by these pages. A status
 * without a page falls back to 500. Spaces and line feeds in the literals are part of the output,
 * so reindenting them changes what clients receive.
 */
#include "web/http/error_page.h"

#include <array>

namespace oxu::web {

namespace {

// A line break inside a description (kErrorPageBreak, as a literal that adjacent literals join):
// the next line is indented like the paragraph's text.
#define BREAK "\n                "

// The views point at string literals, so a phrase handed out by reason_phrase() stays valid for
// the whole run.
struct StatusText {
    unsigned status;
    std::string_view reason;
    std::string_view description;  // empty: not an error status, no page
};

// The array size must follow the rows: one row too many does not compile, while a missing one
// leaves an entry with status 0 and empty texts. Lookup does not depend on the order of the rows.
// Giving a row a description is what makes its status an error with a page. BREAK splits a
// paragraph over two lines, so the text for 400 reads "due", a line feed, sixteen spaces, then "to
// malformed syntax."
constexpr std::array<StatusText, 62> kStatuses{{
    {100, "Continue", ""},
    {101, "Switching Protocols", ""},
    {102, "Processing", ""},
    {103, "Early Hints", ""},
    {200, "OK", ""},
    {201, "Created", ""},
    {202, "Accepted", ""},
    {203, "Non-Authoritative Information", ""},
    {204, "No Content", ""},
    {205, "Reset Content", ""},
    {206, "Partial Content", ""},
    {207, "Multi-Status", ""},
    {208, "Already Reported", ""},
    {226, "IM Used", ""},
    {300, "Multiple Choices", ""},
    {301, "Moved Permanently", ""},
    {302, "Found", ""},
    {303, "See Other", ""},
    {304, "Not Modified", ""},
    {305, "Use Proxy", ""},
    {307, "Temporary Redirect", ""},
    {308, "Permanent Redirect", ""},
    {400, "Bad Request",
     "The request could not be understood by the server due" BREAK "to malformed syntax."},
    {401, "Unauthorized", "The request requires user authentication."},
    {402, "Payment Required", "The request could not be processed due to lack of payment."},
    {403, "Forbidden", "The server refused to authorize the request."},
    {404, "Not Found", "The requested resource could not be found."},
    {405, "Method Not Allowed",
     "The request method is not supported for the requested" BREAK "resource."},
    {406, "Not Acceptable",
     "The requested resource is only capable of generating content" BREAK
     "not acceptable according to the Accept headers sent."},
    {407, "Proxy Authentication Required", "Authentication with the proxy is required."},
    {408, "Request Timeout", "The server timed out waiting for the request."},
    {409, "Conflict",
     "The request could not be processed because of a conflict" BREAK "in the request."},
    {410, "Gone",
     "The resource requested is no longer available and will not be" BREAK "available again."},
    {411, "Length Required",
     "The request did not specify the length of its content, which" BREAK
     "is required by the requested resource."},
    {412, "Precondition Failed",
     "The server does not meet one of the preconditions specified" BREAK "in the request."},
    {413, "Payload Too Large",
     "The request is larger than the server is willing or able" BREAK "to process."},
    {414, "URI Too Long", "The URI provided was too long for the server to process."},
    {415, "Unsupported Media Type",
     "The request entity has a media type which the server or" BREAK "resource does not support."},
    {416, "Range Not Satisfiable",
     "The portion of the requested file cannot be supplied by" BREAK "the server."},
    {417, "Expectation Failed",
     "The server cannot meet the requirements of the Expect" BREAK "request-header field."},
    {418, "I'm a teapot", "I'm a teapot!"},
    {421, "Misdirected Request", "The server cannot produce a response for this request."},
    {422, "Unprocessable Entity",
     "The request was well-formed but was unable to" BREAK "be followed due to semantic errors."},
    {423, "Locked", "The resource that is being accessed is locked."},
    {424, "Failed Dependency",
     "The request failed because it depended on another request" BREAK "that failed."},
    {425, "Too Early",
     "The server is unwilling to risk processing a request that" BREAK "might be replayed."},
    {426, "Upgrade Required",
     "Switching to the protocol in the Upgrade header field is" BREAK "required."},
    {428, "Precondition Required", "The server requires the request to be conditional."},
    {429, "Too Many Requests", "Too many requests have been received recently."},
    {431, "Request Header Fields Too Large",
     "The server refused to process the request because" BREAK "its header fields are too large."},
    {451, "Unavailable For Legal Reasons",
     "The requested resource is unavailable due to a" BREAK
     "legal demand to deny access to this resource."},
    {500, "Internal Server Error",
     "The server encountered an internal error" BREAK "while processing this request."},
    {501, "Not Implemented",
     "The server either does not recognize the request method, or" BREAK
     "it lacks the ability to fulfill the request."},
    {502, "Bad Gateway",
     "Received an invalid response from an inbound server it accessed" BREAK
     "while trying to fulfill the request."},
    {503, "Service Unavailable", "The server is currently unavailable."},
    {504, "Gateway Timeout",
     "The server did not receive a timely response from an" BREAK "upstream server."},
    {505, "HTTP Version Not Supported",
     "The server does not support the HTTP protocol version" BREAK "used in the request."},
    {506, "Variant Also Negotiates",
     "The server has an internal configuration error: content" BREAK
     "negotiation leads to a loop."},
    {507, "Insufficient Storage",
     "The method could not be performed on the resource because" BREAK
     "the server is unable to store the representation."},
    {508, "Loop Detected", "The server detected an infinite loop while processing the request."},
    {510, "Not Extended",
     "Further extensions to the request are required for" BREAK "the server to fulfill it."},
    {511, "Network Authentication Required",
     "The client needs to authenticate to gain" BREAK "network access."},
}};

#undef BREAK

// Scans the table from the start and returns a pointer into it, or null for a code that has no
// row, such as 306. Callers must test for null unless they know the row exists.
const StatusText* find_status(unsigned status) {
    for (const StatusText& entry : kStatuses) {
        if (entry.status == status)
            return &entry;
    }
    return nullptr;
}

}  // namespace

// Rows without a page count too: 204 gives "No Content", while 306 gives an empty view.
std::string_view reason_phrase(unsigned status) {
    const StatusText* entry = find_status(status);
    return entry ? entry->reason : std::string_view();
}

// False for two different reasons: the code has no row, like 306, or its row has no description,
// like 200.
bool has_error_page(unsigned status) {
    const StatusText* entry = find_status(status);
    return entry != nullptr && !entry->description.empty();
}

// The three arguments go in as they are, so a caller with text from elsewhere must escape it
// first. `main` lands between the h1 and the rule and has to bring its own indent and closing line
// feed, or the rule would join its last line.
std::string error_layout_page(std::string_view title, std::string_view heading,
                              std::string_view main) {
    std::string body;
    // The fixed lines take about 500 bytes, which leaves room for a usual title and heading
    // without a second allocation; longer ones merely make the string grow.
    body.reserve(1024 + main.size());
    // The page opens with a line feed before the doctype, and that byte belongs to the expected
    // output.
    body.append("\n");
    body.append("            <!DOCTYPE html>\n");
    body.append("            <html lang=\"en\">\n");
    body.append("            <head>\n");
    body.append("                <meta charset=\"utf-8\">\n");
    body.append("                <title>").append(title).append("</title>\n");
    body.append("            </head>\n");
    body.append("            <body align=\"center\">\n");
    body.append("                <div role=\"main\" align=\"center\">\n");
    body.append("                    <h1>").append(heading).append("</h1>\n");
    body.append(main);
    body.append("                    <hr />\n");
    body.append("                </div>\n");
    body.append("                <div role=\"contentinfo\" align=\"center\">\n");
    body.append("                    <small>").append(kServerName).append("</small>\n");
    body.append("                </div>\n");
    body.append("            </body>\n");
    body.append("            </html>\n");
    // The document ends with eight spaces and no line feed after them; these too are part of its
    // bytes.
    body.append("        ");
    return body;
}

std::string error_page_body(unsigned status, std::string_view description) {
    // Must come before the lookup below, which dereferences the result unchecked. It holds because
    // 500 has a row with a description.
    if (!has_error_page(status))
        status = 500;
    const StatusText& entry = *find_status(status);
    const std::string code = std::to_string(status);
    std::string main(kErrorPageMainIndent);
    main.append("<p>")
        .append(description.empty() ? entry.description : description)
        .append("</p>\n");
    // For 404 the title becomes "404 Not Found" and the heading "404: Not Found", with a colon in
    // the heading alone.
    return error_layout_page(code + " " + std::string(entry.reason),
                             code + ": " + std::string(entry.reason), main);
}

Response error_page(unsigned status, std::string_view description) {
    Response response;
    // The fallback is applied here as well as in error_page_body(), so that the response's status
    // and the page agree: error_page(200) is sent as a 500 with the 500 page. A `description`
    // given with such a status is still the one shown.
    response.status = has_error_page(status) ? status : 500;
    response.content_type = "text/html; charset=utf-8";
    response.body = error_page_body(response.status, description);
    return response;
}

}  // namespace oxu::web
