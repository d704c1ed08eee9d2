// The LOCATION section and its maps in Chromium against `zarvo --serve`: a
// Google profile with home and work rows, radii and GPS, Wi-Fi and cell
// sources, a phone extraction with ratings, and photos with GPS positions
// (one in the profile's media list, one in a media store database with its
// kept thumbnail), restored from a parse checkpoint; the CSV written through
// the real write_text_file; the location map of the ticked rows, the
// single-point map of one row and the case-wide map of a photo's point.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { checkpointProfile, dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, recordCalls, startBrowser, startZarvo } from "./harness.mjs";


const google = checkpointProfile("google", "sam@example.com", {
  location_records: [
    { label: "Cafe", date_time: "2024-03-01T10:00:00Z", latitude: 40.7128, longitude: -74.006, radius_meters: 30, source_type: "GPS" },
    { label: "Home", date_time: "2019-05-01T08:00:00Z", latitude: 40.73, longitude: -73.99, radius_meters: 200, source_type: "WIFI" },
    { label: "Gym", date_time: "2024-03-01T11:00:00Z", latitude: 40.7308, longitude: -74.006, radius_meters: 1500, source_type: "CELL" },
    { label: "Work", date_time: "2020-01-01T09:00:00Z", latitude: 40.75, longitude: -73.98, source_type: "GPS" },
    { label: "Origin", date_time: "2024-01-01T00:00:00Z", latitude: 0, longitude: 0, source_type: "GPS" },
  ],
});

const phoneRows = [
  ["Most Reliable", "2024-06-01T10:00:00Z", 41.0, -75.0],
  ["Reasonable", "2024-06-01T10:10:00Z", 41.01, -75.0],
  ["OK", "2024-06-01T10:20:00Z", 41.02, -75.0],
  ["Poor", "2024-06-01T10:30:00Z", 41.03, -75.0],
  ["Terrible", "2024-06-01T10:40:00Z", 41.04, -75.0],
  ["Most Reliable", "2024-06-01T10:50:00Z", 41.05, -75.0],
];
const phone = checkpointProfile("mobile_device", "phone-1", {
  display_name: "Phone One",
  location_records: phoneRows.map(([rating, time, lat, lon], i) => ({
    label: `Fix ${i + 1}`,
    date_time: time,
    latitude: lat,
    longitude: lon,
    source_type: "Cached location",
    rating,
    source_db: "/private/var/Cache.sqlite",
    source_table: "ZRTCLLOCATIONMO",
  })),
});

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-locations-"));
const photoFile = path.join(folder, "IMG_0001.png");
// A 96 x 64 picture of colour bands, written as a PNG by hand.
execFileSync("/usr/bin/python3", [
  "-c",
  `import sys, struct, zlib
w, h = 96, 64
rows = b"".join(b"\\x00" + b"".join(bytes(((x * 3) % 256, (y * 4) % 256, 160)) for x in range(w)) for y in range(h))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)`,
  photoFile,
]);
const photos = checkpointProfile("snapchat", "pat-photos", {
  display_name: "Pat Photos",
  media_index: [
    { media_id: "m1", source_name: "memories/IMG_0001.png", local_path: photoFile, media_type: "image", photo_metadata: { latitude: 39.95, longitude: -75.16, capture_time: "2024-02-02T12:00:00Z", location_source: "GPS" } },
  ],
});

