// The cellular map in Chromium against `zarvo --serve` with the real back end:
// the fixture AT&T and T-Mobile returns parsed from their folders, the map
// opened from the sidebar's Start Mapping with the profile shown first, its
// development notice at each opening until it is put away for good, the
// records listed under the map and Map All in Table drawing them on their
// cells with a sector entry per number in the legend; then a case of three
// AT&T numbers of the test's own: two on one sector, stepped, with three
// overlapping timing-advance bands, and a number of 3,001 records whose
// mapping asks first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, placeCheckpoint, programAndBrowser } from "./harness.mjs";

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
    assert.ok((await mapWindow(page).locator(".leaflet-overlay-pane path").count()) > 0, "sectors are drawn");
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
    await startMapping(page);
    await records(page).locator("tbody tr").first().waitFor();
    assert.equal(await notice(page).count(), 0);
  });
});

const TOWER = { latitude: 41.88, longitude: -87.63 };
const carrierProfile = (number, events, cells) => ({
  provider: "att",
  profile_id: number,
  key: `att:${number}`,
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
  cell_network: "att",
  cell_events: events,
  cell_index: cells,
});
const voice = (id, start, cell) => ({ id, kind: "voice", direction: "outgoing", start, other: "15550109876", cells: [{ cell }] });
const band = (id, start, ta, metres) => ({ id, kind: "ta", start, ta, ta_metres: metres, network: "4G", cells: [{ cell: "C1" }] });
const sector = { cell: "C1", ...TOWER, azimuth: 90, beamwidth: 120, site_name: "<b>Lakeside</b>" };
const far = { cell: "F1", latitude: 42.5, longitude: -88.5, azimuth: 0, beamwidth: 120 };
const many = Array.from({ length: 3001 }, (_, i) => voice(`m${i}`, new Date(Date.UTC(2024, 3, 1) + i * 60_000).toISOString(), "F1"));

describe("the cellular map of numbers sharing a sector", () => {
  let zarvo;
  let browser;
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-sector-"));
  after(() => rmSync(dataRoot, { recursive: true, force: true }));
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
      ),
      carrierProfile("15550102222", [voice("b1", "2024-03-01T09:00:00Z", "C1")], [sector]),
      carrierProfile("15550103333", many, [far]),
    ],
  };
  placeCheckpoint(dataRoot, path.join(dataRoot, "carrier-returns"), JSON.stringify(result));
  programAndBrowser({ dataRoot }, (started) => ({ zarvo, browser } = started));

  const numberButton = (page, number) => mapWindow(page).getByRole("region", { name: "Sources" }).getByRole("button", { name: new RegExp(number) });
  const summaryText = async (page) => (await mapWindow(page).getByText(/cell sites? from/).textContent()) ?? "";

  test("two numbers on one sector: one shading each, the first-loaded number's drawn first", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await sidebar(page).getByRole("region", { name: "AT&T" }).waitFor();
    await startMapping(page);
    await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await numberButton(page, "010-3333").click();
    await records(page).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await summaryText(page)) === "1 cell site from 5 mapped records", "the two numbers mapped");
    const fills = await mapWindow(page)
      .locator(".leaflet-overlay-pane path[stroke='none']")
      .evaluateAll((paths) => paths.map((p) => p.getAttribute("fill")));
    assert.deepEqual(fills, ["#2563eb", "#dc2626"], "one shading per number, the second drawn over the first");
    await keepScreenshot(page, "cellular-map-sector.png");
  });

  test("mapping 3,001 unmapped records asks first; 3,000 do not", async () => {
    const { page } = browser;
    await records(page).getByRole("button", { name: "Clear Map" }).click();
    await numberButton(page, "010-3333").click();
    await numberButton(page, "010-1111").click();
    await numberButton(page, "010-2222").click();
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
});
