// The settings page as a user meets it in a real headless Chromium: type a location into the
// form, submit it, see it judged, drop a text with spaces and an umlaut, reload and see the text,
// and see the icon served.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync, readFileSync } from "node:fs";
import path from "node:path";
import { startProgram, launchBrowser } from "./program.mjs";

let program;
let scratch;
let baseUrl;
let browser;

before(async () => {
    program = await startProgram();
    ({ scratch, baseUrl } = program);
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
    await program?.stop();
});

test("a location typed into the form is stored, judged and shown with its text", async () => {
    const target = path.join(scratch, "drop & <notes>.txt");
    writeFileSync(target, "first <b>text</b>\n");
    const page = await browser.newPage();
    try {
        await page.goto(baseUrl);
        assert.match(await page.textContent("body"), /built at: \d{4}-\d{2}-\d{2}T/);

        const field = page.locator('input[name="location"]');
        await field.click();
        await field.press("Control+A");
        await page.keyboard.type(target);
        await Promise.all([page.waitForLoadState("load"), page.click('input[type="submit"]')]);
        await page.waitForURL(baseUrl);

        const spans = page.locator("span");
        assert.equal(await spans.nth(0).textContent(), `Settings: ${target}`);
        const verdict = spans.nth(2);
        assert.equal(await verdict.textContent(), "OK");
        assert.equal(await verdict.getAttribute("style"), "color:green;");
        assert.equal(await spans.nth(3).textContent(), "first <b>text</b>\n");
        assert.equal(await field.inputValue(), target);

        // Headless Chromium does not ask for a page's icon by itself, so the test asks for it
        // at the address a browser tab would use.
        const iconResponse = await page.goto(`${baseUrl}favicon.ico`);
        assert.equal(iconResponse.status(), 200);
        assert.equal(iconResponse.headers()["content-type"], "image/x-icon");
        const iconBytes = await iconResponse.body();
        assert.deepEqual(iconBytes, readFileSync(path.join(scratch, "home", "tmp", "pyrel.ico")));

        // A text as a user types it into the address bar: the browser sends the spaces and the
        // umlaut encoded, the page asks before the drop writes, the page's button writes, and
        // the file gets the text itself.
        const text = "Now playing: Grüße aus Köln";
        const asked = await page.goto(`${baseUrl}yo?name=${text}`);
        assert.equal(asked.status(), 200);
        assert.equal(await page.title(), "Write this text?");
        const sent = new URL(asked.request().url()).search;
        assert.ok(sent.includes("%20") && sent.includes("%C3%BC"), sent);
        const [drop] = await Promise.all([
            page.waitForNavigation(),
            page.click('button:has-text("Write")'),
        ]);
        assert.equal(drop.status(), 200);
        assert.equal(await page.title(), "Written");
        assert.equal(await page.textContent("pre"), text);
        assert.equal(await page.textContent("code"), target);
        assert.equal(readFileSync(target, "utf8"), `${text}\n`);

        await page.goto(baseUrl);
        await page.reload();
        assert.equal(await page.locator("span").nth(3).textContent(), `${text}\n`);
        assert.equal(await page.locator("span").nth(2).textContent(), "OK");
    } finally {
        await page.close();
    }
});
