// The README's picture of the overlay: OXU_OVERLAY_URL shown twice side by side, in frames over
// a dark and over a light background, as a video mixer lays it over its picture; saved as a PNG
// at OXU_PICTURE. Run by scripts/pictures.sh.
import { launchBrowser } from "./program.mjs";

const url = process.env.OXU_OVERLAY_URL;
const picture = process.env.OXU_PICTURE;
if (!url || !picture) {
    console.error("set OXU_OVERLAY_URL and OXU_PICTURE");
    process.exit(2);
}
const browser = await launchBrowser();
try {
    const page = await browser.newPage({ viewport: { width: 800, height: 160 } });
    const frame = (background) =>
        `<div style="flex: 1; background: ${background};">` +
        `<iframe src="${url}" style="border: 0; width: 100%; height: 160px;"></iframe></div>`;
    // From the overlay's own origin, so that the frames can be looked into.
    await page.goto(url);
    await page.setContent(
        `<body style="margin: 0; display: flex;">${frame("#1d2330")}${frame("#eef0e8")}</body>`,
    );
    // Both frames show the target's text once their streams have given it.
    await page.waitForFunction(
        () =>
            [...document.querySelectorAll("iframe")].every((f) => {
                const text = f.contentDocument?.getElementById("text");
                return text && text.textContent.length > 0;
            }),
        null,
        { timeout: 30_000 },
    );
    await page.screenshot({ path: picture });
} finally {
    await browser.close();
}
