// The cellular map in Chromium against `zarvo --serve` with the real back end:
// the fixture AT&T and T-Mobile returns parsed from their folders, the map
// opened from the sidebar's Start Mapping with the profile shown first, its
// development notice at each opening until it is put away for good, the
// records listed under the map and Map All in Table drawing them on their
// cells with a sector entry per number in the legend; then a case of three
// AT&T numbers of the test's own: two on one sector, stepped, with three
// overlapping timing-advance bands, and a number of 3,001 records whose
// mapping asks first; a click where the three bands overlap, Modify Sector,
// the bands as heat, names, a saved map opened again from the sidebar, the cell-site dots of a
// database the real add_return_cells filled, a record's row menu, a carrier's
// estimate, a Google account's point brought in, the map's own menu, a place
// in a folder, tower numbers kept apart, the frame's Screenshot, the numbers'
// Cellular Records sections with the SIM two AT&T numbers share, and files
// dropped on the map. The records table: Export Records written through the
// real write_data_url_file and read back by openpyxl, rows copied as lines
// with their HTML escaped, a filter and its chip, handovers under Start Tower,
// pictures saved and copied as PNG, and a table of 100,000 records that draws
// only the rows in sight. Tower callouts and the callout explanation slide.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { bundleForPage, dismissBetaNotice, dropFeed, eventually, keepScreenshot, programAndBrowser, recordCalls, recordShellCalls } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, notice, numberToggles, openCellularMap, openFolder, placeCarrierReturns, records, sidebar, startMapping, voice } from "./cellularCase.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-map-"));
execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/carrier_returns.py"), path.join(work, "returns")]);
const returnOf = (carrier) => path.join(work, "returns", carrier);
after(() => rmSync(work, { recursive: true, force: true }));

describe("the cellular map window", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnOf("att"), returnOf("tmobile")] } }, (started) => ({ zarvo, browser } = started));

  test("opens from Start Mapping with the numbers, lists their records and maps them all", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await openFolder(page, "AT&T");
    await page.getByRole("region", { name: "Dashboard" }).waitFor();
    await openFolder(page, "T-MOBILE");

    await startMapping(page);
    await notice(page).waitFor();
    await keepScreenshot(page, "cellular-map-notice.png");
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await notice(page).waitFor({ state: "detached" });

    const numbers = numberToggles(page);
    await eventually(async () => (await numbers.count()) === 2, "both numbers in the side column");
    const labels = await numbers.allTextContents();
    assert.ok(labels.some((l) => l.endsWith("AT&T")), labels.join(" / "));
    assert.ok(labels.some((l) => l.endsWith("T-Mobile")), labels.join(" / "));

    const rows = records(page).locator("tbody tr[data-key]");
    await eventually(async () => (await rows.count()) > 0, "the records listed");
    await eventually(async () => /^0 cell sites from 0 mapped records$/.test((await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? ""), "the summary");

    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => {
      const text = (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";
      const match = /^(\d+) cell sites? from (\d+) mapped records?$/.exec(text);
      return match !== null && Number(match[1]) > 0 && Number(match[2]) > 0;
    }, "records mapped on their cells");
    const legendChips = mapWindow(page).locator(".legend-chip-sector");
    await eventually(async () => (await legendChips.count()) > 0, "the legend's sector entries");
    assert.ok((await mapWindow(page).locator(".leaflet-cellular-sectors-pane path").count()) > 0, "sectors are drawn");
    await keepScreenshot(page, "cellular-map-mapped.png");
  });

  test("the development notice shows at each opening until Don't show this again", async () => {
    const { page } = browser;
    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    await startMapping(page);
    await notice(page).waitFor();
    await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    // The dashboard's Cellular Analysis tool is the other way in.
    const tool = page.locator("[data-feature='zarvo-cellular-analysis']");
    await tool.getByRole("button", { name: "Open" }).click();
    await records(page).locator("tbody tr[data-key]").first().waitFor();
    assert.equal(await notice(page).count(), 0);
  });
});

const band = (id, start, ta, metres) => ({ id, kind: "ta", start, ta, ta_metres: metres, network: "4G", cells: [{ cell: "C1" }] });
const sector = { cell: "C1", ...TOWER, azimuth: 90, beamwidth: 120, site_name: "<b>Lakeside</b>" };
const far = { cell: "F1", latitude: 42.5, longitude: -88.5, azimuth: 0, beamwidth: 120 };
const SITE_A = { cell: "V2", latitude: 41.9, longitude: -87.7, azimuth: 0, beamwidth: 120 };
const SITE_B = { cell: "V3", latitude: 41.95, longitude: -87.75, azimuth: 90, beamwidth: 120 };
const SITE_C = { cell: "V4", latitude: 42.0, longitude: -87.8, azimuth: 180, beamwidth: 120 };
// A call handed over twice, on three towers.
const handedOver = { id: "h1", kind: "voice", direction: "incoming", start: "2024-03-02T12:00:00Z", other: "15550109876", duration: 40, cells: [{ cell: "V2", tot: 20 }, { cell: "V3", tot: 15 }, { cell: "V4" }] };
const many = Array.from({ length: 3001 }, (_, i) => voice(`m${i}`, new Date(Date.UTC(2024, 3, 1) + i * 60_000).toISOString(), "F1"));
// The third number's return delivers 16,000 cells round its own far cell: the window adds them to the database as April's list.
const SITES_IN_VIEW = 16_000;
const returnCells = Array.from({ length: SITES_IN_VIEW }, (_, i) => ({
  cell: String(5_000_000 + i),
  latitude: Number((far.latitude - 0.003 + Math.floor(i / 160) * 0.00006).toFixed(5)),
  longitude: Number((far.longitude - 0.006 + (i % 160) * 0.000075).toFixed(5)),
  site_name: `Field ${i}`,
}));
const contribution = { carrier: "att", label: "Third return", files: [], months: [{ month: "2024-04", records: 3001, cells: returnCells }] };
// One SIM in two AT&T numbers is shared; the same IMSI at Verizon is another carrier's and is not.
const SIM = { imsi: "310410123456789" };
// A fifth number's towers, numbered by first use: P1 to P4 one record each, and P5 when the call begun on P3 was handed to it.
// P6 stands 2 m from P1: one tower with it, until it is separated.
const route = [
  ...Array.from({ length: 5 }, (_, i) => ({ cell: `P${i + 1}`, latitude: 40.7 + i * 0.004, longitude: -74.0 + i * 0.006, azimuth: 60 * i, beamwidth: 120 })),
  { cell: "P6", latitude: 40.70002, longitude: -74.0, azimuth: 300, beamwidth: 120 },
];
const routeEvents = [
  { ...voice("r1", "2024-03-05T08:00:00Z", "P1"), duration: 60 },
  { ...voice("r6", "2024-03-05T08:05:00Z", "P6"), duration: 30 },
  { id: "r2", kind: "sms", direction: "incoming", start: "2024-03-05T08:10:00Z", other: "15550109876", cells: [{ cell: "P2" }] },
  { ...voice("r3", "2024-03-05T08:20:00Z", "P3"), duration: 1500, cells: [{ cell: "P3" }, { cell: "P5", at: "2024-03-05T08:40:00Z" }] },
  { id: "r4", kind: "ta", start: "2024-03-05T08:30:00Z", ta_metres: 676, network: "4G", cells: [{ cell: "P4" }] },
  // A text with no cell site: ticked, it is listed in the Not Mapped callout.
  { id: "r5", kind: "sms", direction: "outgoing", start: "2024-03-05T08:50:00Z", other: "15550109876", unplaced: "no_cell" },
];