// A profile whose media are kept in a media store database: one photo with a
// GPS position and a thumbnail the parse kept beside it. The thumbnail is a
// picture of its own (colour bars, 160 pixels wide) so that the maps show it
// rather than one made from the photo (a test pattern).
const ffmpeg = (...args) => execFileSync("/usr/bin/ffmpeg", ["-loglevel", "error", "-y", ...args]);
const storePhoto = path.join(folder, "IMG_0002.jpg");
const storeThumbnail = path.join(folder, "thumbnails", "s1.png");
mkdirSync(path.dirname(storeThumbnail));
ffmpeg("-f", "lavfi", "-i", "testsrc=size=800x600:rate=1", "-frames:v", "1", storePhoto);
ffmpeg("-f", "lavfi", "-i", "smptebars=size=160x120:rate=1", "-frames:v", "1", storeThumbnail);
const STORE_THUMBNAIL_WIDTH = 160;
const mediaStore = path.join(folder, "kim-media.sqlite");
const storedPhoto = {
  media_id: "s1",
  type: "image",
  source_name: "DCIM/100APPLE/IMG_0002.jpg",
  local_path: storePhoto,
  extension: "jpg",
  date_taken: "2024-04-04T12:00:00Z",
  thumbnail_path: storeThumbnail,
  photo_metadata: { latitude: 38.8895, longitude: -77.0353, original_filename: "IMG_0002.jpg", embedded_capture_time: "2024-04-04T12:00:00Z", location_source: "GPS" },
};
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), folder], {
  input: JSON.stringify({
    "kim-media.sqlite": {
      schema: "media",
      rows: [{ media_id: "s1", kind: "image", source_name: storedPhoto.source_name, local_path: storePhoto, extension: "jpg", date_taken: storedPhoto.date_taken, sort_date: storedPhoto.date_taken, payload: storedPhoto }],
    },
  }),
});
const kim = checkpointProfile("snapchat", "kim-store", { display_name: "Kim Store", media_store: { path: mediaStore, count: 1, format: "sqlite" } });

// A Berla profile as its parser builds it: a route's waypoint with its route record, an event without a position.
const ROUTE = {
  File: "route7.xml",
  DateTimeUtc: "2024-03-01T12:58:00Z",
  TotalDistance: "3.2 mi",
  Points: [
    { DateTimeUtc: "2024-03-01T13:00:00Z", Latitude: "42.331234", Longitude: "-83.051234" },
    { DateTimeUtc: "2024-03-01T13:01:00Z", Latitude: "42.332", Longitude: "-83.052" },
  ],
};
const berlaSource = { provider: "berla", fileName: "report.xlsx" };
const berla = {
  provider: "berla",
  profile_id: "VIN7",
  id: "VIN7",
  providerLabel: "BERLA VEHICLE",
  profileIdLabel: "VIN",
  displayName: "Ford VIN VIN7",
  display_name: "Ford VIN VIN7",
  contact: { name: "", names: [], usernames: [], emails: [], phoneNumbers: [], phoneNumberDetails: {}, source: berlaSource },
  identifiers: [],
  devices: [],
  ipAddresses: [],
  locationRecords: [
    { label: "Home", sourceType: "Vehicle locations", latitude: "42.33", longitude: "-83.05", recordedIn: ["Locations", "Events"], sourceLabel: "report.xlsx", sourceTable: "Locations", sourceRowId: "2", dateTime: "2024-03-01T12:59:00Z", pageName: "Waypoint", routeName: "RCALC_7", routeRecord: ROUTE },
    { label: "Gear Change", sourceType: "Vehicle events", latitude: "", longitude: "", recordedIn: ["Events"], sourceLabel: "report.xlsx", sourceTable: "Events", sourceRowId: "3", localDateTime: "2024-03-01 08:05:00", localTimeNote: "vehicle clock", what: "Gear Change", pageName: "Drive" },
  ],
  source: berlaSource,
  raw: { provider: "berla", berla_vehicle: { VIN: "VIN7" } },
  sources: [{ provider: "berla", file_name: "report.xlsx" }],
};

const RESULT = { ok: true, input: "returns", generated_at: "2024-11-06T00:00:00Z", detected_provider: "google", warnings: [], profiles: [google, phone, photos, kim, berla], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page) => page.locator('[data-section-key="locations"]');
const column = (page, label) =>
  section(page).evaluate((root, wanted) => {
    const heads = [...root.querySelectorAll("thead th")].map((th) => (th.querySelector(".sort-button")?.firstChild?.textContent ?? th.textContent).trim());
    const at = heads.indexOf(wanted);
    return [...root.querySelectorAll("tbody tr")].map((tr) => tr.children[at]?.textContent);
  }, label);
const mapWindow = (page, name) => page.getByRole("dialog", { name });

