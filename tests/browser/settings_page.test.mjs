// The settings page as a user meets it in a real headless Chromium: type a location into the
// form, submit it, see it judged, drop a text, reload and see the text, and see the icon served.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const program = process.env.OXU_PROGRAM;
const browserPath = process.env.OXU_CHROMIUM ?? "/usr/bin/chromium";
// Waits that end a hung run instead of stalling it for ever; a healthy run is far quicker.
const HANG_GUARD_MS = 60_000;

let scratch;
let server;
let output = "";
let baseUrl;
let browser;

// Resolves with the first output line holding `text`; rejects when the program ends first or
// the hang guard passes.
function waitForLine(text) {
    return new Promise((resolve, reject) => {
        const find = () => output.split("\n").find((line) => line.includes(text));
        const check = () => {
            const line = find();
            if (line !== undefined) {
                cleanup();
                resolve(line);
            }
        };
        const ended = () => {
            cleanup();
            reject(new Error(`program ended before printing '${text}':\n${output}`));
        };
        const guard = setTimeout(() => {
            cleanup();
            reject(new Error(`no line with '${text}' yet:\n${output}`));
        }, HANG_GUARD_MS);
        const cleanup = () => {
            clearTimeout(guard);
            server.stdout.off("data", check);
            server.off("exit", ended);
        };
        server.stdout.on("data", check);
        server.on("exit", ended);
        check();
    });
}

before(async () => {
    assert.ok(program, "set OXU_PROGRAM to the program to test (the Linux build's app/oxu_pyrel)");
    scratch = mkdtempSync(path.join(tmpdir(), "oxu-browser-"));
    const home = path.join(scratch, "home");
    mkdirSync(path.join(home, "tmp"), { recursive: true });
    const env = { ...process.env, HOME: home, TMPDIR: path.join(home, "tmp") };
    for (const name of Object.keys(env)) if (name.startsWith("OXU_PYREL_")) delete env[name];
    Object.assign(env, {
        OXU_PYREL_ADDRESS: "127.0.0.1",
        OXU_PYREL_PORT: "0",
        OXU_PYREL_LOG: "normal",
    });
    server = spawn(program, [], { cwd: scratch, env, stdio: ["pipe", "pipe", "inherit"] });
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (chunk) => (output += chunk));
    const launch = await waitForLine("Serving at http://");
    baseUrl = launch.slice(launch.indexOf("http://")).trim() + "/";
    await waitForLine("fbs: "); // the icon file is written

    browser = await chromium.launch({
        executablePath: browserPath,
        args: [
            "--no-sandbox",
            "--disable-background-networking",
            "--disable-component-update",
            "--no-first-run",
            "--disable-gpu",
        ],
    });
});

after(async () => {
    await browser?.close();
    if (server && server.exitCode === null) {
        const exited = new Promise((resolve) => server.once("exit", resolve));
        server.kill("SIGTERM");
        await exited;
    }
    if (scratch) rmSync(scratch, { recursive: true, force: true });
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

        const drop = await page.goto(`${baseUrl}yo?name=from%20the%20browser`);
        assert.equal(drop.status(), 200);
        assert.match(
            await page.textContent("span"),
            /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$/,
        );
        assert.equal(readFileSync(target, "utf8"), "from%20the%20browser\n");

        await page.goto(baseUrl);
        await page.reload();
        assert.equal(await page.locator("span").nth(3).textContent(), "from%20the%20browser\n");
        assert.equal(await page.locator("span").nth(2).textContent(), "OK");
    } finally {
        await page.close();
    }
});
