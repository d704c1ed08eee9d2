// Rides and vehicles on their trip maps in Chromium against `zarvo --serve`,
// from a parse checkpoint shaped as the back end's parsers write them: a Lyft
// ride with both trips played back, its requested drop-off looked up through
// the real geocoding command only with map access, OnStar trips mapped
// together, saved as a map of the profile and reopened from the sidebar, and
// the Berla contacts CSV written through the dialog script.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { checkpointProfile, dismissBetaNotice, eventually, fixtureJson, keepFailureArtefacts, keepScreenshot, placeCheckpoint, recordShellCalls, startBrowser, startFakeService, startZarvo } from "./harness.mjs";
import { allowMapsForTheSession } from "./mapPage.mjs";
import { startTileServer } from "./tileServer.mjs";

// Lyft and Berla profiles come from their parsers built: the contact, the profile's lines and the return's tables under raw.
const LABELS = { lyft: ["LYFT ACCOUNT", "Lyft"], berla: ["BERLA VEHICLE", "VIN"] };
const prebuilt = (provider, id, displayName, contactName, raw) => ({
  provider,
  profile_id: id,
  id,
  providerLabel: LABELS[provider][0],
  profileIdLabel: LABELS[provider][1],
  displayName,
  display_name: displayName,
  contact: { name: contactName, names: contactName ? [contactName] : [], usernames: [], emails: [], phoneNumbers: [], phoneNumberDetails: {} },
  identifiers: [],
  devices: [],
  ipAddresses: [],
  locationRecords: [],
  source: { provider },
  raw: { provider, ...raw },
  sources: [{ provider, file_name: "return" }],
});


// A ride across downtown Denver: 30 GPS rows a few seconds apart.
const PICKUP = [39.7392, -104.9903];
const DROPOFF = [39.7357, -104.9848];
const gps = Array.from({ length: 30 }, (_, i) => ({
  datetime_utc: new Date(Date.UTC(2024, 4, 1, 14, 9, 0) + i * 20_000).toISOString().replace(".000", ""),
  latitude: (PICKUP[0] + ((DROPOFF[0] - PICKUP[0]) * i) / 29).toFixed(6),
  longitude: (PICKUP[1] + ((DROPOFF[1] - PICKUP[1]) * i) / 29).toFixed(6),
  recorded_at_local: "",
}));
const lyft = prebuilt("lyft", "rider-1001", "Pat Rider", "Pat Rider", {
  lyft_rides: [
    {
      id: "LYFT:9001/A",
      rider_name: "Pat Rider",
      rider_phone: "+13035550100",
      ride_requested: "2024-05-01T14:00:00Z",
      ride_start: "2024-05-01T14:09:00Z",
      ride_end: "2024-05-01T14:19:00Z",
      driver_tapped_pickup_at: "2024-05-01T14:08:30Z",
      status: "droppedOff",
      driver_name: "Dana Driver",
      requested_pickup_location: "1437 Bannock St, Denver, CO 80202, United States",
      requested_pickup_latitude: 39.7393,
      requested_pickup_longitude: -104.9905,
      requested_destination_location: "1200 Grant St, Denver, CO 80203",
      pickup_location: "1437 Bannock St, Denver, CO 80202, USA",
      dropoff_location: "1210 Grant St, Denver, CO 80203, USA",
      pickup_latitude: PICKUP[0],
      pickup_longitude: PICKUP[1],
      dropoff_latitude: DROPOFF[0],
      dropoff_longitude: DROPOFF[1],
      gps_logs: gps,
      details: { last_four: "4242", payment_method: "card" },
    },
    { id: "LYFT:9002", rider_name: "Pat Rider", ride_requested: "2024-05-02T09:00:00Z", status: "canceled", cancelled_at: "2024-05-02T09:03:00Z", requested_pickup_location: "Union Station" },
    // A later ride in Boulder with its actual pickup and drop-off only.
    { id: "LYFT:9003", rider_name: "Pat Rider", ride_requested: "2024-05-03T18:00:00Z", ride_start: "2024-05-03T18:05:00Z", ride_end: "2024-05-03T18:20:00Z", status: "droppedOff", pickup_latitude: 40.015, pickup_longitude: -105.2705, dropoff_latitude: 40.02, dropoff_longitude: -105.26, gps_logs: [] },
  ],
  lyft_gps_logs: gps,
});

