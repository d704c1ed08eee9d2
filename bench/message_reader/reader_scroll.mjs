// Scroll-to-render latency of the message reader on a store of 1,000,000
// messages, read through `zarvo --serve`, against a plain virtualised list
// (@tanstack/react-virtual) over the same rows held in memory in the same page:
//   ZARVO_BIN=build-rel/zarvo node bench/message_reader/reader_scroll.mjs [messages] [store folder]
// (after npm ci in frontend/). Continuous scrolling (steps of an eighth of the
// view) and 200 random jumps of the scroll position: the time from the scroll
// to the new rows drawn, p50 and p95 of each, and the ratios; first, the most
// rows drawn and the page's heap and elements before and after scrolling a
// view a frame past 50,000 messages.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { freshProbePage, metaParseResult, startBrowser, startZarvo } from "../../tests/e2e/harness.mjs";
import { heapAfterCollection, scrollThrough } from "../../tests/e2e/readerMemory.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const count = Number(process.argv[2] ?? 1_000_000);
const kept = process.argv[3];
const stores = kept ?? mkdtempSync(path.join(tmpdir(), "zarvo-bench-reader-"));
if (!existsSync(path.join(stores, "messages.sqlite")))
  execFileSync("/usr/bin/python3", [path.join(here, "../../tests/fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, String(count)]);

// The reference: the same rows (made by the fixture's own rule) in memory,
// drawn by @tanstack/react-virtual with measured rows, in a box the reader's size.
const reference = bundleForPage(
  {
    "createElement as h": "../node_modules/react/index.js",
    "createRoot": "../node_modules/react-dom/client.js",
    "useVirtualizer": "../node_modules/@tanstack/react-virtual/dist/esm/index.js",
    "useRef": "../node_modules/react/index.js",
  },
  `
const AUTHORS = ["Ann", "bob", "Me", "cy.dee_7", "+1 (555) 123-4567"];
const START = Date.UTC(2024, 0, 1);
function row(i: number) {
  const sent = new Date(START + (i - (i % 6 === 5 ? 1 : 0)) * 3600_000).toISOString().replace(".000", "");
  let body = "message " + i + (i % 5 === 0 ? " says Hello" : "");
  if (i % 10 === 3) body = "Video chat ended";
  else if (i % 9 === 2 && i % 7 !== 4) body = "You missed an audio call";
  return { id: "m" + i, thread: "t" + (i % 3), author: AUTHORS[i % AUTHORS.length], sent, body };
}
const rows = Array.from({ length: ${count} }, (_, i) => row(i));
function List() {
  const parent = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => parent.current, estimateSize: () => 76, overscan: 8 });
  return h("div", { ref: parent, className: "reference-view", style: { height: "100%", overflow: "auto" } },
    h("div", { style: { height: virtual.getTotalSize() + "px", position: "relative" } },
      virtual.getVirtualItems().map((item) => {
        const m = rows[item.index];
        return h("article", { key: item.key, "data-index": item.index, "data-ref-row": "", ref: virtual.measureElement,
            style: { position: "absolute", top: 0, left: 0, right: 0, transform: "translateY(" + item.start + "px)", padding: "4px 8px" } },
          h("div", { style: { border: "1px solid #888", borderRadius: "8px", padding: "6px 10px", width: "68%" } },
            h("header", null, h("strong", null, m.author), " ", h("time", null, m.sent), " ", h("span", null, m.thread)),
            h("p", { style: { margin: "4px 0" } }, m.body)));
      })));
}
(window as any).showReference = (box: HTMLElement) => createRoot(box).render(h(List));
`,
  { production: true },
);

/** In the page: scrolls `view` and times each move until the middle of the view shows a drawn row. */
async function timeScrolls(page, selector, rowSelector, moves) {
  return page.evaluate(
    async ({ selector, rowSelector, moves }) => {
      const view = document.querySelector(selector);
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const drawn = () => {
        const box = view.getBoundingClientRect();
        // Below the reader's sticky controls.
        for (const y of [0.5, 0.7, 0.9]) {
          const hit = document.elementFromPoint(box.left + box.width * 0.6, box.top + box.height * y);
          if (!hit?.closest(rowSelector)) return false;
        }
        return true;
      };
      const times = [];
      for (const move of moves) {
        const room = view.scrollHeight - view.clientHeight;
        const start = performance.now();
        view.scrollTop = move.kind === "step" ? view.scrollTop + view.clientHeight / 8 : move.at * room;
        for (let i = 0; i < 2000; i++) {
          await frame();
          if (drawn()) break;
        }
        times.push(performance.now() - start);
      }
      return times;
    },
    { selector, rowSelector, moves },
  );
}

const percentile = (list, p) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * p))];
const steps = Array.from({ length: 400 }, () => ({ kind: "step" }));
let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
const jumps = Array.from({ length: 200 }, () => ({ kind: "jump", at: random() }));

