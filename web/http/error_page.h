// The web server's error pages: a small HTML document per error status. Their bytes are kept
// exactly, as clients compare them (docs/compatibility.md).
#pragma once

#include <string>
#include <string_view>

#include "web/http/handler.h"

namespace oxu::web {

// The server software's name, in the Server header and the error pages' footer.
inline constexpr std::string_view kServerName = "oxu_pyrel";

// The standard reason phrase of `status`, or "" for a code the server does not know.
std::string_view reason_phrase(unsigned status);

// True when the server has an error page for `status` (the standard 4xx and 5xx codes).
bool has_error_page(unsigned status);

// What joins two lines of an error page's paragraph: a line feed and the paragraph's indent.
inline constexpr std::string_view kErrorPageBreak = "\n                ";

// The indent of a line of a page's main part in the error pages' layout.
inline constexpr std::string_view kErrorPageMainIndent = "                    ";

// A page in the error pages' layout: `title` in its head, `heading` as its h1, then `main`
// (HTML lines, each indented with kErrorPageMainIndent and ended with a line feed), a rule and
// the server's name. Nothing is escaped.
std::string error_layout_page(std::string_view title, std::string_view heading,
                              std::string_view main);

// The HTML body of the error page of `status`; a status without a page gets the 500 page. A
// `description` (HTML, lines joined by kErrorPageBreak) replaces the status's own paragraph.
std::string error_page_body(unsigned status, std::string_view description = {});

// The error page as a response: its status (500 for a status without a page), Content-Type
// "text/html; charset=utf-8", and error_page_body().
Response error_page(unsigned status, std::string_view description = {});

}  // namespace oxu::web