describe("the cellular map of numbers sharing a sector", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-sector-"));
  const dbFolder = path.join(dataRoot, "cell sites");
  placeCarrierReturns(dataRoot, [
    carrierProfile(
      "15550101111",
      [voice("a1", "2024-03-01T10:00:00Z", "C1"), band("t1", "2024-03-01T10:01:00Z", 3, 200), band("t2", "2024-03-01T10:02:00Z", 4, 210), band("t3", "2024-03-01T10:03:00Z", 5, 220)],
      [sector],
      SIM,
    ),
    carrierProfile(
      "15550102222",
      // The second call has no cell, only the carrier's estimate of where the phone was.
      [voice("b1", "2024-03-01T09:00:00Z", "C1"), { ...voice("b2", "2024-03-01T09:30:00Z", "C1"), cells: [], fix: { latitude: 41.885, longitude: -87.625, method: "AFLT", accuracy: 150 } }],
      [sector],
      SIM,
    ),
    carrierProfile("15550103333", many, [far], { cell_site_contribution: contribution }),
    // Two towers of the Verizon number stand a few metres apart (V1 and V5): their numbers would cover each other.
    carrierProfile(
      "15550104444",
      [voice("v1", "2024-03-02T09:00:00Z", "V1"), voice("v2", "2024-03-02T09:05:00Z", "V5"), handedOver],
      [
        { cell: "V1", latitude: 41.95, longitude: -87.7, azimuth: 0, beamwidth: 120 },
        { cell: "V5", latitude: 41.95004, longitude: -87.70004, azimuth: 180, beamwidth: 120 },
        SITE_A,
        SITE_B,
        SITE_C,
      ],
      SIM,
      "verizon",
    ),
    carrierProfile("15550105555", routeEvents, route),
    // Another source of the case: a Google account's located record, its text written as markup.
    {
      provider: "google",
      profile_id: "ann@example.com",
      key: "google:ann@example.com",
      display_name: "Ann Example",
      identifiers: [],
      names: [],
      usernames: [],
      emails: ["ann@example.com"],
      phones: [],
      sources: [{ provider: "google", file_name: "Location History.json" }],
      location_records: [{ latitude: 41.878, longitude: -87.628, date_time: "2024-03-01T09:15:00Z", label: "<i>Coffee</i> stop", radius_meters: 120 }],
    },
  ]);
  const workbookPath = path.join(dataRoot, "records.xlsx");
  const picturePath = path.join(dataRoot, "picture.png");
  const slidePath = path.join(dataRoot, "slide.png");
  const shot = path.join(dataRoot, "cellular-shot.png");
  programAndBrowser({ dataRoot, dialogScript: { dialog_save: [workbookPath, picturePath, slidePath, shot] } }, (started) => ({ zarvo, browser } = started));
  // After the program has stopped writing its logs there.
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const numberButton = (page, number) => numberToggles(page).filter({ hasText: new RegExp(number) });
  // Puts every number but the one given off the map, whatever the window showed before.
  async function showOnly(page, number) {
    for (const button of await numberToggles(page).all()) {
      const wanted = (await button.textContent()).includes(number);
      if ((await button.getAttribute("aria-pressed")) !== String(wanted)) await button.click();
    }
  }
  const summaryText = async (page) => (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";

  test("two numbers on one sector: one shading each, the first-loaded number's drawn first", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await openCellularMap(page, zarvo, { stored: { "zarvo.cell-site-db.v1": { folder: dbFolder } } });
    // The two AT&T numbers with one SIM, once, in the column's banner; the Verizon number with that IMSI is not among them.
    const banner = mapWindow(page).getByRole("note").filter({ hasText: "⚠ Shared SIM or phone" });
    assert.deepEqual(await banner.locator("p").allTextContents(), ["(555) 010-1111 and (555) 010-2222 share IMSI 310410123456789"]);
    await numberButton(page, "010-3333").click();
    await numberButton(page, "010-4444").click();
    await numberButton(page, "010-5555").click();
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 5 mapped records", "the two numbers mapped");
    const fills = await mapWindow(page)
      .locator(".leaflet-cellular-sectors-pane path[stroke='none']")
      .evaluateAll((paths) => paths.map((p) => p.getAttribute("fill")));
    assert.deepEqual(fills, ["#2563eb", "#dc2626"], "one shading per number, the second drawn over the first");
    // The first-loaded number's shading is the outer ring of the inset, the second's the wedge inside it.
    // Once the map has settled on them.
    await page.waitForTimeout(800);
    const fillsAt = async (metres) =>
      page.evaluate(
        ({ x, y }) =>
          document
            .elementsFromPoint(x, y)
            .filter((e) => e.matches(".leaflet-cellular-sectors-pane path[stroke='none']"))
            .map((e) => e.getAttribute("fill")),
        await eastOfTower(page, metres),
      );
    assert.deepEqual(await fillsAt(150), ["#dc2626"], "the second number's wedge near the tower");
    assert.deepEqual(await fillsAt(272), ["#2563eb"], "the first number's ring at the inset's edge");
    await keepScreenshot(page, "cellular-map-sector.png");
  });

  // Screen points east of the tower along the sector's azimuth, from the badge and the bands' drawn extent.
  async function eastOfTower(page, metres) {
    // The badge is drawn again as the map settles after the table's first layout.
    await mapWindow(page).locator(".cellular-site-number").first().waitFor();
    const badge = await mapWindow(page).locator(".cellular-site-number").first().boundingBox();
    const bands = await mapWindow(page).locator(".leaflet-cellular-bands-pane path").evaluateAll((paths) => paths.map((p) => p.getBoundingClientRect().right));
    const tower = { x: badge.x + badge.width / 2, y: badge.y + badge.height / 2 };
    // The nearest band (200 m out, one 78.07 m step wide) ends furthest in.
    const pixelsPerMetre = (Math.min(...bands) - tower.x) / (200 + 78.07);
    return { x: tower.x + metres * pixelsPerMetre, y: tower.y };
  }

  test("a click where three bands overlap lists them, the last drawn first; the bands lie above the shading", async () => {
    const { page } = browser;
    const at = await eastOfTower(page, 250);
    await page.mouse.click(at.x, at.y);
    const popup = mapWindow(page).locator(".cellular-band-popup");
    await popup.waitFor();
    assert.equal(await popup.locator("strong").textContent(), "3 timing advance arcs here, the top one first");
    const entries = await popup.locator("li").allTextContents();
    assert.deepEqual(
      entries.map((e) => e.split(":")[0]),
      ["Timing advance 5", "Timing advance 4", "Timing advance 3"],
    );
    await keepScreenshot(page, "cellular-map-bands.png");
    // The popup is above the map: Escape closes it and the window stays.
    await page.keyboard.press("Escape");
    await popup.waitFor({ state: "detached" });
    assert.equal(await mapWindow(page).isVisible(), true);

    // The bands as heat put the sectors, bands and towers away; Off brings them back.
    await mapWindow(page).getByRole("button", { name: "Heat map" }).click();
    const heat = mapWindow(page).getByRole("dialog", { name: "Heat map" });
    await heat.getByLabel("Timing advance arcs").check();
    await eventually(async () => (await mapWindow(page).locator(".leaflet-cellular-sectors-pane path").count()) === 0, "the sectors put away");
    assert.equal(await mapWindow(page).locator(".cellular-site-number").count(), 0);
    assert.equal(await mapWindow(page).locator(".leaflet-zarvo-heat-pane canvas").count(), 1);
    await keepScreenshot(page, "cellular-map-band-heat.png");
    await heat.getByLabel("Off").check();
    await mapWindow(page).locator(".cellular-site-number").waitFor();
    await mapWindow(page).getByRole("button", { name: "Heat map" }).click();
  });

  test("the rendering options, Modify Sector and the tower numbers' colour, each kept with the case", async () => {
    const { page } = browser;
    // A larger inset from the rendering options shades further out from the tower.
    const reach = () => mapWindow(page).locator(".leaflet-cellular-sectors-pane path[stroke='none']").first().evaluate((p) => p.getBoundingClientRect().height);
    const before = await reach();
    await mapWindow(page).getByRole("button", { name: "Adjust cell rendering" }).click();
    await mapWindow(page).getByLabel("Inset (%)").fill("80");
    await eventually(async () => (await reach()) > before * 1.5, "the shading reaches further");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).inset, 0.8);
    await mapWindow(page).getByLabel("Inset (%)").fill("25");
    await mapWindow(page).getByRole("button", { name: "Adjust cell rendering" }).click();

    const at = await eastOfTower(page, 100);
    await page.mouse.click(at.x, at.y, { button: "right" });
    const menu = mapWindow(page).getByRole("menu", { name: "Sector C1" });
    await menu.getByRole("menuitem", { name: "Modify Sector…" }).click();
    const dialog = page.getByRole("dialog", { name: "Modify Sector C1" });
    assert.match(await dialog.textContent(), /<b>Lakeside<\/b>\. The carrier gives azimuth 90° and beamwidth 120°\. Changes are kept with the case\./);
    await dialog.getByLabel("Azimuth (degrees)").fill("200");
    await dialog.getByLabel("Size: arm length (mi)").fill("0.5");
    await dialog.getByLabel("Inset (% of the arm)").fill("40");
    await dialog.getByRole("button", { name: "Save" }).click();
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1")));
    assert.deepEqual(stored.overrides, { C1: { azimuth: 200, beamwidth: 120, arm: 0.5 * 1609.344, inset: 0.4 } });
    await keepScreenshot(page, "cellular-map-modified-sector.png");

    // The tower numbers: one colour for all from the badge's menu, then each carrier's again.
    const badge = mapWindow(page).locator(".cellular-site-number").first();
    await badge.click({ button: "right" });
    const numberMenu = mapWindow(page).getByRole("group", { name: "Tower number color" }).first();
    await numberMenu.getByRole("button", { name: "Purple" }).click();
    await eventually(async () => (await badge.evaluate((b) => getComputedStyle(b).backgroundColor)) === "rgb(124, 58, 237)", "every number in purple");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).numberColor, "#7c3aed");
    await numberMenu.getByRole("button", { name: "Back to Carrier Colors" }).click();
    await eventually(async () => (await badge.evaluate((b) => getComputedStyle(b).backgroundColor)) !== "rgb(124, 58, 237)", "the carrier's colour again");
    // A click on the bare map puts the menu away.
    const area = await mapWindow(page).locator(".map-leaflet").boundingBox();
    await page.mouse.click(area.x + area.width * 0.75, area.y + area.height * 0.8);
    await numberMenu.waitFor({ state: "detached" });
  });

  test("a number named in Manage Names shows with its name; a saved map reopens from the sidebar where it was", async () => {
    const { page } = browser;
    await mapWindow(page).getByRole("button", { name: "Manage Names" }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-1111").fill("  Ann  ");
    await names.getByRole("button", { name: "Save" }).click();
    await numberButton(page, "Ann \\(555\\) 010-1111").waitFor();
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).names, { 15550101111: "Ann" });

    const badgeAt = async () => {
      const box = await mapWindow(page).locator(".cellular-site-number").first().boundingBox();
      return box && [Math.round(box.x), Math.round(box.y)];
    };
    await page.mouse.move(700, 300);
    await page.mouse.wheel(0, -400);
    await page.waitForTimeout(600);
    const before = await badgeAt();
    await mapWindow(page).getByRole("button", { name: "Save Map" }).click();
    const naming = page.getByRole("dialog", { name: "Name this map" });
    await naming.getByLabel("Name").fill("Lakeside morning");
    await naming.getByRole("button", { name: "Save" }).click();
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "Lakeside morning", exact: true }).waitFor();

    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    await sidebar(page).getByRole("button", { name: /^Lakeside morning/ }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 5 mapped records", "the saved map's records mapped again");
    await eventually(async () => JSON.stringify(await badgeAt()) === JSON.stringify(before), "the saved map's view");
    await keepScreenshot(page, "cellular-map-saved-map.png");
  });

  const countText = async (page) => (await records(page).locator(".cellular-records-count").textContent()) ?? "";

  test("the records table exports its rows to a workbook, copies them as escaped lines, filters and picks handovers", async () => {
    const { page, context } = browser;
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(zarvo.pageUrl()).origin });
    // A name no workbook can hold as it stands: a non-character, a lone surrogate and markup.
    await mapWindow(page).getByRole("button", { name: "Manage Names" }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-9876").evaluate((input) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "Bo\uFFFEb \uD800<img src=x>");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await names.getByRole("button", { name: /^Color \d+ Named Numbers?$/ }).click();
    await names.getByRole("button", { name: "Save" }).click();
    const bobColor = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).nameColors["15550109876"];
    assert.match(bobColor, /^#[0-9a-f]{6}$/);

    await showOnly(page, "010-1111");
    await eventually(async () => (await countText(page)).startsWith("4 records,"), "the first number's four records");
    // The Start field's calendar opens on the records' first month, offering only their days, inside the window.
    await page.setViewportSize({ width: 1280, height: 800 });
    await records(page).locator('[title="Choose Start on a calendar"]').click();
    const calendar = page.locator(".date-calendar");
    assert.equal(await calendar.locator("h3").textContent(), "March 2024");
    const days = await calendar.locator("button[data-day]:not([disabled])").evaluateAll((buttons) => buttons.map((b) => b.dataset.day));
    // Nothing is recorded before 1 March: no earlier day, nor month, is offered.
    assert.equal(days[0], "2024-03-01");
    assert.equal(await calendar.getByRole("button", { name: "Previous month" }).isDisabled(), true);
    const box = await calendar.boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1280 && box.y + box.height <= 800, `inside the window: ${JSON.stringify(box)}`);
    await keepScreenshot(page, "cellular-records-start-calendar.png");
    await calendar.getByRole("button", { name: "Cancel" }).click();
    await page.setViewportSize({ width: 1400, height: 950 });
    await records(page).getByRole("button", { name: "Export…" }).click();
    const dialog = page.getByRole("dialog", { name: "Export Records" });
    await dialog.getByLabel("Color code records").check();
    await dialog.getByLabel("Cell Fill").check();
    await dialog.getByRole("button", { name: "Configure…" }).click();
    // The last column cannot be unticked.
    const exported = dialog.getByRole("list", { name: "Columns exported" }).getByRole("checkbox");
    for (let left = await exported.count(); left > 1; left--) {
      await exported.first().click();
      await eventually(async () => (await exported.count()) === left - 1, "one column fewer");
    }
    assert.equal(await exported.first().isDisabled(), true);
    await dialog.getByRole("button", { name: "Reset Columns to Default" }).click();
    await dialog.getByRole("list", { name: "Columns not exported" }).getByLabel("Other Party Name").click();
    await dialog.getByText("Columns, in order (21)").waitFor();
    await keepScreenshot(page, "cellular-records-export-dialog.png");
    await dialog.getByRole("button", { name: "Export All Table Results (4)" }).click();
    await dialog.getByText(`Exported 4 records to ${workbookPath}`).waitFor();

    const read = JSON.parse(
      execFileSync("/usr/bin/python3", [
        "-c",
        [
          "import json, sys, zipfile, openpyxl",
          "path = sys.argv[1]",
          "sheet = openpyxl.load_workbook(path)['Records']",
          "header = [c.value for c in sheet[1]]",
          "named = [r[header.index('Other Party Name')] for r in sheet.iter_rows(min_row=2) if r[header.index('Other Party Name')].value]",
          "print(json.dumps({'parts': sorted(zipfile.ZipFile(path).namelist()), 'sheets': openpyxl.load_workbook(path).sheetnames,",
          "  'freeze': sheet.freeze_panes, 'header': header, 'bold': all(c.font.b for c in sheet[1]), 'rows': sheet.max_row - 1,",
          "  'named': [[c.value, c.fill.fgColor.rgb, c.font.color.rgb] for c in named],",
          "  'times': [[c.is_date, c.number_format, c.value.isoformat() if c.is_date else c.value] for c in list(sheet.iter_cols(min_row=2, max_col=1))[0]]}))",
        ].join("\n"),
        workbookPath,
      ]).toString(),
    );
    assert.deepEqual(read.parts, ["[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"]);
    assert.deepEqual(read.sheets, ["Records"]);
    assert.equal(read.freeze, "A2");
    assert.equal(read.bold, true);
    assert.equal(read.rows, 4);
    // The case is shown in UTC: its Date/Time column is the UTC one, written once though both are chosen.
    assert.deepEqual(read.header, [
      "Date/Time (UTC)", "Target #", "Target Name", "Type", "Direction", "Calling Number", "Calling Name", "Called Number", "Called Name",
      "Duration", "Tower", "Cells", "Cell Latitude", "Cell Longitude", "Azimuth", "Tech", "TA / Distance", "Tower List", "Notes", "Other Party Name",
    ]);
    // The times are date cells of the date-time format, not texts.
    for (const [isDate, format, value] of read.times) assert.deepEqual([isDate, format], [true, "yyyy-mm-dd hh:mm:ss"], `a date cell: ${value}`);
    assert.deepEqual(read.times.map(([, , value]) => value).sort(), ["2024-03-01T10:00:00", "2024-03-01T10:01:00", "2024-03-01T10:02:00", "2024-03-01T10:03:00"]);
    assert.deepEqual(read.named, [["Bob <img src=x>", `FF${bobColor.slice(1).toUpperCase()}`, read.named[0][2]]]);
    assert.match(read.named[0][2], /^FF(000000|FFFFFF)$/);
    await dialog.getByRole("button", { name: "Close" }).click();

    // Rows ticked for export, copied as lines of text with their HTML escaped.
    await records(page).getByRole("button", { name: "Export…" }).click();
    await dialog.getByRole("button", { name: "Select Rows for Export" }).click();
    const bar = records(page).getByRole("group", { name: "Select rows for export" });
    await bar.getByText("0 of 4 ticked. Tick rows in the first column.").waitFor();
    await records(page).getByRole("checkbox", { name: "Export record a1 of (555) 010-1111" }).check();
    await bar.getByRole("button", { name: "Copy Rows" }).click();
    await records(page).getByText("Copied 1 row as lines of text: paste them into a document.").waitFor();
    const clipboard = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      return { text: await (await item.getType("text/plain")).text(), html: await (await item.getType("text/html")).text() };
    });
    assert.match(clipboard.text, /^\(555\) 010-1111 \(Ann\)\r\n.+, Outgoing Voice Call to \(555\) 010-9876 \(Bo/);
    assert.ok(clipboard.html.includes("&lt;img src=x&gt;"), clipboard.html);
    assert.ok(!clipboard.html.includes("<img"), clipboard.html);
    await keepScreenshot(page, "cellular-records-selection.png");
    await bar.getByRole("button", { name: "Cancel" }).click();

    // A filter, then every choice picked again: the filter and its chip go. The filter hides records without
    // unticking them: what was on the map before is on it again after.
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => /^4 records, [1-9]\d* mapped/.test(await countText(page)), "the records mapped");
    const onMap = async () => [await countText(page), await summaryText(page)].join(" | ");
    const before = await onMap();
    await records(page).getByRole("button", { name: "Filter Other Party" }).click();
    const panel = page.getByRole("dialog", { name: "Filter Other Party" });
    await panel.getByLabel(/^\(Blanks\)/).uncheck();
    await panel.getByText("1 of 2 picked").waitFor();
    await panel.getByRole("button", { name: "OK" }).click();
    await records(page).getByRole("button", { name: "Other Party: 1 of 2 ✕" }).waitFor();
    assert.match(await countText(page), /^1 record,/);
    await keepScreenshot(page, "cellular-records-filtered.png");
    await records(page).getByRole("button", { name: "Filter Other Party" }).click();
    await panel.getByLabel("(Select All)").check();
    await panel.getByRole("button", { name: "OK" }).click();
    await eventually(async () => (await countText(page)).startsWith("4 records,"), "every record again");
    assert.equal(await records(page).getByRole("button", { name: /^Other Party: / }).count(), 0);
    await eventually(async () => (await onMap()) === before, `the map as before the filter: ${before}`);
    await records(page).getByRole("button", { name: "Clear Map" }).click();

    // A row's right-click menu names its other party in Manage Names.
    await records(page).locator("tr[data-key$='|a1']").click({ button: "right" });
    await page.getByRole("menu", { name: "Record" }).getByRole("menuitem", { name: /^Name \(555\) 010-9876 / }).click();
    await names.getByLabel("Name of (555) 010-9876").waitFor();
    await names.getByRole("button", { name: "Cancel" }).click();

    // Under Start Tower a record of three cells, expanded, has only its first cell ticked.
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    const options = mapWindow(page).getByRole("region", { name: "Map options" });
    await options.getByLabel("Start Tower").check();
    await showOnly(page, "010-4444");
    await records(page).getByRole("checkbox", { name: "Map record h1 of (555) 010-4444" }).check();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 1 mapped record", "the start tower only");
    await records(page).locator("tr[data-key$='|h1']").getByTitle("Show each handover, with its own time, to map or leave off").click();
    const cellTicks = records(page).getByRole("checkbox", { name: /^Map (first cell|handover \d of 2) of record h1$/ });
    assert.deepEqual(await Promise.all((await cellTicks.all()).map((t) => t.isChecked())), [true, false, false]);
    await keepScreenshot(page, "cellular-records-handovers.png");
    await cellTicks.nth(2).check();
    await eventually(async () => (await summaryText(page)) === "2 cell sites from 1 mapped record", "the picked handover mapped too");
    await options.getByLabel("All Towers").check();
    await records(page).getByRole("button", { name: "Clear Map" }).click();
  });

  test("a picture drawn from an SVG is saved through the program and copied as a PNG at its size; markup that does not parse fails in words", async () => {
    const { page } = browser;
    await page.evaluate(bundleForPage({ "copyPicture, savePicture, svgToPng": "cellular/model/pictures.ts" }, "(globalThis as any).__pictures = { copyPicture, savePicture, svgToPng };"));
    const svg =
      '<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080"><rect width="1920" height="1080" fill="#fef3c7"/>' +
      '<text x="40" y="80" font-size="48">Tower 3 &amp; &lt;Lakeside&gt;</text></svg>';
    assert.equal(await page.evaluate((s) => globalThis.__pictures.savePicture(s, 1920, 1080, "Tower 3"), svg), picturePath);
    const png = readFileSync(picturePath);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1920, 1080]);
    await page.evaluate((s) => globalThis.__pictures.copyPicture(s, 1600, 1200), svg);
    const copied = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      const bitmap = await createImageBitmap(await item.getType("image/png"));
      return [bitmap.width, bitmap.height];
    });
    assert.deepEqual(copied, [1600, 1200]);
    const unescaped = svg.replace("&lt;Lakeside&gt;", "<Lakeside & Co>");
    assert.equal(await page.evaluate((s) => globalThis.__pictures.svgToPng(s, 10, 10).then(() => "drawn", (e) => e.message), unescaped), "The picture could not be drawn.");
  });

  test("mapping 3,001 unmapped records asks first; 3,000 do not", async () => {
    const { page } = browser;
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    // The saved map opened before holds its view; let go, so that the map goes to the third number's tower.
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "View Held" }).click();
    await showOnly(page, "010-3333");
    // Only the rows in sight are drawn: the count says how many the table holds.
    await eventually(async () => (await records(page).locator(".cellular-records-count").textContent()) === "3,001 records, 0 mapped", "the third number's records");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    const question = page.getByRole("alertdialog", { name: "Map these records?" });
    await question.waitFor();
    assert.match(await question.textContent(), /Map 3,001 records\? Each one draws its cell sites, sectors and arcs, and this many can slow the map\./);
    await question.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await summaryText(page), "0 cell sites from 0 mapped records");

    await records(page).locator("tbody tr[data-key]").first().getByRole("checkbox").check();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 1 mapped record", "one record ticked");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 3001 mapped records", "the other 3,000 mapped without a question");
    assert.equal(await question.count(), 0);
  });

  test("cell-site dots of the view come from the database, one request per settled view", async () => {
    const { page } = browser;
    const sites = recordCalls(page, "cell_site_db");
    const asked = () => sites.filter((c) => c.action === "sites");
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "Hold View" }).click();
    await mapWindow(page).getByRole("region", { name: "Map options" }).getByLabel(/^AT&T/).check();
    const key = mapWindow(page).locator(".cellular-dots-key");
    await key.getByText("AT&T Towers").waitFor();
    await key.getByText("Zoom in to see them all").waitFor();
    assert.equal(asked().length, 1);
    const { carrier, list, limit, folder } = asked()[0].args;
    assert.deepEqual({ carrier, list: typeof list, limit, folder }, { carrier: "att", list: "number", limit: 15000, folder: dbFolder });
    assert.match(await key.getAttribute("title"), /AT&T: April 2024 list/);
    await keepScreenshot(page, "cellular-map-site-dots.png");

    // The map's lists button opens the database window over the map, with the list the dots come from.
    await mapWindow(page).getByRole("button", { name: "Cell Site Lists (1)" }).click();
    const lists = page.getByRole("dialog", { name: "Cell Site Database" });
    await lists.getByRole("table", { name: "Cell site lists" }).getByRole("cell", { name: "Third return", exact: true }).waitFor();
    await keepScreenshot(page, "cellular-map-cell-site-lists.png");
    await lists.getByRole("button", { name: "Close", exact: true }).click();
    await lists.waitFor({ state: "detached" });

    // A drag in small steps moves the view many times; the sites are asked for once it settles.
    const area = await mapWindow(page).locator(".map-leaflet").boundingBox();
    const start = { x: area.x + area.width / 2, y: area.y + area.height / 2 };
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(start.x - i * 20, start.y - i * 5);
    await page.mouse.up();
    await eventually(async () => asked().length === 2, "one request after the drag");
    await page.waitForTimeout(800);
    assert.equal(asked().length, 2);
    const [first, second] = asked().map((c) => c.args);
    assert.ok(second.east > first.east && second.south < first.south, "the box follows the view");

    // Header option 3: the header put away, the mapped records' dates in a box on the map.
    const options = mapWindow(page).getByRole("region", { name: "Map options" });
    await options.getByLabel("Option 3: no header; dates in a box").check();
    const datesBox = mapWindow(page).locator(".cellular-dates-box");
    assert.equal(await datesBox.textContent(), "April 1, 2024 12:00:00 AM to April 3, 2024 2:00:00 AM");
    await eventually(async () => !(await mapWindow(page).getByText("Cellular Map", { exact: true }).isVisible()), "the header put away");
    await keepScreenshot(page, "cellular-map-dates-box.png");
    await options.getByLabel("Option 1: numbers and carriers").check();
    await mapWindow(page).getByText("Cellular Map", { exact: true }).waitFor();
  });

  test("tower callouts: handover marks between towers, the columns, Copy Rows, Not Mapped and the Callout Explanation slide", async () => {
    const { page, context } = browser;
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(zarvo.pageUrl()).origin });
    // Copied lines carry their HTML form with colour coding on; a name with markup must arrive as text.
    await page.evaluate(() => localStorage.setItem("zarvo.cellular-record-export.v1", JSON.stringify({ colorCode: true })));
    const saves = recordShellCalls(page, "dialog_save");
    await mapWindow(page).getByRole("region", { name: "Map options" }).getByLabel(/^AT&T/).uncheck();
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "View Held" }).click();
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await showOnly(page, "010-5555");
    await mapWindow(page).getByRole("button", { name: "Manage Names" }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-5555").fill("<img src=x> & Co");
    await names.getByRole("button", { name: "Save" }).click();
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "5 cell sites from 5 mapped records", "the fifth number's towers");
    await page.waitForTimeout(600);

    const badge = (n) => mapWindow(page).locator(".cellular-site-number").filter({ hasText: new RegExp(`^${n}$`) });
    const callout = (n) => mapWindow(page).locator(".site-callout").filter({ has: page.locator(".site-callout-number", { hasText: new RegExp(`^${n}$`) }) });
    const menu = page.getByRole("menu", { name: "Callout menu" });
    // A point of a callout that nothing lies over: another callout or the map's imagery note may cover part of it.
    const uncovered = async (n) => {
      const point = await callout(n).evaluate((box) => {
        const r = box.getBoundingClientRect();
        for (let y = r.top + 6; y < r.bottom; y += 8)
          for (let x = r.left + 12; x < r.right - 12; x += 12) {
            const top = document.elementFromPoint(x, y);
            if (top && box.contains(top) && !top.closest("button")) return { x, y };
          }
        return null;
      });
      assert.ok(point, `some of callout ${n} is uncovered`);
      return point;
    };
    const openMenu = async (n) => {
      const { x, y } = await uncovered(n);
      await page.mouse.click(x, y, { button: "right" });
      await menu.waitFor();
    };
    // The other party was named by the workbook check above; its name shows as text.
    const BOB = "(Bo\uFFFEb \uD800<img src=x>)";
    for (const n of [3, 5]) await badge(n).click();
    await callout(3).waitFor();
    await callout(5).waitFor();
    assert.equal(await callout(3).locator(".site-callout-title > span").first().textContent(), "CID P3");
    assert.deepEqual(await callout(3).locator(".site-callout-line").allTextContents(), [`8:20:00 AM UTC, Outgoing Voice, (555) 010-9876 ${BOB}, 25:00, 120°`]);

    // The columns: the last one shown cannot be unticked; the default comes back, and Handover goes at the end.
    await openMenu(3);
    await menu.getByRole("menuitem", { name: "Modify Callouts ▸" }).click();
    const shown = menu.getByRole("group", { name: "Show in each line" });
    const ticks = shown.getByRole("list").first().getByRole("checkbox");
    await ticks.first().waitFor();
    for (let left = await ticks.count(); left > 1; left--) {
      // A click, not uncheck(): the next column's tick takes the first place, still ticked.
      await ticks.first().click();
      await eventually(async () => (await ticks.count()) === left - 1, "one column fewer");
    }
    const last = ticks;
    assert.equal(await last.isDisabled(), true, "the last shown column cannot be unticked");
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.cellular-callout-columns.v1")), JSON.stringify(["distance"]));
    await shown.getByRole("button", { name: "Reset Columns to Default" }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.cellular-callout-columns.v1")), null);
    await shown.getByRole("checkbox", { name: "Handover (H1 ← T3)" }).check();
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });
    assert.deepEqual(await callout(3).locator(".site-callout-line").allTextContents(), [`8:20:00 AM UTC, Outgoing Voice, (555) 010-9876 ${BOB}, 25:00, 120°, H1 → T5`]);
    assert.deepEqual(await callout(5).locator(".site-callout-line").allTextContents(), [`8:20:00 AM UTC, Outgoing Voice, (555) 010-9876 ${BOB}, 240°, H1 ← T3`]);

    // View 3 sums the tower up, view 1 lists each event again; the choice is kept with the case.
    const viewDot = (n) => callout(3).getByRole("group", { name: "Callout view" }).getByRole("button", { name: `View ${n}` });
    await viewDot(3).dispatchEvent("click");
    await eventually(async () => (await callout(3).locator(".site-callout-summary").allTextContents()).join() === "At 8:20:00 AM UTC, 1 voice call", "the summary");
    assert.deepEqual(Object.values(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).calloutViews), [3]);
    await viewDot(1).dispatchEvent("click");
    await callout(3).locator(".site-callout-line").waitFor();

    // Copy Rows: the callout's record as lines of text under the target's number, the HTML escaped.
    await openMenu(3);
    await menu.getByRole("menuitem", { name: "Copy Rows" }).click();
    await records(page).getByText("Copied 1 row from the callout as lines of text: paste them into a document.").waitFor();
    const copied = await page.evaluate(async () => {
      const [item] = await navigator.clipboard.read();
      return { text: await (await item.getType("text/plain")).text(), html: await (await item.getType("text/html")).text() };
    });
    const [heading, line, ...more] = copied.text.split("\r\n");
    assert.deepEqual({ heading, more }, { heading: "(555) 010-5555 (<img src=x> & Co)", more: [] });
    assert.match(line, /, Outgoing Voice Call to \(555\) 010-9876 \(Bo.+\), 25min$/);
    assert.match(copied.html, /\(555\) 010-5555 \(&lt;img src=x&gt; &amp; Co\)/);
    assert.doesNotMatch(copied.html, /<img/);

    // A ticked text with no cell site is listed in the Not Mapped callout; closing it unticks the text.
    await records(page).getByRole("checkbox", { name: "Map record r5 of (555) 010-5555" }).check();
    const notMapped = mapWindow(page).locator(".site-callout").filter({ hasText: "Not Mapped" });
    await notMapped.waitFor();
    assert.deepEqual(await notMapped.locator(".site-callout-line").allTextContents(), [`8:50:00 AM UTC, Outgoing SMS, (555) 010-9876 ${BOB}`]);
    await keepScreenshot(page, "cellular-map-callouts.png");
    await notMapped.getByRole("button", { name: "Close this label" }).click();
    await notMapped.waitFor({ state: "detached" });
    assert.equal(await records(page).getByRole("checkbox", { name: "Map record r5 of (555) 010-5555" }).isChecked(), false);

    // The slide of tower 3's line, saved as a 1920-wide PNG under the tower's name.
    await openMenu(3);
    await menu.getByRole("menuitem", { name: "Callout Explanation…" }).click();
    const slide = page.getByRole("dialog", { name: "Callout Explanation" });
    await slide.getByRole("img", { name: "The callout explained" }).waitFor();
    await keepScreenshot(page, "cellular-callout-explanation.png");
    await slide.getByRole("button", { name: "Save Picture" }).click();
    await slide.getByText(`Saved: ${slidePath}`).waitFor();
    assert.equal(saves.at(-1).defaultPath, "Callout Explanation - Tower 3.png");
    const png = readFileSync(slidePath);
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.equal(png.readUInt32BE(16), 1920);
    await slide.getByRole("button", { name: "Close" }).click();

    // Two antennas 2 m apart are one tower until it is separated, and one again when put back together.
    await badge(1).click();
    await callout(1).waitFor();
    assert.equal(await callout(1).locator(".site-callout-title > span").first().textContent(), "CIDs P1, P6");
    await openMenu(1);
    await menu.getByRole("menuitem", { name: "Separate This Tower" }).click();
    await eventually(async () => (await summaryText(page)) === "6 cell sites from 5 mapped records", "each antenna its own tower");
    // The two badges now lie on each other: a click on the record's row opens its tower's callout.
    await records(page).locator("tbody tr").filter({ hasText: "8:00:00 AM" }).locator("td").nth(1).click();
    await callout(1).waitFor();
    assert.equal(await callout(1).locator(".site-callout-title > span").first().textContent(), "CID P1");
    await openMenu(1);
    await menu.getByRole("menuitem", { name: "Put Tower Back Together" }).click();
    await eventually(async () => (await summaryText(page)) === "5 cell sites from 5 mapped records", "one tower again");
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).towersApart, []);

    // A saved map keeps which callouts were open and where they were dragged.
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "Hold View" }).click();
    // Tower 3's callout alone, so that no other box lies over it.
    // Dispatched: the map's imagery note may lie over a close button.
    for (const n of [1, 5]) await callout(n).getByRole("button", { name: "Close this label" }).dispatchEvent("click");
    await callout(5).waitFor({ state: "detached" });
    await page.waitForTimeout(600);
    const before = await callout(3).boundingBox();
    // Toward the middle of the map, where nothing clamps it.
    const area = await mapWindow(page).locator(".map-leaflet").boundingBox();
    const hold = await uncovered(3);
    await page.mouse.move(hold.x, hold.y);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width * 0.35, area.y + area.height * 0.6, { steps: 5 });
    await page.mouse.up();
    const dragged = await callout(3).boundingBox();
    assert.ok(Math.hypot(dragged.x - before.x, dragged.y - before.y) > 40, "the callout was dragged");
    await mapWindow(page).getByRole("button", { name: "Save Map" }).click();
    const naming = page.getByRole("dialog", { name: "Name this map" });
    await naming.getByLabel("Name").fill("Route");
    await naming.getByRole("button", { name: "Save" }).click();
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await callout(3).waitFor({ state: "detached" });
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "Route", exact: true }).click();
    await callout(3).waitFor();
    await eventually(async () => {
      const box = await callout(3).boundingBox();
      return Math.abs(box.x - dragged.x) < 2 && Math.abs(box.y - dragged.y) < 2;
    }, "tower 3's callout where it was dragged");
    assert.equal(await callout(5).count(), 0);
  });

  test("the row menu, an estimate, another source's point and its radius, the heat of its points, the map's cell-site menu, a place in a folder, tower numbers kept apart and the Screenshot", async () => {
    const { page } = browser;
    // The tower callouts' check above put AT&T's cell sites away.
    await mapWindow(page).getByRole("region", { name: "Map options" }).getByLabel(/^AT&T/).check();
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "View Held" }).click();
    await showOnly(page, "010-2222");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 1 mapped record", "the second number's call");
    const shading = mapWindow(page).locator(".leaflet-cellular-sectors-pane path[stroke='none']");
    assert.equal(await shading.count(), 1);

    // Add to Not Mapped: the record stays ticked and its tower keeps its number, but nothing is drawn on it.
    const rowMenu = page.getByRole("menu", { name: "Record" });
    await records(page).locator("tbody tr[data-key]").first().click({ button: "right" });
    // The other party carries the name the workbook check gave it.
    assert.deepEqual(await rowMenu.getByRole("menuitem").allTextContents(), ["Name (555) 010-9876 (Bo\uFFFEb \uD800<img src=x>)…", "Name (555) 010-2222…", "Add to Not Mapped"]);
    await keepScreenshot(page, "cellular-map-row-menu.png");
    await rowMenu.getByRole("menuitem", { name: "Add to Not Mapped" }).click();
    await eventually(async () => (await shading.count()) === 0, "nothing drawn on the tower");
    assert.equal(await summaryText(page), "1 cell site from 1 mapped record");
    await mapWindow(page).locator(".cellular-site-number").first().hover();
    await mapWindow(page).getByText("Site 1: its records are listed in Not Mapped.").waitFor();
    await records(page).locator("tbody tr[data-key]").first().click({ button: "right" });
    await rowMenu.getByRole("menuitem", { name: "Map on Its Tower" }).click();
    await eventually(async () => (await shading.count()) === 1, "drawn on its tower again");
    // Its Name item opens Manage Names at the other party's number.
    await records(page).locator("tbody tr[data-key]").first().click({ button: "right" });
    await rowMenu.getByRole("menuitem", { name: /^Name \(555\) 010-9876 / }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-9876").waitFor();
    await names.getByRole("button", { name: "Cancel" }).click();

    // The call without a cell: a click on its row draws the carrier's estimate, and a click on that its callout.
    await records(page).locator("tbody tr[data-key]").nth(1).locator("td").nth(1).click();
    const estimate = mapWindow(page).locator("path.cellular-estimate-dot");
    await estimate.waitFor();
    // Dispatched: the map's imagery note may lie over the dot while the map pans to it.
    await estimate.dispatchEvent("click");
    const callouts = mapWindow(page).locator(".cellular-point-callout");
    await callouts.first().waitFor();
    assert.match(await callouts.first().textContent(), /AFLTLatitude 41\.885000Longitude -87\.625000Radius 150 m \(0\.09 mi\)/);
    // The Precision column's header tick takes every estimate in the table off the map; its button maps one again.
    const everyEstimate = records(page).getByRole("checkbox", { name: "Map every estimate in the table" });
    assert.equal(await everyEstimate.isChecked(), true);
    await everyEstimate.uncheck();
    await estimate.waitFor({ state: "detached" });
    await records(page).getByRole("button", { name: "±150 m" }).click();
    await estimate.waitFor();
    assert.equal(await records(page).getByRole("checkbox", { name: "Map the estimate of record b2" }).isChecked(), true);

    // The number's colour menu: precision locations in a colour of their own split its swatch and recolour its estimate.
    const sources = mapWindow(page).getByRole("region", { name: "Sources" });
    const storedSettings = async () => JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1")));
    const colours = sources.getByRole("button", { name: /^Colors: .*010-2222/ });
    const colourMenu = sources.getByRole("group", { name: /^Colors: .*010-2222/ });
    const recordsColour = await estimate.getAttribute("fill");
    assert.notEqual(recordsColour, "#7c3aed");
    await colours.click();
    assert.deepEqual(await colourMenu.locator(":scope > span").allTextContents(), ["Records", "Precision locations"]);
    await colourMenu.getByRole("group", { name: /^Precision locations of / }).getByRole("button", { name: "Purple" }).click();
    await eventually(async () => (await estimate.getAttribute("fill")) === "#7c3aed", "the estimate in the precision colour");
    assert.match(await colours.locator(".cellular-swatch").getAttribute("style"), /linear-gradient\(135deg, rgb\(.+\) 50%, rgb\(124, 58, 237\) 50%\)/);
    assert.deepEqual(Object.values((await storedSettings()).precisionColors), ["#7c3aed"]);
    await keepScreenshot(page, "cellular-map-number-colors.png");
    await colourMenu.getByRole("button", { name: "Precision Locations Same as Records" }).click();
    await eventually(async () => (await estimate.getAttribute("fill")) === recordsColour, "the estimate in the number's colour again");
    assert.doesNotMatch(await colours.locator(".cellular-swatch").getAttribute("style"), /gradient/);
    assert.deepEqual((await storedSettings()).precisionColors, {});
    await colours.click();
    await colourMenu.waitFor({ state: "detached" });

    // The Google account brought in: its point in the table, drawn when ticked, its markup shown as text.
    assert.match(await sources.getByRole("heading", { name: /Other Location Sources/ }).textContent(), /^Other Location Sources \(1\)$/);
    await sources.getByRole("button", { name: /^Google / }).click();
    const pointRow = records(page).locator("tbody tr[data-key]").filter({ hasText: "Google" });
    // A click on its row ticks it, goes to it and opens its callout.
    await pointRow.click();
    const dot = mapWindow(page).locator("path.cellular-source-dot");
    await dot.waitFor();
    const radii = mapWindow(page).locator(".leaflet-cellular-points-pane path:not(.cellular-source-dot):not(.cellular-estimate-dot)");
    assert.equal(await radii.count(), 2, "the estimate's radius and the point's");
    await eventually(async () => (await callouts.count()) === 2, "the point's callout");
    assert.ok(await pointRow.getByRole("checkbox").isChecked());
    const inView = async () => {
      const [d, map] = [await dot.boundingBox(), await mapWindow(page).locator(".map-leaflet").boundingBox()];
      return d && map && d.y > map.y && d.y + d.height < map.y + map.height * 0.8;
    };
    await eventually(inView, "the map at the point");
    assert.match(await callouts.nth(1).textContent(), /<i>Coffee<\/i> stop/);
    assert.equal(await callouts.locator("i").count(), 0);
    await dot.click({ button: "right" });
    const pointMenu = mapWindow(page).getByRole("menu", { name: "Shaded Radius" });
    await pointMenu.getByRole("menuitem", { name: "Remove Shaded Radius" }).click();
    await eventually(async () => (await radii.count()) === 1, "the point's radius put away");
    // Its menu puts Google's connectors away and brings them back, the callout staying open.
    const connectors = mapWindow(page).locator("svg.map-callout-connector");
    const connected = await connectors.count();
    for (const [item, count, hidden] of [["Hide Google Connectors", connected - 1, true], ["Show Google Connectors", connected, false]]) {
      await dot.click({ button: "right" });
      const connectorItem = mapWindow(page).getByRole("menu", { name: "Connectors" }).getByRole("menuitem", { name: item });
      await connectorItem.waitFor();
      // The popup fades in.
      if (hidden) await page.waitForTimeout(400).then(() => keepScreenshot(page, "cellular-map-point-menu.png"));
      await connectorItem.click();
      await eventually(async () => (await connectors.count()) === count, item);
      await eventually(async () => (await storedSettings()).hiddenConnectors?.includes("google") === hidden, `${item}: kept with the case`);
      assert.equal(await callouts.count(), 2);
    }
    assert.ok((await mapWindow(page).locator(".legend-chip-square").count()) > 0, "the source's legend entry");
    await keepScreenshot(page, "cellular-map-points.png");

    // The heat offers the source's points; a period of one's own asks for its dates.
    await mapWindow(page).getByRole("button", { name: "Heat map" }).click();
    const heat = mapWindow(page).getByRole("dialog", { name: "Heat map" });
    await heat.getByLabel("Google locations").check();
    await heat.getByLabel("A period").check();
    await heat.getByLabel("To", { exact: true }).waitFor();
    assert.equal(await mapWindow(page).locator(".leaflet-zarvo-heat-pane canvas").count(), 1);
    await keepScreenshot(page, "cellular-map-source-heat.png");
    await heat.getByLabel("Off").check();
    await heat.getByLabel("All records").check();
    await mapWindow(page).getByRole("button", { name: "Heat map" }).click();

    // The map's own menu: the cell-site dots' choices, then a place added there.
    const area = await mapWindow(page).locator(".map-leaflet").boundingBox();
    const at = { x: area.x + area.width * 0.2, y: area.y + area.height * 0.25 };
    await page.mouse.click(at.x, at.y, { button: "right" });
    const mapMenu = page.getByRole("menu", { name: "Map menu" });
    await mapMenu.getByRole("menuitem", { name: /^Show Cell Sites: AT&T$/ }).click();
    const siteChoices = mapMenu.getByRole("menu", { name: "Show Cell Sites" }).getByRole("menuitemcheckbox");
    assert.deepEqual(await siteChoices.allTextContents(), ["Off", "Auto", "AT&T", "Verizon"]);
    assert.equal(await siteChoices.nth(2).getAttribute("aria-checked"), "true");
    await keepScreenshot(page, "cellular-map-sites-menu.png");
    await siteChoices.first().click();
    await mapWindow(page).locator(".cellular-dots-key").waitFor({ state: "detached" });
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).siteCarriers, []);

    await page.mouse.click(at.x, at.y, { button: "right" });
    await mapMenu.getByRole("menuitem", { name: "Add a place" }).click();
    const editor = page.getByRole("dialog", { name: "Add a place" });
    await editor.getByRole("button", { name: "Add Place" }).click();
    await editor.waitFor({ state: "detached" });
    const locations = mapWindow(page).getByRole("region", { name: "Locations" });
    const place = locations.getByRole("button", { pressed: true });
    await place.waitFor();
    // Below the places: the column's own space, whose menu adds a folder.
    const column = locations.locator(".cellular-locations");
    const below = await column.boundingBox();
    await column.click({ button: "right", position: { x: 8, y: below.height - 4 } });
    await page.getByRole("menu", { name: "Locations" }).getByRole("menuitem", { name: "Add Folder" }).click();
    await locations.getByLabel("Folder name").fill("Stops");
    await locations.getByLabel("Folder name").press("Enter");
    const folder = locations.getByRole("group", { name: "Stops" });
    await place.dragTo(folder);
    const moved = folder.getByRole("listitem").getByRole("button");
    await moved.waitFor();
    await moved.click();
    await eventually(async () => (await moved.getAttribute("aria-pressed")) === "false", "the place left off this map");
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.cellular-map.v1"))).hiddenPlaces.length, 1);
    await locations.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "cellular-map-locations.png");

    // Tower numbers that would lie on one another are moved apart, each along its sector's direction.
    await showOnly(page, "010-4444");
    for (const id of ["v1", "v2"]) await records(page).getByRole("checkbox", { name: `Map record ${id} of (555) 010-4444` }).check();
    await eventually(async () => (await summaryText(page)) === "2 cell sites from 2 mapped records", "the Verizon number's two towers");
    // Farther out, where the two towers are one point on the screen.
    for (let i = 0; i < 3; i++) {
      await mapWindow(page).getByRole("button", { name: "Zoom out" }).click();
      await page.waitForTimeout(400);
    }
    const badges = await mapWindow(page).locator(".cellular-site-number").evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
    assert.equal(badges.length, 2);
    const [north, south] = [...badges].sort((a, b) => a.y - b.y);
    assert.ok(south.y - north.y >= north.height, `the numbers stand apart: ${JSON.stringify(badges)}`);

    // The frame's Screenshot saves the map where the save dialog said.
    await mapWindow(page).getByRole("button", { name: "Screenshot" }).click();
    const saved = page.getByRole("dialog").filter({ hasText: "Cellular map screenshot saved successfully." });
    await saved.waitFor({ timeout: 60_000 });
    await saved.getByRole("button", { name: "OK" }).click();
    assert.equal(readFileSync(shot).subarray(1, 4).toString("ascii"), "PNG");
  });

  test("each number's Cellular Records section, with the SIM two AT&T numbers share", async () => {
    const { page } = browser;
    await mapWindow(page).getByRole("button", { name: "Close" }).first().click();
    await mapWindow(page).waitFor({ state: "detached" });
    const section = page.locator("[data-section-key='cellular-records']");
    const shared = "⚠ This number shares a SIM or phone with another number in the case";

    await sidebar(page).getByRole("region", { name: "AT&T" }).getByRole("button", { name: /010-1111/ }).click();
    await section.waitFor();
    assert.match(await section.locator("h3").innerText(), /^CELLULAR RECORDS\b/);
    await section.getByText(shared).waitFor();
    assert.match(
      await section.locator(".cellular-shared").textContent(),
      /\(555\) 010-2222 shares IMSI 310410123456789 with this number: the same SIM was used on both\. Each number stays its own profile\./,
    );
    assert.doesNotMatch(await section.locator(".cellular-shared").textContent(), /010-4444/);
    await section.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "cellular-records-section.png");

    await sidebar(page).getByRole("button", { name: /010-4444/ }).click();
    await section.getByRole("group", { name: "Verizon Return" }).waitFor();
    assert.equal(await section.getByText(shared).count(), 0);

    // Its Open Cellular Map puts that number first on the map.
    await section.getByRole("button", { name: "Open Cellular Map" }).click();
    await mapWindow(page).waitFor();
    await eventually(async () => /^\(555\) 010-4444 Verizon/.test(await numberToggles(page).first().textContent()), "the number first");
  });
  test("files dropped on the map: a cell site list opens the database window with it, a return is read into the case and joins the map", async () => {
    const { page } = browser;
    const list = path.join(dataRoot, "dropped-sites.csv");
    writeFileSync(list, "Latitude,Longitude,CellID,ECGI,As Of\n41.9,-87.6,7001,310410-0001B59,4/1/2024\n");
    const feed = await dropFeed(page);
    try {
      // The page listens to the played drop from its next start.
      await page.reload();
      await dismissBetaNotice(page);
      await sidebar(page).getByRole("region", { name: "AT&T" }).waitFor();
      await startMapping(page);
      await records(page).locator("tbody tr").first().waitFor();
      const since = feed.passed();
      feed.drop([list, returnOf("boost")]);
      const lists = page.getByRole("dialog", { name: "Cell Site Database" });
      await lists.waitFor();
      // The dropped list waits its turn while the window reads the lists it has.
      await eventually(async () => /dropped-sites\.csv/.test((await lists.textContent()) ?? ""), "the dropped list in the database window");
      await keepScreenshot(page, "cellular-map-dropped-list.png");
      await records(page).getByText("Reading 1 dropped item as records: they join the map when the parse is done.").waitFor();
      await lists.getByRole("button", { name: "Close", exact: true }).click();
      await feed.live(since);
      await eventually(
        async () => (await mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button", { name: /Boost Mobile/ }).count()) === 1,
        "the dropped Boost Mobile return's number on the map",
        180_000,
      );
      await keepScreenshot(page, "cellular-map-dropped-return.png");
    } finally {
      await feed.stop();
    }
  });
});

