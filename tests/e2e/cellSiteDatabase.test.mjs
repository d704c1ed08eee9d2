// The cell-site database window in Chromium against `zarvo --serve` with the
// real database command: the window without a folder sending to Settings, a
// folder chosen there and what the program says of it, an AT&T list imported
// after the program looked at it (and the same list again), an import that
// runs on while the page is reloaded, a processed file dropped on the window,
// a folder holding a list dropped on the main window with a Meta return, and
// removing the lists. Then, with a program of its own: an archive of two
// carriers' lists added in one run that goes on behind its notice, both lists
// exported to a file and imported into an empty database (and a cut copy
// refused), and the database compacted, its old copy deleted and, after a
// restart, how the compaction ended told once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync, gzipSync } from "node:zlib";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, dropFeed, eventually, keepScreenshot, programAndBrowser, startBrowser, startZarvo } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.env.ZARVO_BIN;
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cell-sites-"));
const database = path.join(work, "Cell Sites");
mkdirSync(database);
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

/** An AT&T list (or another carrier's by its network code): its cells carry the code in their ECGI, and every row the list's own date. */
function attList(file, { first, rows, asOf, network = "310410" }) {
  mkdirSync(path.dirname(file), { recursive: true });
  const lines = ["Latitude,Longitude,CellID,ECGI,As Of"];
  for (let n = 0; n < rows; n++) {
    const cell = first + n;
    lines.push(`${(40 + (n % 1000) / 1000).toFixed(4)},${(-75 - (n % 997) / 1000).toFixed(4)},${cell},${network}-${cell.toString(16).toUpperCase().padStart(7, "0")},${asOf}`);
  }
  writeFileSync(file, `${lines.join("\n")}\n`);
  return file;
}

const sites = attList(path.join(work, "sites.csv"), { first: 5100, rows: 40, asOf: "3/15/2024" });
// Large enough that adding it outlasts a reload of the page.
const big = attList(path.join(work, "big.csv"), { first: 900000, rows: 400000, asOf: "5/1/2024" });
const april = attList(path.join(work, "Lists April", "att-april.csv"), { first: 7100, rows: 30, asOf: "4/1/2024" });
const processed = path.join(work, "Sites_processed.csv");
writeFileSync(processed, "Latitude,Longitude,CellID\n40.1,-75.1,1\n");

const callDb = (action, args) =>
  JSON.parse(execFileSync(program, ["call", "cell_site_db", JSON.stringify({ action, args })], { encoding: "utf8" }));

const NAMES = { att: "AT&T" };
const count = (n) => n.toLocaleString("en-US");
/** The columns of the window's table that the database's `lists` answer gives as they are. */
const expectedRows = () =>
  callDb("lists", { folder: database }).map((l) => [NAMES[l.carrier], l.as_of, l.label, l.precision, count(l.rows), count(l.cells), count(l.skipped)]);

const windowOf = (page) => page.getByRole("dialog", { name: "Cell Site Database" });

/** The table's rows read in one step, so a table that goes as its last list is removed reads as none. */
const shownRows = (page) =>
  windowOf(page).evaluate((win) =>
    [...win.querySelectorAll('table[aria-label="Cell site lists"] tbody tr')].map((row) =>
      [...row.children].slice(1, 8).map((cell) => cell.textContent),
    ),
  );

