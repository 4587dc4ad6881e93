// Who may change the settings (POST /): this computer, and the computers the user listed in
// `settings_from`. The settings choose which file every text drop writes, so by default no
// other computer may change them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "web/guards/ip_network.h"
#include "web/guards/refusal.h"
#include "web/http/handler.h"
#include "web/http/router.h"

namespace oxu::web {

// True when `client` (an address in standard text form) is this computer: a loopback address
// (127.0.0.0/8, ::1, or either mapped into IPv6), or `local`, the connection's own address,
// as when a browser on this computer opens the page through the computer's network address.
bool is_this_computer(std::string_view client, std::optional<std::string_view> local);

// Nothing when the client address of `request` (the one a new settings row stores: the peer,
// or X-Real-IP from a loopback peer, see choose_client_address) is this computer's or lies in
// one of `settings_from`; otherwise the refusal: its warning names the client address, its
// paragraph says where the settings are changed and how to allow the client. A request without a
// known peer is refused.
std::optional<Refusal> settings_from_refusal(const RequestView& request,
                                             const std::vector<IpNetwork>& settings_from);

// The guard: logs the refusal's warning and fails the request with the 403 page that carries
// the refusal's paragraph.
Guard settings_from_guard(std::vector<IpNetwork> settings_from);

}  // namespace oxu::web
