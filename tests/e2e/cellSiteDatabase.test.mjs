// The cell-site database window in Chromium against `zarvo --serve` with the
// real database command: the window without a folder sending to Settings, a
// folder chosen there and what the program says of it, an AT&T list imported
// after the program looked at it (and the same list again), an import that
// runs on while the page is reloaded, a processed file dropped on the window,
// a folder holding a list dropped on the main window with a Meta return, and
// removing the lists.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, dropFeed, eventually, keepFailureArtefacts, keepScreenshot, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const program = process.env.ZARVO_BIN;
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cell-sites-"));
const database = path.join(work, "Cell Sites");
mkdirSync(database);
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

/** An AT&T list: its cells carry AT&T's network code in their ECGI, and every row the list's own date. */
function attList(file, { first, rows, asOf }) {
  mkdirSync(path.dirname(file), { recursive: true });
  const lines = ["Latitude,Longitude,CellID,ECGI,As Of"];
  for (let n = 0; n < rows; n++) {
    const cell = first + n;
    lines.push(`${(40 + (n % 1000) / 1000).toFixed(4)},${(-75 - (n % 997) / 1000).toFixed(4)},${cell},310410-${cell.toString(16).toUpperCase().padStart(7, "0")},${asOf}`);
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
      [...row.children].slice(0, 7).map((cell) => cell.textContent),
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
  const started = {};
  before(async () => {
    started.zarvo = await startZarvo({
      dialogScript: { dialog_open: [database, [sites], [sites], [big]] },
    });
    started.browser = await startBrowser();
  });
  keepFailureArtefacts(() => started);
  after(async () => {
    try {
      await started.browser?.stop();
    } finally {
      await started.zarvo?.stop();
    }
  });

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

  test("dropped on the window a processed file is told apart; dropped on the main window a folder's list opens the window while the return is parsed", async () => {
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
      feed.drop([path.dirname(april), metaZip]);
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
