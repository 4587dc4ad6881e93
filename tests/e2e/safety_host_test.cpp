// Every route against DNS rebinding: requests answer only when their Host names this machine by
// an address or a local name; the text drop and the icon also take an HTTP/1.0 request without
// Host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host_name.h"
#include "tests/e2e/safety_support.h"
#include "tests/support/error_box.h"
#include "web/http/error_page.h"
#include "web/server_thread.h"

namespace oxu::test {
namespace {

// Sends requests that differ mainly in their Host header and checks which routes answer and which
// give the 403 page. The settings page takes addresses, localhost, this computer's own name and
// the allowed host; the drop and the icon also take other local network names. Refusals are
// checked for side effects too, through the target file, the count of stored settings rows and the
// log. Tests that drop text must first set the location to their own temporary file. The last test
// starts its own program with a setting that prevents serving.
class HostCheck : public SafetyTest {
  protected:
    // Host is the only header sent, so the request looks like one from a device or script and not
    // from a browser. `host` is used as given, with or without a port, which lets a case send a
    // malformed one.
    static std::optional<HttpResponse> get_as(std::string_view host, std::string_view target,
                                              std::string_view method = "GET") {
        return round_trip(port(), std::string(method) + " " + std::string(target) +
                                      " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n");
    }
};

TEST_F(HostCheck, TheSettingsPageAnswersOnlyNamesOfThisMachine) {
    const std::string own = host_name().value_or("");
    // With an empty name the cases built from it would become ".local" and ".attacker.example" and
    // test something else.
    ASSERT_NE(own, "") << "the test needs this computer's name";
    struct Case {
        std::string host;
        int status;
    };
    // Letter case and a final dot make no difference to a name. A name must match as a whole: one
    // that merely starts with an address or with localhost is refused, and so is a subdomain of
    // the allowed host. 99999 is above the highest port, 65535, so that header yields no host even
    // though its name alone would be accepted.
    const std::vector<Case> cases = {
        {host_with_port("127.0.0.1"), 200},
        {host_with_port("localhost"), 200},
        {"LOCALHOST", 200},
        {host_with_port("[::1]"), 200},
        {"192.168.77.5", 200},  // any address: no name to rebind
        {host_with_port(own), 200},
        {own + ".local", 200},
        {host_with_port(std::string(kAllowedHost)), 200},
        {"OXU.Example.", 200},
        {host_with_port("attacker.example"), 403},
        {"127.0.0.1.nip.io", 403},
        {"localhost.attacker.example", 403},
        {"sub." + std::string(kAllowedHost), 403},
        {own + ".attacker.example", 403},
        {"localhost:99999", 403},  // no host at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto response = get_as(c.host, "/");
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(response->reason, "Forbidden");
            EXPECT_EQ(response->header("Content-Type"), "text/html; charset=utf-8");
            EXPECT_EQ(response->body, web::error_page_body(403));
            EXPECT_EQ(response->body.find("Settings:"), std::string::npos);
        } else {
            EXPECT_NE(response->body.find("<span>Settings: "), std::string::npos);
        }
    }
    // The request carried a port, but the warning gives the bare name, the form in which it is to
    // be added to `allowed_hosts`.
    EXPECT_EQ(logged_line(program(), "Warning: Host 'attacker.example' is not allowed"),
              "Warning: Host 'attacker.example' is not allowed; add it to `allowed_hosts` to serve "
              "it.");
}

TEST_F(HostCheck, HeadAndPostAreCheckedLikeGet) {
    const auto head = get_as("attacker.example", "/", "HEAD");
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->status, 403);
    // HEAD has no body to compare, so the announced length stands in for it: it must be the size
    // of the page that GET would get.
    EXPECT_EQ(head->header("Content-Length"), std::to_string(web::error_page_body(403).size()));

