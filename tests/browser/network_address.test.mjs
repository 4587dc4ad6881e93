// What a page can make a browser do to the program reached by a network address, to which the
// browser sends no fetch metadata (as to another computer of the local network): the program
// listens on an address of the test's own (a veth pair, network_peer.mjs), and a page of another
// site (evil.example, pointed at loopback for the browser alone) loads the drop as a script, a
// stylesheet and a fetch.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser, HANG_GUARD_MS } from "./program.mjs";
import { makeNetworkPeer } from "./network_peer.mjs";

let peer;
let program;
let browser;
let attacker;
let attackerBase;
let base;
let target;

function attackerPage(url) {
    const drop = (name) => `${base}yo?name=${name}`;
    if (url.pathname === "/loads.html") {
        return `<!DOCTYPE html><html><head><title>loads</title>
<meta name="referrer" content="no-referrer">
<link rel="stylesheet" href="${drop("from-a-stylesheet")}">
<script src="${drop("from-a-script")}"></script>
</head><body><script>fetch("${drop("from-a-fetch")}", { mode: "no-cors" });</script></body></html>`;
    }
    return undefined;
}

// Resolves once the program's output holds `count` lines with `text`.
async function waitForLines(text, count) {
    const deadline = Date.now() + HANG_GUARD_MS;
    for (;;) {
        const lines = program.output().split("\n").filter((line) => line.includes(text));
        if (lines.length >= count) return lines;
        assert.ok(Date.now() < deadline, `fewer than ${count} lines with '${text}':\n${program.output()}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
}

before(async () => {
    peer = makeNetworkPeer();
    if (peer.skip) return;
    program = await startProgram({ OXU_PYREL_ADDRESS: peer.hostAddress });
    base = `http://${peer.hostAddress}:${program.port}/`;
    attacker = createServer((request, response) => {
        const page = attackerPage(new URL(request.url, "http://evil.example"));
        response.writeHead(page === undefined ? 404 : 200, {
            "Content-Type": "text/html; charset=utf-8",
        });
        response.end(page ?? "");
    });
    await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
    attackerBase = `http://evil.example:${attacker.address().port}`;
    browser = await launchBrowser(["--host-resolver-rules=MAP evil.example 127.0.0.1"]);
    target = path.join(program.scratch, "target.txt");
    writeFileSync(target, "before\n");
    const page = await browser.newPage();
    try {
        await page.goto(base);
        await page.locator('input[name="location"]').fill(target);
        await Promise.all([page.waitForLoadState("load"), page.click('input[type="submit"]')]);
    } finally {
        await page.close();
    }
});

after(async () => {
    await browser?.close();
    await new Promise((resolve) => (attacker ? attacker.close(resolve) : resolve()));
    await program?.stop();
    peer?.remove?.();
});

test("a page's script, stylesheet and fetch to the network address write nothing", async (t) => {
    if (peer.skip) return t.skip(`no address of the test's own: ${peer.skip}`);
    const page = await browser.newPage();
    try {
        await page.goto(`${attackerBase}/loads.html`);
        // Each load reached the program: the browser let them through to the network address.
        const refused = await waitForLines('"GET /yo" 403', 3);
        assert.equal(refused.length, 3, refused.join("\n"));
        assert.equal(readFileSync(target, "utf8"), "before\n");
        await program.waitForLine("refused: a browser sent it without fetch metadata");
    } finally {
        await page.close();
    }
});
