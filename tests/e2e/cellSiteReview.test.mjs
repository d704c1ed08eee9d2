// Cell Site Review in Chromium against `zarvo --serve` with the real database
// command: the month lists are the ones the map's real add_return_cells makes
// of a return's cells when it opens. A month without a list of its own raises
// the map's warnings and its Months row, mapping its records says which list
// placed them once, a cell's list is chosen and set back, Import a List…
// opens the database window with what each list places here, the
// acknowledgement puts the warnings away, and a list added later says which
// records it now places until the notice is dismissed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, openCellularMap, placeCarrierReturns, records, voice } from "./cellularCase.mjs";

const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cell-site-review-"));
const dbFolder = path.join(dataRoot, "cell sites");
const site = (cell, bearing) => ({ cell, ...TOWER, azimuth: bearing, beamwidth: 120 });
// The first number's return delivers March's cells; its April call has no April list, so March's places it.
const contribution = { carrier: "att", label: "Review return", files: [], months: [{ month: "2024-03", records: 3, cells: [site("1106177", 90), site("1106178", 210)] }] };
placeCarrierReturns(dataRoot, [
  carrierProfile(
    "15550107777",
    [voice("a1", "2024-03-04T10:00:00Z", "1106177"), voice("a2", "2024-03-05T10:00:00Z", "1106177"), voice("a3", "2024-04-02T10:00:00Z", "1106177")],
    [site("1106177", 90)],
    { cell_site_contribution: contribution },
  ),
  // The second number's every record is of March, which has its list.
  carrierProfile("15550108888", [voice("b1", "2024-03-06T10:00:00Z", "1106178")], [site("1106178", 210)]),
]);

