// Web pages against the text drop and the settings, in a real headless Chromium: a page of
// another site (evil.example, pointed at loopback for the browser alone) tries an <img>, a no-cors
// fetch, a form post and a navigation; the target file and the stored location stay as they
// were. The settings page opened from localhost still posts, and its own drop still writes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser } from "./program.mjs";

let program;
let browser;
let attacker; // the other site's web server
let attackerUrl;

// The other site's page: each way of reaching the program in turn, each reported in the page's
// title when done, then a navigation of the whole page to a drop.
function attackPage(port) {
    const target = `http://127.0.0.1:${port}`;
    return `<!DOCTYPE html>
<html><head><title>working</title></head><body>
<iframe name="sink" id="sink"></iframe>
<form id="form" method="post" action="${target}/" target="sink">
  <input name="location" value="/planted-by-a-web-page">
</form>
<script>
const done = [];
const report = (what) => { done.push(what); document.title = done.join(","); };
const image = new Image();
image.onload = image.onerror = () => report("img");
image.src = "${target}/yo?name=from-an-img";
const localhostImage = new Image();
localhostImage.onload = localhostImage.onerror = () => report("img-localhost");
localhostImage.src = "http://localhost:${port}/yo?name=from-an-img-to-localhost";
fetch("${target}/yo?name=from-a-fetch", { mode: "no-cors" })
    .then(() => report("fetch"), () => report("fetch"));
document.getElementById("sink").onload = () => report("form");
document.getElementById("form").submit();
</script>
</body></html>`;
}

before(async () => {
    program = await startProgram();
    attacker = createServer((request, response) => {
        const url = new URL(request.url, "http://evil.example");
        if (url.pathname === "/attack.html") {
            response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
            response.end(attackPage(program.port));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => attacker.listen(0, "127.0.0.1", resolve));
    attackerUrl = `http://evil.example:${attacker.address().port}/attack.html`;
    browser = await launchBrowser(["--host-resolver-rules=MAP evil.example 127.0.0.1"]);
});

after(async () => {
    await browser?.close();
    await new Promise((resolve) => (attacker ? attacker.close(resolve) : resolve()));
    await program?.stop();
});

// Stores `location` through the settings page at `pageUrl`, as a user does; gives the page.
async function chooseLocation(page, pageUrl, location) {
    await page.goto(pageUrl);
    const field = page.locator('input[name="location"]');
    await field.fill(location);
    await Promise.all([page.waitForLoadState("load"), page.click('input[type="submit"]')]);
    assert.equal(await page.locator("span").nth(0).textContent(), `Settings: ${location}`);
}

test("a page of another site changes neither the file nor the location", async () => {
    const target = path.join(program.scratch, "target.txt");
    writeFileSync(target, "before\n");
    const localhost = `http://localhost:${program.port}/`;
    const page = await browser.newPage();
    try {
        // The settings page from localhost still posts and shows the new location.
        await chooseLocation(page, localhost, target);

        await page.goto(attackerUrl);
        await page.waitForFunction(() => document.title.split(",").length === 4, null, {
            timeout: 30_000,
        });
        // The form post's answer in the frame: not the settings page (the refusal page itself
        // may not be framed either).
        const frame = page.frame({ name: "sink" });
        assert.doesNotMatch(await frame.content(), /Settings:/);

        // A navigation of the whole page, as a link or a script would do it.
        const [navigation] = await Promise.all([
            page.waitForNavigation(),
            page.evaluate(
                (url) => (window.location.href = url),
                `http://127.0.0.1:${program.port}/yo?name=from-a-navigation`,
            ),
        ]);
        assert.equal(navigation.status(), 403);

        assert.equal(readFileSync(target, "utf8"), "before\n");
        await page.goto(localhost);
        assert.equal(await page.locator("span").nth(0).textContent(), `Settings: ${target}`);

        const output = program.output();
        for (const expected of [
            '"GET /yo" 403',
            '"POST /" 403',
            "Warning: Cross-site POST refused: Sec-Fetch-Site is 'cross-site'.",
            "Warning: Text drop from a page of another site refused: Sec-Fetch-Site is " +
                "'cross-site'",
        ]) {
            assert.ok(output.includes(expected), `'${expected}' missing from:\n${output}`);
        }
        assert.ok(!output.includes('"GET /yo" 200'), output);

        // The address bar asks first; the program's own pages still drop.
        const typed = await page.goto(`${localhost}yo?name=typed`);
        assert.equal(typed.status(), 200);
        assert.equal(await page.title(), "Write this text?");
        assert.equal(readFileSync(target, "utf8"), "before\n");
        await Promise.all([page.waitForNavigation(), page.click('button:has-text("Write")')]);
        assert.equal(readFileSync(target, "utf8"), "typed\n");
        await page.goto(localhost);
        const fromOwnPage = await page.evaluate(async (url) => (await fetch(url)).status,
            `${localhost}yo?name=from-its-own-page`);
        assert.equal(fromOwnPage, 200);
        assert.equal(readFileSync(target, "utf8"), "from-its-own-page\n");
    } finally {
        await page.close();
    }
});
