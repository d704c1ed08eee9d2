// The export window in Chromium against `zarvo --serve`: its destinations and
// trees over a fixture case shown through the test probe, the remembered
// exhibit heading, the progress card on the program's events, and media hash
// values written by the real write_text_file: from answers the test gives for
// the card's states, and from the program's own hashing of fixture stores.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { eventually, freshProbePage, keepScreenshot, metaParseResult, programAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const saveFolder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-exports-"));
const vicsPath = path.join(saveFolder, "hash values.json");
const csvPath = path.join(saveFolder, "hash values.csv");
after(() => rmSync(saveFolder, { recursive: true, force: true }));

const ALICE = "meta:17841400000000001";
const STORES = { [ALICE]: "/cases/c1/media-stores/alice-media.sqlite", "meta:100000000000042": "/cases/c1/media-stores/second-media.sqlite" };

/** The Meta parse result of the front end's fixtures, with a media store on two of its profiles. */
function parseResult(stores = STORES) {
  const result = metaParseResult();
  for (const profile of result.profiles) {
    const store = stores[`meta:${profile.profile_id}`];
    if (store) profile.media_store = { path: store, count: 2, format: "sqlite" };
  }
  return result;
}

const showCase = (page, profileKey, result = parseResult()) =>
  page.evaluate(({ result, profileKey }) => window.zarvoTestProbe.showParseResult(result, profileKey), { result, profileKey });

const exportDialog = (page, name = "Export") => page.getByRole("dialog", { name });

/** Every tick of a tree: its label, whether it is ticked, and whether it is half ticked. */
const ticks = (dialog, tree) =>
  dialog
    .getByRole("group", { name: tree })
    .locator("input[type=checkbox]")
    .evaluateAll((boxes) => boxes.map((b) => [b.closest("label").textContent, b.checked, b.indeterminate]));

