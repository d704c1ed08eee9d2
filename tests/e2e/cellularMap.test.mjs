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
// dropped on the map.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, dropFeed, eventually, keepScreenshot, placeCheckpoint, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-map-"));
execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/carrier_returns.py"), path.join(work, "returns")]);
const returnOf = (carrier) => path.join(work, "returns", carrier);
after(() => rmSync(work, { recursive: true, force: true }));

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const notice = (page) => page.getByRole("dialog", { name: "Cellular analysis is in development" });
const mapWindow = (page) => page.locator(".map-window");
const records = (page) => mapWindow(page).getByRole("region", { name: "Records" });

async function openFolder(page, group) {
  await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
  await sidebar(page).getByRole("region", { name: group }).waitFor({ timeout: 120_000 });
  await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"), undefined, {
    timeout: 120_000,
  });
}

async function startMapping(page) {
  await sidebar(page).getByRole("button", { name: "Start Mapping" }).click();
  await mapWindow(page).waitFor();
}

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

    const numbers = mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button");
    await eventually(async () => (await numbers.count()) === 2, "both numbers in the side column");
    const labels = await numbers.allTextContents();
    assert.ok(labels.some((l) => l.endsWith("AT&T")), labels.join(" / "));
    assert.ok(labels.some((l) => l.endsWith("T-Mobile")), labels.join(" / "));

    const rows = records(page).locator("tbody tr");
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
    await records(page).locator("tbody tr").first().waitFor();
    assert.equal(await notice(page).count(), 0);
  });
});

const TOWER = { latitude: 41.88, longitude: -87.63 };
const carrierProfile = (number, events, cells, extra = {}, provider = "att") => ({
  provider,
  profile_id: number,
  key: `${provider}:${number}`,
  display_name: number,
  phone_label: `(${number.slice(1, 4)}) ${number.slice(4, 7)}-${number.slice(7)}`,
  phone_number: number,
  identifiers: [],
  names: [],
  usernames: [],
  emails: [],
  phones: [`+${number}`],
  location_records: [],
  sources: [{ provider: "att", file_name: "usage.csv" }],
  cell_network: provider,
  cell_events: events,
  cell_index: cells,
  ...extra,
});
const voice = (id, start, cell) => ({ id, kind: "voice", direction: "outgoing", start, other: "15550109876", cells: [{ cell }] });
const band = (id, start, ta, metres) => ({ id, kind: "ta", start, ta, ta_metres: metres, network: "4G", cells: [{ cell: "C1" }] });
const sector = { cell: "C1", ...TOWER, azimuth: 90, beamwidth: 120, site_name: "<b>Lakeside</b>" };
const far = { cell: "F1", latitude: 42.5, longitude: -88.5, azimuth: 0, beamwidth: 120 };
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

