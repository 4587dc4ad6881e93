/*
 * Checks a raw HTTP response from its bytes alone and names the first rule it breaks; an empty
 * string means none was found. response_fault judges one response by itself, from the status line
 * through the headers to how the body is delimited, handing chunked bodies to chunked_fault.
 * head_rule_fault sets a response against its request, to see that a Transfer-Encoding that must
 * be refused got a fitting status and that the connection then closes. It reads only heads,
 * through head_lines and field_values, and leaves framing to response_fault.
 */
#include "tests/fuzz/response_check.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace oxu::fuzz {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// RFC 9110 token characters.
bool is_token_char(char c) {
    if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Visible characters, space, tab and bytes above 0x7f; no other control characters.
bool is_field_text(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

// Folds ASCII letters only, so the result does not depend on the locale. Used for coding and
// connection values as well as header names.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "3x" is refused, as are a sign and a number too large for
    // 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || !is_digit(text.front()))
        return std::nullopt;
    return value;
}

// Empty when `body` is whole chunks, the last chunk and the blank line that ends the trailers.
std::string chunked_fault(std::string_view body) {
    while (true) {
        const std::size_t line_end = body.find(kLineEnd);
        if (line_end == std::string_view::npos)
            return "chunk size line without its line end";
        std::string_view size_text = body.substr(0, line_end);
        // Drops a chunk extension: "5;a=b" leaves "5". Without a ";" find gives npos and substr
        // keeps the whole line.
        size_text = size_text.substr(0, size_text.find(';'));
        std::uint64_t size = 0;
        const auto [end, error] =
            std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
        // Parsing must reach the end of the text, so a size such as "5g" is refused although it
        // begins with a digit.
        if (size_text.empty() || error != std::errc() || end != size_text.data() + size_text.size())
            return "chunk size that is not hexadecimal";
        body.remove_prefix(line_end + kLineEnd.size());
        // A size of zero marks the last chunk, which has no data; what follows is trailers, not a
        // chunk.
        if (size == 0) {
            // Trailer fields, if any, then the blank line, and nothing after it.
            while (!body.starts_with(kLineEnd)) {
                const std::size_t trailer_end = body.find(kLineEnd);
                if (trailer_end == std::string_view::npos)
                    return "last chunk without the blank line";
                body.remove_prefix(trailer_end + kLineEnd.size());
            }
            body.remove_prefix(kLineEnd.size());
            // Whatever is left here lies beyond the message, and on a kept connection would be
            // read as the start of the next answer.
            return body.empty() ? std::string() : "bytes after the last chunk";
        }
        if (body.size() < size + kLineEnd.size() ||
            body.substr(static_cast<std::size_t>(size), kLineEnd.size()) != kLineEnd) {
            return "chunk shorter than its size, or without its line end";
        }
        // Leaves `body` at the next size line. Each turn removes at least a line end, so the loop
        // comes to an end.
        body.remove_prefix(static_cast<std::size_t>(size) + kLineEnd.size());
    }
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The lines of a head up to its blank line, each without its line end; the first is the start
// line. Nothing when there is no blank line.
std::optional<std::vector<std::string_view>> head_lines(std::string_view message) {
    const std::size_t end = message.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> lines;
    // Keeps the line end of the last header line, so that each search below finds one. It also
    // means there is at least one line, possibly empty, so callers may use front().
    std::string_view rest = message.substr(0, end + kLineEnd.size());
    while (!rest.empty()) {
        const std::size_t line_end = rest.find(kLineEnd);
        lines.push_back(rest.substr(0, line_end));
        rest.remove_prefix(line_end + kLineEnd.size());
    }
    return lines;
}

// The values of every field named `name` among the lines after the start line, a line that
// begins with a blank joined to the field before it.
std::vector<std::string> field_values(const std::vector<std::string_view>& lines,
                                      std::string_view name) {
    std::vector<std::string> values;
    // Needed because a continuation line belongs to whichever field came before it; after a field
    // of another name it must be skipped. "chunked" followed by " gzip" becomes "chunked gzip".
    bool continuing = false;  // the last field seen was `name`
    // Starts at 1 to pass over the start line, which is not a field.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (continuing)
                values.back() += " " + std::string(trim_blanks(line));
            continue;
        }
        const std::size_t colon = line.find(':');
        continuing = colon != std::string_view::npos && same_name(line.substr(0, colon), name);
        if (continuing)
            values.emplace_back(trim_blanks(line.substr(colon + 1)));
    }
    return values;
}

}  // namespace

std::string head_rule_fault(std::string_view request, std::string_view response) {
    const auto answer = head_lines(response);
    // Twelve characters cover the version, a space and the three-digit status read below.
    if (!answer || answer->front().size() < 12)
        return "no response head to check";
    const std::string_view status_line = answer->front();
    const std::string status(status_line.substr(9, 3));
    // The version sets the default, HTTP/1.0 closing and HTTP/1.1 staying open; Connection fields
    // then override it, the last one that says close or keep-alive deciding.
    bool closes = status_line.starts_with("HTTP/1.0 ");
    for (const std::string& connection : field_values(*answer, "Connection")) {
        if (same_name(connection, "close"))
            closes = true;
        else if (same_name(connection, "keep-alive"))
            closes = false;
    }

    // The statuses a refusal may have, when the request must be refused.
    std::string_view refusal;
    // A request without a complete head sets no demands of its own; the answer must still close on
    // 431 or 501.
    if (const auto head = head_lines(request)) {
        const std::vector<std::string> codings = field_values(*head, "Transfer-Encoding");
        const std::string_view start = head->front();
        // The version is what follows the last space of the request line. Without a space rfind
        // gives npos, adding 1 wraps to 0, and the whole line is compared.
        const bool http10 = start.substr(start.rfind(' ') + 1) == "HTTP/1.0";
        // One field with just that coding; "gzip, chunked" or a second Transfer-Encoding field
        // does not qualify.
        const bool exactly_chunked = codings.size() == 1 && same_name(codings.front(), "chunked");
        // The version is tested first, so chunked on HTTP/1.0 is refused as well, and without 501
        // as a choice.
        if (!codings.empty() && http10)
            refusal = "400 431";
        else if (!codings.empty() && !exactly_chunked)
            refusal = "400 431 501";
        else if (exactly_chunked && status == "501")
            return "501 for a request whose only coding is chunked";
    }
    // `refusal` is a list in one string, searched for the three-character status, and also serves
    // as the text of the message.
    if (!refusal.empty() && refusal.find(status) == std::string_view::npos)
        return "status " + status + " for a Transfer-Encoding that must get one of " +
               std::string(refusal);
    // Once a coding is refused the end of the request's body is not known, so bytes left over
    // could be taken for another request. 431 and 501 must close whatever the request was; a 400
    // must do so only for a refused coding.
    if ((!refusal.empty() || status == "431" || status == "501") && !closes)
        return "status " + status + " on a connection that stays open";
    return {};
}

