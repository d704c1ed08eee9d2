// What the benchmarks that time front-end code in Debian's Chromium share: a
// headless browser with one blank page that holds the benchmark's bundle.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../frontend/package.json"));
const { chromium } = require("playwright-core");

/**
 * `use(page)` on a blank page of a headless Chromium that holds `script`, its
 * answer returned; `viewport` sizes the page, `heapMb` raises its heap limit,
 * `preciseMemory` makes performance.memory exact rather than rounded.
 */
export async function withBundlePage(script, use, { viewport, heapMb, preciseMemory = false } = {}) {
  const args = [
    "--no-sandbox",
    ...(heapMb ? [`--js-flags=--max-old-space-size=${heapMb}`] : []),
    ...(preciseMemory ? ["--enable-precise-memory-info"] : []),
  ];
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  try {
    const page = await browser.newPage(viewport ? { viewport } : undefined);
    await page.goto("about:blank");
    await page.evaluate(script);
    return await use(page);
  } finally {
    await browser.close();
  }
}