describe("the location section and its maps", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));

  before(async () => {
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [path.join(folder, "locations.csv"), path.join(folder, "timeline.csv")] } });
    browser = await startBrowser();
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 5, "the checkpoint's five profiles");
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test("home and work list first (a 2019 home before a 2024 row), 0, 0 is left out, and the CSV is written as listed", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "sam@example.com" }).click();
    await section(page).getByRole("heading", { name: /^LOCATION/ }).waitFor();
    assert.deepEqual(await column(page, "Page Name"), ["Work", "Home", "Gym", "Cafe"]);
    await section(page).getByRole("button", { name: "Export" }).click();
    await section(page).getByRole("status").filter({ hasText: "Exported:" }).waitFor();
    const written = readFileSync(path.join(folder, "locations.csv"), "utf8");
    assert.equal(
      written,
      [
        '"Date/Time (UTC)","Page Name","Source","Latitude","Longitude","Radius"',
        '"January 1, 2020, 9:00:00 AM UTC","Work","GPS","40.75","-73.98",""',
        '"May 1, 2019, 8:00:00 AM UTC","Home","WIFI","40.73","-73.99","200"',
        '"March 1, 2024, 11:00:00 AM UTC","Gym","CELL","40.7308","-74.006","1500"',
        '"March 1, 2024, 10:00:00 AM UTC","Cafe","GPS","40.7128","-74.006","30"',
      ].join("\n"),
    );
    await keepScreenshot(page, "location-section.png");
  });

  test("the single-point map of a row without a radius draws 100 m and says n/a", async () => {
    const { page } = browser;
    const work = section(page).locator("tbody tr").filter({ hasText: "Work" });
    await work.getByRole("button", { name: "Map It" }).click();
    const map = mapWindow(page, "Location Map");
    await map.waitFor();
    await assert.doesNotReject(map.locator(".map-summary", { hasText: "Radius: n/a" }).waitFor());
    await map.locator("path.single-point-circle").waitFor({ state: "attached" });
    // Prev and Next step through the rows in time order, oldest first: Work (2020) follows Home (2019).
    await map.getByRole("button", { name: "<< Prev" }).click();
    await map.locator(".map-summary", { hasText: "Home" }).waitFor();
    await keepScreenshot(page, "location-single-point.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
  });

  test("six ticked points open with every label closed, five with labels shown, and the travel box sums them", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "Phone One" }).click();
    await section(page).locator("tbody tr").first().waitFor();
    await section(page).getByRole("checkbox", { name: /Select all 6 mapped locations/ }).check();
    await section(page).getByRole("button", { name: "Map Selected" }).click();
    let map = mapWindow(page, "Selected Locations");
    await map.waitFor();
    await map.locator(".map-summary", { hasText: "6 labels closed" }).waitFor();
    assert.equal(await map.locator(".map-callout:visible").count(), 0);
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    await section(page).locator("tbody tr").filter({ hasText: "Fix 6" }).getByRole("checkbox").uncheck();
    await section(page).getByRole("button", { name: "Map Selected" }).click();
    map = mapWindow(page, "Selected Locations");
    await map.waitFor();
    await eventually(async () => (await map.locator(".map-callout:visible").count()) === 5, "five labels shown");
    await map.getByRole("button", { name: "Locations" }).waitFor();
    await map.getByLabel("Show database").check();
    await map.getByLabel("Distance & speed").check();
    const box = map.locator(".location-travel");
    await box.waitFor();
    assert.match(await box.textContent(), /40 min 00 s · 5 points/);
    await map.locator(".map-callout", { hasText: "DB: Cache.sqlite > ZRTCLLOCATIONMO" }).first().waitFor();
    await keepScreenshot(page, "location-map-callouts-travel.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
  });

  test("a saved locations map reopens from the sidebar with its filters and points", async () => {
    const { page } = browser;
    // Fix 1 to 5 are ticked from before; leaving out Terrible hides Fix 5, still ticked.
    await section(page).getByRole("checkbox", { name: "Terrible" }).uncheck();
    const hiddenNote = section(page).getByRole("status").filter({ hasText: "1 ticked row is hidden by the filters" });
    await hiddenNote.getByRole("button", { name: "Clear all ticks" }).click();
    await hiddenNote.waitFor({ state: "detached" });
    await section(page).locator("tbody tr").filter({ hasText: "Fix 1" }).getByRole("checkbox").check();
    await section(page).locator("tbody tr").filter({ hasText: "Fix 2" }).getByRole("checkbox").check();
    await section(page).getByRole("button", { name: "Map Selected" }).click();
    let map = mapWindow(page, "Selected Locations");
    await map.locator(".map-summary", { hasText: "2 mapped points" }).waitFor();
    await map.getByRole("button", { name: "Save Map…" }).click();
    const naming = page.getByRole("dialog", { name: "Save Map" });
    await naming.getByRole("textbox", { name: "Name" }).fill("Two fixes");
    await naming.getByRole("button", { name: "Save", exact: true }).click();
    // Saved, the window goes by the map's name.
    map = mapWindow(page, "Two fixes");
    await map.getByRole("heading", { name: "Two fixes" }).waitFor();
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    // Another filter and no ticks, then the saved map from the sidebar.
    await section(page).getByRole("checkbox", { name: "Terrible" }).check();
    await sidebar(page).getByRole("region", { name: "Saved Maps" }).getByRole("button", { name: /Two fixes/ }).click();
    map = mapWindow(page, "Two fixes");
    await map.locator(".map-summary", { hasText: "2 mapped points" }).waitFor();
    assert.equal(await section(page).getByRole("checkbox", { name: "Terrible" }).isChecked(), false);
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
  });

  test("a photo's EXIF position maps with its thumbnail", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "pat-photos" }).click();
    await section(page).locator("tbody tr").filter({ hasText: "Photo: IMG_0001.png" }).waitFor();
    await section(page).getByRole("button", { name: "Map All" }).click();
    const map = mapWindow(page, "Selected Locations");
    const img = map.locator(".map-callout img");
    await img.waitFor();
    assert.match(await img.getAttribute("src"), /^http:\/\/127\.0\.0\.1:/);
    await eventually(() => img.evaluate((el) => el.complete && el.naturalWidth > 0), "the thumbnail drawn");
    await keepScreenshot(page, "location-map-photo.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
    await sidebar(page).locator(".profile-button").filter({ hasText: "Phone One" }).click();
    await section(page).locator("tbody tr").first().waitFor();
  });

  test("a photo read from a media store maps with the thumbnail kept with it, on every map", async () => {
    const { page } = browser;
    const registered = recordCalls(page, "register_streaming_media_url");
    const made = recordCalls(page, "create_image_thumbnail_for_preview");
    const drawnWidth = (img) => img.evaluate((el) => (el.complete ? el.naturalWidth : 0));
    const showsKeptThumbnail = async (img, what) => {
      await img.waitFor();
      assert.match(await img.getAttribute("src"), /^http:\/\/127\.0\.0\.1:\d+\/media\//);
      await eventually(async () => (await drawnWidth(img)) === STORE_THUMBNAIL_WIDTH, `${what}: the kept thumbnail drawn`);
    };
    await sidebar(page).locator(".profile-button").filter({ hasText: "kim-store" }).click();
    const row = section(page).locator("tbody tr").filter({ hasText: "Photo: IMG_0002.jpg" });
    await row.waitFor();
    assert.deepEqual(await column(page, "Source"), ["Media EXIF (GPS)"]);

    await section(page).getByRole("button", { name: "Map All" }).click();
    let map = mapWindow(page, "Selected Locations");
    await showsKeptThumbnail(map.locator(".map-callout img"), "the location map");
    await keepScreenshot(page, "location-map-stored-photo.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    await row.getByRole("button", { name: "Map It" }).click();
    map = mapWindow(page, "Location Map");
    await showsKeptThumbnail(map.getByRole("img", { name: "IMG_0002.jpg - Media EXIF" }), "the single-point map");
    await keepScreenshot(page, "location-single-point-stored-photo.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    await sidebar(page).getByRole("button", { name: /Locations across profiles/ }).click();
    const view = page.getByRole("region", { name: "Locations across profiles" });
    await view.getByRole("checkbox", { name: "Select IMG_0002.jpg - Media EXIF" }).check();
    await view.getByRole("button", { name: "Map Selected (1)" }).click();
    map = page.getByRole("dialog", { name: "Locations across profiles" });
    await showsKeptThumbnail(map.locator(".map-callout img"), "the case-wide map");
    await keepScreenshot(page, "locations-across-stored-photo.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    // The kept thumbnail was served as it is; none was made from the photo.
    assert.ok(registered.length >= 3 && registered.every((args) => args.path === storeThumbnail), JSON.stringify(registered));
    assert.deepEqual(made, []);
    await sidebar(page).locator(".profile-button").filter({ hasText: "Phone One" }).click();
    await section(page).locator("tbody tr").first().waitFor();
  });

  test("every rating unticked lists nothing and shows Unselect All ticked", async () => {
    const { page } = browser;
    const all = section(page).getByRole("checkbox", { name: "Unselect All" });
    await all.check();
    await section(page).getByText("No location records pass these filters.").waitFor();
    assert.equal(await all.isChecked(), true);
  });

  test("a vehicle's TIMELINE lists its events without a position, searches, and opens a route's track", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button").filter({ hasText: "Ford VIN VIN7" }).click();
    await section(page).getByRole("heading", { name: /^TIMELINE/ }).waitFor();
    // The route's row leads with its +/− toggle.
    assert.deepEqual(await column(page, "What"), ["+Waypoint", "Gear Change"]);
    assert.deepEqual(await column(page, "Place / Detail"), ["Home", "Drive"]);
    assert.deepEqual(await column(page, "Route"), ["RCALC_7", "-"]);
    assert.equal(await section(page).locator("tbody tr").filter({ hasText: "Home" }).locator("td").nth(3).getAttribute("title"), "Recorded in Locations, Events.");
    const gear = section(page).locator("tbody tr").filter({ hasText: "Gear Change" });
    assert.equal(await gear.getByRole("button", { name: "Map It" }).isDisabled(), true);

    await section(page).getByRole("button", { name: "Open the route detail" }).click();
    const detail = section(page).locator("tr.route-detail");
    await detail.getByText("route7.xml").waitFor();
    await detail.getByText("1. March 1, 2024, 1:00:00 PM UTC - 42.33123, -83.05123").waitFor();
    await detail.getByText("2 track points, mapped with the rest").waitFor();
    await keepScreenshot(page, "location-vehicle-timeline.png");
    await section(page).getByRole("button", { name: "Close the route detail" }).click();
    await detail.waitFor({ state: "detached" });

    await section(page).getByRole("searchbox", { name: "Search timeline" }).fill("gear");
    await eventually(async () => (await section(page).locator("tbody tr").count()) === 1, "only the gear change");
    await section(page).getByRole("button", { name: "Export" }).click();
    await section(page).getByRole("status").filter({ hasText: "timeline.csv" }).waitFor();
    assert.equal(
      readFileSync(path.join(folder, "timeline.csv"), "utf8"),
      [
        '"Date/Time (UTC)","What","Place / Detail","Route","Recorded in","Source","Latitude","Longitude","Radius"',
        '"2024-03-01 08:05:00 (vehicle clock)","Gear Change","Drive","","Events","Vehicle events","","",""',
      ].join("\n"),
    );
    await section(page).getByRole("searchbox", { name: "Search timeline" }).fill("");
    // The What column's value filter lists the values shown, and keeps the rows of the one chosen.
    await section(page).getByRole("button", { name: "Filter by What" }).click();
    await page.getByRole("listbox", { name: "Filter by What" }).getByRole("option", { name: /^Waypoint/ }).click();
    await eventually(async () => (await section(page).locator("tbody tr").count()) === 1, "only the waypoint");
    await section(page).getByRole("button", { name: "Filtered by What: Waypoint" }).click();
    await page.getByRole("listbox", { name: "Filter by What" }).getByRole("option", { name: "All" }).click();
    await eventually(async () => (await section(page).locator("tbody tr").count()) === 2, "both rows again");
    await section(page).getByRole("checkbox", { name: /Select all 2 mapped locations/ }).check();
    await section(page).getByRole("button", { name: "Map Selected" }).click();
    const map = mapWindow(page, "Selected Locations");
    await map.locator(".map-summary", { hasText: "1 mapped point" }).waitFor();
    await map.getByRole("button", { name: "Close", exact: true }).click();
  });
});
