// Evidence exhibits and stored e-mails in Chromium against `zarvo --serve`:
// bookmarked messages of two profiles written in batch through the real
// commands, the HTML exhibit opened from disk with no network, a media item
// whose original is missing, the PDF and Excel forms through the real back
// end, a picture a message only links to, left out until linked media is
// allowed in Settings, and a hostile e-mail in its sandboxed frame, blocked
// and allowed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";
import { eventually, freshProbePage, keepScreenshot, metaParseResult, programAndBrowser, setRemoteContentAccess } from "./harness.mjs";
import { startTileServer, tilePng } from "./tileServer.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-exhibits-"));
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "meta:17841400000000001";
const SECOND = "meta:100000000000042";
const batchFolder = path.join(work, "batch");
const singlePath = path.join(work, "selected.html");
const pdfPath = path.join(work, "exhibit.pdf");
const xlsxPath = path.join(work, "exhibit.xlsx");
const docxPath = path.join(work, "exhibit.docx");
const flagged = { html: path.join(work, "flagged.html"), pdf: path.join(work, "flagged.pdf"), word: path.join(work, "flagged.docx"), excel: path.join(work, "flagged.xlsx") };
mkdirSync(batchFolder);

// Two message stores of the back end's schema, and a media store with one
// real picture and one item whose file is gone. Each message is stored as the
// parsers store it: where it was read in the return, and the program's own
// fields beside it, which no exhibit may show.
const schema = path.join(root, "backend/schema");
const INTERNAL_FIELDS = ["artifact_type", "content_missing", "source_locations", "thread_id", "raw_fields", "evidence_sources"];
// Their thread has no name but its raw id, as many returns give it: the exhibits name it by its people.
const THREAD_ID = "340282366920938463463374607431768211456";
const message = (id, author, sent, body) => ({
  message_id: id, thread_id: THREAD_ID, author, sent,
  payload: {
    id, thread_id: THREAD_ID, thread_name: THREAD_ID, author, sent, body, participants: ["Sam", "bo"], artifact_type: "message", content_missing: false,
    raw_fields: { Author: author }, evidence_sources: ["Messages (export.zip!messages/inbox.json)"],
    source_locations: [{ file: "export.zip!messages/inbox.json", section: "Messages" }],
  },
});
const PROVENANCE = 'File messages/inbox.json in the archive export.zip, section "Messages"';
const picture = path.join(work, "evidence.png");
writeFileSync(picture, tilePng("7/7", [200, 120, 120]));
// The media page lists each item as its payload, as the back end writes it.
function mediaItem(id, file, sortDate) {
  const item = { media_id: id, kind: "image", source_name: path.basename(file), local_path: file, extension: "png", date_taken: `${sortDate}Z` };
  return { ...item, sort_date: sortDate, payload: item };
}
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), schema, work], {
  input: JSON.stringify({
    "alice-messages.sqlite": {
      schema: "messages",
      rows: [
        message("m1", "Sam", "2024-01-01T15:00:00Z", "<script>alert(1)</script>\nsecond line"),
        message("m2", "bo", "2024-01-01T16:30:00Z", "reply"),
        message("m3", "bo", "", "no time kept"),
      ],
    },
    "second-messages.sqlite": {
      schema: "messages",
      rows: [message("m5", "SAM", "2024-02-01T10:00:00Z", "other"), message("m6", "bo", "2024-02-01T11:00:00Z", "more"), flaggedMessage()],
    },
    "media.sqlite": { schema: "media", rows: [mediaItem("p1", picture, "2024-01-01T05:00:00"), mediaItem("p2", path.join(work, "gone.png"), "2024-01-01T06:00:00")] },
  }),
});

/**
 * A message the final production left out, kept on two pages of the second preservation, with an attachment
 * matched by its name alone and a deleted copy in another source.
 */
