/*
 * Checks two readers of request data: the settings form, which becomes a Settings record or an
 * HTTP status, and the choice of client address from the peer and the X-Real-IP header. Table rows
 * give the input and the expected result. Where logging matters, standard output is captured
 * around the call, because a refusal or an ignored header must also leave its line in the log.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "web/guards/client_address.h"
#include "web/http/log.h"
#include "web/routes/settings_form.h"

namespace oxu::web {
namespace {

constexpr std::string_view kMalformed = "The request's form string was malformed.";
constexpr std::string_view kFailedToParse = "The incoming form failed to parse.";

TEST(SettingsForm, StrictReadingWithMalformedBeforeUnfit) {
    struct Case {
        std::string_view body;
        std::optional<std::string_view> location;  // nothing: refused with `status`
        unsigned status;
    };
    // A malformed text outranks an unfit one: "location=%FF&x=1=2" has both a value that is not
    // UTF-8 and a second "=", and gives 400, not 422. Among accepted rows, the last location
    // counts, "+" becomes a space, and _method is tolerated beside location but does not replace
    // it.
    const Case cases[] = {
        {"location=d%3A%5Ctest.txt", "d:\\test.txt", 0},
        {"location=C%3A%5Cdrop%5Cout.txt", "C:\\drop\\out.txt", 0},
        {"location=", "", 0},
        {"location=a+b%25", "a b%", 0},
        {"location=first&location=second", "second", 0},
        {"_method=post&location=a", "a", 0},
        {"location=a&_method=PUT", "a", 0},
        {"&&location=a&&", "a", 0},
        {"location=caf%C3%A9", "caf\xC3\xA9", 0},
        // Malformed text is 400 whatever the items hold, even after a good or a bad field.
        {"location=a=b", std::nullopt, 400},
        {"location=a&location=b=c", std::nullopt, 400},
        {"other=1&x=a=b", std::nullopt, 400},
        {"location=a&other=1&x=1=2", std::nullopt, 400},
        {"location=%FF&x=1=2", std::nullopt, 400},
        // Items that do not fit the record: 422.
        {"location=a&other=1", std::nullopt, 422},
        {"other=1&location=a", std::nullopt, 422},
        {"", std::nullopt, 422},
        {"&&", std::nullopt, 422},
        {"Location=a", std::nullopt, 422},
        {"location=%FF", std::nullopt, 422},
        {"_method=post", std::nullopt, 422},
    };
    for (const Case& c : cases) {
        // The refusal lines are expected even from a log built with LogLevel::critical.
        Log log(LogLevel::critical);
        ::testing::internal::CaptureStdout();
        const std::expected<Settings, unsigned> settings = read_settings_form(c.body, log);
        // Taking the text ends the capture. It comes before the ASSERT lines, since a failing one
        // returns from the test and would leave standard output captured.
        const std::string logged = ::testing::internal::GetCapturedStdout();
        SCOPED_TRACE(std::string("body: ") + std::string(c.body));
        if (c.location) {
            ASSERT_TRUE(settings.has_value()) << settings.error();
            EXPECT_EQ(settings->location, *c.location);
            EXPECT_EQ(logged, "");
        } else {
            // Stops here on an unexpected success, because error() may be read only when there is
            // no value.
            ASSERT_FALSE(settings.has_value()) << settings->location;
            EXPECT_EQ(settings.error(), c.status);
            const std::string_view line = c.status == 400 ? kMalformed : kFailedToParse;
            EXPECT_NE(logged.find(line), std::string::npos) << logged;
            // The two messages exclude each other, so a 400 that also logged the parse failure
            // would fail here.
            const std::string_view other = c.status == 400 ? kFailedToParse : kMalformed;
            EXPECT_EQ(logged.find(other), std::string::npos) << logged;
        }
    }
}

TEST(ClientAddress, HeaderIsHonouredOnlyFromALoopbackPeer) {
    struct Case {
        std::optional<std::string_view> peer;
        std::optional<std::string_view> x_real_ip;
        std::string_view address;
        // The header text as it was sent, set when a loopback peer sends one that is no plain
        // address; the peer's address is then used. An empty header counts as malformed and gives
        // "", which differs from nullopt for no complaint.
        std::optional<std::string_view> malformed;
    };
    const Case cases[] = {
        {"203.0.113.5", std::nullopt, "203.0.113.5", std::nullopt},
        {"203.0.113.5", "10.0.0.1", "203.0.113.5", std::nullopt},  // untrusted peer
        {"203.0.113.5", "garbage", "203.0.113.5", std::nullopt},
        {"2001:db8::7", "10.0.0.1", "2001:db8::7", std::nullopt},
        {"127.0.0.1", "10.0.0.1", "10.0.0.1", std::nullopt},
        {"127.0.0.9", "10.0.0.1", "10.0.0.1", std::nullopt},  // all of 127.0.0.0/8
        {"::1", "2001:DB8:0:0:0:0:0:1", "2001:db8::1", std::nullopt},
        {"::1", "2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", std::nullopt},
        {"::ffff:127.0.0.1", "192.0.2.4", "192.0.2.4", std::nullopt},
        {"127.0.0.1", " 192.0.2.4 ", "192.0.2.4", std::nullopt},
        {"127.0.0.1", std::nullopt, "127.0.0.1", std::nullopt},
        {"127.0.0.1", "not-an-address", "127.0.0.1", "not-an-address"},
        {"127.0.0.1", "10.0.0.1:8080", "127.0.0.1", "10.0.0.1:8080"},
        {"127.0.0.1", "", "127.0.0.1", ""},
        {"127.0.0.1", "10.1", "127.0.0.1", "10.1"},
        {"127.0.0.1", "010.0.0.1", "127.0.0.1", "010.0.0.1"},
        {"127.0.0.1", "256.0.0.1", "127.0.0.1", "256.0.0.1"},
        {"127.0.0.1", "1.2.3.4.5", "127.0.0.1", "1.2.3.4.5"},
        {"127.0.0.1", "[::1]:80", "127.0.0.1", "[::1]:80"},
        {"127.0.0.1", "::ffff:10.0.0.5", "10.0.0.5", std::nullopt},
        {"127.0.0.1", "255.255.255.255", "255.255.255.255", std::nullopt},
        {"::ffff:192.0.2.1", std::nullopt, "192.0.2.1", std::nullopt},
        {"2001:0DB8::0001", std::nullopt, "2001:db8::1", std::nullopt},
        {std::nullopt, "10.0.0.1", kUnknownClientAddress, std::nullopt},
        {std::nullopt, std::nullopt, kUnknownClientAddress, std::nullopt},
    };
    for (const Case& c : cases) {
        const ClientAddressChoice choice = choose_client_address(c.peer, c.x_real_ip);
        SCOPED_TRACE(std::string(c.peer.value_or("<no peer>")) + " / " +
                     std::string(c.x_real_ip.value_or("<no header>")));
        EXPECT_EQ(choice.address, c.address);
        EXPECT_EQ(choice.malformed_header, c.malformed);
    }
}

TEST(ClientAddress, MalformedTrustedHeaderIsLogged) {
    const std::string peer = "127.0.0.1";
    RequestView request;
    request.peer = peer;
    // The name is in lower case here and must still be found, though the log line spells it
    // X-Real-IP.
    request.headers = {{"x-real-ip", "bogus value"}};
    Log log(LogLevel::critical);
    ::testing::internal::CaptureStdout();
    const std::string address = client_address(request, log);
    const std::string logged = ::testing::internal::GetCapturedStdout();
    // The bad header costs the request nothing but the header: the peer's own address stands in.
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_NE(logged.find("'X-Real-IP' header is malformed: bogus value"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace oxu::web
