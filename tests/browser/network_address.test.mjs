// What a page can make a browser do to the program reached by a network address, to which the
// browser sends no fetch metadata (as to another computer of the local network): the program
// listens on an address of the test's own (a veth pair, network_peer.mjs), and a page of another
// site (evil.example, pointed at loopback for the browser alone) loads the drop as a script, a
// stylesheet and a fetch, and asks for a double click that opens the page asking before a drop
// writes under the second click.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser, chooseLocation, HANG_GUARD_MS } from "./program.mjs";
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
    if (url.pathname === "/double.html") {
        return `<!DOCTYPE html><html><head><title>double</title>
<meta name="referrer" content="no-referrer"></head><body style="margin:0">
<button id="bait" style="position:absolute;left:0;top:0;width:100vw;height:100vh">
Double-click to play</button>
<script>document.getElementById("bait").addEventListener("mousedown", () => {
    location.href = "${drop("doubled")}";
});</script></body></html>`;
    }
    return undefined;
}

// Resolves once the program's output holds `count` lines with `text`.
async function waitForLines(text, count) {
    const deadline = Date.now() + HANG_GUARD_MS;
    for (;;) {
        const lines = program.output().split("\n").filter((line) => line.includes(text));
        if (lines.length >= count) return lines;
        assert.ok(
            Date.now() < deadline,
            `fewer than ${count} lines with '${text}':\n${program.output()}`,
        );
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
    await chooseLocation(browser, base, target);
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

test("the ask page's Write takes only a fresh press a second after it shows", async (t) => {
    if (peer.skip) return t.skip(`no address of the test's own: ${peer.skip}`);
    const page = await browser.newPage();
    const posts = () => program.output().split("\n").filter((line) => line.includes('"POST /yo"'));
    try {
        // The first click of a double click opens the ask page; the second lands on Write as soon
        // as the page shows.
        await page.goto(`${attackerBase}/double.html`);
        await Promise.all([page.waitForURL(/yo\?name=doubled/), page.click("#bait")]);
        await page.waitForLoadState("domcontentloaded");
        const write = page.locator("#write");
        const box = await write.boundingBox();
        const middle = [box.x + box.width / 2, box.y + box.height / 2];
        await page.mouse.click(...middle);
        // A press that began before the button was armed, and ends after it was.
        await page.mouse.move(...middle);
        await page.mouse.down();
        await page.waitForTimeout(1500);
        await page.mouse.up();
        await page.waitForTimeout(500);
        assert.equal(readFileSync(target, "utf8"), "before\n");
        assert.deepEqual(posts(), []);

        // A fresh press, once the page has been seen, writes.
        const [written] = await Promise.all([page.waitForNavigation(), write.click()]);
        assert.equal(written.status(), 200);
        assert.equal(await page.title(), "Written");
        assert.equal(readFileSync(target, "utf8"), "doubled\n");
    } finally {
        await page.close();
    }
});
