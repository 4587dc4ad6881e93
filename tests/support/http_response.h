// A small HTTP/1.x response reader for tests: status, headers in order, and the body decoded
// from Content-Length, chunked encoding, or the end of the connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxu::test {

struct HttpResponse {
    std::string version;  // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string head;      // the status line and header lines, exactly as received
    std::size_t size = 0;  // bytes the response took on the wire

    // The value of the first header `name` (without regard to case), if any.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (same_name(key, name))
                return value;
        }
        return std::nullopt;
    }

    // How many header lines are named `name` (without regard to case).
    std::size_t count(std::string_view name) const {
        std::size_t n = 0;
        for (const auto& entry : headers)
            n += same_name(entry.first, name) ? 1 : 0;
        return n;
    }

    static bool same_name(std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
};

enum class ParseState { complete, incomplete, malformed };

// Reads one response from the start of `bytes`. `head_request` says the request was HEAD, so
// no body follows whatever the headers say; `at_end` says no more bytes will come (a body
// without length then ends here).
inline ParseState parse_http_response(std::string_view bytes, bool head_request, bool at_end,
                                      HttpResponse& out) {
    const std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string_view::npos) {
        return at_end ? ParseState::malformed : ParseState::incomplete;
    }
    HttpResponse response;
    response.head = std::string(bytes.substr(0, head_end + 4));
    std::string_view head = bytes.substr(0, head_end + 2);
    std::size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    head.remove_prefix(line_end + 2);
    const std::size_t space1 = status_line.find(' ');
    if (space1 == std::string_view::npos || status_line.size() < space1 + 4) {
        return ParseState::malformed;
    }
    response.version = std::string(status_line.substr(0, space1));
    for (char c : status_line.substr(space1 + 1, 3)) {
        if (c < '0' || c > '9')
            return ParseState::malformed;
        response.status = response.status * 10 + (c - '0');
    }
    if (status_line.size() > space1 + 5)
        response.reason = std::string(status_line.substr(space1 + 5));
    while (!head.empty()) {
        line_end = head.find("\r\n");
        std::string_view line = head.substr(0, line_end);
        head.remove_prefix(line_end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return ParseState::malformed;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    std::size_t at = head_end + 4;
    const bool no_body = head_request || response.status / 100 == 1 || response.status == 204 ||
                         response.status == 304;
    if (no_body) {
        response.size = at;
    } else if (auto te = response.header("Transfer-Encoding");
               te && te->find("chunked") != std::string::npos) {
        for (;;) {
            const std::size_t size_end = bytes.find("\r\n", at);
            if (size_end == std::string_view::npos)
                return at_end ? ParseState::malformed : ParseState::incomplete;
            std::size_t chunk = 0;
            std::size_t digits = 0;
            for (char c : bytes.substr(at, size_end - at)) {
                int v = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
                if (v < 0)
                    break;
                chunk = chunk * 16 + static_cast<std::size_t>(v);
                ++digits;
            }
            if (digits == 0)
                return ParseState::malformed;
            at = size_end + 2;
            if (chunk == 0) {
                // No trailers are expected: the last chunk is followed by an empty line.
                if (bytes.size() < at + 2)
                    return at_end ? ParseState::malformed : ParseState::incomplete;
                if (bytes.substr(at, 2) != "\r\n")
                    return ParseState::malformed;
                at += 2;
                break;
            }
            if (bytes.size() < at + chunk + 2)
                return at_end ? ParseState::malformed : ParseState::incomplete;
            response.body.append(bytes.substr(at, chunk));
            if (bytes.substr(at + chunk, 2) != "\r\n")
                return ParseState::malformed;
            at += chunk + 2;
        }
        response.size = at;
    } else if (auto length = response.header("Content-Length")) {
        std::size_t n = 0;
        for (char c : *length) {
            if (c < '0' || c > '9')
                return ParseState::malformed;
            n = n * 10 + static_cast<std::size_t>(c - '0');
        }
        if (bytes.size() < at + n)
            return at_end ? ParseState::malformed : ParseState::incomplete;
        response.body = std::string(bytes.substr(at, n));
        response.size = at + n;
    } else {
        if (!at_end)
            return ParseState::incomplete;
        response.body = std::string(bytes.substr(at));
        response.size = bytes.size();
    }
    out = std::move(response);
    return ParseState::complete;
}

}  // namespace oxu::test