describe("the export window", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("opens from the dashboard with its entries, and Export Selected only while something is selected", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const dashboardExport = page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Export", exact: true });
    assert.equal(await dashboardExport.isDisabled(), true, "nothing to export without profiles");
    await showCase(page);
    await dashboardExport.click();
    const dialog = exportDialog(page);
    await dialog.waitFor();
    const entries = await dialog.locator(".export-destination").evaluateAll((buttons) =>
      buttons.map((b) => [b.querySelector("strong").textContent, b.disabled]),
    );
    assert.deepEqual(entries, [
      ["Export Bookmarked Evidence", true],
      ["Export Profiles", false],
      ["Export IPs", false],
      ["Media Hash Values", false],
    ]);
    await keepScreenshot(page, "export-destinations.png");

    await page.evaluate((profileKey) =>
      window.zarvoTestProbe.exportSelections.set("reader", {
        ownerId: "reader", profileKey, profileLabel: "alice.example", providerLabel: "Meta",
        section: "communications", sectionLabel: "Messages", itemIds: ["m1", "m2"],
      }), ALICE);
    await dialog.getByRole("button", { name: "Export Selected 2 items selected in alice.example." }).waitFor();

    await dialog.getByRole("button", { name: /^Export IPs/ }).click();
    await exportDialog(page, "Export IPs").getByText("Every address these profiles were logged at", { exact: false }).waitFor();
    assert.deepEqual(
      (await ticks(exportDialog(page, "Export IPs"), "Profiles")).map(([, on]) => on),
      [true, true, true, true, true],
      "from the dashboard every profile is ticked",
    );
    assert.equal(await page.getByRole("button", { name: "Export IPs", exact: true }).isEnabled(), true, "Export IPs runs");
    await keepScreenshot(page, "export-ips.png");
    await page.getByRole("button", { name: "Back" }).click();
    await page.evaluate(() => window.zarvoTestProbe.exportSelections.set("reader", null));
    await dialog.getByRole("button", { name: /^Export Selected/ }).waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  test("opened on a profile page it ticks only that profile in the profile, IP and media trees", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    await showCase(page, ALICE);
    await page.locator("header.top-bar").getByRole("button", { name: "Export", exact: true }).click();
    for (const [entry, title, tree] of [
      ["Export Profiles", "Export Profiles", "Profiles"],
      ["Export IPs", "Export IPs", "Profiles"],
      ["Media Hash Values", "Export Media Hash Values", "Profiles with media"],
    ]) {
      await exportDialog(page).getByRole("button", { name: new RegExp(`^${entry}`) }).click();
      const shown = await ticks(exportDialog(page, title), tree);
      const members = shown.slice(2);
      assert.equal(members.filter(([, on]) => on).length, 1, `${entry}: ${JSON.stringify(shown)}`);
      assert.equal(members[0][1], true, `${entry}: the open profile comes first`);
      assert.equal(members.length, tree === "Profiles" ? 3 : 2, `${entry}: the media tree lists only profiles with a store`);
      assert.deepEqual(shown[0].slice(1), [false, true], `${entry}: "All profiles" is half ticked`);
      if (tree !== "Profiles") await keepScreenshot(page, "export-media-hashes.png");
      await page.getByRole("button", { name: "Back" }).click();
    }
  });

  test("a heading of spaces is not kept when an exhibit export starts", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    await page.evaluate(() => localStorage.setItem("zarvo.exportHeading", "Case 24 exhibits"));
    const inventory = [
      {
        profileKey: ALICE, providerKey: "meta", providerLabel: "Meta", profileLabel: "alice.example",
        profileIdLabel: "Account ID", profileId: "17841400000000001", total: 4,
        sections: [
          { section: "communications", label: "Communications", total: 3, categories: [
            { id: "key", label: "Key evidence", color: "#dc2626", count: 2 },
            { id: "later", label: "Follow up", color: "#2563eb", count: 1 },
          ] },
          { section: "media", label: "Media", total: 1, categories: [{ id: "key", label: "Key evidence", color: "#dc2626", count: 1 }] },
        ],
      },
    ];
    await page.evaluate(({ result, inventory }) => window.zarvoTestProbe.openExportDialog(result, inventory), { result: parseResult(), inventory });
    await exportDialog(page).getByRole("button", { name: /^Export Bookmarked Evidence/ }).click();
    const dialog = exportDialog(page, "Export Bookmarked Evidence");
    await dialog.getByRole("checkbox", { name: "Everything bookmarked" }).check();
    await dialog.getByRole("radio", { name: "One export per category, for each account" }).check();
    await dialog.getByRole("checkbox", { name: /^Split by type/ }).check();
    await dialog.getByText("3 files will be written").waitFor();
    const header = dialog.getByRole("textbox", { name: "Header" });
    assert.equal(await header.inputValue(), "Case 24 exhibits");
    await header.fill("   ");
    await keepScreenshot(page, "export-bookmarks.png");
    await dialog.getByRole("button", { name: "Export 3 Exhibits" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.exportHeading")), null);
    const [started] = await page.evaluate(() => window.zarvoTestExports);
    assert.equal(started.routine, "bookmarks");
    assert.deepEqual(started.args.slice(1, 3), ["individual", "html"]);
  });
  test("the bookmark form says why it cannot export yet, keeps its choices in place, and opens on the last format", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const entry = (profileKey, profileLabel) => ({
      profileKey, providerKey: "meta", providerLabel: "Meta", profileLabel, profileIdLabel: "Account ID", profileId: profileKey.slice(5), total: 3,
      sections: [
        { section: "communications", label: "Communications", total: 2, categories: [{ id: "key", label: "Key evidence", color: "#dc2626", count: 2 }] },
        { section: "media", label: "Media", total: 1, categories: [{ id: "key", label: "Key evidence", color: "#dc2626", count: 1 }] },
      ],
    });
    const inventory = [entry(ALICE, "alice.example"), entry("meta:100000000000042", "Dave Example")];
    const openForm = async () => {
      await page.evaluate(({ result, inventory }) => window.zarvoTestProbe.openExportDialog(result, inventory), { result: parseResult(), inventory });
      await exportDialog(page).getByRole("button", { name: /^Export Bookmarked Evidence/ }).click();
      return exportDialog(page, "Export Bookmarked Evidence");
    };
    const dialog = await openForm();
    const exportButton = dialog.getByRole("button", { name: "Export Report" });
    assert.equal(await exportButton.isDisabled(), true);
    await dialog.getByRole("status").getByText("Tick the bookmarks to put in the exhibit.").waitFor();
    await keepScreenshot(page, "export-bookmarks-nothing-ticked.png");

    // Ticking opens every profile's bookmarks inside the tree; the choices below stay under the pointer.
    const boxes = () =>
      Promise.all(["Format", "Theme"].map((legend) => dialog.getByRole("group", { name: legend }).boundingBox()));
    const before = await boxes();
    await dialog.getByRole("checkbox", { name: "Everything bookmarked" }).check();
    await dialog.getByRole("button", { name: "Hide bookmarks for Dave Example" }).waitFor();
    assert.deepEqual(await boxes(), before);
    await dialog.getByRole("status").getByText("1 file will be written").waitFor();
    for (const box of before) assert.ok(box.y >= 0 && box.y + box.height <= 800, `inside the window: ${JSON.stringify(box)}`);

    // A print format is light; the choice is kept for the next export, in the settings store.
    await dialog.getByRole("radio", { name: "Dark" }).check();
    await dialog.getByRole("radio", { name: "PDF" }).check();
    const light = dialog.getByRole("radio", { name: "Light" });
    assert.deepEqual([await light.isChecked(), await light.isDisabled()], [true, true]);
    await keepScreenshot(page, "export-bookmarks-pdf.png");
    await exportButton.click();
    await dialog.waitFor({ state: "detached" });
    const [started] = (await page.evaluate(() => window.zarvoTestExports)).slice(-1);
    assert.deepEqual([started.args[2], started.args[4]], ["pdf", "light"]);
    assert.deepEqual(
      await page.evaluate(() => [localStorage.getItem("zarvo.export-exhibit-format.v1"), localStorage.getItem("zarvo.export-theme.v1")]),
      ["pdf", "dark"],
    );

    await freshProbePage(page, zarvo);
    const again = await openForm();
    assert.equal(await again.getByRole("radio", { name: "PDF" }).isChecked(), true);
    await again.getByRole("radio", { name: /^HTML/ }).check();
    assert.equal(await again.getByRole("radio", { name: "Dark" }).isChecked(), true, "the theme chosen for HTML comes back with it");
  });
});

