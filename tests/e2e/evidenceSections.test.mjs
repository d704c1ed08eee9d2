// The sections of three smaller kinds of evidence in Chromium against
// `zarvo --serve`: a building access-control report (its building zone, the
// report's panels, the readers whose clocks run behind), a USPS
// parcel-tracking return and a vendor's batch search of phone numbers, from a
// parse checkpoint shaped as the back end's parsers write them. Each CSV is
// written through the dialog script and read back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { checkpointProfile, dismissBetaNotice, eventually, keepScreenshot, placeCheckpoint, programAndBrowser, recordShellCalls, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));


// The door-access report of tests/fixtures/access_return.py as its parser reads it.
const DOORS = [
  [1001, "2024-03-01T08:01:02", "Access Granted", "Lobby East", 1],
  [1002, "2024-03-01T08:05:40", "Access Granted", "Elevator Bank", 1],
  [1003, "2024-03-01T08:04:10", "Access Granted", "Garage Reader 2", 1],
  [1004, "2024-03-01T17:30:00", "Access Denied", "Server Room", 1],
  [1005, "2024-03-01T17:31:00", "Access Granted", "Lobby East", 2],
  [1006, "2024-03-01T17:30:20", "Access Granted", "Garage Reader 2", 2],
  [1007, "2024-03-02T07:59:59", "Door Held Open", "Lobby East", 2],
];
const BEFORE = { 1003: [90, 1002, "Elevator Bank"], 1006: [40, 1005, "Lobby East"] };
const clockText = (local) => {
  const [date, time] = local.split("T");
  const [y, m, d] = date.split("-").map(Number);
  const [h, mi, s] = time.split(":");
  const hour = Number(h);
  return `${m}/${d}/${y} ${hour % 12 || 12}:${mi}:${s} ${hour < 12 ? "AM" : "PM"}`;
};
const access = checkpointProfile("access_control", "117:40522", {
  display_name: "Jordan Lee",
  holder: "Jordan Lee",
  facility_code: "117",
  card_number: "40522",
  credential: "117:40522",
  access_events: DOORS.map(([number, local, type, door, page]) => ({
    event_number: number,
    time_local: local,
    time_text: clockText(local),
    event_type: type,
    door,
    credential: "117:40522",
    page,
    source: `access-report.pdf, page ${page}`,
    logged_before_time: BEFORE[number] ? { seconds_earlier: BEFORE[number][0], after_event_number: BEFORE[number][1], after_door: BEFORE[number][2] } : null,
  })),
  access_summary: {
    first_local: "2024-03-01T08:01:02",
    last_local: "2024-03-02T07:59:59",
    event_number_range: [1001, 1007],
    event_types: { "Access Granted": 5, "Access Denied": 1, "Door Held Open": 1 },
    doors: { "Lobby East": 3, "Elevator Bank": 1, "Garage Reader 2": 2, "Server Room": 1 },
    clock_disagreements: { "Garage Reader 2": { events: 2, median_seconds_behind: 65, most_seconds_behind: 90 } },
  },
  access_report: { vendor: "Northgate Access Systems", report_name: "Cardholder Activity Report", filter: "Cardholder = Jordan Lee; 3/1/2024 - 3/2/2024", printed_local: "2024-03-05T09:15:30", file_name: "access-report.pdf", pages: 2, sha256: "ab".repeat(32) },
});