function flaggedMessage() {
  const row = message("m7", "bo", "2024-02-01T12:00:00Z", "kept in a preservation");
  Object.assign(row.payload, {
    source_presence: { present_in: ["/r/Preservation-1/records.html", "/r/Preservation-2/records.html"], missing_from: ["/r/records.html"] },
    source_locations: [
      { file: "/r/Preservation-1/records.html", page: 2 },
      { file: "/r/Preservation-2/records.html", page: 14 },
      { file: "/r/Preservation-2/records.html", page: 3 },
    ],
    possible_matches: [{ name: "IMG_0003.jpg", media_ids: ["phone-1"] }],
    also_found_in: [{ origin: "Phone", source: "sms.db", table: "message", state: "Deleted" }],
  });
  return row;
}

/** What each format shows of the flagged message's flags. */
const FLAG_TEXTS = [
  "Deleted (not in the final production; PRESENT: Preservation-1 through Preservation-2.; NOT PRESENT: records.html.; Preservation-2/records.html pages 3, 14)",
  "Possible match, by file name only (IMG_0003.jpg)",
  "Also found in sms.db",
];

/** The Meta parse result of the front end's fixtures, its first two profiles on the stores above, named apart only by case. */
function parseResult() {
  const result = metaParseResult();
  for (const profile of result.profiles) {
    const key = `meta:${profile.profile_id}`;
    if (key === ALICE) {
      profile.meta_message_store = { path: path.join(work, "alice-messages.sqlite"), count: 3, format: "sqlite" };
      profile.media_store = { path: path.join(work, "media.sqlite"), count: 2, format: "sqlite" };
      profile.meta_usernames = ["sam"];
    }
    if (key === SECOND) {
      profile.meta_message_store = { path: path.join(work, "second-messages.sqlite"), count: 2, format: "sqlite" };
      profile.meta_usernames = ["SAM"];
    }
  }
  return result;
}

const entry = (profileKey, sections) => ({
  profileKey, providerKey: "meta", providerLabel: "Meta", profileLabel: profileKey, profileIdLabel: "Account ID",
  profileId: profileKey.slice(5), total: 3,
  sections: sections.map((section) => ({ section, label: section, total: 3, categories: [{ id: "key", label: "Key", color: "#dc2626", count: 3 }] })),
});
const INVENTORY = [entry(ALICE, ["communications", "media"]), entry(SECOND, ["communications"])];
const BOOKMARKS = {
  [ALICE]: { communications: { m1: "key", m2: "key", m3: "key", gone: "key" }, media: { p1: "key", p2: "key" } },
  [SECOND]: { communications: { m5: "key", m6: "key", m7: "key" } },
};

const openExport = (page, zone = "America/New_York", { result = parseResult(), inventory = INVENTORY, bookmarks = BOOKMARKS } = {}) =>
  page.evaluate(
    ({ result, inventory, bookmarks, zone }) => window.zarvoTestProbe.openExhibitExport(result, inventory, bookmarks, zone),
    { result, inventory, bookmarks, zone },
  );

const exportDialog = (page, name = "Export") => page.getByRole("dialog", { name });

async function exportBookmarked(page, { format = "html", choose }) {
  await exportDialog(page).getByRole("button", { name: /^Export Bookmarked Evidence/ }).click();
  const dialog = exportDialog(page, "Export Bookmarked Evidence");
  await choose(dialog);
  await dialog.getByRole("radio", { name: new RegExp(`^${{ html: "HTML", pdf: "PDF", word: "Word", excel: "Excel" }[format]}`) }).check();
  await dialog.getByRole("button", { name: /^Export (Report|\d+ Exhibits)$/ }).click();
  const done = page.getByRole("dialog", { name: /^Export (Complete|Failed)$/ });
  await done.waitFor();
  return done.locator("p, pre").first().textContent();
}

/** One profile's bookmarked messages written as one exhibit in the format. */
async function exportMessagesOf(page, zarvo, profileKey, format) {
  await freshProbePage(page, zarvo);
  await openExport(page);
  return exportBookmarked(page, {
    format,
    choose: async (dialog) => {
      await dialog.getByRole("button", { name: `Show bookmarks for ${profileKey}` }).click();
      await dialog.getByRole("checkbox", { name: "communications", exact: true }).check();
    },
  });
}

/** Every request a page makes that leaves the file it was opened from. */
function countRequests(page) {
  const seen = [];
  page.on("request", (request) => {
    const url = request.url();
    if (!/^(file|blob|data):/.test(url)) seen.push(url);
  });
  return seen;
}

