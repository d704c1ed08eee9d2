// The media gallery of a profile in Chromium against `zarvo --serve`: the Meta
// test case restored from a parse checkpoint with a media store of pictures
// and a short video made by ffmpeg here. The gallery shows the thumbnails the
// program makes, plays the video through the streaming server, filters by
// kind, keeps its place while the profile is open and opens an item's thread;
// a picture ffmpeg cannot read is a tile that says so, its reason in the error
// log; a video Chromium cannot play is played from the program's playable copy.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { dismissBetaNotice, eventually, keepScreenshot, metaParseResult, openFromSection, placeCheckpoint, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-media-gallery-"));
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE_ID = "17841400000000001";
const STORE = path.join(work, "alice-media.sqlite");
const file = (name) => path.join(work, name);
const ffmpeg = (...args) => execFileSync("/usr/bin/ffmpeg", ["-loglevel", "error", "-y", ...args]);

// Three pictures of different test patterns and a two-second video.
ffmpeg("-f", "lavfi", "-i", "testsrc=size=800x600:rate=1", "-frames:v", "1", file("beach.jpg"));
ffmpeg("-f", "lavfi", "-i", "smptebars=size=640x480:rate=1", "-frames:v", "1", file("bars.jpg"));
ffmpeg("-f", "lavfi", "-i", "color=c=orange:size=400x400:rate=1", "-frames:v", "1", file("orange.png"));
ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "2", "-c:v", "libvpx", "-b:v", "200k", file("clip.webm"));
// A ".jpg" that is no picture at all: ffmpeg fails on it, with pages of its own output.
writeFileSync(file("broken.jpg"), "not a picture\n".repeat(64));
// MPEG-4 Part 2 in AVI, which Chromium cannot play.
ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "2", "-c:v", "mpeg4", file("old.avi"));

const DAVE_ID = "100000000000042";
const DAVE_STORE = path.join(work, "dave-media.sqlite");
// Dave's store: the old video, then enough pictures for the grid to scroll.
const DAVE_ITEMS = [
  ["old", "video", "old.avi", "avi", "2024-02-01T10:00:00"],
  ...Array.from({ length: 59 }, (_, i) => [`d${i}`, "image", "beach.jpg", "jpg", `2024-01-01T10:${String(i).padStart(2, "0")}:00`]),
];
const ITEMS = [
  ["p0", "image", "broken.jpg", "jpg", "2023-12-31T10:00:00"],
  ["p1", "image", "beach.jpg", "jpg", "2024-01-01T10:00:00"],
  ["p2", "image", "bars.jpg", "jpg", "2024-01-02T10:00:00"],
  ["p3", "image", "orange.png", "png", "2024-01-03T10:00:00"],
  ["v1", "video", "clip.webm", "webm", "2024-01-04T10:00:00"],
];
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
  input: JSON.stringify({
    "dave-media.sqlite": {
      schema: "media",
      rows: DAVE_ITEMS.map(([id, kind, name, extension, date]) => ({
        media_id: id, kind, source_name: name, local_path: file(name), extension, date_taken: date, sort_date: date,
        payload: { media_id: id, type: kind, source_name: name, local_path: file(name), extension, date_taken: date },
      })),
    },
    "alice-media.sqlite": {
      schema: "media",
      rows: ITEMS.map(([id, kind, name, extension, date]) => ({
        media_id: id, kind, source_name: name, local_path: file(name), extension, date_taken: date, sort_date: date,
        association_count: id === "p2" ? 1 : 0,
        payload: { media_id: id, type: kind, source_name: name, local_path: file(name), extension, date_taken: date },
      })),
      tables: {
        media_associations: [
          { id: "a1", media_id: "p2", association_type: "message", message_id: "m2", thread_id: "Instagram:t1", thread_name: "Alice and Bob", sent: "2024-01-02T10:00:00Z", author: "alice.example", payload: {} },
        ],
      },
    },
  }),
});

function parseResult() {
  const result = metaParseResult();
  const alice = result.profiles.find((p) => p.profile_id === ALICE_ID);
  alice.media_store = { path: STORE, count: ITEMS.length, format: "sqlite" };
  // The message the picture was sent in, read from the profile itself: the fixture's message store names no file.
  delete alice.meta_message_store;
  alice.meta_communications[0].id = "m2";
  result.profiles.find((p) => p.profile_id === DAVE_ID).media_store = { path: DAVE_STORE, count: DAVE_ITEMS.length, format: "sqlite" };
  return result;
}

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const gallery = (page) => page.getByRole("region", { name: "Media" });
const cards = (page) => gallery(page).locator(".media-card").evaluateAll((all) => all.map((card) => card.dataset.mediaId));

