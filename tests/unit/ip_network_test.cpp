// Addresses and CIDR networks as the user lists them in `settings_from`, and which client
// addresses they hold.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "web/guards/ip_network.h"

namespace oxu::web {
namespace {

TEST(IpNetwork, ReadsAddressesAndNetworksInTheirPlainForms) {
    struct Case {
        std::string text;
        std::optional<std::string> read_as;  // nothing: refused
        std::string message_holds = {};      // for a refusal
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"192.168.1.0/24", "192.168.1.0/24"},
        {"10.0.0.0/8", "10.0.0.0/8"},
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"192.168.1.20/32", "192.168.1.20"},
        {"fd00::/8", "fd00::/8"},
        {"FD00::/8", "fd00::/8"},
        {"2001:db8:0:0::1", "2001:db8::1"},
        {"::/0", "::/0"},
        {"::1/128", "::1"},
        {"::ffff:10.0.0.5", "10.0.0.5"},        // mapped: the IPv4 address it carries
        {"::ffff:10.0.0.0/104", "10.0.0.0/8"},  // the prefix counts within those 32 bits
        {"192.168.1.20/24", std::nullopt, "192.168.1.0/24"},  // names the network meant
        {"fd00::1/8", std::nullopt, "\"fd00::/8\""},
        {"::ffff:10.0.0.0/95", std::nullopt, "96 to 128"},
        {"192.168.1.0/33", std::nullopt, "0 to 32"},
        {"fd00::/129", std::nullopt, "0 to 128"},
        {"192.168.1.0/", std::nullopt, "prefix length"},
        {"192.168.1.0/024", std::nullopt, "prefix length"},
        {"192.168.1.0/+24", std::nullopt, "prefix length"},
        {"192.168.1.0/24/8", std::nullopt, "prefix length"},
        {"192.168.1.0/ 24", std::nullopt, "prefix length"},
        {"192.168.01.0/24", std::nullopt, "no IP address"},  // no leading zeros
        {"192.168.1", std::nullopt, "no IP address"},
        {"3232235796", std::nullopt, "no IP address"},
        {"[fd00::1]", std::nullopt, "no IP address"},
        {"fe80::1%eth0", std::nullopt, "no IP address"},
        {"192.168.1.20:8000", std::nullopt, "no IP address"},
        {" 192.168.1.20", std::nullopt, "no IP address"},
        {"desk.local", std::nullopt, "no IP address"},
        {"", std::nullopt, "no IP address"},
        {"/24", std::nullopt, "no IP address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Result<IpNetwork> network = parse_ip_network(c.text);
        // Fails in both directions and prints what the text was read as, or why it was refused.
        // Past this line read_as holds a value exactly when network does.
        ASSERT_EQ(network.has_value(), c.read_as.has_value())
            << (network ? network_text(*network) : network.error().message);
        if (network) {
            EXPECT_EQ(network_text(*network), *c.read_as);
        } else {
            // Only a fragment is compared, so the rest of the wording may change without breaking
            // the test.
            EXPECT_NE(network.error().message.find(c.message_holds), std::string::npos)
                << network.error().message;
        }
    }
}

TEST(IpNetwork, HoldsTheAddressesOfItsPrefixAndOfItsFamilyOnly) {
    struct Case {
        std::string network;
        std::vector<std::string> inside;
        // Also holds strings that are no plain address, such as one with a prefix or a leading
        // zero; these must give false, not an error.
        std::vector<std::string> outside;
    };
    const Case cases[] = {
        {"192.168.1.0/24",
         {"192.168.1.0", "192.168.1.20", "192.168.1.255", "::ffff:192.168.1.9", "::ffff:c0a8:114"},
         {"192.168.2.1", "192.168.0.255", "10.0.0.1", "192.168.1.20/32", "192.168.1.020", "",
          "N/A"}},
        {"192.168.1.20", {"192.168.1.20"}, {"192.168.1.21", "192.168.1.19"}},
        {"10.0.0.0/9", {"10.0.0.1", "10.127.255.255"}, {"10.128.0.0", "11.0.0.0"}},
        {"0.0.0.0/0", {"0.0.0.0", "255.255.255.255", "127.0.0.1"}, {"::1", "::"}},
        {"fd00::/8", {"fd00::1", "fdff:ffff::1", "FD12::3"}, {"fe00::1", "fc00::1", "10.0.0.1"}},
        {"::/0", {"::1", "2001:db8::1"}, {"10.0.0.1", "::ffff:10.0.0.1"}},
        {"2001:db8::1", {"2001:db8:0:0:0:0:0:1"}, {"2001:db8::2", "2001:db8::1%1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        const Result<IpNetwork> network = parse_ip_network(c.network);
        // Ends the test on a refusal, since the loops below dereference the result.
        ASSERT_TRUE(network) << network.error().message;
        for (const std::string& address : c.inside)
            EXPECT_TRUE(network_contains(*network, address)) << address;
        for (const std::string& address : c.outside)
            EXPECT_FALSE(network_contains(*network, address)) << address;
    }
}

}  // namespace
}  // namespace oxu::web
