// Another computer on a network of the test's own, for tests that need a client that is not
// this computer: a network namespace joined to this one by a veth pair, made with `ip` and
// removed again. Traffic goes only between the pair's two addresses.
//
// Under Wine the Windows test program does the same through the Linux shell (Wine runs a Linux
// program that a Windows program starts), and the Windows program under test listens on the
// host's sockets, so the namespace reaches it too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace oxu::test {

class NetworkPeer {
  public:
    // Makes the namespace and the pair, on addresses 10.231.X.Y/30 drawn at random so that two
    // test programs at once do not meet. When that is not possible (not root, no `ip`, no shell,
    // namespaces refused), skip_reason() says why and nothing is left behind.
    NetworkPeer();
    // Removes the namespace; the pair goes with it.
    ~NetworkPeer();
    NetworkPeer(const NetworkPeer&) = delete;
    NetworkPeer& operator=(const NetworkPeer&) = delete;

    // Empty when the peer is there; otherwise why not, for a test's skip message.
    const std::string& skip_reason() const { return skip_reason_; }

    // This computer's end of the pair, and the peer's, in dotted decimal.
    const std::string& host_address() const { return host_address_; }
    const std::string& peer_address() const { return peer_address_; }

    // Sends `raw` from the peer to host_address():`port` over a new connection and gives every
    // byte that came back until the server closed it (so `raw` should ask for
    // "Connection: close"); nothing when no connection was made or the shell failed.
    std::optional<std::string> exchange(std::uint16_t port, std::string_view raw) const;

#ifndef _WIN32
    // Runs `work` on a thread of its own that has entered the peer's namespace, and waits for
    // it: sockets made there belong to the peer, wherever they are used afterwards, so a test
    // can hold many of the peer's connections open. False when the thread could not enter it.
    bool run_inside(const std::function<void()>& work) const;
#endif

  private:
    std::string name_;  // of the namespace; the pair's ends are name_ + "h" and name_ + "p"
    std::string host_address_;
    std::string peer_address_;
    std::string skip_reason_;
};

}  // namespace oxu::test