describe("evidence exhibits", () => {
  let zarvo;
  let browser;
  programAndBrowser(
    { dialogScript: { dialog_open: [batchFolder], dialog_save: [singlePath, pdfPath, docxPath, xlsxPath, ...Object.values(flagged)] } },
    (started) => ({ zarvo, browser } = started),
  );

  test("bookmarks of two profiles whose names differ only in case, in batch, write sam-key.html and sam-key-2.html, and the exhibit works offline", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    await openExport(page);
    const said = await exportBookmarked(page, {
      choose: async (dialog) => {
        for (const key of [ALICE, SECOND]) {
          await dialog.getByRole("button", { name: `Show bookmarks for ${key}` }).click();
        }
        await dialog.getByRole("checkbox", { name: "communications", exact: true }).first().check();
        await dialog.getByRole("checkbox", { name: "communications", exact: true }).nth(1).check();
        await dialog.getByRole("radio", { name: "One export per category, for each account" }).check();
      },
    });
    assert.equal(said, "2 exhibits written.");
    const first = path.join(batchFolder, "sam-key.html");
    const second = path.join(batchFolder, "sam-key-2.html");
    assert.deepEqual(readdirSync(batchFolder).sort(), ["sam-key-2.html", "sam-key.html"]);

    const exhibit = await browser.context.newPage();
    const requests = countRequests(exhibit);
    await exhibit.setViewportSize({ width: 1100, height: 800 });
    await exhibit.goto(pathToFileURL(first).href);
    const times = () => exhibit.locator(".chat-sent-time").allTextContents();
    await exhibit.locator("#timezone-label").filter({ hasText: "Eastern" }).waitFor();
    const ascending = await times();
    assert.deepEqual(ascending, ["January 1, 2024, 10:00:00 AM EST", "January 1, 2024, 11:30:00 AM EST", "Unknown time"], "the message the store no longer holds is left out");
    assert.equal(await exhibit.locator(".chat-text").first().innerHTML(), "&lt;script&gt;alert(1)&lt;/script&gt;<br>second line");
    await keepScreenshot(exhibit, "exhibit-light.png");
    await exhibit.getByRole("button", { name: "Sort: Oldest First" }).click();
    await exhibit.getByRole("button", { name: "Sort: Newest First" }).waitFor();
    assert.equal(await exhibit.locator("#sort-label").textContent(), "Newest to oldest");
    assert.deepEqual(await times(), [...ascending].reverse(), "newest first puts the undated row first");
    await exhibit.locator("#export-timezone").selectOption("America/Chicago");
    assert.deepEqual(await times(), ["Unknown time", "January 1, 2024, 10:30:00 AM CST", "January 1, 2024, 9:00:00 AM CST"]);
    assert.match(await exhibit.locator("#first-message-time").textContent(), /\(Central\)$/);
    await exhibit.getByRole("group", { name: "Appearance" }).getByRole("button", { name: "Dark" }).click();
    assert.equal(await exhibit.evaluate(() => document.documentElement.dataset.theme), "dark");
    await keepScreenshot(exhibit, "exhibit-dark.png");
    // Printed (to paper or a PDF), the dark exhibit is light: dark text on white.
    await exhibit.emulateMedia({ media: "print" });
    assert.deepEqual(
      await exhibit.evaluate(() => [getComputedStyle(document.body).color, getComputedStyle(document.body).backgroundColor]),
      ["rgb(15, 23, 42)", "rgb(255, 255, 255)"],
    );
    await exhibit.emulateMedia({ media: "screen" });
    await exhibit.getByRole("button", { name: "Light" }).click();
    assert.equal(await exhibit.evaluate(() => document.documentElement.dataset.theme), "light");
    assert.deepEqual(requests, [], "the exhibit asks the network for nothing");
    await exhibit.close();
  });

  test("media with a missing original: the picture hydrates to a blob, a web link asks first, the notice counts what was missing", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    await openExport(page);
    const said = await exportBookmarked(page, {
      choose: async (dialog) => {
        await dialog.getByRole("button", { name: `Show bookmarks for ${ALICE}` }).click();
        await dialog.getByRole("checkbox", { name: "media", exact: true }).check();
      },
    });
    assert.equal(said, "Report created with 2 items. 1 original was unavailable and are listed in the export.");

    const exhibit = await browser.context.newPage();
    const requests = countRequests(exhibit);
    await exhibit.goto(pathToFileURL(singlePath).href);
    const image = exhibit.locator("img.message-media-image");
    await eventually(async () => (await image.getAttribute("src"))?.startsWith("blob:"), "the embedded picture to hydrate");
    assert.ok(await image.evaluate((img) => img.complete && img.naturalWidth === 256));
    await exhibit.getByText("Original unavailable; not included").waitFor();
    await exhibit.getByText("Media reference: gone.png").waitFor();
    await keepScreenshot(exhibit, "exhibit-media.png");

    // The viewer opens the same picture full size.
    await exhibit.locator(".message-media-image-link").click();
    await eventually(async () => (await exhibit.locator("#media-viewer-stage img").getAttribute("src"))?.startsWith("blob:"), "the viewer's picture");
    await exhibit.getByRole("button", { name: "Close" }).click();

    // A web link in an exhibit is only followed after its three-part question (no row of this one has one, so one is put in).
    await exhibit.evaluate(() => {
      const link = document.createElement("a");
      link.href = "http://example.org/page";
      link.textContent = "web";
      document.querySelector(".chat-thread").append(link);
    });
    const asked = new Promise((resolve) => exhibit.once("dialog", (dialog) => resolve(dialog.message()) || dialog.dismiss()));
    await exhibit.getByRole("link", { name: "web" }).click();
    assert.equal(
      await asked,
      "Navigate to an external URL?\n\nhttp://example.org/page\n\nThis opens the site and connects this computer to it. Only continue if you trust the destination.",
    );
    assert.deepEqual(requests, [], "a refused link goes nowhere");
    await exhibit.close();
  });

  test("PDF, Word and Excel exhibits through the real back end read back with provenance in words, date cells and no internal field", async () => {
    const { page } = browser;
    for (const [format, file] of [["pdf", pdfPath], ["word", docxPath], ["excel", xlsxPath]]) {
      const said = await exportMessagesOf(page, zarvo, ALICE, format);
      assert.equal(said, "Report created with 3 items.");
      assert.ok(existsSync(file), `${format} written`);
    }
    const artefacts = process.env.ZARVO_E2E_ARTEFACTS ?? work;
    mkdirSync(artefacts, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdfPath, path.join(artefacts, "exhibit-pdf-page-1")]);
    assert.ok(existsSync(path.join(artefacts, "exhibit-pdf-page-1.png")));

    // Each document as a reader opens it: the PDF's and the Word document's text, the workbook's cells.
    const read = JSON.parse(
      execFileSync("/usr/bin/python3", ["-c", `
import datetime, docx, json, openpyxl, pypdf, sys
pdf = " ".join(page.extract_text() for page in pypdf.PdfReader(sys.argv[1]).pages)
word = "\\n".join(p.text for p in docx.Document(sys.argv[2]).paragraphs)
sheet = openpyxl.load_workbook(sys.argv[3]).worksheets[0]
rows = [list(row) for row in sheet.iter_rows()]
start = next(i for i, row in enumerate(rows) if str(row[0].value).startswith("Time ("))
heading = [cell.value for cell in rows[start]]
cells = [{name: (cell.value.isoformat() if cell.is_date else cell.value) for name, cell in zip(heading, row) if name}
         for row in rows[start + 1:]]
dates = [[name for name, cell in zip(heading, row) if cell.is_date] for row in rows[start + 1:]]
every = " ".join(str(cell.value) for row in rows for cell in row if cell.value is not None)
print(json.dumps({"pdf": pdf, "word": word, "title": sheet.title, "heading": heading, "cells": cells, "dates": dates, "every": every}))
`, pdfPath, docxPath, xlsxPath]).toString(),
    );
    const flat = (text) => text.replace(/\s+/g, " ");
    for (const format of ["pdf", "word", "every"]) {
      assert.ok(flat(read[format]).includes(PROVENANCE), `${format} names where the messages were read:\n${read[format]}`);
      for (const field of INTERNAL_FIELDS) assert.ok(!read[format].includes(field), `${format} shows ${field}:\n${read[format]}`);
    }
    assert.equal(read.title, "Bookmarked Evidence");
    assert.deepEqual(read.heading.slice(0, 2), ["Time (Eastern)", "Time (UTC)"]);
    assert.deepEqual(
      read.cells.map((row) => [row["Time (Eastern)"], row["Time (UTC)"], row.Author, row.From, row["Source details"]]),
      [
        ["2024-01-01T10:00:00", "2024-01-01T15:00:00", "Sam", "Sam", `${PROVENANCE}\nThread id: ${THREAD_ID}`],
        ["2024-01-01T11:30:00", "2024-01-01T16:30:00", "bo", "bo", `${PROVENANCE}\nThread id: ${THREAD_ID}`],
        ["Unknown time", "Unknown time", "bo", "bo", `${PROVENANCE}\nThread id: ${THREAD_ID}`],
      ],
    );
    assert.deepEqual(read.dates, [["Time (Eastern)", "Time (UTC)"], ["Time (Eastern)", "Time (UTC)"], []], "the times are date cells; no time is text");
    // The thread is named by its people in the headings and the Thread column; its id is only in the provenance.
    assert.deepEqual(read.cells.map((row) => row.Thread), ["Sam, bo", "Sam, bo", "Sam, bo"]);
    for (const format of ["pdf", "word"]) {
      const text = flat(read[format]);
      assert.ok(text.includes("Sam, bo"), `${format} names the thread by its people:\n${text}`);
      const ids = text.split(THREAD_ID).length - 1;
      const cited = text.split(`Thread id: ${THREAD_ID}`).length - 1;
      assert.ok(cited > 0 && ids === cited, `${format} shows the thread's id ${ids} times, ${cited} of them as its provenance:\n${text}`);
    }
  });

  test("a message's page citation and its flags in each format a person opens", async () => {
    const { page } = browser;
    const python = (code, file) => execFileSync("/usr/bin/python3", ["-c", code, file]).toString();
    // Each format's text of the flagged message, opened as a reader would open the file.
    const shown = {
      html: async (file) => {
        const exhibit = await browser.context.newPage();
        await exhibit.goto(pathToFileURL(file).href);
        const bubble = exhibit.locator("article", { hasText: "kept in a preservation" });
        const pills = await bubble.locator(".message-flag").allTextContents();
        assert.equal(await bubble.locator(".message-flag", { hasText: "Also found in" }).getAttribute("title"), "Phone: sms.db (message) - recorded there as deleted (Deleted)");
        await bubble.scrollIntoViewIfNeeded();
        await keepScreenshot(exhibit, "exhibit-flags.png");
        await exhibit.close();
        return pills;
      },
      pdf: (file) => {
        const artefacts = process.env.ZARVO_E2E_ARTEFACTS ?? work;
        mkdirSync(artefacts, { recursive: true });
        execFileSync("pdftoppm", ["-png", "-r", "70", "-f", "1", "-l", "1", "-singlefile", file, path.join(artefacts, "exhibit-flags-pdf-page-1")]);
        return execFileSync("pdftotext", ["-layout", file, "-"]).toString().replace(/\s+/g, " ");
      },
      word: (file) => python("import docx,sys; print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))", file),
      excel: (file) =>
        python(
          "import openpyxl,sys; rows=list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].iter_rows(values_only=True)); " +
            "h=next(r for r in rows if 'Flags' in r); print(next(r for r in rows if 'kept in a preservation' in r)[h.index('Flags')])",
          file,
        ).trim().split("\n"),
    };
    for (const [format, file] of Object.entries(flagged)) {
      const said = await exportMessagesOf(page, zarvo, SECOND, format);
      assert.equal(said, "Report created with 3 items.", format);
      const text = await shown[format](file);
      if (Array.isArray(text)) assert.deepEqual(text, FLAG_TEXTS, format);
      else for (const flag of FLAG_TEXTS) assert.ok(text.includes(flag.replace(/\s+/g, " ")), `${format} shows ${flag}:\n${text}`);
    }
  });
});