// The parcel-tracking workbook of tests/fixtures/usps_return.py, with an address a file name cannot hold.
const ADDRESS = "100 Elm St / Unit 2: Springfield, IL 62701";
const uspsEvent = (utc, central, number, requester, user) => ({
  date_time_utc: utc, date_time_central: central, tracking_number: number, requester, user_id: user, isp: "Example Broadband",
  connection_type: "Cable/DSL", vpn_tor: "No", geo_city_state: "Springfield, IL", geo_zip: "62701", geo_plus4: "1234", source_id: "USPS.com", transaction_type: "Track",
});
const T1 = "9400100000000000000001";
const T2 = "9400100000000000000002";
const usps = checkpointProfile("usps", "usps-100-elm", {
  display_name: ADDRESS,
  usps_address: ADDRESS,
  usps_notice: "Results are limited to the last 90 days of tracking.",
  usps_searches: [{ run: "2024-11-01 to 2024-11-05" }],
  usps_events: [
    uspsEvent("2024-11-03T04:10:00Z", "2024-11-02 23:10:00", T1, "watcher@example.com", "U-100"),
    uspsEvent("2024-11-03T06:30:00Z", "2024-11-03 01:30:00", T1, "watcher@example.com", "U-100"),
    uspsEvent("2024-11-03T09:15:00Z", "2024-11-03 03:15:00", T2, "(555) 010-0444", "U-200"),
  ],
  usps_tracking_numbers: [
    { tracking_number: T2, lookups: 1, first: "2024-11-03T09:15:00Z", last: "2024-11-03T09:15:00Z", requesters: ["(555) 010-0444"], user_ids: ["U-200"] },
    { tracking_number: T1, lookups: 2, first: "2024-11-03T04:10:00Z", last: "2024-11-03T06:30:00Z", requesters: ["watcher@example.com"], user_ids: ["U-100"] },
  ],
  usps_ip_details: [
    { ip: "203.0.113.10", isp: "Example Broadband", asn: "64500", city: "Springfield", region: "IL", postal_code: "62701", country: "US", district_court: "C.D. Ill.", connection_type: "Cable/DSL", anonymous: "FALSE", anon_vpn: "FALSE", tor_exit_node: "FALSE", public_proxy: "FALSE", residential_proxy: "FALSE", hosting_provider: "FALSE", latitude: "39.78", longitude: "-89.65", accuracy_km: "20" },
    { ip: "198.51.100.99", isp: "Hosting Co", asn: "64501", city: "Ashburn", region: "VA", postal_code: "20147", country: "US", district_court: "E.D. Va.", connection_type: "Corporate", anonymous: "TRUE", anon_vpn: "TRUE", tor_exit_node: "FALSE", public_proxy: "FALSE", residential_proxy: "FALSE", hosting_provider: "TRUE", latitude: "39.04", longitude: "-77.49", accuracy_km: "" },
  ],
});

// The vendor results of tests/fixtures/batch_return.py, from a vendor whose name holds a "/".
const batch = checkpointProfile("batch_search", "vendor-results", {
  display_name: "Acme/People Data",
  batch_search: {
    vendor_name: "Acme/People Data",
    file: "vendor-results.csv",
    associates: [
      { label: "+15550100202", names: ["Casey Moor"], addresses: [], carrier: "Sample Telecom", line_type: "Landline", line_status: "Disconnected", emails: [], details: [{ label: "Age", value: "67" }] },
      { label: "+15550100101", names: ["Avery Stone", "A. Stone"], addresses: [{ text: "12 Birch Rd, Springfield, IL 62704", street_level: true }, { text: "Springfield, IL", street_level: false }], carrier: "Example Wireless", line_type: "Mobile", line_status: "Active", emails: ["avery@example.com"], details: [{ label: "Age", value: "41" }] },
    ],
  },
});

