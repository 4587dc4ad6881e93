/*
 * Publishes the port in two ways, an atomic to read at any time and a notice cell for one watcher.
 */
#include "web/port_cell.h"

#include <atomic>
#include <utility>

#include "web/notice_cell.h"

namespace oxu::web {
namespace {
// The port itself, read without a lock by every "Home".
std::atomic<std::uint16_t> port_cell{0};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
NoticeCell<std::uint16_t>& launch_cell() {
    static NoticeCell<std::uint16_t> cell;
    return cell;
}
}  // namespace

std::uint16_t server_port() {
    return port_cell.load(std::memory_order_acquire);
}

void store_server_port(std::uint16_t port) {
    // Stored before the report, so a notice that calls server_port() already sees the port.
    port_cell.store(port, std::memory_order_release);
    launch_cell().report(port);
}

ServerLaunchWatch::ServerLaunchWatch(ServerLaunchNotice notice)
    : id_(launch_cell().watch(std::move(notice))) {}

ServerLaunchWatch::~ServerLaunchWatch() {
    launch_cell().unwatch(id_);
}

}  // namespace oxu::web