    const std::size_t before = stored_rows(program()).size();
    // A malformed form: had it been read, the program would log an error and answer 400.
    for (const std::string body : {"location=rebound", "location=a=b"}) {
        SCOPED_TRACE(body);
        const auto post = round_trip(
            port(),
            http_request("POST", "/",
                         "Host: attacker.example:" + std::to_string(port()) + "\r\n" + kFormType,
                         body));
        ASSERT_TRUE(post.has_value());
        EXPECT_EQ(post->status, 403);
    }
    // Together with the missing form error below, this shows that Host is checked before the body
    // is parsed: the well-formed form stored no row and the malformed one, location=a=b, logged
    // nothing.
    EXPECT_EQ(stored_rows(program()).size(), before);
    const std::string output = output_so_far();
    EXPECT_EQ(output.find("The request's form string was malformed."), std::string::npos) << output;
}

// HTTP/1.0 lets a client leave Host out; the settings routes cannot tell who it addressed.
TEST_F(HostCheck, ARequestWithoutOneHostIsRefused) {
    // The second request would be served if it had its first Host line alone; the repetition makes
    // it ambiguous. The third has the header, but with no value.
    const std::vector<std::string> requests = {
        "GET / HTTP/1.0\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: localhost\r\nHost: attacker.example\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: \r\n\r\n",
    };
    for (const std::string& raw : requests) {
        SCOPED_TRACE(raw);
        const auto response = round_trip(port(), raw);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 403);
    }
    EXPECT_NE(logged_line(program(), "without a Host header"), "");
}

