// What the browser tests share: the program started on a loopback port with a scratch profile,
// and Debian's headless Chromium.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

// Waits that end a hung run instead of stalling it for ever; a healthy run is far quicker.
export const HANG_GUARD_MS = 60_000;

// Starts the program (OXU_PROGRAM) on 127.0.0.1 with a port of its own, every request logged,
// HOME and TMPDIR in a fresh scratch folder, and `settings` (OXU_PYREL_* variables) on top.
// Resolves once it serves and has written its icon file, with:
// - scratch: the scratch folder (HOME is scratch/home);
// - baseUrl: "http://127.0.0.1:PORT/" from its launch line;
// - port: that PORT;
// - output(): everything it printed so far;
// - waitForLine(text): the first output line holding `text`; rejects when the program ends
//   first or the hang guard passes;
// - stop(): ends it and removes the scratch folder.
export async function startProgram(settings = {}) {
    const program = process.env.OXU_PROGRAM;
    assert.ok(program, "set OXU_PROGRAM to the program to test (the Linux build's app/oxu_pyrel)");
    const scratch = mkdtempSync(path.join(tmpdir(), "oxu-browser-"));
    const home = path.join(scratch, "home");
    mkdirSync(path.join(home, "tmp"), { recursive: true });
    const env = { ...process.env, HOME: home, TMPDIR: path.join(home, "tmp") };
    for (const name of Object.keys(env)) if (name.startsWith("OXU_PYREL_")) delete env[name];
    Object.assign(
        env,
        { OXU_PYREL_ADDRESS: "127.0.0.1", OXU_PYREL_PORT: "0", OXU_PYREL_LOG: "normal" },
        settings,
    );
    const server = spawn(program, [], { cwd: scratch, env, stdio: ["pipe", "pipe", "inherit"] });
    let output = "";
    server.stdout.setEncoding("utf8");
    server.stdout.on("data", (chunk) => (output += chunk));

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

    async function stop() {
        if (server.exitCode === null && server.signalCode === null) {
            const exited = new Promise((resolve) => server.once("exit", resolve));
            server.kill("SIGTERM");
            await exited;
        }
        rmSync(scratch, { recursive: true, force: true });
    }

    try {
        const launch = await waitForLine("Serving at http://");
        const baseUrl = launch.slice(launch.indexOf("http://")).trim() + "/";
        await waitForLine("fbs: "); // the icon file is written
        return {
            scratch,
            baseUrl,
            port: Number(new URL(baseUrl).port),
            output: () => output,
            waitForLine,
            stop,
        };
    } catch (error) {
        await stop();
        throw error;
    }
}

// Debian's headless Chromium (OXU_CHROMIUM overrides its path), with `extraArgs`.
export function launchBrowser(extraArgs = []) {
    return chromium.launch({
        executablePath: process.env.OXU_CHROMIUM ?? "/usr/bin/chromium",
        args: [
            "--no-sandbox",
            "--disable-background-networking",
            "--disable-component-update",
            "--no-first-run",
            "--disable-gpu",
            ...extraArgs,
        ],
    });
}

// Chooses `location` through the settings page at `pageUrl`, as the user does, in a new page of
// `browser` that is closed again.
export async function chooseLocation(browser, pageUrl, location) {
    const page = await browser.newPage();
    try {
        await page.goto(pageUrl);
        await page.locator('input[name="location"]').fill(location);
        await Promise.all([page.waitForLoadState("load"), page.click('input[type="submit"]')]);
    } finally {
        await page.close();
    }
}
