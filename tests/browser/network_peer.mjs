// A network address of the test's own that is not loopback: a network namespace joined to this
// one by a veth pair on 10.231.X.Y/30 (drawn at random), made with `ip` and removed again. The
// program listens on this computer's end; a browser on this computer then reaches it as it
// reaches another computer of the local network (without fetch metadata). Traffic goes only
// between the pair's two addresses. Needs root and `ip`.
import { execFileSync } from "node:child_process";
import { randomInt } from "node:crypto";

function ip(...args) {
    return execFileSync("ip", args, { stdio: ["ignore", "pipe", "pipe"], encoding: "utf8" });
}

// Resolves to { hostAddress, peerAddress, remove() }, or to { skip: reason } when the namespace
// cannot be made (then nothing is left behind).
export function makeNetworkPeer() {
    const name = `oxu-br-${process.pid}-${randomInt(1 << 20)}`;
    const third = randomInt(256);
    const fourth = randomInt(64) * 4;
    const hostAddress = `10.231.${third}.${fourth + 1}`;
    const peerAddress = `10.231.${third}.${fourth + 2}`;
    const hostEnd = `ob${randomInt(1 << 24).toString(16)}h`;
    const peerEnd = `${hostEnd.slice(0, -1)}p`;
    try {
        ip("netns", "add", name);
    } catch (error) {
        return { skip: `ip netns add failed: ${String(error.stderr ?? error.message).trim()}` };
    }
    const remove = () => {
        try {
            ip("netns", "del", name);
        } catch {}
        try {
            ip("link", "del", hostEnd);
        } catch {}
    };
    try {
        ip("link", "add", hostEnd, "type", "veth", "peer", "name", peerEnd);
        ip("link", "set", peerEnd, "netns", name);
        ip("addr", "add", `${hostAddress}/30`, "dev", hostEnd);
        ip("link", "set", hostEnd, "up");
        ip("netns", "exec", name, "ip", "addr", "add", `${peerAddress}/30`, "dev", peerEnd);
        ip("netns", "exec", name, "ip", "link", "set", peerEnd, "up");
    } catch (error) {
        remove();
        return { skip: `the veth pair failed: ${String(error.stderr ?? error.message).trim()}` };
    }
    return { hostAddress, peerAddress, remove };
}