/** Remembers every heading of the inspection panel and the work notice that shows, however briefly. */
const watchHeadings = (page) =>
  page.evaluate(() => {
    const seen = (window.__seenHeadings = new Set());
    const look = () => {
      for (const el of document.querySelectorAll(".cell-site-inspecting h3, .cell-site-work h2")) seen.add(el.textContent);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
const seenHeadings = (page) => page.evaluate(() => [...window.__seenHeadings]);

const openFromDashboard = async (page) => {
  await page.getByRole("region", { name: "Tools" }).getByRole("heading", { name: "Cell Site Database" }).locator("..").getByRole("button").click();
  await windowOf(page).waitFor();
};

async function addShownForm(page, expected) {
  const form = windowOf(page).getByRole("form", { name: "What is this list?" });
  await form.waitFor({ timeout: 120_000 });
  for (const [label, value] of Object.entries(expected)) assert.equal(await form.getByLabel(label, { exact: true }).inputValue(), value, label);
  return form;
}

describe("the cell site database window", () => {
  let started;
  programAndBrowser({ dialogScript: { dialog_open: [database, [sites], [sites], [big]] } }, (s) => (started = s));

  test("a folder chosen in Settings, a list imported once, and an import that runs on through a reload", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page, { forGood: true });

    // Without a folder the window sends to Settings, Storage.
    await openFromDashboard(page);
    await windowOf(page).getByText("No cell site database folder is set. Choose one in Settings, under Storage.").waitFor();
    await keepScreenshot(page, "cell-site-no-folder.png");
    await windowOf(page).getByRole("button", { name: "Open Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    const part = settings.getByRole("region", { name: "Cell Site Database" });
    await part.getByRole("button", { name: "Choose Database Folder" }).click();
    await eventually(async () => (await part.getByRole("textbox", { name: "Database folder:" }).inputValue()) === database, "the chosen folder");
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.cell-site-db.v1"))), {
      folder: database,
      maintain: true,
      archive: "",
    });
    const status = callDb("status", { folder: database });
    assert.deepEqual({ exists: status.exists, lists: status.lists, sync: status.sync }, { exists: false, lists: 0, sync: false });
    await part.getByText("There is no database in this folder yet: Zarvo makes one when the first list is added.").waitFor();
    assert.equal(await part.getByText(/cloud-synced/).count(), 0);
    await keepScreenshot(page, "cell-site-settings.png");

    await part.getByRole("button", { name: "Open Cell Site Database" }).click();
    const win = windowOf(page);
    await win.getByText("The database holds no lists yet.").waitFor();

    await watchHeadings(page);
    await win.getByRole("button", { name: "Import a Cell Site List" }).click();
    const form = await addShownForm(page, { Year: "2024", Month: "03", Day: "15", Name: "sites" });
    assert.equal(await form.getByLabel("Carrier").inputValue(), "att");
    await form.getByText("Filled in from the dates inside the list.", { exact: false }).waitFor();
    assert.ok((await seenHeadings(page)).includes("Looking at the list"));
    await keepScreenshot(page, "cell-site-add-form.png");
    await form.getByRole("button", { name: "Add", exact: true }).click();
    await win.getByText("Added sites: 40 cells, 40 new places.").waitFor({ timeout: 120_000 });
    assert.deepEqual(await shownRows(page), expectedRows());
    assert.equal((await shownRows(page)).length, 1);
    await keepScreenshot(page, "cell-site-window.png");

    // The same file again: looked at, offered, and held already.
    await win.getByRole("button", { name: "Import a Cell Site List" }).click();
    await (await addShownForm(page, { Year: "2024", Month: "03", Day: "15" })).getByRole("button", { name: "Add", exact: true }).click();
    await win.getByText("This list is already in the database, so nothing was added.").waitFor({ timeout: 120_000 });
    assert.equal((await shownRows(page)).length, 1);

    // A reload while a large list is being added: the window opened again shows the job until it ends.
    await win.getByRole("button", { name: "Import a Cell Site List" }).click();
    await (await addShownForm(page, { Year: "2024", Month: "05", Day: "01", Name: "big" })).getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("alertdialog", { name: "Adding the list" }).waitFor();
    await page.reload();
    await openFromDashboard(page);
    const running = page.getByRole("alertdialog", { name: "Adding to the database" });
    await running.getByText("This was under way when the page was reloaded.").waitFor();
    await running.getByRole("button", { name: "Stop" }).waitFor();
    await keepScreenshot(page, "cell-site-work-notice.png");
    await running.waitFor({ state: "detached", timeout: 120_000 });
    await eventually(async () => (await shownRows(page)).length === 2, "the large list in the table");
    assert.deepEqual(await shownRows(page), expectedRows());
    await win.getByRole("button", { name: "Close", exact: true }).click();
  });

  test("a processed file is told apart, dropped on the window or with a folder's list on the main window, which opens the window while the return is parsed", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    const feed = await dropFeed(page);
    // A job's events would be lost while the page's feed reconnects after a drop: jobs start once it is back.
    let since = 0;
    await page.route(/\/ipc\/cell_site_db$/, async (route) => {
      if (/"action":"(inspect_job|import|remove_job)"/.test(route.request().postData() ?? "")) await feed.live(since);
      await route.continue();
    });
    try {
      await page.reload();
      await openFromDashboard(page);
      since = feed.passed();
      feed.drop([processed]);
      const win = windowOf(page);
      await win
        .getByText("Not added: Sites_processed.csv. A PROCESSED file is a return's records, and its towers stay out of the database.")
        .waitFor();
      await keepScreenshot(page, "cell-site-not-added.png");
      await win.getByRole("button", { name: "Close", exact: true }).click();

      feed.arm();
      await page.reload();
      await page.getByRole("region", { name: "Dashboard" }).waitFor();
      since = feed.passed();
      // The processed file dropped with them is told apart as on the window itself, and read as a return (one
      // with nothing Zarvo can read, which it says).
      feed.drop([path.dirname(april), processed, metaZip]);
      await win
        .getByText("Not added: Sites_processed.csv. A PROCESSED file is a return's records, and its towers stay out of the database.", { exact: false })
        .waitFor({ timeout: 120_000 });
      const unread = page.getByRole("dialog", { name: "Unable to Add the Return" });
      await unread.waitFor({ timeout: 120_000 });
      await keepScreenshot(page, "cell-site-main-window-drop.png");
      await unread.getByRole("button", { name: "OK" }).click();
      const form = await addShownForm(page, { Year: "2024", Month: "04", Day: "01", Name: "att-april" });
      await page.getByRole("complementary", { name: "Case sidebar" }).getByRole("region", { name: "META" }).waitFor({ timeout: 120_000 });
      await form.getByRole("button", { name: "Add", exact: true }).click();
      await win.getByText("Added att-april: 30 cells, 30 new places.").waitFor({ timeout: 120_000 });
      assert.deepEqual(await shownRows(page), expectedRows());
      assert.equal((await shownRows(page)).length, 3);

      // Removing asks first, runs behind its notice, and takes the list out of the table.
      await watchHeadings(page);
      for (let left = 2; left >= 0; left--) {
        await win.getByRole("table", { name: "Cell site lists" }).getByRole("button", { name: "Remove" }).first().click();
        const ask = page.getByRole("alertdialog", { name: "Remove List?" });
        await ask.getByRole("button", { name: "Remove List" }).click();
        await eventually(async () => (await shownRows(page)).length === left, `${left} lists left`);
      }
      assert.ok((await seenHeadings(page)).includes("Removing the list"));
      await win.getByText("The database holds no lists yet.").waitFor();
      assert.deepEqual(callDb("lists", { folder: database }), []);
    } finally {
      await page.unroute(/\/ipc\/cell_site_db$/);
      await feed.stop();
    }
  });
});

