/*
 * Builds the raw HTTP requests for the load tests and judges what comes of them: the answers, the
 * stored rows and the target files. The functions share no state. A post's address and location go
 * out in the request text, and stored_posts rebuilds the same pairs from the rows, so sets of sent
 * and stored posts can be compared. Verdicts are returned, not asserted.
 */
#include "tests/load/traffic.h"

#include "store/settings.h"
#include "tests/load/load_support.h"

namespace oxu::test {

namespace {

std::string host_line(std::uint16_t port) {
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

}  // namespace

std::string post_address(std::uint32_t n) {
    return "127." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "." +
           std::to_string(n & 255);
}

// `name` enters the request line as it stands, so it must already be fit for a query string.
std::string drop_request(std::uint16_t port, std::string_view name) {
    return "GET /yo?name=" + std::string(name) + " HTTP/1.1\r\n" + host_line(port) + "\r\n";
}

std::string page_request(std::uint16_t port) {
    return "GET / HTTP/1.1\r\n" + host_line(port) + "\r\n";
}

std::string post_request(std::uint16_t port, const Post& post) {
    // Encoded before the headers are built, because Content-Length must count the escaped bytes.
    const std::string body = "location=" + form_encode(post.location);
    return "POST / HTTP/1.1\r\n" + host_line(port) + "X-Real-IP: " + post.ip + "\r\n" + kFormType +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string icon_request(std::uint16_t port) {
    return "GET /favicon.ico HTTP/1.1\r\n" + host_line(port) + "\r\n";
}

std::string missing_request(std::uint16_t port) {
    return "GET /no/such/page HTTP/1.1\r\n" + host_line(port) + "\r\n";
}

std::string wrong_answer(Kind kind, const HttpResponse& response) {
    if (std::string wrong = malformation(response); !wrong.empty())
        return wrong;
    const int expected = kind == Kind::missing ? 404 : 200;
    if (response.status != expected)  // the body says why (an error page names the fault)
        return "status " + std::to_string(response.status) + ": " + response.body.substr(0, 300);
    const std::string type = response.header("Content-Type").value_or("(none)");
    switch (kind) {
        case Kind::drop:
            if (type != "text/html; charset=utf-8")
                return "content type " + type;
            if (!response.body.starts_with("<span>") || !response.body.ends_with("</span>"))
                return "text drop body " + response.body;
            break;
        // A post must be answered with the settings page itself; a redirect has already failed on
        // its status.
        case Kind::page:
        case Kind::post:
            if (type != "text/html; charset=utf-8")
                return "content type " + type;
            if (!response.body.starts_with("<div>built at: ") ||
                response.body.find("<span>Settings: ") == std::string::npos) {
                return "settings page body " + response.body.substr(0, 80);
            }
            break;
        case Kind::icon:
            // The explicit length 4 matters: the literal starts with a zero byte and would
            // otherwise compare as an empty string.
            if (response.body.size() < 6 || response.body.compare(0, 4, "\0\0\1\0", 4) != 0)
                return "icon body of " + std::to_string(response.body.size()) + " bytes";
            break;
        case Kind::missing:
            break;
    }
    return "";
}

std::set<Post> stored_posts(const std::vector<StoredRow>& rows, std::size_t skip,
                            std::size_t& unreadable) {
    std::set<Post> stored;
    for (std::size_t i = skip; i < rows.size(); ++i) {
        const auto settings = settings_from_json(rows[i].settings);
        if (!settings) {
            // Added to, never reset here, so the caller sets the starting value.
            ++unreadable;
            continue;
        }
        stored.insert(Post{rows[i].ip, settings->location});
    }
    return stored;
}

TargetState judge_target(const std::string& content, const std::set<std::string>& names_sent) {
    if (content.empty())
        return TargetState::empty;
    // The first line feed must also be the last byte: "a\n" goes on to the lookup, while "a",
    // "a\nb" and "a\nb\n" are torn.
    if (!content.ends_with('\n') || content.find('\n') != content.size() - 1)
        return TargetState::torn;
    return names_sent.contains(content.substr(0, content.size() - 1)) ? TargetState::one_text
                                                                      : TargetState::torn;
}

}  // namespace oxu::test
