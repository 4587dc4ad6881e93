// The client address stored with a settings row: the peer, or a trusted X-Real-IP header.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "web/guards/client_address.h"

namespace oxu::web {
namespace {

// Checks which address is recorded for a request. A table feeds pairs of peer and X-Real-IP header
// to choose_client_address and compares both the chosen address and the header text reported as
// malformed; the second test sends a whole request through client_address and reads the log. The
// header counts only when the peer is loopback, a bad one falls back to the peer, and without a
// peer the answer is kUnknownClientAddress whatever the header holds.
TEST(ClientAddress, HeaderIsHonouredOnlyFromALoopbackPeer) {
    struct Case {
        std::optional<std::string_view> peer;
        std::optional<std::string_view> x_real_ip;
        std::string_view address;
        // The header text when a loopback peer sent one that does not parse. It stays nullopt for
        // a bad header from another peer, which is ignored without a report.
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
        // Comparing optionals keeps two cases apart: an empty header is reported as "", while
        // nothing to report is nullopt.
        EXPECT_EQ(choice.malformed_header, c.malformed);
    }
}

TEST(ClientAddress, MalformedTrustedHeaderIsLogged) {
    const std::string peer = "127.0.0.1";
    RequestView request;
    request.peer = peer;
    request.headers = {{"x-real-ip", "bogus value"}};
    test::LogCapture captured;
    const std::string address = client_address(request, captured.log);
    const std::string& logged = captured.text;
    EXPECT_EQ(address, "127.0.0.1");
    // The fallback address alone would not show why the header was dropped, so the log has to name
    // it and repeat its value.
    EXPECT_NE(logged.find("'X-Real-IP' header is malformed: bogus value"), std::string::npos)
        << logged;
}

}  // namespace
}  // namespace oxu::web