const zarvo = await startZarvo();
const browser = await startBrowser();
try {
  const { page } = browser;
  const result = metaParseResult();
  const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
  alice.meta_message_store = { path: path.join(stores, "messages.sqlite"), count, format: "sqlite" };
  await freshProbePage(page, zarvo);
  await page.setViewportSize({ width: 1280, height: 1400 });
  await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
  await page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }).click();
  await page.locator(".reader-count", { hasText: `${count.toLocaleString("en-US")} messages` }).waitFor({ timeout: 900_000 });
  await page.locator("[data-chat-row]").first().waitFor();
  // What the reader holds while it scrolls a view a frame from row 5,000 past row 55,000 (on the
  // shortened track of a list this long, a frame passes more rows than a view holds).
  const warm = await scrollThrough(page, 5_000);
  const heapBefore = await heapAfterCollection(page);
  const elementsBefore = await page.evaluate(() => document.getElementsByTagName("*").length);
  const through = await scrollThrough(page, 55_000);
  const heapAfter = await heapAfterCollection(page);
  const elementsAfter = await page.evaluate(() => document.getElementsByTagName("*").length);
  await page.evaluate(() => (document.querySelector(".reader-view").scrollTop = 0));
  const ours = {
    steps: await timeScrolls(page, ".reader-view", "[data-chat-row]", steps),
    jumps: await timeScrolls(page, ".reader-view", "[data-chat-row]", jumps),
  };
  // Then the reference, in a box of the reader view's size laid over it, in the same page.
  await page.evaluate(reference);
  await page.evaluate(() => {
    const view = document.querySelector(".reader-view").getBoundingClientRect();
    const box = document.createElement("div");
    Object.assign(box.style, { position: "fixed", left: `${view.left}px`, top: `${view.top}px`, width: `${view.width}px`, height: `${view.height}px`, zIndex: 5, background: "#111" });
    document.body.append(box);
    window.showReference(box);
  });
  await page.locator("[data-ref-row]").first().waitFor();
  const theirs = {
    steps: await timeScrolls(page, ".reference-view", "[data-ref-row]", steps),
    jumps: await timeScrolls(page, ".reference-view", "[data-ref-row]", jumps),
  };
  const line = (name, list) => `${name}: p50 ${percentile(list, 0.5).toFixed(1)} ms, p95 ${percentile(list, 0.95).toFixed(1)} ms`;
  console.log(`${count.toLocaleString("en-US")} messages`);
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  console.log(
    `scrolled from row ${warm.first.toLocaleString("en-US")} to row ${through.first.toLocaleString("en-US")}: rows drawn at most ${Math.max(warm.most, through.most)}; heap ${mib(heapBefore)} MiB -> ${mib(heapAfter)} MiB; elements ${elementsBefore} -> ${elementsAfter}`,
  );
  for (const kind of ["steps", "jumps"]) {
    console.log(line(`reader, ${kind === "steps" ? "continuous scrolling" : "200 random jumps"}`, ours[kind]));
    console.log(line(`@tanstack/react-virtual in memory, ${kind === "steps" ? "continuous scrolling" : "200 random jumps"}`, theirs[kind]));
    console.log(
      `ratio (reader / reference): p50 ${(percentile(ours[kind], 0.5) / percentile(theirs[kind], 0.5)).toFixed(2)}, p95 ${(percentile(ours[kind], 0.95) / percentile(theirs[kind], 0.95)).toFixed(2)}`,
    );
  }
} finally {
  await browser.stop();
  await zarvo.stop();
  if (!kept) rmSync(stores, { recursive: true, force: true });
}
