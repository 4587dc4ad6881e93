/*
 * Runs a test's work as the peer, on a short-lived thread that enters the constructor's namespace
 * through its file under /var/run/netns.
 */
#include "tests/support/network_peer.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

namespace oxu::test {

bool NetworkPeer::run_inside(const std::function<void()>& work) const {
    // The constructor clears the name when the peer could not be made.
    if (name_.empty())
        return false;
    bool entered = false;
    std::thread inside([&] {
        const int handle = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return;
        entered = ::setns(handle, CLONE_NEWNET) == 0;
        ::close(handle);
        if (entered)
            work();
    });
    inside.join();
    return entered;
}

}  // namespace oxu::test