// Two drives in Detroit, fixes a minute apart, the second after a long stop.
const fix = (trip, minute, lat, lng) => ({
  label: "OnStar GPS fix",
  source_type: "OnStar GPS fix",
  what: "GPS fix",
  route_name: `Trip ${trip}`,
  date_time: new Date(Date.UTC(2024, 2, 1, 13, 0, 0) + minute * 60_000).toISOString().replace(".000", ""),
  latitude: String(lat),
  longitude: String(lng),
  speed_kmh: "48",
});
const TRIP1 = Array.from({ length: 8 }, (_, i) => fix(1, i, 42.3314 + i * 0.002, -83.0458 + i * 0.003));
const TRIP2 = Array.from({ length: 6 }, (_, i) => fix(2, 90 + i, 42.35 - i * 0.002, -83.02 - i * 0.002));
const VIN = "1G1ZD5ST0LF000001";
const onstar = checkpointProfile("onstar", VIN, {
  display_name: `VIN ${VIN}`,
  onstar_vehicle: { vin: VIN, alternate_id: "88001", data_type: "ROBO_GPS", first_fix: TRIP1[0].date_time, last_fix: TRIP2[5].date_time, fixes: 14, trips: 2, drives: 2, single_fix_trips: 0, old_fixes: 0 },
  onstar_trips: [
    { trip: 1, start_utc: TRIP1[0].date_time, end_utc: TRIP1[7].date_time, utc_offset: "-05:00", distance_m: 2400, max_speed_kmh: 52, points: 8, start_latitude: "42.3314", start_longitude: "-83.0458", end_latitude: "42.3454", end_longitude: "-83.0248", single_fix: false, during_trip: null, previous_trip: null, from_previous_m: null, from_previous_s: null, start_marked: true, end_marked: true },
    { trip: 2, start_utc: TRIP2[0].date_time, end_utc: TRIP2[5].date_time, utc_offset: "-05:00", distance_m: 1500, max_speed_kmh: 48, points: 6, start_latitude: "42.35", start_longitude: "-83.02", end_latitude: "42.34", end_longitude: "-83.03", single_fix: false, during_trip: null, previous_trip: 1, from_previous_m: 700, from_previous_s: 4980, start_marked: true, end_marked: false },
  ],
  location_records: [...TRIP1, ...TRIP2],
});

const berla = prebuilt("berla", "VIN:2/B", "Ford VIN VIN:2/B", "", {
  berla_vehicle: { VIN: "VIN:2/B" },
  berla_attached_devices: [{ DeviceName: "Pat's Phone", UniqueNumber: "001122334455", UniqueNumberType: "Bluetooth Address", InterfaceType: "Bluetooth" }],
  berla_events: [
    { DateTime: "2024-03-02 09:15:00", DateTimeUtc: "2024-03-02T14:15:00Z", EventType: "Gear", Action: "Park", EventIdentifier: "Gear position" },
    { DateTime: "2024-03-01 08:00:00", EventType: "Door", Action: "Opened", EventIdentifier: "Driver door" },
  ],
  berla_velocity_logs: [
    { Name: "Log B", StartTime: "2024-03-02 09:00:00", StartTimeUtc: "2024-03-02T14:00:00Z", AverageSpeed: "31", MaxSpeedMph: "44", Count: "7" },
    { Name: "Log A", StartTime: "2024-03-01 08:00:00", StartTimeUtc: "2024-03-01T13:00:00Z", AverageSpeed: "20", MaxSpeedMph: "25", Count: "2" },
  ],
  berla_velocity_points: [
    { LogName: "Log A", DateTime: "2024-03-01 08:00:05", DateTimeUtc: "2024-03-01T13:00:05Z", Speed: "20.25", Unit: "mph", Velocity: "20.25 MPH" },
    { LogName: "Log A", DateTime: "2024-03-01 08:00:10", DateTimeUtc: "2024-03-01T13:00:10Z", Speed: "24.9", Velocity: "24.9" },
  ],
  berla_locations: [{ Name: "Home", Latitude: "42.33", Longitude: "-83.05", DateTime: "2024-03-01 07:59:00", RouteName: "RCALC_7", RouteRecord: { File: "route7.xml", TotalDistance: "3.2 mi" } }],
  berla_trackpoints: [{ TrackName: "Track RCALC_7", Latitude: "42.331234", Longitude: "-83.051234", DateTime: "2024-03-01 08:01:00" }],
  berla_contacts: [
    { Name: "Sam Lee", PhoneNumbers: ["(555) 010-0101", "555-010-0101"], DeviceIdentifier: "00-11-22-33-44-55_FAV" },
    { Name: "Quoted, Name", PhoneNumbers: ["555 010 0202"], DeviceIdentifier: "00-11-22-33-44-55" },
  ],
});

