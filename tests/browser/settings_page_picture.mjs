// The README's picture of the settings page: OXU_PAGE_URL opened in Debian's headless Chromium,
// the page alone saved as a PNG at OXU_PICTURE. Run by scripts/pictures.sh.
import { launchBrowser } from "./program.mjs";

const url = process.env.OXU_PAGE_URL;
const picture = process.env.OXU_PICTURE;
if (!url || !picture) {
    console.error("set OXU_PAGE_URL and OXU_PICTURE");
    process.exit(2);
}
const browser = await launchBrowser();
try {
    const page = await browser.newPage({ viewport: { width: 640, height: 120 } });
    const response = await page.goto(url);
    if (!response || response.status() !== 200) {
        throw new Error(`${url} answered ${response?.status()}`);
    }
    await page.screenshot({ path: picture, fullPage: true });
} finally {
    await browser.close();
}