describe("the cellular map of numbers sharing a sector", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-sector-"));
  const dbFolder = path.join(dataRoot, "cell sites");
  const result = {
    ok: true,
    input: "carrier-returns",
    generated_at: "2024-05-01T00:00:00Z",
    detected_provider: "att",
    warnings: [],
    email_evidence_groups: [],
    profiles: [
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
      // Two towers of the Verizon number stand a few metres apart: their numbers would cover each other.
      carrierProfile(
        "15550104444",
        [voice("v1", "2024-03-02T09:00:00Z", "V1"), voice("v2", "2024-03-02T09:05:00Z", "V2")],
        [
          { cell: "V1", latitude: 41.95, longitude: -87.7, azimuth: 0, beamwidth: 120 },
          { cell: "V2", latitude: 41.95004, longitude: -87.70004, azimuth: 180, beamwidth: 120 },
        ],
        SIM,
        "verizon",
      ),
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
    ],
  };
  placeCheckpoint(dataRoot, path.join(dataRoot, "carrier-returns"), JSON.stringify(result));
  const shot = path.join(dataRoot, "cellular-shot.png");
  programAndBrowser({ dataRoot, dialogScript: { dialog_save: [shot] } }, (started) => ({ zarvo, browser } = started));
  // After the program has stopped writing its logs there.
  after(() => rmSync(dataRoot, { recursive: true, force: true }));

  const numberButton = (page, number) => mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button", { name: new RegExp(number) });
  // Puts every number but the one given off the map, whatever the window showed before.
  async function showOnly(page, number) {
    for (const button of await mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button").all()) {
      const wanted = (await button.textContent()).includes(number);
      if ((await button.getAttribute("aria-pressed")) !== String(wanted)) await button.click();
    }
  }
  const summaryText = async (page) => (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";

  test("two numbers on one sector: one shading each, the first-loaded number's drawn first", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.evaluate((folder) => localStorage.setItem("zarvo.cell-site-db.v1", JSON.stringify({ folder })), dbFolder);
    await sidebar(page).getByRole("region", { name: "AT&T" }).waitFor();
    await startMapping(page);
    await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    // The two AT&T numbers with one SIM, once, in the column's banner; the Verizon number with that IMSI is not among them.
    const banner = mapWindow(page).getByRole("note").filter({ hasText: "⚠ Shared SIM or phone" });
    assert.deepEqual(await banner.locator("p").allTextContents(), ["(555) 010-1111 and (555) 010-2222 share IMSI 310410123456789"]);
    await numberButton(page, "010-3333").click();
    await numberButton(page, "010-4444").click();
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
    await page.keyboard.press("Escape");
    await mapWindow(page).locator(".leaflet-popup-close-button").click();
    await popup.waitFor({ state: "detached" });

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

  test("mapping 3,001 unmapped records asks first; 3,000 do not", async () => {
    const { page } = browser;
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    // The saved map opened before holds its view; let go, so that the map goes to the third number's tower.
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "View Held" }).click();
    await showOnly(page, "010-3333");
    await eventually(async () => (await records(page).locator("tbody tr").count()) === 3001, "the third number's records");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    const question = page.getByRole("alertdialog", { name: "Map these records?" });
    await question.waitFor();
    assert.match(await question.textContent(), /Map 3,001 records\? Each one draws its cell sites, sectors and arcs, and this many can slow the map\./);
    await question.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await summaryText(page), "0 cell sites from 0 mapped records");

    await records(page).locator("tbody tr").first().getByRole("checkbox").check();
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

  test("the row menu, an estimate, another source's point and its radius, the heat of its points, the map's cell-site menu, a place in a folder, tower numbers kept apart and the Screenshot", async () => {
    const { page } = browser;
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await mapWindow(page).getByRole("region", { name: "Views" }).getByRole("button", { name: "View Held" }).click();
    await showOnly(page, "010-2222");
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 1 mapped record", "the second number's call");
    const shading = mapWindow(page).locator(".leaflet-cellular-sectors-pane path[stroke='none']");
    assert.equal(await shading.count(), 1);

    // Add to Not Mapped: the record stays ticked and its tower keeps its number, but nothing is drawn on it.
    const rowMenu = page.getByRole("menu", { name: "Record" });
    await records(page).locator("tbody tr").first().click({ button: "right" });
    assert.deepEqual(await rowMenu.getByRole("menuitem").allTextContents(), ["Name (555) 010-9876…", "Name (555) 010-2222…", "Add to Not Mapped"]);
    await keepScreenshot(page, "cellular-map-row-menu.png");
    await rowMenu.getByRole("menuitem", { name: "Add to Not Mapped" }).click();
    await eventually(async () => (await shading.count()) === 0, "nothing drawn on the tower");
    assert.equal(await summaryText(page), "1 cell site from 1 mapped record");
    await mapWindow(page).locator(".cellular-site-number").first().hover();
    await mapWindow(page).getByText("Site 1: its records are listed in Not Mapped.").waitFor();
    await records(page).locator("tbody tr").first().click({ button: "right" });
    await rowMenu.getByRole("menuitem", { name: "Map on Its Tower" }).click();
    await eventually(async () => (await shading.count()) === 1, "drawn on its tower again");
    // Its Name item opens Manage Names at the other party's number.
    await records(page).locator("tbody tr").first().click({ button: "right" });
    await rowMenu.getByRole("menuitem", { name: "Name (555) 010-9876…" }).click();
    const names = page.getByRole("dialog", { name: "Manage Names" });
    await names.getByLabel("Name of (555) 010-9876").waitFor();
    await names.getByRole("button", { name: "Cancel" }).click();

    // The call without a cell: a click on its row draws the carrier's estimate, and a click on that its callout.
    await records(page).locator("tbody tr").nth(1).click();
    const estimate = mapWindow(page).locator("path.cellular-estimate-dot");
    await estimate.waitFor();
    await estimate.click();
    const callouts = mapWindow(page).locator(".cellular-point-callout");
    await callouts.first().waitFor();
    assert.match(await callouts.first().textContent(), /AFLTLatitude 41\.885000Longitude -87\.625000Radius 150 m \(0\.09 mi\)/);

    // The Google account brought in: its point in the table, drawn when ticked, its markup shown as text.
    const sources = mapWindow(page).getByRole("region", { name: "Sources" });
    assert.match(await sources.getByRole("heading", { name: /Other Location Sources/ }).textContent(), /^Other Location Sources \(1\)$/);
    await sources.getByRole("button", { name: /^Google / }).click();
    const pointRow = records(page).locator("tbody tr").filter({ hasText: "Google" });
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
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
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
    await eventually(async () => /^\(555\) 010-4444 Verizon/.test(await mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button").first().textContent()), "the number first");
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
      assert.match(await lists.textContent(), /dropped-sites\.csv/);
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
