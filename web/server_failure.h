// Why the server thread ended without serving: beside the port cell, the one thing the web
// server tells the rest of the program, so that the tray can tell the user.
#pragma once

#include <functional>
#include <string>

namespace oxu::web {

// What a watcher is told: the reason, one line such as "Cannot serve at 0.0.0.0:8000: ...".
using ServerFailureNotice = std::function<void(const std::string& reason)>;

// Keeps a notice registered. The notice runs once: at once, on the constructing thread, when
// the server thread has already ended without serving; otherwise on the server thread when it
// does. It runs under the cell's lock, so it must not create or destroy a watch. One watch at a
// time is expected; a newer one replaces an older one. Destroying the watch unregisters the
// notice and waits until a call of it in progress has returned, so the notice may use what
// outlives the watch.
class ServerFailureWatch {
  public:
    explicit ServerFailureWatch(ServerFailureNotice notice);
    ~ServerFailureWatch();
    ServerFailureWatch(const ServerFailureWatch&) = delete;
    ServerFailureWatch& operator=(const ServerFailureWatch&) = delete;

  private:
    unsigned id_;
};

// Called once, by the server thread's root, as the thread ends without serving.
void report_server_failure(std::string reason);

}  // namespace oxu::web