describe("Cell Site Review", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dataRoot }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const review = (page) => page.getByRole("dialog", { name: "Cell Site Review" });
  const warnings = (page) => mapWindow(page).getByRole("button", { name: /⚠ Warnings/ });
  const monthRows = (page) =>
    review(page)
      .getByRole("table", { name: "Months" })
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((row) => [...row.cells].map((c) => c.textContent.trim())));

  test("a month without its own list warns, and mapping it tells which list placed it, once", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await openCellularMap(page, zarvo, { stored: { "zarvo.cell-site-db.v1": { folder: dbFolder } } });
    await warnings(page).waitFor({ timeout: 60_000 });
    assert.equal((await warnings(page).textContent()).trim(), "⚠ Warnings (1) Review");
    assert.equal(await warnings(page).getAttribute("title"), "Records paired with a list of another month, or cells in no list: open Cell Site Review");

    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    const told = mapWindow(page).getByRole("status", { name: "Mapped records" });
    await told.waitFor();
    assert.deepEqual(await told.locator("p").allTextContents(), ["1 cell of (555) 010-7777's April 2024 records was matched to the March 2024 list."]);
    await keepScreenshot(page, "cell-site-review-mapped.png");
    await told.getByRole("button", { name: "Dismiss" }).click();
    await told.waitFor({ state: "detached" });
    // Mapped again, the same list and month are not told of twice.
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => /^1 cell site from 4 mapped records$/.test((await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? ""), "the records mapped again");
    await page.waitForTimeout(300);
    assert.equal(await told.count(), 0);
  });

  test("the review: each number's months, another month's cell, a list chosen and set back", async () => {
    const { page } = browser;
    await warnings(page).click();
    await review(page).waitFor();
    const tabs = review(page).getByRole("tab");
    assert.deepEqual(await tabs.allTextContents(), ["(555) 010-7777AT&T · ⚠ Warnings", "(555) 010-8888AT&T"]);
    assert.equal(await tabs.first().getAttribute("aria-selected"), "true");
    assert.deepEqual(await monthRows(page), [
      ["March 2024", "AT&T", "2", "March 2024 list", "Its own month's list"],
      ["April 2024", "AT&T", "1", "March 2024 list", "No April 2024 AT&T list in the database. Import one if you have it. Import a List…"],
    ]);
    const other = review(page).getByRole("region", { name: "Cells placed from another month's list (1)" });
    assert.deepEqual(
      await other.locator("tbody td").evaluateAll((cells) => cells.slice(0, 3).map((c) => c.textContent)),
      ["4321-1", "April 2024", "1"],
    );
    await keepScreenshot(page, "cell-site-review.png");

    const chooser = other.getByRole("combobox", { name: "Placed from: 1106177" });
    assert.deepEqual(await chooser.locator("option").allTextContents(), ["Automatic: March 2024", "March 2024 list", "The return's own location"]);
    await chooser.selectOption({ label: "The return's own location" });
    // The choice is the cell's, in every month it is used.
    await review(page).getByRole("region", { name: "Cells placed as you chose (2)" }).waitFor();
    assert.deepEqual((await monthRows(page)).map((row) => row[3]), ["March 2024 list, as you chose", "as you chose"]);
    // A chosen cell is no warning: the button goes until it is set back.
    await warnings(page).waitFor({ state: "detached" });
    await review(page).getByRole("button", { name: "Set All 1 Chosen Cell Back to Automatic" }).click();
    await other.waitFor();
    await warnings(page).waitFor();

    await tabs.nth(1).click();
    assert.deepEqual(await monthRows(page), [["March 2024", "AT&T", "1", "March 2024 list", "Its own month's list"]]);
    assert.equal(await review(page).getByRole("button", { name: /^Acknowledge/ }).count(), 0);
    await tabs.first().click();
  });

  test("Import a List… opens the database window with what each list places here", async () => {
    const { page } = browser;
    await review(page).getByRole("button", { name: "Import a List…" }).click();
    await review(page).waitFor({ state: "detached" });
    const database = page.getByRole("dialog", { name: "Cell Site Database" });
    await database.waitFor();
    await eventually(async () => (await database.getByRole("row").filter({ hasText: "4 records, 2 cells" }).count()) === 1, "March's list used by both numbers");
    await database.getByRole("button", { name: "Close" }).click();
    await database.waitFor({ state: "detached" });
  });

  test("acknowledged, the warnings go, and come back when asked", async () => {
    const { page } = browser;
    await mapWindow(page).getByRole("region", { name: "Other" }).getByRole("button", { name: "Cell Site Review" }).click();
    await review(page).getByRole("button", { name: "Acknowledge: Don't Show Again for These Records" }).click();
    await review(page).getByRole("tab", { name: /· ✓ Acknowledged/ }).waitFor();
    await warnings(page).waitFor({ state: "detached" });
    await review(page).getByRole("button", { name: "Acknowledged: Show Warnings Again" }).click();
    await warnings(page).waitFor();
    await review(page).getByRole("button", { name: "Acknowledge: Don't Show Again for These Records" }).click();
    await review(page).getByRole("button", { name: "Done" }).click();
    await review(page).waitFor({ state: "detached" });
    assert.equal(await warnings(page).count(), 0);
  });

  test("a list added later: which records it now places, until dismissed", async () => {
    const { page } = browser;
    // April's list, added by the program's own command as another window would, puts the same cell on the same spot.
    const cli = path.join(dataRoot, "cli");
    mkdirSync(cli, { recursive: true });
    const args = { folder: dbFolder, carrier: "att", label: "Later return", files: [], months: [{ month: "2024-04", records: 1, cells: [site("1106177", 90)] }] };
    execFileSync(process.env.ZARVO_BIN, ["call", "cell_site_db", JSON.stringify({ action: "add_return_cells", args })], {
      env: { ...process.env, ZARVO_TEST_DATA_ROOT: cli },
    });
    await page.evaluate(() => window.dispatchEvent(new Event("zarvo-cell-site-db-changed")));
    const changed = mapWindow(page).getByRole("status", { name: "Lists changed" });
    await changed.waitFor();
    assert.equal((await changed.locator("p").textContent()).trim(), "1 record now uses AT&T's April 2024 list. It did not move.");
    await changed.getByRole("button", { name: "Dismiss" }).click();
    await changed.waitFor({ state: "detached" });
    // Read again, the lists are known now.
    await page.evaluate(() => window.dispatchEvent(new Event("zarvo-cell-site-db-changed")));
    await eventually(async () => /^1 cell site from 4 mapped records$/.test((await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? ""), "the records placed again");
    await page.waitForTimeout(1000);
    assert.equal(await changed.count(), 0);
  });
});