describe("an exhibit's file name and a failed write", () => {
  const bare = path.join(work, "named-without-extension");
  const unwritable = path.join(work, "no-such-folder", "exhibit.pdf");
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [bare, unwritable] } }, (started) => ({ zarvo, browser } = started));

  test("a name without an extension is saved with the format's; a failed write says so in words, its details only in the log", async () => {
    const { page } = browser;
    assert.equal(await exportMessagesOf(page, zarvo, ALICE, "pdf"), "Report created with 3 items.");
    await page.getByRole("dialog", { name: "Export Complete" }).getByText(`${bare}.pdf`, { exact: true }).waitFor();
    assert.ok(existsSync(`${bare}.pdf`) && !existsSync(bare), "written as named-without-extension.pdf");

    const said = await exportMessagesOf(page, zarvo, ALICE, "pdf");
    const failed = page.getByRole("dialog", { name: "Export Failed" });
    await failed.waitFor();
    assert.match(said, /^The export could not be written\. What went wrong is in Zarvo's log/);
    const shown = await failed.textContent();
    for (const inner of [/python/i, /stderr/i, /exit code/i, /traceback/i, /backend_export/, /cannot write in/])
      assert.doesNotMatch(shown, inner, shown);
    await keepScreenshot(page, "exhibit-export-failed.png");
    assert.match(zarvo.log("errors.log"), /backend_export_conversation_messages: cannot write in .*no-such-folder/);
  });
});

