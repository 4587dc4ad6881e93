#include "web/server_failure.h"

#include <mutex>
#include <optional>
#include <utility>

namespace oxu::web {
namespace {

// Guards everything below; held while a notice runs.
std::mutex cell_mutex;
std::optional<std::string> failure;
ServerFailureNotice watcher;
unsigned watcher_id = 0;  // of the watch that registered `watcher`; 0 for none
unsigned last_id = 0;

}  // namespace

ServerFailureWatch::ServerFailureWatch(ServerFailureNotice notice) {
    const std::lock_guard lock(cell_mutex);
    id_ = ++last_id;
    if (failure) {
        notice(*failure);
        return;
    }
    watcher = std::move(notice);
    watcher_id = id_;
}

ServerFailureWatch::~ServerFailureWatch() {
    const std::lock_guard lock(cell_mutex);
    if (watcher_id == id_) {
        watcher = nullptr;
        watcher_id = 0;
    }
}

void report_server_failure(std::string reason) {
    const std::lock_guard lock(cell_mutex);
    if (failure)
        return;
    failure = std::move(reason);
    if (watcher) {
        const ServerFailureNotice notice = std::exchange(watcher, nullptr);
        watcher_id = 0;
        notice(*failure);
    }
}

}  // namespace oxu::web
