// What kind of request the headers tell, and what the text drop's guards make of the header sets
// that Chromium sends for each way a page or a link can reach this program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_name.h"
#include "web/guards/request_kind.h"
#include "web/http/log.h"
#include "web/routes/route_table.h"

namespace oxu::web {
namespace {

using Headers = std::vector<std::pair<std::string_view, std::string_view>>;

// Requests are built in memory from lists of headers and judged without a socket. request_kind
// sorts a request by its headers, unasked_refusal and embedded_refusal word the reason for turning
// one down, and drop_handling runs the guards of the real "yo" route to see what would become of
// it. Headers holds views, not strings, so the text behind each name and value has to stay alive
// until the call returns. The view's other fields keep their defaults unless a test sets them.
RequestView request_with(const Headers& headers, std::string_view method = "GET") {
    RequestView view;
    view.method = method;
    view.path = "/yo";
    view.query = "name=hi";
    view.headers = headers;
    return view;
}

// Image types also appear in this list, but behind text/html, so a search for "image/" anywhere in
// Accept would take a page load for an image.
constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
    "*;q=0.8,application/signed-exchange;v=b3;q=0.7";
constexpr std::string_view kImageAccept =
    "image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8";
// The "Mozilla/5.0" at its start does not prove a browser, since PowerShell sends it too; the
// tests below pair it with Accept-Language.
constexpr std::string_view kChromiumAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 "
    "Safari/537.36";

TEST(RequestKind, HeadersTellWhatKindOfLoadARequestIs) {
    struct Case {
        std::string name;
        Headers headers;
        RequestKind kind;
    };
    // The rows fix an order of precedence. A purpose header that names a prefetch, prerender or
    // preview wins, even beside Sec-Fetch-Mode "navigate". Where Sec-Fetch-Mode is present it
    // outweighs Upgrade-Insecure-Requests, so "cors" with "1" is plain. For images only the first
    // type in Accept counts, without regard to case, spaces or parameters. A request becomes
    // unmarked_browser when it has a Mozilla agent and a language but no fetch metadata and no
    // sign of another kind: PowerShell lacks the language, Node the agent.
    const std::vector<Case> cases = {
        {"curl", {{"Accept", "*/*"}}, RequestKind::plain},
        {"no headers at all", {}, RequestKind::plain},
        {"a page's fetch", {{"Sec-Fetch-Mode", "cors"}, {"Accept", "*/*"}}, RequestKind::plain},
        {"speculation rules prefetch",
         {{"Sec-Purpose", "prefetch"}, {"Sec-Fetch-Mode", "navigate"}, {"Accept", kPageAccept}},
         RequestKind::speculative},
        {"speculation rules prerender",
         {{"Sec-Purpose", "prefetch;prerender"}, {"Sec-Fetch-Mode", "navigate"}},
         RequestKind::speculative},
        {"older browsers' Purpose", {{"Purpose", "prefetch"}}, RequestKind::speculative},
        {"purpose in capitals", {{"sec-purpose", "Prefetch"}}, RequestKind::speculative},
        {"a later purpose value",
         {{"Purpose", "x"}, {"Purpose", "prerender"}},
         RequestKind::speculative},
        {"another purpose",
         {{"Sec-Purpose", "unknown"}, {"Upgrade-Insecure-Requests", "1"}},
         RequestKind::navigation},
        {"image with fetch headers",
         {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}, {"Accept", kImageAccept}},
         RequestKind::image},
        {"image without fetch headers", {{"Accept", kImageAccept}}, RequestKind::image},
        {"image type in capitals", {{"Accept", " IMAGE/png ;q=1, */*"}}, RequestKind::image},
        {"an image type later in Accept", {{"Accept", "*/*, image/png"}}, RequestKind::plain},
        {"image/ alone is no type", {{"Accept", "image/"}}, RequestKind::plain},
        {"navigation with fetch headers",
         {{"Sec-Fetch-Mode", "navigate"}, {"Accept", kPageAccept}},
         RequestKind::navigation},
        {"navigation without fetch headers",
         {{"Upgrade-Insecure-Requests", "1"}, {"Accept", kPageAccept}},
         RequestKind::navigation},
        {"fetch mode decides over Upgrade-Insecure-Requests",
         {{"Sec-Fetch-Mode", "cors"}, {"Upgrade-Insecure-Requests", "1"}},
         RequestKind::plain},
        {"Upgrade-Insecure-Requests other than 1",
         {{"Upgrade-Insecure-Requests", "0"}},
         RequestKind::plain},
        {"Firefox's link prefetch", {{"X-Moz", "prefetch"}}, RequestKind::speculative},
        {"Safari's link preview", {{"X-Purpose", "preview"}}, RequestKind::speculative},
        {"a preview by Purpose", {{"Purpose", "Preview"}}, RequestKind::speculative},
        {"another X-Moz", {{"X-Moz", "livebookmarks"}}, RequestKind::plain},
        // What browsers send to an address they do not trust: no fetch metadata at all.
        {"a browser's fetch, script or media without fetch metadata",
         {{"User-Agent", kChromiumAgent}, {"Accept", "*/*"}, {"Accept-Language", "en-US"}},
         RequestKind::unmarked_browser},
        {"a stylesheet without fetch metadata",
         {{"User-Agent", "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"},
          {"Accept", "text/css,*/*;q=0.1"},
          {"Accept-Language", "de"}},
         RequestKind::unmarked_browser},
        {"a browser's navigation without fetch metadata",
         {{"User-Agent", kChromiumAgent},
          {"Upgrade-Insecure-Requests", "1"},
          {"Accept-Language", "en-US"}},
         RequestKind::navigation},
        {"a browser's image without fetch metadata",
         {{"User-Agent", kChromiumAgent}, {"Accept", kImageAccept}, {"Accept-Language", "en"}},
         RequestKind::image},
        {"a browser's fetch with fetch metadata",
         {{"User-Agent", kChromiumAgent},
          {"Accept-Language", "en-US"},
          {"Sec-Fetch-Site", "same-origin"},
          {"Sec-Fetch-Mode", "cors"}},
         RequestKind::plain},
        {"PowerShell's Mozilla agent without a language",
         {{"User-Agent",
           "Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.19045; en-US) "
           "PowerShell/7.4.1"}},
         RequestKind::plain},
        {"Node's fetch",
         {{"user-agent", "node"}, {"accept-language", "*"}, {"sec-fetch-mode", "cors"}},
         RequestKind::plain},
        {"Python",
         {{"User-Agent", "python-requests/2.31.0"}, {"Accept", "*/*"}},
         RequestKind::plain},
        {"wget", {{"User-Agent", "Wget/1.21.3"}, {"Accept", "*/*"}}, RequestKind::plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(request_kind(request_with(c.headers)), c.kind);
    }
}

// Each message quotes the header that decided and its value, so whoever reads the refusal can tell
// which rule applied.
TEST(RequestKind, RefusalsNameTheHeaderThatShowedTheKind) {
    EXPECT_EQ(unasked_refusal(request_with({{"Sec-Purpose", "prefetch;prerender"}}), "Text drop"),
              "Text drop refused: a browser's prefetch, prerender or preview (Sec-Purpose "
              "'prefetch;prerender') changes nothing.");
    // The control byte comes out as "?", which keeps raw control characters out of the message. It
    // does not hide the purpose either: the value still counts as a prefetch.
    EXPECT_EQ(unasked_refusal(request_with({{"Purpose", "prefetch\x01"}}), "Text drop"),
              "Text drop refused: a browser's prefetch, prerender or preview (Purpose 'prefetch?') "
              "changes "
              "nothing.");
    // Of the long Accept list only the first type is quoted, the one that decided.
    EXPECT_EQ(unasked_refusal(request_with({{"Accept", kImageAccept}}), "Text drop"),
              "Text drop refused: a browser's image load (Accept 'image/avif') changes nothing.");
    EXPECT_EQ(unasked_refusal(request_with({{"X-Moz", "prefetch"}}), "Text drop"),
              "Text drop refused: a browser's prefetch, prerender or preview (X-Moz 'prefetch') "
              "changes nothing.");
    // A navigation is not refused here, because it may be a person's own click; the text drop asks
    // before it writes.
    EXPECT_EQ(unasked_refusal(request_with({{"Upgrade-Insecure-Requests", "1"}}), "Text drop"),
              std::nullopt);

    struct Case {
        Headers headers;
        bool refused;
    };
    // A request without Sec-Fetch-Dest passes, since command-line tools and older browsers do not
    // send it. When the header comes twice, one value other than "document" is enough to refuse,
    // so a good first value cannot cover for a second.
    const Case dests[] = {
        {{}, false},
        {{{"Sec-Fetch-Dest", "document"}}, false},
        {{{"Sec-Fetch-Dest", "Document"}}, false},
        {{{"Sec-Fetch-Dest", "iframe"}}, true},
        {{{"Sec-Fetch-Dest", "frame"}}, true},
        {{{"Sec-Fetch-Dest", "empty"}}, true},
        {{{"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-Dest", "iframe"}}, true},
    };
    for (const Case& c : dests) {
        const std::optional<std::string> refusal =
            embedded_refusal(request_with(c.headers, "POST"), "Settings change");
        EXPECT_EQ(refusal.has_value(), c.refused) << refusal.value_or("");
    }
    EXPECT_EQ(
        embedded_refusal(request_with({{"Sec-Fetch-Dest", "iframe"}}, "POST"), "Settings change"),
        "Settings change refused: Sec-Fetch-Dest is 'iframe', not a page of its own.");
}

// What GET /yo does with a request: its guards refuse it, or it passes them and a navigation
// asks before writing, anything else writes.
enum class Handling { refused, asks, writes };

// Finds the route by name, runs its guards in the table's order and stops at the first that
// refuses. A request that passes them all is then sorted by its kind.
Handling drop_handling(const std::vector<Route>& routes, const RequestView& request) {
    // The guards require a log; this one is off and its sink drops every line.
    Log log(LogLevel::off, [](std::string_view) {});
    for (const Route& route : routes) {
        if (route.name != "yo")
            continue;
        for (const Guard& guard : route.guards) {
            if (guard(request, log))
                return Handling::refused;
        }
        // The route's handler is not run. The choice between asking and writing is restated here,
        // so a change to it in the handler has to be made here as well.
        return request_kind(request) == RequestKind::navigation ? Handling::asks : Handling::writes;
    }
    // ADD_FAILURE records the failure but does not return, so a value is still needed. Without
    // this line a renamed route would look like one that writes.
    ADD_FAILURE() << "no route named yo";
    return Handling::writes;
}

// The header sets Chromium 156 sends from a page of another site (evil.example, no-referrer
// policy where it has one) for each way it can reach the text drop. To localhost and 127.0.0.1 it
// sends fetch headers; to 0.0.0.0, [::ffff:127.0.0.1], the network address and the computer's
// own name it sends none (and no Origin on GET).
TEST(RequestKind, EveryWayAPageOrALinkReachesTheDropIsRefusedOrAsks) {
    // The real name matters: a navigation to the computer's own name is asked about, while one to
    // another local name, such as "printer" below, is refused.
    const std::string own = host_name().value_or("desk");
    const std::vector<Route> routes = program_routes(ServerConfig{});
    const Headers navigate_fetch = {{"Sec-Fetch-Site", "cross-site"},
                                    {"Sec-Fetch-Mode", "navigate"},
                                    {"Sec-Fetch-Dest", "document"},
                                    {"Upgrade-Insecure-Requests", "1"},
                                    {"Accept", kPageAccept}};
    // The same click as navigate_fetch with the fetch headers gone. Nothing in it tells that it
    // came from another site, which is why the expected result falls from refused to asks.
    const Headers navigate_plain = {{"Upgrade-Insecure-Requests", "1"}, {"Accept", kPageAccept}};
    struct Case {
        std::string name;
        Headers trusted;  // to localhost and 127.0.0.1
        Headers plain;    // to the other addresses
        Handling at_trusted;
        Handling at_network;  // the network address and the computer's own name
        // Rows that leave this out get the browser's agent and languages added to both header
        // sets. Only the curl row turns it off, and without that its plain request would be
        // refused as unmarked_browser.
        bool browser = true;  // a browser sends its agent and languages with every request
    };
    // Comparing the two results of a row shows what the fetch headers are worth. An iframe is
    // refused where Sec-Fetch-Dest gives it away, but looks like a click without it, so the user
    // is asked. Images and prefetches are refused in both places, since Accept and Sec-Purpose
    // remain. The link from a chat program is asked about even with fetch headers, because its
    // Sec-Fetch-Site is "none" and not "cross-site".
    const std::vector<Case> cases = {
        {"img",
         {{"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "no-cors"},
          {"Sec-Fetch-Dest", "image"},
          {"Accept", kImageAccept}},
         {{"Accept", kImageAccept}},
         Handling::refused,
         Handling::refused},
        {"iframe",
         {{"Sec-Fetch-Site", "cross-site"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "iframe"},
          {"Upgrade-Insecure-Requests", "1"}},
         navigate_plain,
         Handling::refused,
         Handling::asks},
        {"form GET, link, window.open, meta refresh", navigate_fetch, navigate_plain,
         Handling::refused, Handling::asks},
        {"link prefetch",
         {{"Sec-Purpose", "prefetch"},
          {"Sec-Fetch-Site", "none"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"}},
         {{"Sec-Purpose", "prefetch"}, {"Accept", kPageAccept}},
         Handling::refused,
         Handling::refused},
        {"speculation rules prerender",
         {{"Sec-Purpose", "prefetch;prerender"},
          {"Sec-Fetch-Site", "none"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"},
          {"Upgrade-Insecure-Requests", "1"}},
         {{"Sec-Purpose", "prefetch;prerender"}, {"Upgrade-Insecure-Requests", "1"}},
         Handling::refused,
         Handling::refused},
        {"a link from a chat program that redirects here",
         {{"Sec-Fetch-Site", "none"},
          {"Sec-Fetch-Mode", "navigate"},
          {"Sec-Fetch-Dest", "document"},
          {"Sec-Fetch-User", "?1"},
          {"Upgrade-Insecure-Requests", "1"}},
         navigate_plain,
         Handling::asks,
         Handling::asks},
        // Chromium's Local Network Access check blocks these from public pages; without fetch
        // metadata only the browser's agent and languages tell them from a device's.
        {"fetch, script, stylesheet, media or preload",
         {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Accept", "*/*"}},
         {{"Accept", "*/*"}},
         Handling::refused,
         Handling::refused},
        {"curl or a device",
         {{"Accept", "*/*"}},
         {{"Accept", "*/*"}},
         Handling::writes,
         Handling::writes,
         false},
    };
    // Kept apart from the rows so that each lists just the headers that set its kind of load
    // apart.
    const Headers browser_traits = {{"User-Agent", kChromiumAgent},
                                    {"Accept-Language", "en-US,en;q=0.9"}};
    const std::vector<std::string> trusted = {"localhost:8000", "127.0.0.1:8000"};
    const std::vector<std::string> indirect = {"0.0.0.0:8000", "[::ffff:127.0.0.1]:8000"};
    const std::vector<std::string> network = {"192.168.1.20:8000", own + ":8000"};
    for (const Case& c : cases) {
        // Works on a copy, so the case's headers stay as they are for the next host. The added
        // Host value is a view into the host string, which outlives the call.
        const auto verdict_at = [&](const std::string& host, const Headers& headers) {
            Headers with_host = headers;
            with_host.emplace_back("Host", host);
            if (c.browser)
                with_host.insert(with_host.end(), browser_traits.begin(), browser_traits.end());
            return drop_handling(routes, request_with(with_host));
        };
        for (const std::string& host : trusted)
            EXPECT_EQ(verdict_at(host, c.trusted), c.at_trusted) << c.name << " to " << host;
        // Here the host alone decides: even the curl row, which writes at the other addresses, is
        // refused.
        for (const std::string& host : indirect)
            EXPECT_EQ(verdict_at(host, c.plain), Handling::refused) << c.name << " to " << host;
        for (const std::string& host : network)
            EXPECT_EQ(verdict_at(host, c.plain), c.at_network) << c.name << " to " << host;
    }

    // A page whose own name, or a local name that a device answered for, was pointed at this
    // computer: its fetches and navigations carry only a browser's agent and languages. A device
    // still drops under a local name.
    for (const std::string host : {"evil.example:8000", "x.local:8000", "printer:8000"}) {
        SCOPED_TRACE(host);
        // With no fetch metadata and no Upgrade-Insecure-Requests, only the agent and the language
        // mark this as a browser's request.
        const Headers rebound = {{"Host", host},
                                 {"User-Agent", "Mozilla/5.0"},
                                 {"Accept", "*/*"},
                                 {"Accept-Encoding", "gzip, deflate"},
                                 {"Accept-Language", "en-US"}};
        EXPECT_EQ(drop_handling(routes, request_with(rebound)), Handling::refused);
        // The added header turns the copy into a navigation, which is asked about at the
        // computer's own name. Under these names it has to be refused, since a page under the same
        // name could read the question and answer it itself.
        Headers navigation = rebound;
        navigation.emplace_back("Upgrade-Insecure-Requests", "1");
        EXPECT_EQ(drop_handling(routes, request_with(navigation)), Handling::refused);
    }
    // The same local name without a browser's agent and language writes, so it is the pairing of
    // name and browser that is refused above, not the name.
    EXPECT_EQ(drop_handling(routes, request_with({{"Host", "x.local:8000"}, {"Accept", "*/*"}})),
              Handling::writes);
    // An old device's HTTP/1.0 request may leave Host out; HTTP/1.1 requires it.
    RequestView old = request_with({});
    // The version is written as major times ten plus minor, so 10 stands for HTTP/1.0.
    old.version = 10;
    EXPECT_EQ(drop_handling(routes, old), Handling::writes);
    // The same empty request with the view's default version is refused, which shows that the
    // missing Host is forgiven for the old version only.
    EXPECT_EQ(drop_handling(routes, request_with({})), Handling::refused);
}

}  // namespace
}  // namespace oxu::web