describe("a picture a message only links to", () => {
  const blockedPath = path.join(work, "linked-blocked.html");
  const allowedPath = path.join(work, "linked-allowed.html");
  let zarvo;
  let browser;
  let tiles;
  let picture;
  programAndBrowser({ dialogScript: { dialog_save: [blockedPath, allowedPath] } }, (started) => ({ zarvo, browser } = started));
  before(async () => {
    tiles = await startTileServer();
    picture = `${tiles.origin}/streets/3/4/5.png`;
    const linked = message("l1", "bo", "2024-03-01T09:00:00Z", "look at this");
    linked.payload.media = [{ media_id: "web-1", source_name: "5.png", kind: "image", url: picture }];
    execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), schema, work], {
      input: JSON.stringify({ "linked-messages.sqlite": { schema: "messages", rows: [linked] } }),
    });
  });
  after(() => tiles?.stop());

  /** Alice's one bookmarked message, written as an HTML exhibit, opened from disk; every request it makes is counted. */
  async function exhibitOfTheLink(file) {
    const { page } = browser;
    const result = parseResult();
    result.profiles.find((p) => `meta:${p.profile_id}` === ALICE).meta_message_store = { path: path.join(work, "linked-messages.sqlite"), count: 1, format: "sqlite" };
    await openExport(page, "UTC", { result, inventory: [entry(ALICE, ["communications"])], bookmarks: { [ALICE]: { communications: { l1: "key" } } } });
    const said = await exportBookmarked(page, {
      choose: async (dialog) => {
        await dialog.getByRole("button", { name: `Show bookmarks for ${ALICE}` }).click();
        await dialog.getByRole("checkbox", { name: "communications", exact: true }).check();
      },
    });
    assert.equal(said, "Report created with 1 item.");
    await page.getByRole("dialog", { name: "Export Complete" }).getByRole("button", { name: "OK" }).click();
    const exhibit = await browser.context.newPage();
    const requests = countRequests(exhibit);
    await exhibit.goto(pathToFileURL(file).href);
    await exhibit.locator(".chat-text", { hasText: "look at this" }).waitFor();
    return { exhibit, requests };
  }

  test("blocked, the exhibit names the link and asks nothing of it; allowed in Settings, it shows the picture from its server", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const blocked = await exhibitOfTheLink(blockedPath);
    const item = blocked.exhibit.locator(".chat-media-item");
    assert.equal(await item.locator(".media-status-pill").textContent(), "Linked only - not loaded");
    assert.equal(await item.locator(".message-media-remote").textContent(), `Linked in the return, not loaded: ${picture}`);
    assert.equal(await item.locator("img").count(), 0);
    assert.equal(await blocked.exhibit.locator('meta[http-equiv="Content-Security-Policy"]').count(), 1);
    await keepScreenshot(blocked.exhibit, "exhibit-linked-blocked.png");
    assert.deepEqual(blocked.requests, []);
    assert.deepEqual(tiles.requests, [], "the picture's server heard nothing");
    await blocked.exhibit.close();

    await freshProbePage(page, zarvo);
    await setRemoteContentAccess(page, true);
    const allowed = await exhibitOfTheLink(allowedPath);
    assert.equal(await allowed.exhibit.locator('meta[http-equiv="Content-Security-Policy"]').count(), 0);
    const image = allowed.exhibit.locator("img.message-media-image");
    await image.scrollIntoViewIfNeeded();
    await eventually(() => image.evaluate((img) => img.complete && img.naturalWidth === 256), "the linked picture to load");
    assert.equal(await allowed.exhibit.locator(".chat-media-item .media-status-pill").textContent(), "External URL");
    assert.deepEqual(allowed.requests, [picture]);
    await keepScreenshot(allowed.exhibit, "exhibit-linked-allowed.png");
    await allowed.exhibit.close();
    await setRemoteContentAccess(page, false);
  });
});