const RESULT = { ok: true, input: "returns", generated_at: "2024-11-06T00:00:00Z", detected_provider: "access_control", warnings: [], profiles: [access, usps, batch], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
/** A table's column labels without their sort marks. */
const headers = async (table) => (await table.locator("thead th").allTextContents()).map((text) => text.replace(/\s*[↑↓].*$/, ""));
const section = (page, key) => page.locator(`[data-section-key="${key}"]`);

describe("access events, parcel tracking and associates", () => {
  let zarvo;
  let browser;
  let folder;
  let saves;
  const written = (name) => readFileSync(path.join(folder, name), "utf8");

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-evidence-"));
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    const out = (name) => path.join(folder, name);
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [out("access.csv"), out("access-zoned.csv"), out("usps.csv"), out("associates.csv")] } });
    browser = await startBrowser();
    const { page } = browser;
    // The save dialog's requests, with the name each export proposes.
    saves = recordShellCalls(page, "dialog_save");
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 3, "the checkpoint's three profiles");
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test("access events: times as written until a building zone is chosen, the panels, and the CSV in both forms", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "Jordan Lee" }).click();
    const events = section(page, "access-events");
    await events.waitFor();
    await events.getByText("The report gives the building's local time and names no time zone.", { exact: false }).waitFor();
    const table = events.locator(".record-section");
    assert.deepEqual(await headers(table), ["Time", "Event #", "Event", "Door / Reader", "Clock", "Report Page"]);
    assert.equal(await table.locator("tbody tr").count(), 7);
    const third = await table.locator("tbody tr").nth(2).locator("td").allTextContents();
    assert.equal(third[0], "3/1/2024 8:04:10 AM");
    assert.equal(third[4], "Timed 1 min 30 s before event #1002 (Elevator Bank), which the system logged first");
    const credential = events.getByRole("group", { name: "Credential" });
    assert.match(await credential.textContent(), /Credential117:40522/);
    assert.match(await credential.textContent(), /First Event3\/1\/2024 8:01:02 AM \(building's local time\)/);
    assert.match(await events.getByRole("group", { name: "Report" }).textContent(), /Printed3\/5\/2024 9:15:30 AM \(as printed\)/);
    assert.match(await events.getByRole("group", { name: "Clock disagreements" }).textContent(), /Garage Reader 2: 2 events, usually 65 s earlier \(at most 1 min 30 s\)/);
    assert.match(await events.getByRole("group", { name: "By Day" }).textContent(), /3\/1\/20246.*3\/2\/20241/);
    await events.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "access-events.png");

    const exportButton = table.getByRole("button", { name: "Export CSV" });
    assert.equal(await exportButton.getAttribute("title"), "Export the events the filters leave, as CSV");
    await exportButton.click();
    await page.getByRole("heading", { name: "Export Complete" }).waitFor();
    await page.getByRole("button", { name: "OK", exact: true }).click();
    assert.equal(saves.at(-1).defaultPath, "access-events-117_40522.csv");
    assert.deepEqual(saves.at(-1).filters, [{ name: "CSV", extensions: ["csv"] }]);
    const plain = written("access.csv");
    assert.ok(!plain.includes("\r") && !plain.startsWith("\uFEFF") && !plain.endsWith("\n"));
    const lines = plain.split("\n");
    assert.equal(lines[0], "Event #,Time (as written; zone not set),Time (UTC),Time as written,Event,Door / Reader,Credential,Clock,Report page");
    assert.equal(lines[1], "1001,3/1/2024 8:01:02 AM,,3/1/2024 8:01:02 AM,Access Granted,Lobby East,117:40522,,1");
    assert.equal(lines.length, 8);

    // Central: 08:01 CST on 1 March is 14:01 UTC, shown in the case's zone.
    await events.getByRole("combobox", { name: "Building time zone" }).selectOption({ label: "Central" });
    await events.getByText("The report's times are read as Central time and shown in the case's time zone (UTC), like the case's other records.").waitFor();
    assert.equal(await table.locator("tbody tr").first().locator("td").first().textContent(), "March 1, 2024, 2:01:02 PM UTC");
    await keepScreenshot(page, "access-events-zoned.png");
    await table.getByRole("combobox", { name: "Door / Reader" }).selectOption({ label: "Garage Reader 2 (2)" });
    await table.getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("heading", { name: "Export Complete" }).waitFor();
    await page.getByRole("button", { name: "OK", exact: true }).click();
    const zoned = written("access-zoned.csv").split("\n");
    assert.equal(zoned[0].split(",").slice(0, 3).join(","), "Event #,Time (UTC),Time (UTC)");
    assert.equal(zoned.length, 3);
    assert.ok(zoned[1].startsWith('1003,"March 1, 2024, 2:04:10 PM UTC",2024-03-01T14:04:10Z,3/1/2024 8:04:10 AM,'));

    // The zone is kept for the profile while the case is open.
    await sidebar(page).locator(".profile-button").filter({ hasText: "vendor-results" }).click();
    await section(page, "associates").waitFor();
    await sidebar(page).locator(".profile-button").filter({ hasText: "Jordan Lee" }).click();
    assert.equal(await section(page, "access-events").getByRole("combobox", { name: "Building time zone" }).inputValue(), "America/Chicago");
  });

  test("USPS parcel tracking: the notice, the tables, the flags and the events' CSV under a file name the system accepts", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "100 Elm St" }).click();
    const tracking = section(page, "usps-tracking");
    await tracking.waitFor();
    await tracking.getByText("Results are limited to the last 90 days of tracking.").waitFor();
    assert.ok((await tracking.textContent()).includes(`Packages going to ${ADDRESS}, and every time one was tracked. Searched 2024-11-01 to 2024-11-05. Times are shown`));
    assert.equal(await tracking.locator(":scope > h3").textContent(), "USPS PARCEL TRACKING 3");
    const tables = tracking.locator(".record-section");
    assert.deepEqual(await tables.locator("h3").allTextContents(), ["TRACKING NUMBERS 2", "TRACKING EVENTS 3", "IP DETAILS 2"]);
    assert.deepEqual(await tables.nth(0).locator("tbody tr td:first-child").allTextContents(), [T1, T2]);
    const ipRows = tables.nth(2).locator("tbody tr");
    assert.equal(await ipRows.filter({ hasText: "203.0.113.10" }).locator("td").nth(6).textContent(), "None");
    assert.equal(await ipRows.filter({ hasText: "198.51.100.99" }).locator("td").nth(6).textContent(), "Anonymous, VPN, Hosting");
    assert.equal(await ipRows.filter({ hasText: "198.51.100.99" }).locator("td").nth(7).textContent(), "39.04, -77.49");
    await tracking.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "usps-tracking.png");

    await tables.nth(1).getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("heading", { name: "Export Complete" }).waitFor();
    await page.getByRole("button", { name: "OK", exact: true }).click();
    assert.equal(saves.at(-1).defaultPath, "USPS Parcel Tracking - 100 Elm St Unit 2 Springfield, IL 62701.csv");
    const text = written("usps.csv");
    assert.ok(!text.includes("\r") && text.endsWith("\n"));
    const lines = text.slice(0, -1).split("\n");
    assert.equal(lines[0], "Date/Time (UTC),Tracking Number,Tracked By,USPS User ID,ISP,Connection,VPN / TOR,Geolocation,Via,Transaction,Time as Given");
    // The night the clocks fell back: CDT before 2 AM, CST after.
    assert.ok(lines[2].endsWith(",2024-11-03 01:30:00 CDT"));
    assert.ok(lines[3].endsWith(",2024-11-03 03:15:00 CST"));
    assert.ok(lines[1].includes(',"Springfield, IL 62701-1234",USPS.com,Track,'));
  });

  test("associates: the note, the numbers in order and their CSV", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "vendor-results" }).click();
    const associates = section(page, "associates");
    await associates.waitFor();
    await associates.getByText("Acme/People Data results for 2 numbers (vendor-results.csv).", { exact: false }).waitFor();
    const rows = associates.locator("tbody tr");
    assert.deepEqual(await rows.locator("td:first-child").allTextContents(), ["+15550100101", "+15550100202"]);
    assert.equal(await rows.first().locator("td").nth(2).textContent(), "12 Birch Rd, Springfield, IL 62704; Springfield, IL (no street address)");
    await keepScreenshot(page, "associates.png");
    await associates.getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("heading", { name: "Export Complete" }).waitFor();
    assert.match(await page.getByRole("dialog").textContent(), /Associates CSV exported successfully \(2 records\)\./);
    await page.getByRole("button", { name: "OK", exact: true }).click();
    assert.equal(saves.at(-1).defaultPath, "Acme People Data associates.csv");
    assert.equal(
      written("associates.csv"),
      "Number,Names,Addresses,Carrier,Line,Email,Other details\n" +
        '+15550100101,Avery Stone; A. Stone,"12 Birch Rd, Springfield, IL 62704; Springfield, IL (no street address)",Example Wireless,"Mobile, Active",avery@example.com,Age: 41\n' +
        "+15550100202,Casey Moor,,Sample Telecom,\"Landline, Disconnected\",,Age: 67",
    );
  });
});

