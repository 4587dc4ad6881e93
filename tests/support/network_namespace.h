// Another computer on the local network, inside this machine: a network namespace joined to
// this one by a veth pair. Tests send traffic only to the pair's two addresses. Linux only; it
// needs root (CI runs as root).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace oxu::test {

class NetworkNamespace {
  public:
    // Makes a namespace of a name and a /24 subnet chosen from this process's id, with the
    // address host_address() on this side and peer_address() inside. On failure nothing is
    // left behind and failure() says why.
    NetworkNamespace();
    ~NetworkNamespace();  // removes the namespace; the veth pair goes with it
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Why the namespace could not be made; nothing when it was.
    const std::optional<std::string>& failure() const { return failure_; }

    const std::string& host_address() const { return host_address_; }
    const std::string& peer_address() const { return peer_address_; }

    // Runs `work` on a thread of its own that has entered the namespace, and waits for it:
    // sockets made there belong to the namespace, wherever they are used afterwards. False when
    // the thread could not enter it.
    bool run_inside(const std::function<void()>& work) const;

  private:
    std::string name_;
    std::string host_address_;
    std::string peer_address_;
    std::optional<std::string> failure_;
    bool made_ = false;
};

}  // namespace oxu::test