TEST_F(HostCheck, TheTextDropAndTheIconAnswerAddressesAndLocalNamesOnly) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, "");
    ASSERT_EQ(set_location(port(), utf8_of(target))->status, 200);

    struct Case {
        std::string host;
        bool served;
    };
    const std::vector<Case> cases = {
        {host_with_port("127.0.0.1"), true},
        {"192.168.77.5", true},
        {"[fd00::5]:8000", true},
        {"printer", true},
        {"Desk.LAN.", true},
        {"obs.home.arpa", true},
        {"studio.internal", true},
        {"pc.local", true},
        {host_with_port(std::string(kAllowedHost)), true},
        {host_with_port("attacker.example"), false},
        {"lan.attacker.example", false},
        {host_with_port("0.0.0.0"), false},
        {host_with_port("[::]"), false},
        {host_with_port("[::ffff:127.0.0.1]"), false},
        {"[::127.0.0.1]", false},
    };
    int drops = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Numbered so that a refused drop can be told from an earlier served one: when case 9 is
        // refused, the file still holds drop8 from the case before.
        const std::string text = "drop" + std::to_string(drops++);
        const auto drop = get_as(c.host, "/yo?name=" + text);
        ASSERT_TRUE(drop.has_value());
        EXPECT_EQ(drop->status, c.served ? 200 : 403);
        if (c.served)
            EXPECT_EQ(read_file(target), text + "\n");
        else
            EXPECT_NE(read_file(target), text + "\n");
        const auto icon = get_as(c.host, "/favicon.ico");
        ASSERT_TRUE(icon.has_value());
        // Compares two booleans: the icon must be refused exactly when the drop is. Any status
        // other than 403 counts as served here.
        EXPECT_EQ(icon->status == 403, !c.served);
    }

    // Old devices speak HTTP/1.0 and may leave Host out; HTTP/1.1 requires it.
    const auto old_drop = round_trip(port(), "GET /yo?name=old HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(old_drop.has_value());
    EXPECT_EQ(old_drop->status, 200);
    EXPECT_EQ(read_file(target), "old\n");
    const auto hostless = round_trip(port(), "GET /yo?name=hostless HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(hostless.has_value());
    EXPECT_EQ(hostless->status, 403);
    // Still the text of the HTTP/1.0 drop, so the refused request wrote nothing.
    EXPECT_EQ(read_file(target), "old\n");
}

// DNS rebinding through a name of the local network: a device on the network answers for
// `x.local` (mDNS) and then points it at this computer, so a page under that name is same-origin
// with whatever the name leads to. The settings, the overlay and a browser's drops refuse it; a
// device's drop under it writes as before.
TEST_F(HostCheck, ALocalNameServesDevicesDropsAndNothingElse) {
    TempFolder folder;
    const auto target = folder / "target.txt";
    write_file(target, "kept\n");
    ASSERT_EQ(set_location(port(), utf8_of(target))->status, 200);
    // Counted after set_location, so the row for this test's own change is already included.
    const std::size_t rows = stored_rows(program()).size();

    const std::string host = "Host: " + host_with_port("x.local") + "\r\n";
    // Has no Sec-Fetch-* lines, so the drop has to recognize a browser by these ordinary headers.
    const std::string browser =
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/156.0.0.0 Safari/537.36\r\nAccept: */*\r\nAccept-Language: en-US\r\n";
    const std::string navigation = browser + "Upgrade-Insecure-Requests: 1\r\n";
    // The same name and port as Host, so a comparison of Origin with Host finds nothing wrong; the
    // refusal must come from the kind of name.
    const std::string origin = "Origin: http://" + host_with_port("x.local") + "\r\n";
    struct Case {
        std::string name;
        std::string method;
        std::string target;
        std::string headers;
        std::string body;
    };
    // The settings are refused even without browser headers, whereas for /yo those headers make
    // the difference, as the device's drop at the end shows.
    const std::vector<Case> refused = {
        {"the page's read of the settings", "GET", "/", browser, ""},
        {"a device's read of the settings", "GET", "/", "", ""},
        {"the page's change of the settings", "POST", "/",
         browser + origin + std::string(kFormType), "location=planted"},
        {"the overlay page", "GET", "/overlay", navigation, ""},
        {"the overlay's stream", "GET", "/overlay/events",
         browser + "Accept: text/event-stream\r\n", ""},
        {"the page's fetch of the drop", "GET", "/yo?name=fetched", browser, ""},
        {"a navigation to the drop", "GET", "/yo?name=navigated", navigation, ""},
        {"the Write button", "POST", "/yo", browser + origin + std::string(kFormType), "token=0"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::string raw = c.method + " " + c.target + " HTTP/1.1\r\n" + host + c.headers;
        // Without the length the server could not tell that a body follows; the GET cases have
        // none.
        if (c.method == "POST")
            raw += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
        const auto response = round_trip(port(), raw + "\r\n" + c.body);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->status, 403);
        EXPECT_EQ(response->body, web::error_page_body(403));
    }
    // Checked once after the loop: no case restores the file or the rows, so a change made by any
    // of them would still show here.
    EXPECT_EQ(read_file(target), "kept\n");
    EXPECT_EQ(stored_rows(program()).size(), rows);
    EXPECT_EQ(logged_line(program(), "Warning: Host 'x.local' is a local network name"),
              "Warning: Host 'x.local' is a local network name that another device could claim: "
              "devices may drop text under it, browsers and the settings may not; add it to "
              "`allowed_hosts` to serve it.");

    // The same Host and route as the refused fetch, this time without browser headers.
    const auto device = get_as(host_with_port("x.local"), "/yo?name=device");
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->status, 200);
    EXPECT_EQ(read_file(target), "device\n");
}

TEST(HostCheckSetting, AllowedHostsMustBeAListOfNames) {
    ProgramOptions options = loopback_options();
    // The value has no list brackets and also carries a port, so it is not a list of names in
    // either respect.
    options.env.emplace_back("OXU_PYREL_ALLOWED_HOSTS", "oxu.example:8000");
    Program program(options);
    // The box is awaited before the exit code, since the program is expected to show the error
    // first and then end with 1.
    const auto shown = wait_for_error_box(program, web::kConfigurationErrorTitle);
    ASSERT_TRUE(shown) << program.output();
    EXPECT_NE(shown->find("OXU_PYREL_ALLOWED_HOSTS"), std::string::npos) << *shown;
    EXPECT_EQ(program.wait_for_exit(), 1) << program.output();
    const std::string output = program.output();
    EXPECT_NE(output.find("OXU_PYREL_ALLOWED_HOSTS"), std::string::npos) << output;
    EXPECT_EQ(output.find("Serving at"), std::string::npos) << output;
}

}  // namespace
}  // namespace oxu::test