describe("access events, parcel tracking and associates from returns the back end parses", () => {
  // The three returns of tests/fixtures as the providers deliver them: a PDF, a
  // workbook with its notes and a vendor CSV, whose saved layout is in the
  // program's data folder.
  const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-evidence-parsed-"));
  const dataRoot = path.join(folder, "data");
  const built = JSON.parse(
    execFileSync(
      "/usr/bin/python3",
      [
        "-c",
        `import sys, json, pathlib, access_return as a, usps_return as u, batch_return as b
out = pathlib.Path(sys.argv[1])
b.save_layout(pathlib.Path(sys.argv[2]))
print(json.dumps([str(a.build_production(out / "access")), str(u.build_production(out / "usps")), str(b.build_production(out / "vendor"))]))`,
        path.join(folder, "returns"),
        dataRoot,
      ],
      { cwd: path.join(here, "../fixtures"), encoding: "utf8" },
    ),
  );
  let zarvo;
  let browser;
  programAndBrowser({ dataRoot, dialogScript: { dialog_open: [built] } }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(folder, { recursive: true, force: true }));

  test("each return's section shows what its parser read", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
    // The vendor's CSV names no provider: the investigator says what it is.
    const refused = page.getByRole("dialog", { name: "Unable to Add the Return" });
    await refused.waitFor({ timeout: 120_000 });
    assert.match(await refused.textContent(), /No parseable account data was found\./);
    await refused.getByRole("button", { name: "OK" }).click();
    await page.getByRole("button", { name: "Review 1 Unread File" }).click();
    const review = page.getByRole("dialog", { name: "Files Not Read" });
    await review.getByRole("combobox", { name: "Parse vendor-results.csv as" }).selectOption({ label: "BATCH SEARCH" });
    await review.getByRole("button", { name: "Parse 1 Folder" }).click();
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 3, "the three returns' profiles", 120_000);
    await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"));

    await sidebar(page).locator(".profile-button").filter({ hasText: "Jordan Lee" }).click();
    const events = section(page, "access-events");
    await events.waitFor();
    const doors = events.locator(".record-section tbody tr");
    assert.equal(await doors.count(), 7);
    assert.equal(await doors.nth(2).locator("td").nth(4).textContent(), "Timed 1 min 30 s before event #1002 (Elevator Bank), which the system logged first");
    assert.match(await events.getByRole("group", { name: "Clock disagreements" }).textContent(), /Garage Reader 2: 2 events/);

    await sidebar(page).locator(".profile-button").filter({ hasText: "100 Elm St" }).click();
    const tracking = section(page, "usps-tracking");
    await tracking.waitFor();
    assert.equal(await tracking.locator(":scope > h3").textContent(), "USPS PARCEL TRACKING 4");
    const tables = tracking.locator(".record-section");
    assert.deepEqual(await tables.locator("h3").allTextContents(), ["TRACKING NUMBERS 2", "TRACKING EVENTS 4", "IP DETAILS 2"]);
    // The workbook's Central times, read into UTC across the night the clocks fell back.
    assert.deepEqual(
      (await tables.nth(1).locator("tbody tr td:first-child").allTextContents()).slice(0, 3),
      ["November 3, 2024, 4:10:00 AM UTC", "November 3, 2024, 6:30:00 AM UTC", "November 3, 2024, 9:15:00 AM UTC"],
    );
    assert.equal(await tables.nth(2).locator("tbody tr").filter({ hasText: "198.51.100.99" }).locator("td").nth(6).textContent(), "Anonymous, VPN, Hosting");
    await tracking.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "usps-tracking-parsed.png");

    await sidebar(page).locator(".profile-button").filter({ hasText: "vendor-results" }).click();
    const associates = section(page, "associates");
    await associates.waitFor();
    await associates.getByText("Acme People Data results for 2 numbers (vendor-results.csv).", { exact: false }).waitFor();
    // The numbers as the vendor wrote them, the two rows of one number as one.
    assert.deepEqual(await associates.locator("tbody tr td:first-child").allTextContents(), ["(555) 010-0101", "(555) 010-0202"]);
    assert.equal(await associates.locator("tbody tr").first().locator("td").nth(1).textContent(), "Avery Stone; A. Stone");
  });
});
