// Drop to pixels: the overlay page open in headless Chromium against the program on 127.0.0.1:PORT,
// ROUNDS drops one after the other, each GAP_MS after the page showed the one before (default 0);
// for each, the time from the drop's answer (as the client got
// it) to the MutationObserver's record of #text taking the new text, and to the next animation
// frame after it. Both clocks are the same machine's (performance.timeOrigin + now()).
//
//   node bench/overlay_pixels.mjs PORT ROUNDS [GAP_MS]
import { chromium } from "../tests/browser/node_modules/playwright-core/index.mjs";

const [port, rounds = "200", gap = "0"] = process.argv.slice(2);
const browser = await chromium.launch({
    executablePath: process.env.OXU_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${port}/overlay`);
await page.evaluate(() => {
    window.seen = new Map();
    const box = document.getElementById("text");
    new MutationObserver(() => {
        const at = performance.timeOrigin + performance.now();
        const text = box.textContent;
        requestAnimationFrame(() => {
            window.seen.set(text, { mutation: at, frame: performance.timeOrigin + performance.now() });
        });
    }).observe(box, { childList: true, characterData: true, subtree: true });
});
const now = () => performance.timeOrigin + performance.now();
const mutation = [];
const frame = [];
for (let i = 0; i < Number(rounds); i++) {
    if (i > 0 && Number(gap) > 0) await new Promise((done) => setTimeout(done, Number(gap)));
    const text = `pixels-${i}`;
    const answer = await fetch(`http://127.0.0.1:${port}/yo?name=${text}`);
    await answer.text();
    const answered = now();
    const at = await page.waitForFunction((t) => window.seen.get(t), text, { polling: 1 });
    const times = await at.jsonValue();
    mutation.push(times.mutation - answered);
    frame.push(times.frame - answered);
}
const pct = (values, p) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(2);
};
console.log(
    `drops ${rounds} gap_ms ${gap} answer_to_mutation_ms p50 ${pct(mutation, 0.5)} p99 ${pct(mutation, 0.99)}` +
        ` answer_to_frame_ms p50 ${pct(frame, 0.5)} p99 ${pct(frame, 0.99)}`,
);
await browser.close();