describe("the records table of 100,000 records", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-large-"));
  const ROWS = 100_000;
  const events = Array.from({ length: ROWS }, (_, i) => ({
    id: `r${String(i).padStart(6, "0")}`,
    kind: "voice",
    direction: i % 2 ? "incoming" : "outgoing",
    start: new Date(Date.UTC(2024, 0, 1) + i * 30_000).toISOString(),
    other: `1555020${String(i % 1000).padStart(4, "0")}`,
    duration: i % 600,
    cells: [{ cell: "C1" }],
  }));
  placeCarrierReturns(dataRoot, [carrierProfile("15550105555", events, [sector])]);
  programAndBrowser({ dataRoot }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  test("scrolls through every record with only the rows in sight in the document", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await sidebar(page).getByRole("region", { name: "AT&T" }).waitFor({ timeout: 120_000 });
    await startMapping(page);
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    const count = records(page).locator(".cellular-records-count");
    await eventually(async () => (await count.textContent()) === "100,000 records, 0 mapped", "every record listed", 120_000);
    const drawn = records(page).locator("tbody tr[data-key]");
    const drawnKeys = () => drawn.evaluateAll((rows) => rows.map((r) => r.getAttribute("data-key")));
    const first = await drawnKeys();
    assert.ok(first.length > 0 && first.length < 60, `${first.length} rows drawn`);
    assert.equal(first[0], "15550105555|r000000");

    // Halfway down: the rows there are drawn, the ones before them are gone.
    await records(page).locator(".cellular-records-scroll").evaluate((scroller) => (scroller.scrollTop = 50_000 * 28));
    await eventually(async () => (await drawnKeys()).includes("15550105555|r050005"), "the rows halfway down");
    const middle = await drawnKeys();
    assert.ok(middle.length < 60, `${middle.length} rows drawn`);
    assert.ok(!middle.includes("15550105555|r000000"));
    await keepScreenshot(page, "cellular-records-large.png");

    // Sorting the whole table by Other Party, the other way, keeps the drawn rows few.
    await records(page).getByRole("button", { name: "Other Party", exact: true }).click();
    await records(page).getByRole("button", { name: "Other Party", exact: true }).click();
    await records(page).locator("th[aria-sort='descending']").waitFor();
    await records(page).locator(".cellular-records-scroll").evaluate((scroller) => (scroller.scrollTop = 0));
    await eventually(async () => (await drawn.first().locator("td").nth(6).textContent()) === "(555) 020-0999", "the highest number first");
    assert.ok((await drawn.count()) < 60);
  });
});
