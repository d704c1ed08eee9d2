// The towers used most, in Chromium against `zarvo --serve`: a case of two AT&T
// numbers whose records used four towers, one of them a sector on two masts
// 30 m apart. Tower Frequency lists the towers of one number, its workbook and
// CSV written through the real save and read back (openpyxl); Show on Map
// ranks that number's sectors in the column with their badges on the map and a
// badge's summary callout; the column's own Top Towers on Map ranks every
// number shown, Top 3 ticks three and the panel's 3D raises just those; Show
// as Heat Map turns the heat to Tower Frequency's towers without keeping it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, programAndBrowser } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";
import { TOWER, carrierProfile, mapWindow, openCellularMap, placeCarrierReturns } from "./cellularCase.mjs";

// Cells named as AT&T numbers its 4G cells: 25601 reads 100-1.
const MAST = { cell: "25601", ...TOWER, azimuth: 90, beamwidth: 120, site_name: "Main Street Mast", address: "1 Main St" };
// About 30 m east of the first mast, facing the same way: one sector with it.
const BESIDE = { cell: "25602", latitude: TOWER.latitude, longitude: -87.62964, azimuth: 90, beamwidth: 120 };
const SOUTH = { cell: "51201", latitude: 41.87, longitude: -87.64, azimuth: 200, beamwidth: 120, site_name: "South Yard" };
// No azimuth in the list: ranked as a cell of its own.
const ROUND = { cell: "76801", latitude: 41.89, longitude: -87.63 };
const NORTH = { cell: "102401", latitude: 41.91, longitude: -87.63, azimuth: 0, beamwidth: 120 };
const CELLS = [MAST, BESIDE, SOUTH, ROUND, NORTH];

const record = (id, kind, start, cells, extra = {}) => ({
  id,
  kind,
  start,
  ...(kind === "voice" || kind === "sms" ? { direction: "outgoing", other: "15550109876" } : {}),
  cells: cells.map((c) => ({ cell: c.cell })),
  ...extra,
});

