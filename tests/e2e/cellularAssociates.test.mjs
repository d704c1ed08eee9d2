// The associates of a batch search on the cellular map, in Chromium against
// `zarvo --serve`: the vendor's results of tests/fixtures/batch_return.py in
// the case beside an AT&T number that called one of them, the geocoders set
// to the stand-in service. Map access asked for first; the Census Bureau's
// batch answering an error, so the address goes to the other lookup; the
// houses, a callout and the file's entry among the other location sources;
// Associate Proximity and its CSV and workbook written through the real save.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { answerMapAccessYourself, dismissBetaNotice, eventually, keepScreenshot, programAndBrowser, startFakeService } from "./harness.mjs";
import { TOWER, carrierProfile, mapWindow, notice, placeCarrierReturns, sidebar, startMapping } from "./cellularCase.mjs";
import { startTileServer } from "./tileServer.mjs";

const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-cellular-associates-"));
const dataRoot = path.join(work, "data");
const csvPath = path.join(work, "Associate Proximity.csv");
const xlsxPath = path.join(work, "Associate Proximity.xlsx");

// 1 km north of the tower, on its north-facing sector; the other associate's house 3 km east, from the file.
const METRES_PER_DEGREE_LAT = 111132.954;
const HOUSE = { latitude: TOWER.latitude + 1000 / METRES_PER_DEGREE_LAT, longitude: TOWER.longitude };
const FILED = { latitude: TOWER.latitude, longitude: TOWER.longitude + 3000 / (111319.488 * Math.cos((TOWER.latitude * Math.PI) / 180)) };
const BIRCH = "12 Birch Rd, Springfield, IL 62704";

const sector = { cell: "310-410-1000-11", latitude: TOWER.latitude, longitude: TOWER.longitude, azimuth: 0, beamwidth: 120 };
const calls = [1, 2, 3].map((n) => ({ id: `c${n}`, kind: "voice", direction: "outgoing", start: `2024-05-0${n}T15:00:00Z`, duration: 60, other: "15550100101", cells: [{ cell: sector.cell }] }));

// The rows of the vendor's file as the back end reads them into associates, the second with coordinates of its own.
const batch = {
  provider: "batch_search",
  profile_id: "vendor-results",
  key: "batch_search:vendor-results",
  display_name: "Acme People Data",
  identifiers: [],
  names: [],
  usernames: [],
  emails: [],
  phones: [],
  sources: [{ provider: "batch_search", file_name: "vendor-results.csv" }],
  batch_search: {
    vendor_name: "Acme People Data",
    file: "vendor-results.csv",
    associates: [
      {
        label: "+15550100101",
        names: ["Avery Stone", "A. Stone"],
        addresses: [{ text: BIRCH, street_level: true }, { text: "Springfield, IL", street_level: false }],
        carrier: "Example Wireless",
        line_type: "Mobile",
        line_status: "Active",
        emails: ["avery@example.com"],
        details: [],
      },
      {
        label: "+15550100202",
        names: ["Casey Moor"],
        addresses: [{ text: "40 Elm St, Springfield, IL 62701", street_level: true, ...FILED }],
        carrier: "Sample Telecom",
        line_type: "Landline",
        emails: [],
        details: [],
      },
    ],
  },
};

const search = [{ lat: String(HOUSE.latitude), lon: String(HOUSE.longitude), display_name: "12, Birch Road, Springfield, Illinois, 62704, United States", address: { house_number: "12", road: "Birch Road", city: "Springfield", state: "Illinois", postcode: "62704", country_code: "us" } }];

