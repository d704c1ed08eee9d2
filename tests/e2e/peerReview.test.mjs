// Prep for Peer Review in Chromium against `zarvo --serve`: two saved maps of
// an AT&T and a T-Mobile number, no cell site database, the page written by
// the real write_text_file; then that page opened from disk, its reading
// switched, and printed by Chromium to PDF, whose pages poppler reads back
// (each map after the first starts a page) and draws as pictures kept with the
// artefacts. Then a cell site database with a list imported by the real
// program: the database's locate_job finds the file and line of a cell.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, describe, test } from "node:test";
import { keepScreenshot, programAndBrowser, recordCalls } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, openCellularMap, placeCarrierReturns, records, voice } from "./cellularCase.mjs";

const cell = (id, azimuth) => ({ cell: id, latitude: TOWER.latitude, longitude: TOWER.longitude, azimuth, beamwidth: 120 });

describe("Prep for Peer Review", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-peer-review-"));
  const saved = path.join(dataRoot, "review", "Peer Review.html");
  const listedSaved = path.join(dataRoot, "review", "Listed.html");
  // A March list of AT&T cells, imported by the program itself before it serves the page.
  const dbFolder = path.join(dataRoot, "cell sites");
  const listFile = path.join(dataRoot, "lists", "march <att>.csv");
  mkdirSync(path.dirname(listFile), { recursive: true });
  writeFileSync(listFile, "Latitude,Longitude,CellID,Tech\n41.9,-87.64,5300,LTE\n41.91,-87.65,5301,LTE\n");
  execFileSync(
    process.env.ZARVO_BIN,
    ["call", "cell_site_db", JSON.stringify({ action: "import", args: { folder: dbFolder, spec: { carrier: "att", as_of: "2024-03", label: "March sites", files: [listFile] } } })],
    { env: { ...process.env, ZARVO_TEST_DATA_ROOT: path.join(dataRoot, "import-call") }, stdio: "pipe" },
  );
  placeCarrierReturns(dataRoot, [
    carrierProfile("15550101111", [
      { ...voice("A100:voice:1", "2024-03-05T14:00:00Z", "C1"), items: [5], duration: 75 },
      // A handover: drawn on both cells under All Towers, on the first only under Start Tower.
      { ...voice("A100:voice:2", "2024-03-05T15:00:00Z", "C1"), cells: [{ cell: "C1" }, { cell: "C2" }], items: [6], duration: 30 },
      // On a cell only the database's March list places.
      { ...voice("A100:voice:3", "2024-03-06T09:00:00Z", "5300"), items: [7], duration: 20 },
    ], [cell("C1", 90), cell("C2", 210)]),
    carrierProfile(
      "15550102222",
      [{ ...voice("t1", "2024-03-05T16:00:00Z", "T9"), file: "Usage <March>.xlsx", items: [12], direction: "incoming", duration: 10 }],
      [cell("T9", 330)],
      {},
      "tmobile",
    ),
  ]);
  programAndBrowser({ dataRoot, dialogScript: { dialog_save: [saved, listedSaved] } }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const dialog = (page) => page.getByRole("dialog", { name: "Prep for Peer Review" });
  const openPrep = (page) => mapWindow(page).getByRole("button", { name: "Prep for Peer Review" }).click();
  const tick = (page, id, label) => records(page).getByRole("checkbox", { name: `Map record ${id} of ${label}` }).check();
  async function saveMap(page, name) {
    await mapWindow(page).getByRole("button", { name: "Save Map" }).click();
    const naming = page.getByRole("dialog", { name: "Name this map" });
    await naming.getByLabel("Name").fill(name);
    await naming.getByRole("button", { name: "Save" }).click();
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name, exact: true }).waitFor();
  }

  test("two saved maps without a database: the page is written, read two ways from disk, and printed a map to a page", async () => {
    const { page, context } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await openCellularMap(page, zarvo);

    await openPrep(page);
    await dialog(page).getByText("Save a map first: Prep for Peer Review lists the records mapped in the saved maps.").waitFor();
    await dialog(page).getByRole("button", { name: "Cancel" }).click();

    await tick(page, "A100:voice:1", "(555) 010-1111");
    await tick(page, "A100:voice:2", "(555) 010-1111");
    await tick(page, "t1", "(555) 010-2222");
    await saveMap(page, "Afternoon & evening");
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await mapWindow(page).getByRole("region", { name: "Map options" }).getByLabel("Start Tower").check();
    await tick(page, "A100:voice:2", "(555) 010-1111");
    await saveMap(page, "The <handover>");

    await openPrep(page);
    const prep = dialog(page);
    await prep.getByText("Afternoon & evening").waitFor();
    assert.match(await prep.locator("li").first().textContent(), /· 3 records$/);
    await prep.getByRole("button", { name: "Untick All" }).click();
    await prep.getByText("0 of 2 maps").waitFor();
    assert.equal(await prep.getByRole("button", { name: "Prepare Review of 0 Maps" }).isDisabled(), true);
    await prep.getByRole("button", { name: "Tick All", exact: true }).click();
    await keepScreenshot(page, "peer-review-dialog.png");
    await prep.getByRole("button", { name: "Prepare Review of 2 Maps" }).click();
    await prep.getByRole("status").filter({ hasText: `Saved ${saved}` }).waitFor();
    const html = readFileSync(saved, "utf8");
    assert.match(html, /<title>Peer Review: \(555\) 010-1111, \(555\) 010-2222<\/title>/);
    assert.ok(html.includes("Usage &lt;March&gt;.xlsx") && html.includes("Map: The &lt;handover&gt;"), "texts are escaped");

    // The page as another examiner opens it: from disk, with its own script and style only.
    const review = await context.newPage();
    try {
      await review.setViewportSize({ width: 1200, height: 900 });
      await review.goto(pathToFileURL(saved).href);
      const byMap = review.locator("div.by-map");
      const byTarget = review.locator("div.by-target");
      assert.deepEqual([await byMap.isVisible(), await byTarget.isVisible()], [true, false]);
      const firstColumn = (root) => root.locator("tbody tr td:first-child").allTextContents();
      // The handover call is in both maps: each lists the other under Also in.
      assert.deepEqual(await firstColumn(byMap.locator(".map-section").nth(0)), ["", "The <handover>", ""]);
      assert.deepEqual(await firstColumn(byMap.locator(".map-section").nth(1)), ["Afternoon & evening"]);
      const cellsOf = (root) => root.locator("tbody tr td:nth-child(6)").allTextContents();
      // Drawn as the maps draw it together: every tower, since the first map draws them all.
      assert.deepEqual(await cellsOf(byMap.locator(".map-section").nth(1)), ["C1 (AT&T return's own locations)C2 (AT&T return's own locations)"]);
      assert.match(await byMap.locator(".map-section").nth(1).locator(".note").first().textContent(), /1 record of the numbers in this review; each record's start tower drawn\.$/);
      await keepScreenshot(review, "peer-review-by-map.png");

      await review.getByLabel("Review by target / source").check();
      assert.deepEqual([await byMap.isVisible(), await byTarget.isVisible()], [false, true]);
      assert.deepEqual(await firstColumn(byTarget), ["Afternoon & evening", "Afternoon & evening, The <handover>", "Afternoon & evening"]);
      assert.equal((await cellsOf(byTarget))[1], "C1 (AT&T return's own locations)C2 (AT&T return's own locations)");
      await keepScreenshot(review, "peer-review-by-target.png");

      // Printed as read by map: letter pages, each map after the first beginning one.
      await review.getByLabel("Review by map").check();
      const pdf = path.join(dataRoot, "review.pdf");
      await review.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
      const pages = execFileSync("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).split("\f").filter((p) => p.trim());
      const startsWith = (text) => pages.findIndex((p) => p.trimStart().startsWith(text));
      assert.equal(startsWith("Map: The <handover>") > 0, true, "the second map begins a page");
      assert.ok(pages[0].includes("Map: Afternoon & evening"), "the first map follows the summary on the first page");
      assert.ok(!pages.join("").includes("Review by target / source"), "the reading not chosen is not printed");
      const size = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
      assert.match(size, /Page size:\s+612 x 792 pts/);
      const folder = process.env.ZARVO_E2E_ARTEFACTS;
      if (folder) {
        mkdirSync(folder, { recursive: true });
        execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "3", pdf, path.join(folder, "peer-review-print")]);
        assert.ok(existsSync(path.join(folder, "peer-review-print-1.png")));
      }
    } finally {
      await review.close();
    }
    await dialog(page).getByRole("button", { name: "Cancel" }).click();
    await dialog(page).waitFor({ state: "detached" });
  });

  test("with a cell site database: the database's job finds the file and line each listed cell came from", async () => {
    const { page } = browser;
    // The database chosen while the map is open, as its settings window announces it: the lists are read again.
    await page.evaluate((folder) => {
      localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder }));
      window.dispatchEvent(new Event("zarvo-cell-site-db-changed"));
    }, dbFolder);
    await mapWindow(page).getByRole("button", { name: "Cell Site Lists (1)" }).waitFor();
    const calls = recordCalls(page, "cell_site_db");
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await tick(page, "A100:voice:3", "(555) 010-1111");
    await saveMap(page, "Listed cell");
    await openPrep(page);
    const prep = dialog(page);
    await prep.getByRole("button", { name: "Untick All" }).click();
    await prep.getByRole("checkbox", { name: /Listed cell/ }).check();
    await prep.getByRole("button", { name: "Prepare Review of 1 Map" }).click();
    await prep.getByRole("status").filter({ hasText: `Saved ${listedSaved}` }).waitFor();
    const located = calls.filter((c) => c.action === "locate_job");
    assert.equal(located.length, 1);
    assert.equal(located[0].args.folder, dbFolder);
    assert.deepEqual(located[0].args.lists.map((l) => l.cells), [["5300"]]);

    const review = await browser.context.newPage();
    try {
      await review.goto(pathToFileURL(listedSaved).href);
      const row = review.locator("div.by-map tbody tr").first();
      assert.equal(await row.locator("td").nth(5).textContent(), "20-180 (AT&T list March 2024)march <att>.csv, line 2");
      const lists = review.locator("table").last().locator("tbody tr");
      assert.equal(await lists.count(), 1);
      const files = await lists.locator("td").nth(3).textContent();
      assert.match(files, /^march <att>\.csv1 cell used · SHA-256 [0-9a-f]{64}$/);
      await keepScreenshot(review, "peer-review-located.png");
    } finally {
      await review.close();
    }
  });
});