describe("the media gallery", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("thumbnails by the program, the kind filter, the video streamed, the place kept", async () => {
    const { page } = browser;
    placeCheckpoint(zarvo.dataRoot, path.join(work, "meta-return"), JSON.stringify(parseResult()));
    await page.setViewportSize({ width: 1400, height: 1000 });
    const thumbnails = recordCalls(page, "create_image_thumbnail_for_preview");
    const videoThumbnails = recordCalls(page, "create_video_thumbnail_for_preview");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await sidebar(page).locator(".profile-button", { hasText: "Alice Example" }).click();
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));

    await eventually(async () => JSON.stringify(await cards(page)) === JSON.stringify(["v1", "p3", "p2", "p1", "p0"]), "newest first");
    assert.equal(await gallery(page).locator(".list-page-line").textContent(), "1-5 of 5 media items");
    // Every picture is a loopback address of the streaming server, never a file.
    await eventually(
      async () => (await gallery(page).locator("img.media-thumb").evaluateAll((all) => all.filter((img) => img.complete && img.naturalWidth > 0).length)) === 4,
      "four thumbnails drawn",
      // The program makes the thumbnails and the video's on first request: slow on a busy machine.
      90_000,
    );
    const sources = await gallery(page).locator("img.media-thumb").evaluateAll((all) => all.map((img) => [img.closest(".media-card").dataset.mediaId, img.src, img.naturalWidth]));
    for (const [id, src, width] of sources) {
      assert.match(src, /^http:\/\/127\.0\.0\.1:\d+\/media\//);
      if (id !== "v1") assert.equal(width, 640, "the program's 640-pixel thumbnail");
    }
    assert.deepEqual(thumbnails.map((c) => path.basename(c.path)).sort(), ["bars.jpg", "beach.jpg", "broken.jpg", "orange.png"]);
    assert.deepEqual(videoThumbnails.map((c) => path.basename(c.path)), ["clip.webm"]);
    // The picture ffmpeg cannot read: a short note in its tile, ffmpeg's words only in the error log.
    const brokenTile = gallery(page).locator('.media-card[data-media-id="p0"] .media-thumb-kind');
    await eventually(async () => (await brokenTile.textContent()) === "Preview unavailable", "the failed thumbnail's note");
    const shown = await gallery(page).evaluate((region) => region.outerHTML);
    for (const ffmpegWords of ["ffmpeg", "exited with code", "Input #0", "broken.jpg'"]) assert.ok(!shown.includes(ffmpegWords), `no "${ffmpegWords}" on the page`);
    const errorLog = path.join(zarvo.dataRoot, "logs", "errors.log");
    const logged = () => (existsSync(errorLog) ? readFileSync(errorLog, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line.replace(/^\[\d+\] /, ""))) : []);
    await eventually(() => logged().some((r) => r.context === "create_image_thumbnail_for_preview" && r.message.startsWith("ffmpeg image thumbnail exited with code ") && r.message.includes(file("broken.jpg"))), "the reason in the error log");
    await keepScreenshot(page, "media-gallery.png");

    await gallery(page).getByRole("combobox", { name: "Kind" }).selectOption("video");
    await eventually(async () => JSON.stringify(await cards(page)) === JSON.stringify(["v1"]), "videos only");
    await gallery(page).locator('.media-card[data-media-id="v1"]').click();
    const video = gallery(page).getByRole("complementary", { name: "Selected media" }).locator("video");
    await video.waitFor();
    assert.match(await video.getAttribute("src"), /^http:\/\/127\.0\.0\.1:\d+\/media\//);
    await video.evaluate((v) => { v.muted = true; return v.play(); });
    await eventually(() => video.evaluate((v) => v.currentTime > 0.3), "the video playing");
    await keepScreenshot(page, "media-gallery-video.png");

    // Closing and opening again keeps the kind and the selected item.
    await gallery(page).getByRole("button", { name: "Close Media" }).click();
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    assert.equal(await gallery(page).getByRole("combobox", { name: "Kind" }).inputValue(), "video");
    await gallery(page).locator('.media-card[data-media-id="v1"][aria-current="true"]').waitFor();

    await gallery(page).getByRole("combobox", { name: "Kind" }).selectOption("image");
    await eventually(async () => JSON.stringify(await cards(page)) === JSON.stringify(["p3", "p2", "p1", "p0"]), "pictures only");
    await gallery(page).getByRole("button", { name: "Fullscreen" }).click();
    assert.equal(await gallery(page).locator(".media-gallery.media-fullscreen").count(), 1);
    await gallery(page).getByRole("button", { name: "Exit fullscreen" }).click();

    await gallery(page).locator('.media-card[data-media-id="p2"]').click();
    const selected = gallery(page).getByRole("complementary", { name: "Selected media" });
    await selected.getByRole("button", { name: "Bookmark", exact: true }).click();
    const kept = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), `zarvodesk.media-bookmarks.v1:meta:${ALICE_ID}`);
    assert.deepEqual(kept.bookmarks, { p2: ["important"] });
    await selected.getByRole("list", { name: "Sent in" }).getByText(/Alice and Bob/).waitFor();
  });

  test("an item's thread opens in the message reader, in a view of its own at the message", async () => {
    const { page } = browser;
    const selected = gallery(page).getByRole("complementary", { name: "Selected media" });
    await selected.getByRole("button", { name: "Open in thread" }).click();
    const reader = page.getByRole("region", { name: "Messages" });
    await reader.getByRole("button", { name: "Close Messages" }).waitFor();
    const views = reader.getByRole("group", { name: "Conversation views" });
    await views.getByRole("button", { name: "Alice and Bob / bars.jpg", pressed: true }).waitFor();
    await reader.getByText(/^\S+ - Alice and Bob \/ bars\.jpg$/).waitFor();
    await reader.locator('[data-chat-row][data-message-id="m2"][aria-current="true"]').waitFor();
    const threads = await reader.locator("[data-chat-row]").evaluateAll((rows) => [...new Set(rows.map((row) => row.dataset.threadId))]);
    assert.deepEqual(threads, ["Instagram:t1"]);
    // The profile's own messages have no member list to wait for: the thread's line says who took part.
    await eventually(async () => /^Instagram:t1: (participants: .+|no members listed)$/.test(await reader.locator(".reader-thread").textContent()), "the thread's line");
    await keepScreenshot(page, "media-thread-view.png");
    // The main list is a press away.
    await views.getByRole("button", { name: "All" }).click();
    await views.getByRole("button", { name: "All", pressed: true }).waitFor();
  });

  test("a video the web engine cannot play plays from the program's copy; the grid's scroll is kept", async () => {
    const { page } = browser;
    const transcodes = recordCalls(page, "transcode_media_for_playback");
    await page.getByRole("region", { name: "Messages" }).getByRole("button", { name: "Close Messages" }).click();
    await sidebar(page).locator(".profile-button", { hasText: "Dave Example" }).click();
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    await eventually(async () => (await cards(page)).length === 60, "Dave's sixty items");

    await gallery(page).locator('.media-card[data-media-id="old"]').click();
    const video = gallery(page).getByRole("complementary", { name: "Selected media" }).locator("video");
    await eventually(() => transcodes.length === 1, "a playable copy asked for");
    assert.equal(path.basename(transcodes[0].path), "old.avi");
    await eventually(async () => (await video.count()) === 1 && /^http:\/\/127\.0\.0\.1:\d+\/media\//.test((await video.getAttribute("src")) ?? ""), "the copy streamed", 120_000);
    await video.evaluate((v) => { v.muted = true; return v.play(); });
    await eventually(() => video.evaluate((v) => v.currentTime > 0.3), "the copy playing");
    await keepScreenshot(page, "media-gallery-transcoded.png");

    // Scrolled down, closed and opened again: the grid is where it was.
    const grid = gallery(page).getByRole("list", { name: "Media items" });
    const kept = await grid.evaluate((g) => {
      g.scrollTop = g.scrollHeight / 2;
      g.dispatchEvent(new Event("scroll"));
      return g.scrollTop;
    });
    assert.ok(kept > 200, `the grid scrolls (${kept})`);
    await gallery(page).getByRole("button", { name: "Close Media" }).click();
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    await eventually(async () => Math.abs((await grid.evaluate((g) => g.scrollTop)) - kept) < 2, "the scroll restored");
  });
});
