// Hashing a profile's media from the gallery, and opening an item in the
// system's viewer from the gallery and from a message's attachments, in
// Chromium against `zarvo --serve` with a recording stand-in for xdg-open
// first on PATH. Alice's media store holds pictures and a short video made by
// ffmpeg here, a picture inside a zip, one whose file is gone and one known
// only by a link to a loopback server; Dave's holds 2,000 recordings of half a
// megabyte (no thumbnails to make), for a stop half way.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, metaParseResult, openFromSection, placeCheckpoint, recordCalls, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-media-hashing-"));
const file = (name) => path.join(work, name);
const ffmpeg = (...args) => execFileSync("/usr/bin/ffmpeg", ["-loglevel", "error", "-y", ...args]);
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

const ALICE_ID = "17841400000000001";
const DAVE_ID = "100000000000042";

ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=1", "-frames:v", "1", file("beach.jpg"));
ffmpeg("-f", "lavfi", "-i", "smptebars=size=320x240:rate=1", "-frames:v", "1", file("zipped.jpg"));
ffmpeg("-f", "lavfi", "-i", "color=c=orange:size=200x200:rate=1", "-frames:v", "1", file("linked.jpg"));
ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "1", "-c:v", "libvpx", "-b:v", "100k", file("clip.webm"));
execFileSync("/usr/bin/python3", ["-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').write(sys.argv[2], 'media/zipped.jpg')", file("photos.zip"), file("zipped.jpg")]);
// Dave's files (the program hashes each file once, however often it is listed).
mkdirSync(file("dave"));
const block = Buffer.alloc(512 * 1024, 7);
for (let i = 0; i < 2000; i++) writeFileSync(file(`dave/big-${i}.mp3`), block);

// The loopback server the linked picture lives on, counting its requests.
const served = [];
const server = createServer((request, response) => {
  served.push(request.url);
  response.writeHead(200, { "Content-Type": "image/jpeg" });
  response.end(readFileSync(file("linked.jpg")));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const LINK = `http://127.0.0.1:${server.address().port}/media/linked.jpg`;

const row = (id, kind, fields) => {
  const all = { media_id: id, kind, date_taken: "2024-01-01T10:00:00", sort_date: "2024-01-01T10:00:00", ...fields };
  return { ...all, payload: { ...all, type: kind } };
};
const ALICE_ROWS = [
  row("p1", "image", { source_name: "beach.jpg", local_path: file("beach.jpg"), extension: "jpg" }),
  row("z1", "image", { source_name: "zipped.jpg", archive_source: file("photos.zip"), archive_member: "media/zipped.jpg", extension: "jpg" }),
  row("g1", "image", { source_name: "gone.jpg", local_path: file("gone.jpg"), extension: "jpg" }),
  row("l1", "image", { source_name: "linked.jpg", url: LINK, from_url: 1, extension: "jpg" }),
  row("v1", "video", { source_name: "clip.webm", local_path: file("clip.webm"), extension: "webm" }),
];
const DAVE_ROWS = Array.from({ length: 2000 }, (_, i) => row(`d${i}`, "audio", { source_name: `big-${i}.mp3`, local_path: file(`dave/big-${i}.mp3`), extension: "mp3" }));
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
  input: JSON.stringify({
    "alice-media.sqlite": { schema: "media", rows: ALICE_ROWS },
    "dave-media.sqlite": { schema: "media", rows: DAVE_ROWS },
  }),
});

function parseResult() {
  const result = metaParseResult();
  for (const [id, name, count] of [[ALICE_ID, "alice-media.sqlite", ALICE_ROWS.length], [DAVE_ID, "dave-media.sqlite", DAVE_ROWS.length]]) {
    result.profiles.find((p) => p.profile_id === id).media_store = { path: file(name), count, format: "sqlite" };
  }
  // Alice's first message, read from the profile itself, attaches the zipped picture and the gone one.
  const alice = result.profiles.find((p) => p.profile_id === ALICE_ID);
  delete alice.meta_message_store;
  alice.meta_communications[0].media = [
    { media_id: "z1", source_name: "zipped.jpg", archive_source: file("photos.zip"), archive_member: "media/zipped.jpg", kind: "image", extension: "jpg" },
    { media_id: "g1", source_name: "gone.jpg", local_path: file("gone.jpg"), kind: "image", extension: "jpg" },
  ];
  return result;
}

const call = (command, args) => JSON.parse(execFileSync(process.env.ZARVO_BIN, ["call", command, JSON.stringify(args)], { encoding: "utf8" }));
const gallery = (page) => page.getByRole("region", { name: "Media" });
const selected = (page) => gallery(page).getByRole("complementary", { name: "Selected media" });
const dialog = (page) => page.getByRole("dialog", { name: "Hash media" });

