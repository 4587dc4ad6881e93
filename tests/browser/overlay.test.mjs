// The overlay page in a real headless Chromium: it follows the target's text live, shows any
// text as text, ignores invalid parameters, comes back by itself after the program restarts,
// and a page of another site cannot read its stream.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser } from "./program.mjs";

let program;
let browser;

before(async () => {
    program = await startProgram();
    browser = await launchBrowser(["--host-resolver-rules=MAP evil.example 127.0.0.1"]);
});

after(async () => {
    await browser?.close();
    await program?.stop();
});

async function setLocation(running, location) {
    const answer = await fetch(`http://127.0.0.1:${running.port}/`, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ location }).toString(),
    });
    assert.equal(answer.status, 200);
    await answer.text();
}

async function drop(running, text) {
    const answer = await fetch(`http://127.0.0.1:${running.port}/yo?name=${text}`);
    assert.equal(answer.status, 200);
    await answer.text();
}

// Waits until #text holds exactly `text`.
async function waitForText(page, text) {
    await page.waitForFunction((expected) => document.getElementById("text").textContent === expected, text, {
        timeout: 30_000,
    });
}

test("the page shows the target's text, then each drop as it happens", async () => {
    const target = path.join(program.scratch, "live.txt");
    writeFileSync(target, "first line\nsecond line\n");
    await setLocation(program, target);
    const page = await browser.newPage();
    try {
        await page.goto(`http://localhost:${program.port}/overlay`);
        await waitForText(page, "first line\nsecond line");
        // Two lines take more height than one: line feeds show as line breaks.
        const twoLines = await page.evaluate(() => document.getElementById("text").offsetHeight);
        for (const text of ["one", "two", "three"]) {
            await drop(program, text);
            await waitForText(page, text);
        }
        const oneLine = await page.evaluate(() => document.getElementById("text").offsetHeight);
        assert.ok(twoLines > oneLine, `${twoLines} > ${oneLine}`);
        // The background stays transparent.
        const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background, "rgba(0, 0, 0, 0)");
    } finally {
        await page.close();
    }
});

test("markup in the text shows as characters and runs nothing", async () => {
    const target = path.join(program.scratch, "markup.txt");
    const text = `<img src=x onerror="document.title='ran'"><script>document.title='ran'</script><b>bold</b>`;
    writeFileSync(target, "plain\n");
    await setLocation(program, target);
    const page = await browser.newPage();
    try {
        await page.goto(`http://localhost:${program.port}/overlay`);
        await waitForText(page, "plain");
        writeFileSync(target, text + "\n");
        await setLocation(program, target); // sends the target's text again
        await waitForText(page, text);
        await page.waitForTimeout(200); // time for an image error to fire, were there one
        const seen = await page.evaluate(() => ({
            title: document.title,
            children: document.getElementById("text").childElementCount,
            images: document.images.length,
        }));
        assert.deepEqual(seen, { title: "oxu_pyrel overlay", children: 0, images: 0 });
    } finally {
        await page.close();
    }
});

test("valid parameters style the text and invalid ones are ignored", async () => {
    const page = await browser.newPage();
    const styleOf = async (query) => {
        await page.goto(`http://localhost:${program.port}/overlay${query}`);
        return page.evaluate(() => {
            const style = getComputedStyle(document.getElementById("text"));
            return {
                size: style.fontSize,
                color: style.color,
                align: style.textAlign,
                body: getComputedStyle(document.body).backgroundColor,
            };
        });
    };
    try {
        const defaults = { size: "48px", color: "rgb(255, 255, 255)", align: "left", body: "rgba(0, 0, 0, 0)" };
        assert.deepEqual(await styleOf(""), defaults);
        assert.deepEqual(await styleOf("?size=30&color=red&align=center"), {
            ...defaults,
            size: "30px",
            color: "rgb(255, 0, 0)",
            align: "center",
        });
        assert.deepEqual(
            await styleOf(
                "?size=30px&color=red;background:blue&align=justify&font=x%22;}body{background:blue}&fade=x",
            ),
            defaults,
        );
    } finally {
        await page.close();
    }
});

test("the page comes back by itself after the program restarts", async () => {
    const page = await browser.newPage();
    const port = program.port;
    let second;
    try {
        const target = path.join(program.scratch, "restart.txt");
        writeFileSync(target, "before the restart\n");
        await setLocation(program, target);
        await page.goto(`http://localhost:${port}/overlay`);
        await waitForText(page, "before the restart");
        await program.stop();
        second = await startProgram({ OXU_PYREL_PORT: String(port) });
        const again = path.join(second.scratch, "again.txt");
        writeFileSync(again, "after the restart\n");
        await setLocation(second, again);
        await waitForText(page, "after the restart");
        await drop(second, "live-again");
        await waitForText(page, "live-again");
    } finally {
        await page.close();
        program = second ?? program;
    }
});

test("a page of another site cannot read the stream", async () => {
    const streamUrl = `http://127.0.0.1:${program.port}/overlay/events`;
    const other = createServer((request, response) => {
        response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        response.end(`<!DOCTYPE html><html><head><title>working</title></head><body><script>
const done = [];
const report = (what) => { done.push(what); document.title = done.join(","); };
fetch("${streamUrl}").then(() => report("fetch-read"), () => report("fetch-refused"));
const source = new EventSource("${streamUrl}");
source.addEventListener("text", () => report("event-read"));
source.onerror = () => { source.close(); report("events-refused"); };
</script></body></html>`);
    });
    await new Promise((resolve) => other.listen(0, "127.0.0.1", resolve));
    const page = await browser.newPage();
    try {
        await page.goto(`http://evil.example:${other.address().port}/`);
        await page.waitForFunction(() => document.title.split(",").length === 2, null, { timeout: 30_000 });
        assert.deepEqual((await page.title()).split(",").sort(), ["events-refused", "fetch-refused"]);
    } finally {
        await page.close();
        await new Promise((resolve) => other.close(resolve));
    }
});
