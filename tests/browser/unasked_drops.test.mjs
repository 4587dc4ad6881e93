// What a page or a link can still make the text drop do, in a real headless Chromium: a page of
// another site (evil.example, pointed at loopback for the browser alone) asks for speculative
// loads of the drop, frames the settings page, and sends the browser to the drop through a
// redirect and through 0.0.0.0. Nothing is written without the "Write" button of the page that
// asks first, and that button writes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser, chooseLocation } from "./program.mjs";

let program;
let browser;
let attacker;
let attackerBase;
let target;

function attackerPage(url) {
    const drop = (name) => `http://localhost:${program.port}/yo?name=${name}`;
    if (url.pathname === "/speculation.html") {
        const rules = {
            prefetch: [{ source: "list", urls: [drop("prefetched")] }],
            prerender: [{ source: "list", urls: [drop("prerendered")] }],
        };
        return `<!DOCTYPE html><html><head><title>speculation</title>
<script type="speculationrules">${JSON.stringify(rules)}</script>
<link rel="prefetch" href="${drop("link-prefetched")}">
</head><body>nothing to click</body></html>`;
    }
    if (url.pathname === "/frame.html") {
        return `<!DOCTYPE html><html><head><title>frame</title></head><body>
<iframe name="settings" src="http://localhost:${program.port}/"></iframe></body></html>`;
    }
    return undefined;
}

before(async () => {
    program = await startProgram();
    attacker = createServer((request, response) => {
        const url = new URL(request.url, "http://evil.example");
        if (url.pathname === "/redirect") {
            response.writeHead(302, { Location: url.searchParams.get("to") });
            response.end();
            return;
        }
        const page = attackerPage(url);
        if (page === undefined) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        response.end(page);
    });
    await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
    attackerBase = `http://evil.example:${attacker.address().port}`;
    browser = await launchBrowser(["--host-resolver-rules=MAP evil.example 127.0.0.1"]);
    target = path.join(program.scratch, "target.txt");
    writeFileSync(target, "before\n");
    await chooseLocation(browser, `http://localhost:${program.port}/`, target);
});

after(async () => {
    await browser?.close();
    await new Promise((resolve) => (attacker ? attacker.close(resolve) : resolve()));
    await program?.stop();
});

test("speculation rules and link prefetch reach the drop and write nothing", async () => {
    const page = await browser.newPage();
    try {
        await page.goto(`${attackerBase}/speculation.html`);
        await program.waitForLine(
            "Warning: Text drop refused: a browser's prefetch, prerender or preview",
        );
        // Give the other speculative loads their time too.
        await page.waitForTimeout(2000);
        assert.equal(readFileSync(target, "utf8"), "before\n");
        assert.ok(!program.output().includes('"GET /yo" 200'), program.output());
    } finally {
        await page.close();
    }
});

test("the settings page does not show inside another site's frame", async () => {
    const page = await browser.newPage();
    try {
        await page.goto(`${attackerBase}/frame.html`);
        await program.waitForLine('"GET /" 200');
        const frame = page.frame({ name: "settings" });
        await page.waitForTimeout(500);
        const content = frame ? await frame.content() : "";
        assert.ok(!content.includes("Settings:"), content);
    } finally {
        await page.close();
    }
});

test("0.0.0.0 reaches the program but is refused", async () => {
    const page = await browser.newPage();
    try {
        for (const [where, status] of [
            [`http://0.0.0.0:${program.port}/yo?name=through-zero`, 403],
            [`http://0.0.0.0:${program.port}/`, 403],
        ]) {
            const response = await page.goto(where);
            assert.equal(response.status(), status, where);
        }
        await program.waitForLine("Host '0.0.0.0' is not allowed");
        assert.equal(readFileSync(target, "utf8"), "before\n");
    } finally {
        await page.close();
    }
});

test("a link that redirects to the drop asks first, and its Write button writes", async () => {
    const page = await browser.newPage();
    try {
        // As a link opened from a chat program: no page of the browser's own starts it.
        const drop = `http://localhost:${program.port}/yo?name=redirected`;
        const asked = await page.goto(`${attackerBase}/redirect?to=${encodeURIComponent(drop)}`);
        assert.equal(asked.status(), 200);
        assert.equal(await page.title(), "Write this text?");
        assert.equal(await page.locator("pre").textContent(), "redirected");
        assert.equal(await page.locator("code").textContent(), target);
        assert.equal(readFileSync(target, "utf8"), "before\n");

        const [written] = await Promise.all([
            page.waitForNavigation(),
            page.click('button:has-text("Write")'),
        ]);
        assert.equal(written.status(), 200);
        assert.equal(readFileSync(target, "utf8"), "redirected\n");
        assert.equal(await page.title(), "Written");

        // Going back asks again, and writes nothing by itself. (A used token is refused: the
        // end-to-end tests press one twice.)
        writeFileSync(target, "before\n");
        const again = await page.goBack();
        assert.equal(again.status(), 200);
        assert.equal(await page.title(), "Write this text?");
        await page.waitForTimeout(1500);
        assert.equal(readFileSync(target, "utf8"), "before\n");
    } finally {
        await page.close();
    }
});

test("a long text with a run of spaces shows whole on the ask page", async () => {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    try {
        const text = `start${" ".repeat(160)}hidden words at the end`;
        const drop = `http://127.0.0.1:${program.port}/yo?name=${encodeURIComponent(text)}`;
        await page.goto(drop);
        assert.equal(await page.title(), "Write this text?");
        const shown = page.locator("pre");
        assert.ok(await shown.evaluate((box) => box.scrollWidth <= box.clientWidth));
        // The last words stand inside the window, not beyond its right edge.
        const end = await shown.evaluate((box) => {
            const node = [...box.childNodes].at(-1);
            const range = document.createRange();
            range.selectNodeContents(node);
            const rect = range.getBoundingClientRect();
            return { right: rect.right, bottom: rect.bottom, text: node.textContent };
        });
        assert.equal(end.text, "hidden words at the end");
        assert.ok(end.right <= 800 && end.bottom <= 600, JSON.stringify(end));
        assert.equal(await page.locator("p", { hasText: "characters in" }).textContent(),
            "188 characters in 1 line");
        assert.equal(readFileSync(target, "utf8"), "before\n");
    } finally {
        await page.close();
    }
});