// The order of the checks decides which fault is named when there are several: status line, header
// lines, header counts, then body. may_be_head only lets an empty body pass; one with bytes in it
// is checked in full.
std::string response_fault(std::string_view response, bool may_be_head) {
    const std::size_t head_end = response.find("\r\n\r\n");
    if (head_end == std::string_view::npos)
        return "no blank line after the head";
    // The head keeps the line end of its last line, so the loop over the fields finds one for each
    // line; the body starts after the second line end.
    const std::string_view head = response.substr(0, head_end + kLineEnd.size());
    const std::string_view body = response.substr(head_end + 2 * kLineEnd.size());

    // Status line: HTTP/1.x, a space, three digits, a space, the reason phrase.
    const std::size_t status_end = head.find(kLineEnd);
    const std::string_view status_line = head.substr(0, status_end);
    // The length is tested first, as the indexes up to 12 rely on it. Exactly 13 characters is an
    // empty reason phrase, and substr(13) is then empty.
    if (status_line.size() < 13 ||
        !(status_line.starts_with("HTTP/1.1 ") || status_line.starts_with("HTTP/1.0 ")) ||
        !is_digit(status_line[9]) || !is_digit(status_line[10]) || !is_digit(status_line[11]) ||
        status_line[12] != ' ' || !is_field_text(status_line.substr(13))) {
        return "malformed status line";
    }
    const int status =
        (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');
    if (status < 100 || status > 599)
        return "status code out of range";

    std::vector<std::pair<std::string_view, std::string_view>> fields;
    std::string_view rest = head.substr(status_end + kLineEnd.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find(kLineEnd);
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + kLineEnd.size());
        const std::size_t colon = line.find(':');
        // A line continuing the field above it is a fault in a response: without a colon it fails
        // here, and with one its leading blank fails the token test below.
        if (colon == 0 || colon == std::string_view::npos)
            return "header line without a name and a colon";
        const std::string_view name = line.substr(0, colon);
        for (char c : name) {
            if (!is_token_char(c))
                return "header name with a character outside the token set";
        }
        std::string_view value = line.substr(colon + 1);
        if (!is_field_text(value))
            return "header value with a control character";
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        fields.emplace_back(name, value);
    }

    // Collects values in the order they were sent, so the caller can count repeats as well as read
    // them.
    const auto all = [&](std::string_view name) {
        std::vector<std::string_view> values;
        for (const auto& [key, value] : fields) {
            if (same_name(key, name))
                values.push_back(value);
        }
        return values;
    };
    if (all("Date").size() != 1 || all("Server").size() != 1)
        return "not exactly one Date and one Server header";
    const auto lengths = all("Content-Length");
    const auto encodings = all("Transfer-Encoding");
    if (lengths.size() > 1)
        return "more than one Content-Length";
    if (!lengths.empty() && !encodings.empty())
        return "both Content-Length and Transfer-Encoding";

    // Decided before the length is read, so a 304 may carry a Content-Length for content it does
    // not send.
    const bool bodiless_status = status < 200 || status == 204 || status == 304;
    if (bodiless_status)
        return body.empty() ? std::string() : "body on a status that has none";
    // The request may have been a HEAD, so nothing can be concluded from a missing body, whatever
    // the headers announce.
    if (may_be_head && body.empty())
        return {};
    if (!lengths.empty()) {
        const std::optional<std::uint64_t> length = decimal(lengths.front());
        if (!length)
            return "Content-Length that is not a number";
        // Catches both directions: with "abc" as the body, a length of 4 is too long and one of 2
        // leaves a byte over.
        if (*length != body.size()) {
            return "Content-Length " + std::to_string(*length) + " but a body of " +
                   std::to_string(body.size()) + " bytes";
        }
        return {};
    }
    if (!encodings.empty()) {
        if (!same_name(encodings.front(), "chunked"))
            return "a transfer coding other than chunked";
        return chunked_fault(body);
    }
    // Neither: the body runs to the end of the connection, which must then close.
    bool closes = status_line.starts_with("HTTP/1.0 ");
    // The same default and overrides as in head_rule_fault: on HTTP/1.1 a body without a length
    // needs "Connection: close", and on HTTP/1.0 a keep-alive makes it a fault.
    for (std::string_view connection : all("Connection")) {
        if (same_name(connection, "close"))
            closes = true;
        else if (same_name(connection, "keep-alive"))
            closes = false;
    }
    return closes ? std::string() : "neither Content-Length nor chunks on a kept connection";
}

}  // namespace oxu::fuzz
