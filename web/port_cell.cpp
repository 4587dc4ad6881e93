#include "web/port_cell.h"

#include <atomic>

namespace oxu::web {
namespace {
// The program's only process-wide mutable state.
std::atomic<std::uint16_t> port_cell{0};
}  // namespace

std::uint16_t server_port() {
    return port_cell.load(std::memory_order_acquire);
}

void store_server_port(std::uint16_t port) {
    port_cell.store(port, std::memory_order_release);
}

}  // namespace oxu::web