async function openGallery(page, profileName) {
  await page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button", { hasText: profileName }).click();
  await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
  await gallery(page).locator(".media-card").first().waitFor();
}

async function startHashing(page, { sha256Only = true } = {}) {
  await gallery(page).getByRole("button", { name: "Hashing" }).click();
  await gallery(page).getByRole("menuitem", { name: "Hash media…" }).click();
  if (sha256Only) {
    await dialog(page).getByRole("checkbox", { name: "MD5" }).uncheck();
    await dialog(page).getByRole("checkbox", { name: "SHA-1" }).uncheck();
    await dialog(page).getByRole("checkbox", { name: "SHA-256" }).check();
  }
  await dialog(page).getByRole("button", { name: "Start hashing" }).click();
}

const summary = (page) => dialog(page).getByRole("list", { name: "Hashing summary" }).locator("li").allTextContents();

describe("hashing a profile's media and opening it with the system", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let dataRoot;
  const opened = () => {
    try {
      return readFileSync(path.join(dataRoot, "opened"), "utf8").split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  before(async () => {
    dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-media-hashing-data-"));
    mkdirSync(path.join(dataRoot, "bin"));
    const opener = path.join(dataRoot, "bin", "xdg-open");
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${dataRoot}/opened'\n`);
    chmodSync(opener, 0o755);
    // The return the case was parsed from is where the case has it: a gone file is not a moved return.
    mkdirSync(path.join(work, "meta-return"));
    placeCheckpoint(dataRoot, path.join(work, "meta-return"), JSON.stringify(parseResult()));
    zarvo = await startZarvo({ dataRoot, env: { PATH: `${path.join(dataRoot, "bin")}:${process.env.PATH}` } });
    browser = await startBrowser();
    await browser.page.setViewportSize({ width: 1400, height: 1000 });
    await browser.page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(browser.page);
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    server.close();
    rmSync(dataRoot, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test("SHA-256 of the store: the summary, each item's values, a second run hashing nothing", async () => {
    const { page } = browser;
    await openGallery(page, "Alice Example");
    const hashCalls = recordCalls(page, "hash_media_store");
    await startHashing(page);
    await eventually(async () => (await summary(page)).length > 0, "the summary");
    assert.deepEqual(await summary(page), ["Hashed: 3 items", "Already hashed: 0 items", "Not in the return: 1 item", "Could not be read: 1 item"]);
    await keepScreenshot(page, "media-hashing-summary.png");
    await dialog(page).getByRole("button", { name: "Close" }).click();

    // The store the gallery hashed last: the case's own copy once the workspace has saved it.
    const stored = new Map(call("read_media_hashes", { path: hashCalls.at(-1).path, kind: "all" }).map((r) => [r.media_id, r]));
    for (const [id, bytes] of [["p1", readFileSync(file("beach.jpg"))], ["v1", readFileSync(file("clip.webm"))], ["z1", readFileSync(file("zipped.jpg"))]]) {
      assert.equal(stored.get(id).sha256, sha256(bytes), `${id}: the stored value is the file's`);
      assert.equal(stored.get(id).md5, "", "only the chosen digest");
      await gallery(page).locator(`.media-card[data-media-id="${id}"]`).click();
      const values = selected(page).getByRole("region", { name: "Hash values" });
      await values.getByText(stored.get(id).sha256).waitFor();
      assert.equal(await values.getByText("MD5").count(), 0);
      await values.getByText("Hashed from").waitFor();
    }
    const zipped = selected(page).getByRole("region", { name: "Hash values" });
    assert.match(await zipped.textContent(), /photos\.zip!media\/zipped\.jpg/);
    await keepScreenshot(page, "media-item-hash-values.png");

    await gallery(page).locator('.media-card[data-media-id="g1"]').click();
    await selected(page).getByText("Could not be read").waitFor();
    await selected(page).getByRole("region", { name: "Hash values" }).getByText(stored.get("g1").detail, { exact: true }).waitFor();
    await gallery(page).locator('.media-card[data-media-id="l1"]').click();
    await selected(page).getByText("Not in the return").waitFor();

    // The choice is kept; without hashing again nothing is hashed.
    await gallery(page).getByRole("button", { name: "Hashing" }).click();
    await gallery(page).getByRole("menuitem", { name: "Hash media…" }).click();
    assert.equal(await dialog(page).getByRole("checkbox", { name: "MD5" }).isChecked(), false);
    assert.equal(await dialog(page).getByRole("checkbox", { name: "SHA-256" }).isChecked(), true);
    // The help on hash types opens over the dialog, which stays as it was.
    await dialog(page).getByRole("button", { name: "Which hash types to use" }).click();
    const help = page.getByRole("dialog", { name: "Help" });
    await help.getByRole("heading", { name: "Which hash types to use" }).waitFor();
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });
    assert.equal(await dialog(page).getByRole("checkbox", { name: "SHA-256" }).isChecked(), true);
    await dialog(page).getByRole("button", { name: "Start hashing" }).click();
    await eventually(async () => (await summary(page)).length > 0, "the second summary");
    assert.equal((await summary(page))[0], "Hashed: 0 items");
    await dialog(page).getByRole("button", { name: "Close" }).click();
  });

  test("Open: the zipped picture's prepared copy; a linked item asks before anything is fetched", async () => {
    const { page } = browser;
    await gallery(page).locator('.media-card[data-media-id="z1"]').click();
    const before = opened().length;
    await selected(page).getByRole("button", { name: "Open" }).click();
    await eventually(() => opened().length > before, "the zipped picture handed to the opener");
    const handed = opened().at(-1);
    assert.match(handed, /media-open\/[^/]+\.jpg$/);
    assert.equal(sha256(readFileSync(handed)), sha256(readFileSync(file("zipped.jpg"))));

    await gallery(page).locator('.media-card[data-media-id="l1"]').click();
    const requests = served.length;
    const openedBefore = opened().length;
    await selected(page).getByRole("button", { name: "Open" }).click();
    const question = page.getByRole("alertdialog", { name: "Open media from an external URL?" });
    await question.waitFor();
    await question.getByRole("button", { name: "Cancel" }).click();
    await question.waitFor({ state: "hidden" });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(served.length, requests, "no request after Cancel");
    assert.equal(opened().length, openedBefore);

    await selected(page).getByRole("button", { name: "Open" }).click();
    await question.getByRole("button", { name: "Open" }).click();
    await eventually(() => opened().length > openedBefore, "the download handed to the opener");
    assert.ok(served.length > requests, "the picture was fetched once allowed");
    const download = opened().at(-1);
    assert.match(download, /\.jpg$/);
    assert.equal(sha256(readFileSync(download)), sha256(readFileSync(file("linked.jpg"))));
  });

  test("a message's attachments open through the same road: the zipped one's copy, the gone one's failure", async () => {
    const { page } = browser;
    await gallery(page).getByRole("button", { name: "Close Media" }).click();
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    const reader = page.getByRole("region", { name: "Messages" });
    const attachments = reader.locator(".chat-files");
    await attachments.first().waitFor();
    const before = opened().length;
    await attachments.getByRole("button", { name: "zipped.jpg" }).click();
    await eventually(() => opened().length > before, "the attached picture handed to the opener");
    const handed = opened().at(-1);
    assert.match(handed, /media-open\/[^/]+\.jpg$/);
    assert.equal(sha256(readFileSync(handed)), sha256(readFileSync(file("zipped.jpg"))));

    await attachments.getByRole("button", { name: "gone.jpg" }).click();
    const notice = reader.locator(".reader-notice");
    await notice.getByText(/^gone\.jpg could not be opened: \S/).waitFor();
    assert.equal(opened().length, before + 1, "nothing handed to the opener for the gone file");
    await keepScreenshot(page, "message-attachment-open-failed.png");
    await reader.getByRole("button", { name: "Close Messages" }).click();
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
  });

  test("Cancel on 2,000 items stops with the stopped summary and keeps what was hashed", async () => {
    const { page } = browser;
    await gallery(page).getByRole("button", { name: "Close Media" }).click();
    await openGallery(page, "Dave Example");
    const hashCalls = recordCalls(page, "hash_media_store");
    await startHashing(page);
    await dialog(page).getByText(/Hashing \d+ of 2000/).waitFor();
    await dialog(page).getByText(/Current: /).waitFor();
    await keepScreenshot(page, "media-hashing-progress.png");
    await dialog(page).getByRole("button", { name: "Cancel" }).click();
    await eventually(async () => (await summary(page)).length > 0, "the stopped summary");
    const lines = await summary(page);
    assert.equal(lines[0], "Hashing was stopped. The values finished before the stop were kept.");
    const hashed = Number(/Hashed: (\d+)/.exec(lines[1])[1]);
    assert.ok(hashed > 0 && hashed < 2000, `some hashed before the stop (${hashed})`);
    // The store the gallery hashed last: the case's own copy once the workspace has saved it.
    assert.equal(hashCalls.length, 1);
    const rows = call("read_media_hashes", { path: hashCalls.at(-1).path, kind: "all" }).filter((r) => r.status === "hashed");
    assert.equal(rows.length, hashed, "the rows written before the stop are kept");
  });
});