describe("an archive added in one run, lists moved to another database, and compaction", () => {
  const archive = path.join(work, "Archive");
  // Large enough that adding them outlasts closing the dialog.
  attList(path.join(archive, "ATT", "2026.03", "Sites.csv"), { first: 100000, rows: 150000, asOf: "3/1/2026" });
  attList(path.join(archive, "ATT", "2026.03", "Sites - Copy.csv"), { first: 100000, rows: 10, asOf: "3/1/2026" });
  attList(path.join(archive, "TMO", "2026.04", "Sites.csv"), { first: 400000, rows: 150000, asOf: "4/1/2026", network: "310260" });
  const home = path.join(work, "Archive Database");
  const elsewhere = path.join(work, "Other Computer");
  const refused = path.join(work, "Refused");
  const moved = path.join(work, "x.zarvocells");
  const cut = path.join(work, "cut.zarvocells");
  // Kept across the restart.
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cell-archive-data-"));
  let started;
  programAndBrowser({ dataRoot, dialogScript: { dialog_open: [archive, moved, moved, cut], dialog_save: [moved] } }, (s) => (started = s));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  /** Points the tool at a database folder as Settings would, and tells the open screens. */
  const useFolder = (page, folder) =>
    page.evaluate((f) => {
      localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder: f, maintain: true, archive: "" }));
      window.dispatchEvent(new Event("zarvo-cell-site-db-changed"));
    }, folder);

  test("the archive's lists are planned as the program plans them and added in one run behind a notice", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page, { forGood: true });
    await useFolder(page, home);
    await openFromDashboard(page);
    await windowOf(page).getByRole("button", { name: "Add from an Archive…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add Lists from an Archive" });
    // No archive yet: the program's refusal.
    await dialog.getByRole("button", { name: "Look at the Archive" }).click();
    await dialog.getByText("Choose the folder your lists are kept in.").waitFor();
    await dialog.getByRole("button", { name: "Choose Archive Folder" }).click();
    const table = dialog.getByRole("table", { name: "Lists in the archive" });
    await table.waitFor();
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.cell-site-db.v1"))).archive, archive);

    const planned = callDb("plan", { folder: home, root: archive, carriers: ["att", "tmobile"], since: "" });
    const readRows = () =>
      table.evaluate((t) =>
        [...t.querySelectorAll("tbody tr")].map((row) => ({
          cells: [...row.children].slice(1).map((c) => c.textContent),
          passedOver: row.lastElementChild.getAttribute("title") ?? "",
          tick: row.firstElementChild.textContent || (row.querySelector("input")?.checked ? "ticked" : "not ticked"),
        })),
      );
    const names = { att: "AT&T", tmobile: "T-Mobile" };
    const size = (n) => `${(n / 1024 / 1024).toFixed(1)} MB`;
    assert.deepEqual(
      await readRows(),
      planned.map((l) => ({
        cells: [names[l.carrier], l.as_of, l.label, String(l.files.length), size(l.bytes), "On this computer", String(l.skipped.length)],
        passedOver: l.skipped.map((s) => `${s.path}: ${s.reason}`).join("\n"),
        tick: "ticked",
      })),
    );
    assert.deepEqual(
      planned.map((l) => [l.label, l.skipped.map((s) => s.path)]),
      [
        ["AT&T 2026-03", ["Sites - Copy.csv"]],
        ["T-Mobile 2026-04", []],
      ],
    );
    await keepScreenshot(page, "cell-site-archive-dialog.png");

    // The run goes on with the dialog closed; the notice counts the lists and brings the dialog back. The
    // database window left open shows the lists added as the run ends.
    const before = (await shownRows(page)).length;
    await dialog.getByRole("button", { name: "Add 2 Lists" }).click();
    await dialog.getByText(/^Adding list 1 of 2: AT&T 2026-03/).waitFor();
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    const notice = page.getByRole("complementary", { name: "Adding lists from the archive" });
    await notice.getByText(/^Adding list \d of 2: /).waitFor();
    await keepScreenshot(page, "cell-site-archive-notice.png");
    await notice.getByText(/^Adding list 2 of 2: T-Mobile 2026-04/).waitFor({ timeout: 120_000 });
    await notice.getByText("Done: 2 lists added or held.").waitFor({ timeout: 120_000 });
    await eventually(async () => (await shownRows(page)).length === before + 2, `the window listing ${before + 2} lists`);
    await page.setViewportSize({ width: 1280, height: 800 });
    await keepScreenshot(page, "cell-site-database-window-1280.png");
    await checkLayout(page, { name: "the cell-site database window" });
    await windowOf(page).getByRole("button", { name: "Close", exact: true }).click();
    await notice.getByRole("button", { name: "Show the Results" }).click();
    const results = dialog.getByRole("table", { name: "Lists added" });
    assert.deepEqual(await results.locator("tr").allTextContents(), [
      "AT&T 2026-03Added: 150,000 cells, 150,000 new places.",
      "T-Mobile 2026-04Added: 150,000 cells, 150,000 new places.",
    ]);
    // Looked at again once the run ended: both are held now.
    await eventually(async () => (await readRows()).every((r) => r.tick === "In database"), "both lists in the database");
    assert.equal(await dialog.getByRole("button", { name: /^Add \d+ Lists?$/ }).isDisabled(), true);
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await notice.waitFor({ state: "detached" });
    assert.deepEqual(
      callDb("lists", { folder: home }).map((l) => [l.carrier, l.as_of, l.label, l.source]),
      [
        ["att", "2026-03", "AT&T 2026-03", "2026.03"],
        ["tmobile", "2026-04", "T-Mobile 2026-04", "2026.04"],
      ],
    );
  });

  test("both lists exported, imported into an empty database, and a cut copy refused", async () => {
    const { page } = started.browser;
    await openFromDashboard(page);
    const win = windowOf(page);
    await win.getByRole("checkbox", { name: "Export AT&T 2026-03" }).check();
    await win.getByRole("checkbox", { name: "Export T-Mobile 2026-04" }).check();
    await win.getByRole("button", { name: "Export 2 Lists…" }).click();
    await win.getByText(`Exported 2 lists with 300,000 cells to ${moved}`, { exact: false }).waitFor({ timeout: 120_000 });
    const text = gunzipSync(readFileSync(moved)).toString("utf8");
    assert.ok(text.split("\n")[0].startsWith('{"format":"zarvo-cell-site-lists","version":1'), text.slice(0, 80));

    const previewRows = async () => {
      const table = win.getByRole("table", { name: "Lists in the file" });
      await table.waitFor();
      return table.locator("tbody tr").allTextContents();
    };
    await useFolder(page, elsewhere);
    await win.getByText("The database holds no lists yet.").waitFor();
    await win.getByRole("button", { name: "Import Database" }).click();
    assert.deepEqual(await previewRows(), ["AT&T2026-03AT&T 2026-03150,000New", "T-Mobile2026-04T-Mobile 2026-04150,000New"]);
    await keepScreenshot(page, "cell-site-import-preview.png");
    await win.getByRole("button", { name: "Import", exact: true }).click();
    await win.getByText("Added 2 lists (AT&T 2026-03, T-Mobile 2026-04): 300,000 cells, 300,000 new places.").waitFor({ timeout: 120_000 });
    assert.equal((await shownRows(page)).length, 2);
    // A file whose lists are all held already: said so, with no form of nothing to import.
    await win.getByRole("button", { name: "Import Database" }).click();
    await win.getByText("x.zarvocells: all 2 lists are in this database already, so nothing was imported.").waitFor();
    assert.equal(await win.getByRole("table", { name: "Lists in the file" }).count(), 0);

    // The same file without its last line, as a copy cut short would be.
    writeFileSync(cut, gzipSync(text.split("\n").slice(0, -2).join("\n") + "\n"));
    await useFolder(page, refused);
    await win.getByRole("button", { name: "Import Database" }).click();
    await win.getByRole("table", { name: "Lists in the file" }).waitFor();
    await win.getByRole("button", { name: "Import", exact: true }).click();
    await win.getByText("This file is damaged or was cut short, so nothing was added. Copy it again and try again.").waitFor({ timeout: 120_000 });
    assert.deepEqual(callDb("lists", { folder: refused }), []);
    await win.getByRole("button", { name: "Close", exact: true }).click();
  });

  test("the database compacted, its old copy deleted, and after a restart the compaction's end told once", async () => {
    const { page } = started.browser;
    await useFolder(page, home);
    await openFromDashboard(page);
    const win = windowOf(page);
    await win.getByRole("button", { name: "Compact Database…" }).click();
    await page.getByRole("alertdialog", { name: "Compact the Database?" }).getByRole("button", { name: "Compact" }).click();
    await win.getByText(/^Compacted the database from [\d.]+ MB to [\d.]+ (MB|KB) in [\d.]+ s\.$/).waitFor({ timeout: 300_000 });
    const oldCopy = path.join(home, "cell-sites.before-compact.sqlite");
    await win.getByText(/^The copy from before the last compaction \(cell-sites\.before-compact\.sqlite, [\d.]+ MB\)/).waitFor();
    await keepScreenshot(page, "cell-site-compacted.png");
    assert.ok(existsSync(oldCopy));
    await win.getByRole("button", { name: "Delete Old Copy" }).click();
    await win.getByText(/^Deleted the old copy: [\d.]+ MB freed\.$/).waitFor();
    assert.equal(existsSync(oldCopy), false);
    await win.getByText("The copy from before the last compaction", { exact: false }).waitFor({ state: "detached" });
    assert.equal((await shownRows(page)).length, 2);

    await started.zarvo.stop();
    started.zarvo = await startZarvo({ dataRoot });
    await started.browser.stop();
    started.browser = await startBrowser();
    const again = started.browser.page;
    await again.goto(started.zarvo.pageUrl());
    await dismissBetaNotice(again, { forGood: true });
    await useFolder(again, home);
    await openFromDashboard(again);
    const told = windowOf(again).getByText(/^The last compaction, started .+, ended: the database went from [\d.]+ MB to [\d.]+ (MB|KB) in [\d.]+ s\./);
    await told.waitFor();
    await keepScreenshot(again, "cell-site-last-compaction.png");
    await told.getByRole("button", { name: "Dismiss" }).click();
    await told.waitFor({ state: "detached" });
    await again.reload();
    await openFromDashboard(again);
    await windowOf(again).getByText("The database file takes", { exact: false }).waitFor();
    assert.equal(await windowOf(again).getByText("The last compaction", { exact: false }).count(), 0);
  });
});

describe("a cell site list added with Open File", () => {
  let started;
  programAndBrowser({ dialogScript: { dialog_open: [sites] } }, (s) => (started = s));

  test("goes to the cell site database window as a dropped list does, and is not parsed as a return", async () => {
    const { zarvo, browser } = started;
    const { page } = browser;
    const folder = path.join(work, "Open File Sites");
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await page.evaluate((folder) => localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder, maintain: true, archive: "" })), folder);
    await page.reload();
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
    await addShownForm(page, { Year: "2024", Month: "03", Day: "15", Name: "sites" });
    await keepScreenshot(page, "cell-site-open-file.png");
    await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"));
    assert.equal(await page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button").count(), 0);
    assert.equal(await page.getByRole("dialog", { name: "Unable to Add the Return" }).count(), 0);
  });
});