const RESULT = { ok: true, input: "returns", generated_at: "2024-06-01T00:00:00Z", detected_provider: "lyft", warnings: [], profiles: [lyft, onstar, berla], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page, key) => page.locator(`[data-section-key="${key}"]`);
const mapWindow = (page) => page.locator(".map-area .leaflet-container");

describe("trip maps and vehicle evidence", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let tiles;
  let geocoder;
  let folder;
  let saves;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-vehicles-"));
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    tiles = await startTileServer({ finestImagery: 16 });
    geocoder = await startFakeService({ "/search": [{ json: fixtureJson("geocoder/search_grant_street.json") }] });
    zarvo = await startZarvo({ dataRoot: folder, env: { ZARVO_GEOCODER_BASE_URL: geocoder.baseUrl }, dialogScript: { dialog_save: [path.join(folder, "first.csv"), path.join(folder, "second.csv")] } });
    browser = await startBrowser();
    const { page } = browser;
    saves = recordShellCalls(page, "dialog_save");
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 3, "the checkpoint's three profiles");
    await page.evaluate((services) => localStorage.setItem("zarvo.map-services.v1", JSON.stringify(services)), tiles.services);
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    await geocoder?.stop();
    await tiles?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test("a Lyft ride maps both trips and plays its GPS route back; its requested drop-off waits for map access", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "Pat Rider" }).click();
    const rides = section(page, "lyft-activity");
    await rides.waitFor();
    await rides.getByRole("button", { name: "Expand ride LYFT:9002" }).click();
    assert.match(await rides.getByRole("group", { name: "Trip" }).textContent(), /CanceledMay 2, 2024, 9:03:00 AM UTC/);
    await rides.getByRole("button", { name: "Expand ride LYFT:9001/A" }).click();
    const card = rides.locator(".lyft-ride-card", { hasText: "Transaction ID: LYFT:9001/A" });
    assert.match(await card.textContent(), /30 GPS points · droppedOff/);
    assert.ok(await rides.locator(".lyft-ride-card", { hasText: "LYFT:9002" }).getByRole("button", { name: "Map Trip" }).isDisabled());

    // The ride's GPS log as CSV, named without the ride id's ":" and "/".
    await card.getByRole("button", { name: "Export GPS" }).click();
    const done = page.getByRole("dialog", { name: "Export Complete" });
    await done.getByText("Trip GPS CSV exported successfully.").waitFor();
    assert.equal(await done.getByRole("button", { name: "Open File" }).count(), 1);
    const ridePath = await done.locator(".export-path").textContent();
    await done.getByRole("button", { name: "OK", exact: true }).click();
    assert.equal(saves.at(-1).defaultPath, "lyft-trip-LYFT 9001 A.csv");
    const lines = readFileSync(ridePath, "utf8").split("\n");
    assert.equal(lines[0], "Date/Time (UTC),datetime_utc,latitude,longitude,recorded_at_local");
    assert.equal(lines[1], '"May 1, 2024, 2:09:00 PM UTC",2024-05-01T14:09:00Z,39.739200,-104.990300,');
    assert.equal(lines.length, 31);
    await card.getByRole("button", { name: "Map Trip" }).click();
    await mapWindow(page).waitFor();

    const status = page.locator(".trip-status");
    await eventually(async () => (await status.textContent().catch(() => "")) === "Requested drop-off not placed: looking its address up needs Map Access.", "the blocked status");
    assert.equal(geocoder.requests().length, 0);
    assert.equal(await page.locator(".map-header").getByText("Lyft Trip").count(), 1);
    // The solid actual route; the requested trip has its pickup alone, so no line yet.
    const requestedLine = page.locator('path.leaflet-interactive[stroke="#7c3aed"][stroke-dasharray="8 8"]');
    assert.equal(await requestedLine.count(), 0);
    assert.equal(await page.locator('path.leaflet-interactive[stroke="#0ea5e9"]').count(), 1);
    assert.equal(await page.locator(".map-callout", { hasText: "Requested Pickup" }).count(), 1);
    assert.match(await page.locator(".map-callout", { hasText: "Requested Pickup" }).textContent(), /1437 Bannock St, Denver, CO 80202(?!, United States)39\.739300, -104\.990500/);

    const bar = page.getByRole("group", { name: "Trip playback" });
    assert.equal(await bar.locator(".trip-playback-count").textContent(), "30 GPS points");
    const slider = bar.getByRole("slider", { name: "Trip playback timeline" });
    await bar.getByRole("button", { name: "Play" }).click();
    // 30 points at 1x step every 140 ms: the whole route in about four seconds.
    await eventually(async () => (await slider.inputValue()) === "29", "the playback at the last point");
    assert.equal(await bar.getByRole("button", { name: "Play" }).count(), 1);
    assert.match(await page.locator(".map-callout", { hasText: "2:18:40 PM" }).textContent(), /May 1, 2024, 2:18:40 PM UTC/);
    await keepScreenshot(page, "lyft-trip-map.png");

    // With map access the address is looked up through geocode_address.
    await allowMapsForTheSession(page);
    await eventually(async () => (await page.locator(".map-callout", { hasText: "Requested Drop-off" }).count()) === 1, "the estimated drop-off");
    assert.match(await page.locator(".map-callout", { hasText: "Requested Drop-off" }).textContent(), /Location is an estimate based on the requested destination address entered\./);
    const asked = geocoder.requests();
    assert.equal(asked[0].path, "/search");
    assert.match(asked[0].query, /q=1200\+Grant\+St/);
    assert.equal(await status.count(), 0);
    assert.equal(await requestedLine.count(), 1);
    await keepScreenshot(page, "lyft-trip-map-estimated.png");

    // Anchored, Next steps to the Boulder ride and the view stays where it was set; unanchored, it fits that ride.
    const pane = page.locator(".leaflet-map-pane");
    const view = () => pane.evaluate((el) => el.style.transform);
    const summary = page.locator(".map-header").getByText(/^Requested /);
    assert.ok(await page.locator(".map-window").getByRole("button", { name: "Prev" }).isDisabled());
    await page.getByRole("button", { name: "Anchor map" }).click();
    const held = await view();
    await page.locator(".map-window").getByRole("button", { name: "Next" }).click();
    await eventually(async () => (await summary.textContent()) === "Requested May 3, 2024, 6:00:00 PM UTC", "the next ride");
    assert.ok(await page.locator(".map-window").getByRole("button", { name: "Next" }).isDisabled());
    assert.equal(await page.locator(".map-callout", { hasText: "Actual Pickup" }).count(), 1);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await view(), held);
    await page.getByRole("button", { name: "Unanchor map" }).click();
    await page.locator(".map-window").getByRole("button", { name: "Prev" }).click();
    await page.locator(".map-window").getByRole("button", { name: "Next" }).click();
    await eventually(async () => (await view()) !== held, "the view fitted to the Boulder ride");
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await mapWindow(page).waitFor({ state: "detached" });
  });

  test("OnStar trips mapped together are saved as a map of the profile and come back with their trips and settings", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: VIN }).first().click();
    const trips = section(page, "onstar-trips");
    await trips.waitFor();
    const second = trips.locator("tbody tr").nth(1).locator("td");
    assert.equal(await second.nth(1).textContent(), "Trip 2");
    assert.equal(await second.nth(4).textContent(), "5 min");
    assert.equal(await second.nth(10).textContent(), "No end marker (S2)");
    await trips.getByRole("button", { name: "Map All Trips" }).click();
    await mapWindow(page).waitFor();
    assert.equal(await page.locator('path.leaflet-interactive[stroke="#2563eb"]').count(), 1);
    assert.equal(await page.locator('path.leaflet-interactive[stroke="#dc2626"]').count(), 1);
    assert.equal(await page.locator(".map-callout", { hasText: "Trip 2 end" }).count(), 1);
    const bar = page.getByRole("group", { name: "Trip playback" });
    assert.equal(await bar.locator(".trip-playback-count").textContent(), "14 GPS fixes");
    assert.equal(await bar.getByRole("combobox", { name: "Playback speed" }).inputValue(), "10");
    await keepScreenshot(page, "onstar-trips-map.png");

    // Hide Trip 1 and show the positions, then save.
    await page.locator(".legend-entry", { hasText: "Trip 1" }).click();
    await page.getByRole("checkbox", { name: "Lat/Long" }).check();
    await eventually(async () => (await page.locator('path.leaflet-interactive[stroke="#2563eb"]').count()) === 0, "trip 1 hidden");
    await page.getByRole("button", { name: "Save Map…" }).click();
    const naming = page.getByRole("dialog", { name: "Save Map" });
    await naming.getByRole("textbox", { name: "Name" }).fill("Both drives");
    await naming.getByRole("button", { name: "Save", exact: true }).click();
    await naming.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Save Map", exact: true }).waitFor();
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await mapWindow(page).waitFor({ state: "detached" });

    const stored = await page.evaluate(() => Object.keys(localStorage).length);
    assert.ok(stored > 0);
    await sidebar(page).getByRole("region", { name: "Saved Maps" }).getByRole("button", { name: /Both drives/ }).click();
    await mapWindow(page).waitFor();
    assert.equal(await page.locator(".map-header").getByText("OnStar Trips").count(), 1);
    assert.equal(await page.locator(".legend-entry", { hasText: "Trip 1" }).getAttribute("aria-pressed"), "false");
    assert.equal(await page.locator('path.leaflet-interactive[stroke="#2563eb"]').count(), 0);
    assert.equal(await page.locator('path.leaflet-interactive[stroke="#dc2626"]').count(), 1);
    assert.ok(await page.getByRole("checkbox", { name: "Lat/Long" }).isChecked());
    assert.match(await page.locator(".map-callout", { hasText: "Trip 2 start" }).textContent(), /42\.350000, -83\.020000/);
    await keepScreenshot(page, "onstar-trips-map-reopened.png");
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await mapWindow(page).waitFor({ state: "detached" });
  });

  test("the Berla contacts CSV starts with a byte-order mark, ends its lines with CR LF and is named without a path's characters", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "Ford VIN" }).click();
    const contacts = section(page, "berla-contacts");
    await contacts.waitFor();
    assert.equal(await contacts.locator("tbody tr").first().locator("td").nth(3).textContent(), "Pat's Phone (favorites)");
    await contacts.getByRole("button", { name: "Export CSV" }).click();
    const exported = contacts.getByText(/^Exported to /);
    await exported.waitFor();
    assert.equal(saves.at(-1).defaultPath, "VIN 2 B-contacts.csv");
    const written = readFileSync((await exported.textContent()).replace("Exported to ", ""), "utf8");
    assert.equal(written, '\uFEFFName,Phone Number\r\nSam Lee,(555) 010-0101\r\n"Quoted, Name",555 010 0202\r\n');
    await keepScreenshot(page, "berla-contacts.png");

    // Speed logs and places oldest first; a log opens to its readings, a route to its record and track.
    const velocity = section(page, "berla-velocity");
    assert.deepEqual(await velocity.locator(":scope .record-table > .table-scroll > table > tbody > tr td:nth-child(2)").allTextContents(), ["Log A", "Log B"]);
    await velocity.getByRole("button", { name: "Expand log Log A" }).click();
    await velocity.getByText("2 readings").waitFor();
    assert.equal(await velocity.getByText("20.3 mph").getAttribute("title"), "As written: 20.25 MPH");
    const events = section(page, "berla-events");
    assert.equal(await events.locator("tbody tr").first().locator("td").first().textContent(), "2024-03-01 08:00:00 (vehicle clock)");
    const places = section(page, "berla-routes");
    await places.getByRole("button", { name: "Expand route RCALC_7" }).click();
    assert.match(await places.getByRole("group", { name: "RCALC_7" }).textContent(), /Route fileroute7\.xmlDistance3\.2 mi/);
    await places.getByText("1 track point").waitFor();
    assert.equal(await places.getByText("42.33123, -83.05123").count(), 1);
    assert.match(await places.locator(".dialog-note").last().textContent(), / 1 route\(s\)\.$/);
    await velocity.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "berla-velocity.png");

    // The search above the first Berla section narrows every Berla table.
    await page.getByRole("searchbox", { name: "Search Berla records" }).fill("quoted");
    await eventually(async () => (await contacts.locator("tbody tr").count()) === 1, "the contacts the search leaves");
    assert.equal(await section(page, "berla-devices").locator("tbody tr").count(), 0);
    await contacts.getByRole("searchbox", { name: "Search contacts" }).fill("0101");
    assert.equal(await contacts.getByText("0 of 1 contacts").count(), 1);
  });
});
