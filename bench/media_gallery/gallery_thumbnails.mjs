// Time to the first thumbnails in view of the media gallery, paging through a
// media store of 100,000 items read through `zarvo --serve` in Debian's
// Chromium, against reading the same thumbnails' data URLs directly through
// `read_media_data_url` in the same page and decoding them:
//   ZARVO_BIN=build-rel/zarvo node bench/media_gallery/gallery_thumbnails.mjs [items] [pages]
// (after npm ci in frontend/). The first pass makes each page's thumbnails
// (the gallery's first view of them), the second shows them again once made;
// each is timed from the page asked for to every thumbnail in view drawn, and
// both are printed against the direct reads with their ratios.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { dismissBetaNotice, metaParseResult, placeCheckpoint, startBrowser, startZarvo } from "../../tests/e2e/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const count = Number(process.argv[2] ?? 100_000);
const pages = Number(process.argv[3] ?? 6);
const PICTURES = 600;
const work = mkdtempSync(path.join(tmpdir(), "zarvo-bench-gallery-"));

// 600 different pictures, so that no two items of the pages timed share one.
mkdirSync(path.join(work, "pictures"));
execFileSync("/usr/bin/ffmpeg", ["-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1024x768:rate=25", "-frames:v", String(PICTURES), "-q:v", "4", path.join(work, "pictures", "pic-%03d.jpg")]);
const picture = (i) => path.join(work, "pictures", `pic-${String((i % PICTURES) + 1).padStart(3, "0")}.jpg`);
const STORE = path.join(work, "alice-media.sqlite");
const rows = Array.from({ length: count }, (_, i) => {
  const date = new Date(Date.UTC(2020, 0, 1) + i * 60_000).toISOString().slice(0, 19);
  const fields = { media_id: `m${i}`, kind: "image", source_name: `photo-${i}.jpg`, local_path: picture(i), extension: "jpg", date_taken: date };
  return { ...fields, sort_date: date, payload: { ...fields, type: "image" } };
});
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
  input: JSON.stringify({ "alice-media.sqlite": { schema: "media", rows } }),
  maxBuffer: 1 << 28,
});

const result = metaParseResult();
const alice = result.profiles.find((p) => p.profile_id === "17841400000000001");
alice.media_store = { path: STORE, count, format: "sqlite" };
delete alice.meta_message_store;
const dataRoot = path.join(work, "data");
mkdirSync(dataRoot);
placeCheckpoint(dataRoot, path.join(work, "meta-return"), JSON.stringify(result));

const zarvo = await startZarvo({ dataRoot });
const browser = await startBrowser();
const { page } = browser;
await page.setViewportSize({ width: 1400, height: 1000 });
// The thumbnail files the gallery streams, by the media id of their card.
const thumbnails = new Map();
page.on("request", (request) => {
  if (request.method() === "POST" && new URL(request.url()).pathname === "/ipc/create_image_thumbnail_for_preview") {
    const source = JSON.parse(request.postData() ?? "{}").path;
    void request.response().then(async (response) => thumbnails.set(source, JSON.parse((await response?.text()) || "null")));
  }
});

/** Waits until the grid shows the page whose first card is `firstId`, every thumbnail in view drawn; their media ids. */
function drawnInView(firstId) {
  return page.waitForFunction(
    (firstId) => {
      const grid = document.querySelector(".media-grid");
      const first = grid?.querySelector(".media-card");
      if (!grid || first?.dataset.mediaId !== firstId) return false;
      const box = grid.getBoundingClientRect();
      const inView = [...grid.querySelectorAll(".media-card")].filter((card) => {
        const r = card.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
      const drawn = inView.every((card) => {
        const img = card.querySelector("img.media-thumb");
        return img && img.complete && img.naturalWidth > 0;
      });
      return drawn && inView.length > 0 ? inView.map((card) => card.dataset.mediaId) : false;
    },
    firstId,
    { timeout: 300_000, polling: "raf" },
  );
}

const pageFirstId = (n) => `m${count - 1 - n * 60}`;

/** One pass over the pages from the gallery's opening: the milliseconds to each page's thumbnails in view. */
async function galleryPass() {
  const times = [];
  const shown = [];
  const sidebar = page.getByRole("complementary", { name: "Case sidebar" });
  await sidebar.locator(".profile-button", { hasText: "Alice Example" }).click({ timeout: 60_000 });
  let start = performance.now();
  await page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }).click();
  for (let n = 0; n < pages; n++) {
    if (n > 0) {
      start = performance.now();
      await page.getByRole("region", { name: "Media" }).getByRole("button", { name: "Next" }).click();
    }
    const ids = await (await drawnInView(pageFirstId(n))).jsonValue();
    times.push(performance.now() - start);
    shown.push(ids);
  }
  await page.getByRole("region", { name: "Media" }).getByRole("button", { name: "Close Media" }).click();
  return { times, shown };
}

/** In the page: reads each thumbnail's data URL through the command and decodes it; the milliseconds. */
function directRead(paths) {
  return page.evaluate(
    async ({ paths, origin, token }) => {
      const start = performance.now();
      await Promise.all(
        paths.map(async (path) => {
          const response = await fetch(`${origin}/ipc/read_media_data_url`, {
            method: "POST",
            headers: { "Content-Type": "application/json", "X-Zarvo-Token": token },
            body: JSON.stringify({ path, extension: "jpg" }),
          });
          const url = JSON.parse(await response.text());
          const img = new Image();
          img.src = url;
          await img.decode();
        }),
      );
      return performance.now() - start;
    },
    { paths, origin: zarvo.origin, token: zarvo.token },
  );
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  await page.goto(zarvo.pageUrl());
  await dismissBetaNotice(page);
  const cold = await galleryPass();
  const warm = await galleryPass();
  const byId = (id) => thumbnails.get(picture(Number(id.slice(1))));
  const direct = [];
  for (const ids of cold.shown) direct.push(await directRead(ids.map(byId)));
  const inView = cold.shown.map((ids) => ids.length);
  console.log(`media gallery over ${count.toLocaleString("en-US")} items, ${pages} pages of 60, ${median(inView)} thumbnails in view`);
  console.log(`  first view (thumbnails made): median ${median(cold.times).toFixed(1)} ms, pages ${cold.times.map((t) => t.toFixed(0)).join(" ")}`);
  console.log(`  again (thumbnails made before): median ${median(warm.times).toFixed(1)} ms, pages ${warm.times.map((t) => t.toFixed(0)).join(" ")}`);
  console.log(`  read_media_data_url of the same thumbnails, decoded: median ${median(direct).toFixed(1)} ms, pages ${direct.map((t) => t.toFixed(0)).join(" ")}`);
  console.log(`  ratio first view / direct: ${(median(cold.times) / median(direct)).toFixed(2)}; again / direct: ${(median(warm.times) / median(direct)).toFixed(2)}`);
} finally {
  await browser.stop();
  await zarvo.stop();
  rmSync(work, { recursive: true, force: true });
}
