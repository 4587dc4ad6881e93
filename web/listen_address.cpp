/*
 * Resolves the configuration afresh on each call and keeps only address and port, dropping any
 * error.
 */
#include "web/listen_address.h"

#include "web/config.h"

namespace oxu::web {

std::optional<ListenAddress> configured_listen_address() {
    const Result<ServerConfig> config = resolve_config(process_config_sources());
    if (!config)
        return std::nullopt;
    return ListenAddress{config->address, config->port};
}

}  // namespace oxu::web
