/*
 * Builds a second network on this machine by running `ip` commands through the shell, and runs
 * test code inside it. The constructor makes the namespace first and then walks a list of steps
 * that create, move and address the veth pair, stopping at the first that fails. run_inside()
 * enters the finished namespace by its name.
 */
#include "tests/support/network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace oxu::test {

namespace {

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
    const long id = static_cast<long>(::getpid());
    name_ = "oxu-test-" + std::to_string(id);
    // A subnet of its own per process, so that test programs running side by side never share
    // one; interface names stay within 15 characters.
    const std::string subnet = "10.233." + std::to_string(id % 250) + ".";
    host_address_ = subnet + "1";
    peer_address_ = subnet + "2";
    const std::string here = "oxu" + std::to_string(id) + "a";
    const std::string there = "oxu" + std::to_string(id) + "b";
    if (::geteuid() != 0) {
        failure_ = "not running as root";
        return;
    }
    // Clears a namespace of the same name left by an earlier process with this id, which would
    // make the add fail. Usually there is none, so the result is ignored.
    run("ip netns del " + name_);
    if (!run("ip netns add " + name_)) {
        failure_ = "ip netns add failed";
        return;
    }
    // Set before the steps run, so the destructor deletes the namespace even when a later step
    // fails.
    made_ = true;
    const std::vector<std::string> steps = {
        "ip link add " + here + " type veth peer name " + there,
        "ip link set " + there + " netns " + name_,
        "ip addr add " + host_address_ + "/24 dev " + here,
        "ip link set " + here + " up",
        "ip netns exec " + name_ + " ip addr add " + peer_address_ + "/24 dev " + there,
        "ip netns exec " + name_ + " ip link set " + there + " up",
        "ip netns exec " + name_ + " ip link set lo up",
    };
    for (const std::string& step : steps) {
        if (!run(step)) {
            failure_ = "failed: " + step;
            run("ip link del " + here);
            return;
        }
    }
}

NetworkNamespace::~NetworkNamespace() {
    if (made_)
        run("ip netns del " + name_);
}

bool NetworkNamespace::run_inside(const std::function<void()>& work) const {
    bool entered = false;
    std::thread inside([&] {
        const int handle = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return;
        // setns moves the calling thread alone, so the test's other threads keep their own
        // network.
        entered = ::setns(handle, CLONE_NEWNET) == 0;
        ::close(handle);
        if (entered)
            work();
    });
    inside.join();
    return entered;
}

}  // namespace oxu::test