describe("the towers used most", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-towers-"));
  placeCarrierReturns(dataRoot, [
    carrierProfile(
      "15550101111",
      [
        // Handed over within the sector: once for it, once at each of its two masts.
        record("v1", "voice", "2024-03-01T10:00:00Z", [MAST, BESIDE], { duration: 60 }),
        record("v2", "voice", "2024-03-01T10:10:00Z", [MAST]),
        record("s1", "sms", "2024-03-01T10:20:00Z", [BESIDE]),
        record("v3", "voice", "2024-03-01T10:30:00Z", [SOUTH]),
        record("t1", "ta", "2024-03-01T10:40:00Z", [SOUTH], { ta: 3 }),
        record("v4", "voice", "2024-03-01T10:50:00Z", [ROUND]),
      ],
      CELLS,
    ),
    carrierProfile("15550102222", [record("w1", "voice", "2024-03-01T11:00:00Z", [MAST]), record("w2", "voice", "2024-03-01T11:10:00Z", [NORTH])], CELLS),
  ]);
  const workbookPath = path.join(dataRoot, "towers.xlsx");
  const csvPath = path.join(dataRoot, "towers.csv");
  programAndBrowser({ dataRoot, dialogScript: { dialog_save: [workbookPath, csvPath] } }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const column = (page) => mapWindow(page).getByRole("region", { name: "Analytics" });
  const panel = (page) => mapWindow(page).getByRole("group", { name: "Top Towers on Map" });
  const dialog = (page) => page.getByRole("dialog", { name: "Tower Frequency" });
  const badges = (page) => mapWindow(page).locator(".top-tower-badge");
  const rowsOf = async (page) =>
    panel(page)
      .locator("li")
      .evaluateAll((items) => items.map((li) => [li.querySelector("input").checked, li.querySelector("label").innerText.replace(/\s+/g, " ").trim()]));

  test("Tower Frequency lists one number's towers and its workbook and CSV are written with the 15 headers", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await openCellularMap(page, zarvo, { search: "?test-probe" });
    await column(page).getByRole("button", { name: "Tower Frequency" }).click();
    await dialog(page).getByText("A record counts once at each tower it was on: every tower it was handed over to (the map's Handovers).").waitFor();
    await dialog(page).getByText("5 towers").waitFor();
    await dialog(page).getByLabel("Target").selectOption({ label: "(555) 010-1111 (AT&T)" });
    await dialog(page).getByText("4 towers").waitFor();
    const shown = await dialog(page)
      .locator("tbody tr")
      .evaluateAll((rows) => rows.map((r) => [...r.cells].slice(0, 9).map((c) => c.innerText)));
    assert.deepEqual(shown, [
      ["1", "200-1", "South Yard", "2", "1", "0", "0", "0", "1"],
      ["2", "100-2", "", "2", "1", "1", "0", "0", "0"],
      ["3", "100-1", "Main Street Mast", "2", "2", "0", "0", "0", "0"],
      ["4", "300-1", "", "1", "1", "0", "0", "0", "0"],
    ]);
    await keepScreenshot(page, "cellular-tower-frequency.png");
    // At 1280x800 every column shows, Last Use too, without scrolling sideways.
    await page.setViewportSize({ width: 1280, height: 800 });
    const table = dialog(page).locator(".tower-frequency-table");
    await eventually(async () => (await table.boundingBox())?.width < 1280, "the dialog at 1280x800");
    const across = await table.evaluate((t) => ({ content: t.scrollWidth, shown: t.clientWidth }));
    assert.ok(across.content <= across.shown, JSON.stringify(across));
    await keepScreenshot(page, "cellular-tower-frequency-1280.png");
    await checkLayout(page, { name: "Tower Frequency" });
    await page.setViewportSize({ width: 1400, height: 950 });

    await dialog(page).getByRole("button", { name: "Export Excel" }).click();
    await dialog(page).getByText(`Saved ${workbookPath}`).waitFor();
    await dialog(page).getByRole("button", { name: "Export CSV" }).click();
    await dialog(page).getByText(`Saved ${csvPath}`).waitFor();
    const read = JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        [
          "import json, sys, openpyxl",
          "book = openpyxl.load_workbook(sys.argv[1])",
          "sheet = book['Tower Frequency']",
          "rows = [[c.value for c in r] for r in sheet.iter_rows()]",
          "print(json.dumps({'sheets': book.sheetnames, 'header': rows[0], 'rows': rows[1:]}))",
        ].join("\n"),
        workbookPath,
      ]).toString(),
    );
    const header = [
      "Rank", "Tower", "Site Name", "Address", "Latitude", "Longitude", "Records", "Voice", "SMS", "MMS", "Data", "Signaling", "Targets", "First Use", "Last Use",
    ];
    assert.deepEqual(read.sheets, ["Tower Frequency"]);
    assert.deepEqual(read.header, header);
    assert.deepEqual(
      read.rows.map((r) => r.slice(0, 13)),
      [
        [1, "200-1", "South Yard", null, 41.87, -87.64, 2, 1, 0, 0, 0, 1, "(555) 010-1111 (AT&T)"],
        [2, "100-2", null, null, 41.88, -87.62964, 2, 1, 1, 0, 0, 0, "(555) 010-1111 (AT&T)"],
        [3, "100-1", "Main Street Mast", "1 Main St", 41.88, -87.63, 2, 2, 0, 0, 0, 0, "(555) 010-1111 (AT&T)"],
        [4, "300-1", null, null, 41.89, -87.63, 1, 1, 0, 0, 0, 0, "(555) 010-1111 (AT&T)"],
      ],
    );
    assert.ok(read.rows.every((r) => typeof r[13] === "string" && r[13] && typeof r[14] === "string" && r[14]), "first and last use written");
    const csv = readFileSync(csvPath, "utf8").split("\r\n");
    assert.equal(csv[0], header.join(","));
    assert.equal(csv.length, 6, "the header, four towers and the final line break");
  });

  test("Show on Map ranks the number's sectors in the column, badged on the map; a badge opens its summary", async () => {
    const { page } = browser;
    await dialog(page).getByRole("button", { name: "Show on Map" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await panel(page).getByText("(555) 010-1111, all records").waitFor();
    // The two masts' sector is one row; all three rows start ticked (the first five).
    assert.deepEqual(await rowsOf(page), [
      [true, "#1 Main Street Mast · 90° 3"],
      [true, "#2 South Yard · 200° 2"],
      [true, "#3 300-1 1"],
    ]);
    await eventually(async () => (await badges(page).allInnerTexts()).sort().join() === "#1,#2,#3", "a badge per ticked row");
    await badges(page).filter({ hasText: "#1" }).click();
    const callout = mapWindow(page).locator(".top-tower-callout");
    await callout.waitFor();
    const lines = await callout.locator(".map-callout-body > *").allInnerTexts();
    assert.deepEqual(lines.slice(0, 4), ["#1 most used sector", "Cells 100-1 (2), 100-2 (2) · Sector facing 90°", "1 Main St", "3 records: 2 voice, 1 SMS"]);
    assert.equal(lines.at(-1), "Target: (555) 010-1111 (AT&T)");
    await keepScreenshot(page, "cellular-top-towers.png");
  });

  test("the column's Top Towers ranks every number shown; the panel's 3D raises only the ticked rows", async () => {
    const { page } = browser;
    const toggle = column(page).getByRole("button", { name: "Top Towers on Map" });
    await toggle.click();
    await panel(page).waitFor({ state: "detached" });
    assert.equal(await badges(page).count(), 0);
    await toggle.click();
    await panel(page).getByText("All records of the numbers shown").waitFor();
    assert.deepEqual(
      (await rowsOf(page)).map(([ticked, text]) => `${ticked} ${text}`),
      ["true #1 Main Street Mast · 90° 4", "true #2 South Yard · 200° 2", "true #3 300-1 1", "true #4 400-1 · 0° 1"],
    );
    await panel(page).getByRole("button", { name: "Top 3" }).click();
    await eventually(async () => (await badges(page).count()) === 3, "three badges");

    await panel(page).getByRole("button", { name: "3D" }).click();
    const raised = await eventually(async () => {
      const found = await page.evaluate(() => window.zarvoTestProbe.renderedFeatures(["raised-columns"]));
      const heights = {};
      for (const f of found) heights[f.properties.group] = f.properties.height;
      return Object.keys(heights).length === 3 ? heights : null;
    }, "the ticked rows raised");
    const arm = 0.7 * 1609.344;
    assert.ok(Math.abs(raised["at:41.88000,-87.63000|az:90"] - 0.75 * arm) < 0.01, JSON.stringify(raised));
    assert.ok(Math.abs(raised["at:41.87000,-87.64000|az:200"] - 0.75 * arm * 0.5) < 0.01, JSON.stringify(raised));
    assert.ok(!Object.keys(raised).some((k) => k.includes("41.91000")), "the unticked row stays flat");
    assert.deepEqual((await mapWindow(page).locator(".map-3d-badge").allInnerTexts()).sort(), ["#1", "#2", "#3"]);
    // Fit to view brings the tilted view in on the raised rows.
    await mapWindow(page).getByRole("button", { name: "Fit to view" }).click();
    await page.waitForTimeout(1500);
    await keepScreenshot(page, "cellular-top-towers-3d.png");
    await mapWindow(page).locator(".map-3d-badge").filter({ hasText: "#2" }).click();
    await mapWindow(page).locator(".maplibregl-popup .map-3d-details strong").filter({ hasText: "#2 most used sector" }).waitFor();
    await panel(page).getByRole("button", { name: "None" }).click();
    await mapWindow(page).getByRole("status").filter({ hasText: "Tick towers under Top Towers on Map (Analytics, in the column) to raise them here." }).waitFor();
    await panel(page).getByRole("button", { name: "3D" }).click();
    await mapWindow(page).locator(".map-3d").waitFor({ state: "detached" });
  });

  test("Show as Heat Map turns the heat to Tower Frequency's towers, which is not kept as the map's heat", async () => {
    const { page } = browser;
    await column(page).getByRole("button", { name: "Tower Frequency" }).click();
    await dialog(page).getByRole("button", { name: "Show as Heat Map" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await mapWindow(page).locator(".leaflet-zarvo-heat-pane canvas").waitFor();
    await mapWindow(page).getByRole("button", { name: "Heat map" }).click();
    const heat = mapWindow(page).getByRole("dialog", { name: "Heat map" });
    assert.equal(await heat.getByLabel("Tower Frequency's towers").isChecked(), true);
    await keepScreenshot(page, "cellular-tower-heat.png");
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1")) ?? "{}");
    assert.notEqual(stored.heatMode, "tower-frequency");
    await heat.getByLabel("Off").check();
    await mapWindow(page).locator(".leaflet-zarvo-heat-pane canvas").waitFor({ state: "detached" });
  });
});