describe("a stored e-mail in its frame", () => {
  let zarvo;
  let browser;
  let tiles;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));
  before(async () => (tiles = await startTileServer()));
  after(() => tiles?.stop());

  const hostile = (image) =>
    `<html><head><meta http-equiv="refresh" content="0;url=${image}"><link rel="stylesheet" href="${image}"></head>` +
    `<body onload="document.title='ran'"><h1>Quarterly numbers</h1><img src="${image}" alt="">` +
    `<div style="background:url(${image})">styled</div><script>document.body.dataset.ran = "yes"</script>` +
    `<a href="javascript:document.body.dataset.ran='link'">click</a><form action="${image}"><input name="q"></form>` +
    `<svg onload="document.body.dataset.ran='svg'"></svg><a href="#top">Top</a></body></html>`;

  test("blocked it makes no request and runs nothing; allowed it loads the loopback picture and still runs nothing", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const image = `${tiles.origin}/streets/3/4/5.png`;
    const before = tiles.requests.length;
    await page.evaluate((html) => window.zarvoTestProbe.showEmail({ html, subject: "Numbers", allowRemote: false }), hostile(image));
    const frameElement = page.getByTitle("Email: Numbers");
    await frameElement.waitFor();
    assert.equal(await frameElement.getAttribute("sandbox"), "");
    assert.equal(await frameElement.getAttribute("referrerpolicy"), "no-referrer");
    const frame = await (await frameElement.elementHandle()).contentFrame();
    await frame.getByRole("heading", { name: "Quarterly numbers" }).waitFor();
    assert.equal(await page.getByRole("region", { name: "Email" }).getAttribute("data-blocked-images"), "1");
    assert.equal(await frame.locator("img[data-blocked-image]").getAttribute("alt"), "Remote image");
    assert.equal(await frame.locator("script, form, meta[http-equiv=refresh], link").count(), 0);
    assert.equal(await frame.locator("body").getAttribute("data-ran"), null);
    assert.equal(await frame.getByText("click").getAttribute("title"), "Link: javascript:document.body.dataset.ran='link'");
    await keepScreenshot(page, "email-frame-blocked.png");
    assert.equal(tiles.requests.length, before, "nothing reached the picture's server");

    await page.evaluate((html) => window.zarvoTestProbe.showEmail({ html, subject: "Numbers", allowRemote: true }), hostile(image));
    const allowedElement = page.getByTitle("Email: Numbers");
    await eventually(async () => (await allowedElement.getAttribute("sandbox")) === "allow-same-origin", "the allowed frame");
    const allowed = await (await allowedElement.elementHandle()).contentFrame();
    await eventually(() => allowed.locator("img").evaluate((img) => img.complete && img.naturalWidth === 256), "the remote picture to load");
    assert.ok(tiles.requests.includes("/streets/3/4/5.png"));
    assert.equal(await allowed.locator("body").getAttribute("data-ran"), null);
    await keepScreenshot(page, "email-frame-allowed.png");
  });
});