let tiles;
let geocoders;
before(async () => {
  tiles = await startTileServer();
  geocoders = await startFakeService({
    "/geocoder/locations/addressbatch": [{ status: 503, body: "Service Unavailable" }],
    "/search": [{ json: search }],
  });
});
after(async () => {
  await geocoders?.stop();
  await tiles?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe("associates on the cellular map", () => {
  placeCarrierReturns(dataRoot, [carrierProfile("15550101111", calls, [sector]), batch]);
  let zarvo;
  let browser;
  programAndBrowser(
    {
      dataRoot,
      dialogScript: { dialog_save: [csvPath, xlsxPath] },
      env: { get ZARVO_CENSUS_GEOCODER_URL() { return geocoders.baseUrl; }, get ZARVO_GEOCODER_BASE_URL() { return geocoders.baseUrl; } },
    },
    (started) => ({ zarvo, browser } = started),
  );
  const side = (page, name) => mapWindow(page).getByRole("region", { name });
  const houses = (page) => mapWindow(page).locator(".cellular-house");

  test("a failing Census answer still places the address through the other lookup, once maps are allowed", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await answerMapAccessYourself(page);
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.evaluate((services) => localStorage.setItem("zarvo.map-services.v1", JSON.stringify(services)), tiles.services);
    await sidebar(page).getByRole("region", { name: "AT&T" }).waitFor();
    await startMapping(page);
    // The new file's addresses are looked up at once: without map access, the prompt first (over the map's notice) and nothing sent.
    const prompt = page.getByRole("dialog", { name: "Allow maps?" });
    await prompt.waitFor();
    assert.equal(geocoders.requests().length, 0);
    await prompt.getByRole("button", { name: "Allow for This Session" }).click();
    await prompt.waitFor({ state: "detached" });
    await notice(page).getByRole("checkbox", { name: "Don't show this again" }).check();
    await notice(page).getByRole("button", { name: "I Understand" }).click();
    await side(page, "Associates").getByText("Allow maps first: finding addresses sends them to the Census Bureau and OpenStreetMap.").waitFor();

    // The file's own coordinates place one house before anything is asked.
    await eventually(async () => (await houses(page).count()) === 1, "the house the file places");
    const entry = side(page, "Sources").getByRole("button", { name: "Acme People Data batch search (1 placed, 1 to find)" });
    await entry.waitFor();
    await side(page, "Associates").getByText("2 numbers from Acme People Data batch search; 1 address placed").waitFor();

    await side(page, "Associates").getByRole("button", { name: "Find 1 Address" }).click();
    const question = page.getByRole("alertdialog", { name: "Find the associates' addresses?" });
    await question.getByText(/^Find 1 street address on the map\? They are sent to the U\.S\. Census Bureau's geocoder/).waitFor();
    await question.getByRole("button", { name: "Find Them" }).click();
    await side(page, "Associates").getByText("1 of 1 addresses found.").waitFor();
    await eventually(async () => (await houses(page).count()) === 2, "both houses");
    const asked = geocoders.requests().map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(asked, ["POST /geocoder/locations/addressbatch", "GET /search"]);
    await side(page, "Sources").getByRole("button", { name: "Acme People Data batch search (2 placed)" }).waitFor();

    // The file's entry hides and shows its houses.
    await side(page, "Sources").getByRole("button", { name: "Acme People Data batch search (2 placed)" }).click();
    await eventually(async () => (await houses(page).count()) === 0, "the houses hidden");
    await side(page, "Sources").getByRole("button", { name: "Acme People Data batch search (2 placed)" }).click();
    await eventually(async () => (await houses(page).count()) === 2, "the houses shown again");

    // The file's colour, chosen from its swatch, fills its houses.
    await side(page, "Sources").getByRole("button", { name: "Colors: Acme People Data batch search" }).click();
    await side(page, "Sources").getByRole("group", { name: "Houses of Acme People Data batch search" }).getByRole("button", { name: "Red" }).click();
    await eventually(async () => (await houses(page).locator('path[fill="#dc2626"]').count()) === 2, "the houses in red");

    // The files' names for the numbers, given to the map's names.
    await side(page, "Associates").getByRole("button", { name: "Name 2 Numbers" }).click();
    await side(page, "Associates").getByRole("button", { name: /^Name \d/ }).waitFor({ state: "detached" });
    await mapWindow(page).getByRole("region", { name: "Records" }).getByText("(555) 010-0101 (Avery Stone)").first().waitFor();
  });

  test("Associate Proximity ranks the called address first, saves its CSV and shows the house with its callout", async () => {
    const { page } = browser;
    await side(page, "Associates").getByRole("button", { name: "Associate Proximity" }).click();
    const dialog = page.getByRole("dialog", { name: "Associate Proximity" });
    const rows = dialog.locator("tbody tr");
    await eventually(async () => (await rows.count()) === 2, "a row per placed address");
    const first = (await rows.first().locator("td").allTextContents()).slice(0, 8);
    assert.deepEqual(first, ["(555) 010-0101", "Avery Stone", BIRCH, "OpenStreetMap", "3", "3", "0", "0.62 mi"]);

    await dialog.getByRole("button", { name: "Export CSV" }).click();
    await dialog.getByText(`Saved ${csvPath}`).waitFor();
    const lines = readFileSync(csvPath, "utf8").split("\r\n");
    assert.equal(
      lines[0],
      "Number,Name,Address,Placed by,Contacts with targets,Records on a sector facing it,Arcs over it,Nearest tower used (mi),First nearby record,Last nearby record,Source",
    );
    assert.match(lines[1], /^\(555\) 010-0101,Avery Stone,"12 Birch Rd, Springfield, IL 62704",OpenStreetMap,3,3,0,0.62,.+,Acme People Data$/);
    assert.match(lines[2], /^\(555\) 010-0202,Casey Moor,"40 Elm St, Springfield, IL 62701",the file,0,0,0,1.86,,,Acme People Data$/);

    await dialog.getByRole("button", { name: "Close" }).click();
    // The calls drawn on their sector, then the house shown from the dialog's row.
    await mapWindow(page).getByRole("region", { name: "Records" }).getByRole("button", { name: "Map All in Table" }).click();
    await eventually(async () => (await mapWindow(page).locator(".leaflet-cellular-sectors-pane path").count()) > 0, "the sector drawn");
    await side(page, "Associates").getByRole("button", { name: "Associate Proximity" }).click();
    await dialog.getByRole("button", { name: "Export XLSX" }).click();
    await dialog.getByText(`Saved ${xlsxPath}`).waitFor();
    const sheet = JSON.parse(
      execFileSync(
        "/usr/bin/python3",
        ["-c", "import sys, json, openpyxl; b = openpyxl.load_workbook(sys.argv[1]); s = b.active; print(json.dumps([b.sheetnames, [[c.value for c in r] for r in s.iter_rows()]]))", xlsxPath],
        { encoding: "utf8" },
      ),
    );
    assert.deepEqual(sheet[0], ["Associate Proximity"]);
    assert.deepEqual(sheet[1][0], lines[0].split(","));
    // The nearest tower is a number of miles, the counts numbers.
    assert.deepEqual(sheet[1][2].slice(0, 8), ["(555) 010-0202", "Casey Moor", "40 Elm St, Springfield, IL 62701", "the file", 0, 0, 0, 1.86]);

    await rows.first().click();
    await dialog.waitFor({ state: "detached" });
    const callout = mapWindow(page).locator(".cellular-house-callout");
    await callout.getByText("Placed by OpenStreetMap").waitFor();
    const text = await callout.innerText();
    for (const line of ["Avery Stone", "(555) 010-0101", BIRCH, "Also: A. Stone", "Example Wireless · Mobile · avery@example.com", "2 addresses in the file for this number"])
      assert.ok(text.includes(line), `${line} in ${text}`);
    assert.match(text, /With \(555\) 010-1111: 3 calls, 0 texts, /);
    await eventually(() => page.evaluate(() => document.querySelector(".map-window .leaflet-container") !== null), "the map");
    await keepScreenshot(page, "cellular-associates.png");

    // The house's menu sizes its callout's text.
    await houses(page).first().click({ button: "right" });
    const menu = mapWindow(page).getByRole("menu", { name: "Batch Search Callouts" });
    const before = await callout.evaluate((el) => getComputedStyle(el).fontSize);
    await menu.getByRole("button", { name: "Larger" }).click();
    await eventually(async () => (await callout.evaluate((el) => getComputedStyle(el).fontSize)) !== before, "a larger callout text");
  });
});