describe("media hash values", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [vicsPath, csvPath] } }, (started) => ({ zarvo, browser } = started));

  const MD5 = "0cc175b9c0f1b6a831c399e269772661";
  const hashRow = (fields) => ({
    media_id: "", kind: "image", source_name: "", mime_type: "", local_path: "", archive_source: "", archive_member: "",
    url: "", date_taken: "", date_modified: "", status: "hashed", md5: "", sha1: "", sha256: "", size_bytes: null,
    hashed_from: "", hashed_at: "2024-03-01T12:00:00Z", detail: "", ...fields,
  });
  const rowsOf = {
    [STORES[ALICE]]: [
      hashRow({ media_id: "a1", source_name: "sent.jpg", md5: MD5, sha1: "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8", size_bytes: 51, mime_type: "image/jpeg", hashed_from: "/returns/r1.zip!media/sent.jpg", date_modified: "2023-03-01T10:00:00Z" }),
      hashRow({ media_id: "a2", status: "not_in_return", url: "https://cdn.example/only-link.jpg", detail: "Only a link was in the return; the file was not" }),
    ],
    [STORES["meta:100000000000042"]]: [
      hashRow({ media_id: "b1", source_name: "received.jpg", md5: MD5, size_bytes: 51, hashed_from: "/returns/r2.zip!inbox/received.jpg" }),
      hashRow({ media_id: "b2", source_name: "clip.mp4", kind: "video", sha256: "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb", hashed_from: "/returns/r2.zip!clip.mp4" }),
    ],
  };
  const summary = (cancelled) => ({ total: 2, hashed: 2, already_hashed: 0, not_in_return: 0, unreadable: 0, cancelled });
  const json = (route, value) => route.fulfill({ status: 200, headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });

  async function startHashExport(page, format = /^Project VIC/) {
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Export", exact: true }).click();
    await exportDialog(page).getByRole("button", { name: /^Media Hash Values/ }).click();
    const dialog = exportDialog(page, "Export Media Hash Values");
    await dialog.getByRole("radio", { name: format }).check();
    await dialog.getByRole("button", { name: "Export Hash Values" }).click();
  }

  test("the card follows the program's progress events, and Cancel stops the hashing with its notice", async () => {
    const { page } = browser;
    const feeds = [];
    let arrived;
    let hashing;
    const cancels = [];
    await page.route(/\/events$/, (route) => {
      feeds.push(route);
      arrived?.();
    });
    await page.route(/\/ipc\/hash_media_store$/, (route) => (hashing = route));
    page.on("request", (request) => request.url().endsWith("/ipc/cancel_export") && cancels.push(request));
    try {
      await freshProbePage(page, zarvo);
      await showCase(page);
      await startHashExport(page);
      const card = page.getByRole("dialog", { name: "Exporting Media Hash Values" });
      await card.getByText(/^Hashing all media for .+ \(1 of 2\)\.\.\.$/).waitFor();
      const hashArgs = await eventually(() => hashing?.request().postDataJSON(), "the hashing request");
      assert.deepEqual(hashArgs, { path: STORES[ALICE], kind: "all", algorithms: ["md5", "sha1", "sha256"], progressEvent: "export-progress", rehash: false });

      // The program's own event feed, played as the program would send it.
      while (feeds.length === 0) await new Promise((resolve) => (arrived = resolve));
      const event = (payload) => `data: ${JSON.stringify({ event: "export-progress", payload })}\n\n`;
      await feeds.shift().fulfill({
        status: 200,
        headers: { "Content-Type": "text/event-stream" },
        body: event({ current: 3, total: 10, current_path: "/returns/r1.zip!media/sent.jpg", phase: "hashing" }) + event({ phase: "packaging" }),
      });
      await card.getByText("Packaging ZIP archive...").waitFor();
      await card.getByText("Item 3 of 10").waitFor();
      await keepScreenshot(page, "export-media-hash-progress.png");

      await card.getByRole("button", { name: "Cancel" }).click();
      await card.getByRole("button", { name: "Canceling..." }).waitFor();
      await eventually(() => cancels.length > 0, "cancel_export");
      await json(hashing, summary(true));
      const notice = page.getByRole("dialog", { name: "Export Failed" });
      await notice.getByText("Export canceled. The hashes finished before it stopped were kept and will not be worked out again.").waitFor();
      await card.waitFor({ state: "detached" });
      await keepScreenshot(page, "export-media-hash-canceled.png");
      await notice.getByRole("button", { name: "OK" }).click();
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
  });

  test("the VICS file is written by the program and reads back as the VICS 2.0 document", async () => {
    const { page } = browser;
    await page.route(/\/ipc\/hash_media_store$/, (route) => json(route, summary(false)));
    await page.route(/\/ipc\/read_media_hashes$/, (route) => json(route, rowsOf[route.request().postDataJSON().path]));
    try {
      await freshProbePage(page, zarvo);
      await showCase(page);
      await startHashExport(page);
      const notice = page.getByRole("dialog", { name: "Export Complete" });
      await notice.getByText(
        "3 media hash values exported. 1 item was not hashed because the file was not in the return or could not be read and is left out of the VICS file.",
      ).waitFor();
      await notice.getByText(vicsPath).waitFor();
      await keepScreenshot(page, "export-media-hash-done.png");
    } finally {
      await page.unrouteAll({ behavior: "ignoreErrors" });
    }
    const read = execFileSync(
      "/usr/bin/python3",
      ["-c", "import json, sys; print(json.dumps(json.load(open(sys.argv[1], encoding='utf-8'))))", vicsPath],
      { encoding: "utf8" },
    );
    const document = JSON.parse(read);
    assert.equal(document["@odata.context"], "http://github.com/VICSDATAMODEL/ProjectVic/DataModels/2.0.xml/US/$metadata#Cases");
    const [only] = document.value;
    assert.deepEqual(Object.keys(only), ["CaseID", "CaseNumber", "SourceApplicationName", "SourceApplicationVersion", "Media"]);
    assert.equal(only.SourceApplicationName, "Zarvo");
    assert.equal(only.SourceApplicationVersion, "0.2.1-beta.51");
    assert.equal(only.Media.length, 2, "the picture sent and received is one entry");
    const [picture, clip] = only.Media;
    assert.equal(picture.MD5, MD5.toUpperCase());
    assert.deepEqual(picture.MediaFiles.map((f) => f.FilePath), ["/returns/r1.zip!media/sent.jpg", "/returns/r2.zip!inbox/received.jpg"]);
    assert.equal(picture.Comments.split("; ").length, 2, picture.Comments);
    assert.deepEqual(Object.keys(clip), ["MediaID", "SHA256", "IsPrecategorized", "Comments", "MediaFiles"]);
    assert.ok(readFileSync(vicsPath, "utf8").startsWith('{\n  "@odata.context"'), "indented by two spaces");
  });

  test("the program hashes fixture media stores and the CSV on disk holds their digests", async () => {
    const { page } = browser;
    const media = path.join(saveFolder, "media");
    const abc = path.join(media, "abc.jpg");
    const stores = { [ALICE]: path.join(media, "alice.sqlite"), "meta:100000000000042": path.join(media, "second.sqlite") };
    const spec = {
      "alice.sqlite": { schema: "media", rows: [
        { media_id: "a1", kind: "image", payload: { local_path: abc } },
        { media_id: "a2", kind: "image", payload: { url: "https://cdn.example/only-link.jpg" } },
      ] },
      "second.sqlite": { schema: "media", rows: [{ media_id: "b1", kind: "video", payload: { local_path: path.join(media, "gone.mp4") } }] },
    };
    execFileSync("/usr/bin/python3", ["-c", "import os, sys; os.makedirs(sys.argv[1], exist_ok=True); open(sys.argv[2], 'wb').write(b'abc')", media, abc]);
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/case_stores.py"), path.join(here, "../../backend/schema"), media], {
      input: JSON.stringify(spec),
    });
    await freshProbePage(page, zarvo);
    await showCase(page, undefined, parseResult(stores));
    await startHashExport(page, /^CSV/);
    const notice = page.getByRole("dialog", { name: "Export Complete" });
    await notice.getByText(csvPath).waitFor();
    await notice.getByRole("button", { name: "OK" }).click();

    const read = execFileSync(
      "/usr/bin/python3",
      ["-c", "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))))", csvPath],
      { encoding: "utf8" },
    );
    const [header, ...rows] = JSON.parse(read);
    const byId = Object.fromEntries(rows.map((row) => [row[header.indexOf("Media ID")], Object.fromEntries(header.map((name, i) => [name, row[i]]))]));
    assert.deepEqual(Object.keys(byId).sort(), ["a1", "a2", "b1"]);
    assert.equal(byId.a1.MD5, "900150983cd24fb0d6963f7d28e17f72");
    assert.equal(byId.a1["SHA-1"], "a9993e364706816aba3e25717850c26c9cd0d89d");
    assert.equal(byId.a1["SHA-256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    assert.equal(byId.a1["Size (bytes)"], "3");
    assert.equal(byId.a2.Note, "Only a link was in the return; the file was not");
    assert.equal(byId.b1.Note, `File not found: ${path.join(media, "gone.mp4")}`);
    assert.equal(byId.b1["SHA-256"], "");
  });
});

describe("a save name typed with another extension", () => {
  const typed = path.join(saveFolder, "ips.xlsx");
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [typed] } }, (started) => ({ zarvo, browser } = started));

  test("the IP spreadsheet, a CSV, is written under a name ending in .csv", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    await showCase(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Export", exact: true }).click();
    await exportDialog(page).getByRole("button", { name: /^Export IPs/ }).click();
    await page.getByRole("button", { name: "Export IPs", exact: true }).click();
    const notice = page.getByRole("dialog", { name: "Export Complete" });
    await notice.getByText(`${typed}.csv`, { exact: true }).waitFor();
    await keepScreenshot(page, "export-ips-named.png");
    assert.equal(existsSync(typed), false, "nothing CSV is written under the Excel name");
    const [header] = readFileSync(`${typed}.csv`, "utf8").split("\n");
    assert.match(header, /^"?Date\/Time \(/, header);
  });
});
