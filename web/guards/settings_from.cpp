/*
 * Lets a settings change through only from this computer or a listed network, and explains the
 * refusal to everyone else. settings_from_refusal picks the client address, tries is_this_computer
 * and then the list, and otherwise builds a log line and an HTML paragraph; settings_from_guard
 * holds the list for it. The two loopback networks are parsed once, on first use, and then shared
 * by all requests.
 */
#include "web/guards/settings_from.h"

#include <algorithm>

#include "web/guards/client_address.h"
#include "web/guards/refusal.h"
#include "web/http/error_page.h"

namespace oxu::web {

namespace {

const IpNetwork& loopback_v4() {
    static const IpNetwork network = *parse_ip_network("127.0.0.0/8");
    return network;
}

const IpNetwork& loopback_v6() {
    static const IpNetwork network = *parse_ip_network("::1");
    return network;
}

// The 403 page's paragraph for `client`. The address goes into the page only when it reads as
// one (it is then made of digits, letters a to f, colons and dots, with nothing to escape).
std::string refusal_page(const std::string& client) {
    const bool address =
        parse_ip_network(client).has_value() && client.find('/') == std::string::npos;
    // Text that is no address is replaced by a sample one, so the line to copy stays well formed.
    const std::string shown = address ? client : std::string("192.168.1.20");
    std::string page;
    page.append("The settings are changed on the computer that runs ")
        .append(kServerName)
        .append(".")
        .append(kErrorPageBreak);
    page.append("To change them from ")
        .append(address ? "this computer (" + client + ")" : std::string("another computer"))
        .append(" too, list its address")
        .append(kErrorPageBreak);
    page.append("in the setting settings_from there, such as settings_from = [&quot;")
        .append(shown)
        .append("&quot;]")
        .append(kErrorPageBreak);
    page.append("in oxu_pyrel.toml, and start ").append(kServerName).append(" again.");
    return page;
}

}  // namespace

bool is_this_computer(std::string_view client, std::optional<std::string_view> local) {
    if (network_contains(loopback_v4(), client) || network_contains(loopback_v6(), client))
        return true;
    if (!local)
        return false;
    // Both in standard form (IPv4-mapped peers are already unmapped) compare as networks do.
    const Result<IpNetwork> own = parse_ip_network(*local);
    // An address without a slash parses to a network of one, so containment here means equality.
    return own && local->find('/') == std::string_view::npos && network_contains(*own, client);
}

std::optional<Refusal> settings_from_refusal(const RequestView& request,
                                             const std::vector<IpNetwork>& settings_from) {
    std::optional<std::string_view> peer;
    if (request.peer)
        peer = *request.peer;
    std::optional<std::string_view> local;
    if (request.local)
        local = *request.local;
    const std::string client = choose_client_address(peer, request.header("X-Real-IP")).address;
    // Without a peer neither test runs, so even a loopback X-Real-IP is refused.
    if (request.peer) {
        if (is_this_computer(client, local))
            return std::nullopt;
        if (std::any_of(settings_from.begin(), settings_from.end(), [&](const IpNetwork& network) {
                return network_contains(network, client);
            }))
            return std::nullopt;
    }
    return Refusal{
        "Settings change from " + client +
            " refused: only this computer and the addresses in `settings_from` may change the "
            "settings.",
        refusal_page(client)};
}

Guard settings_from_guard(std::vector<IpNetwork> settings_from) {
    return explaining_guard([settings_from = std::move(settings_from)](const RequestView& request) {
        return settings_from_refusal(request, settings_from);
    });
}

}  // namespace oxu::web
