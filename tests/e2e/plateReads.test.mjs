// The FLOCK DATA section in Chromium against `zarvo --serve`: plate reads
// restored from a parse checkpoint, one with a picture on disk and one whose
// named picture the return lacks; partial-plate ranks, the CSV written through
// the real write_text_file, and the reads mapped with their pictures read by
// the real ensure_local_media_path and read_media_data_url.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, recordShellCalls, startBrowser, startZarvo } from "./harness.mjs";

const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-plates-"));
const picture = path.join(folder, "read-1.png");
// A 96 x 64 picture of colour bands, written as a PNG by hand.
execFileSync("/usr/bin/python3", [
  "-c",
  `import sys, struct, zlib
w, h = 96, 64
rows = b"".join(b"\\x00" + b"".join(bytes(((x * 3) % 256, (y * 4) % 256, 160)) for x in range(w)) for y in range(h))
chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)`,
  picture,
]);

const read = (id, plate, time, lat, lon, extra = {}) => ({
  id,
  plate,
  state: "PA",
  capture_camera: "Main St, NB",
  capture_network: "Springfield PD",
  capture_datetime_utc: time,
  latitude: lat,
  longitude: lon,
  ...extra,
});
const READS = [
  read("r1", "JFN4411", "2024-05-01T12:00:00Z", "40.1000", "-75.1000", { local_path: picture, image_file_name: "read-1.png", color: "Red", make: "Ford" }),
  read("r2", "J7F2N", "2024-05-01T11:00:00Z", "40.1010", "-75.1010", { image_file_name: "read-2.jpg" }),
  read("r3", "JXN900", "2024-05-01T10:00:00Z", "40.1020", "-75.1020"),
  read("r4", "ABC123", "2024-05-01T09:00:00Z", "", ""),
];
const flock = {
  provider: "flock",
  profile_id: "flock-export",
  key: "flock:flock-export",
  identifiers: [],
  names: [],
  usernames: [],
  emails: [],
  phones: [],
  sources: [{ provider: "flock", file_name: "reads.csv" }],
  flock_reads: READS,
};
const RESULT = { ok: true, input: "returns", generated_at: "2024-11-06T00:00:00Z", detected_provider: "flock", warnings: [], profiles: [flock], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page) => page.locator('[data-section-key="flock-data"]');
const plates = (page) => section(page).locator("tbody tr td:nth-child(3)").allTextContents();

describe("the plate-read section and its maps", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  const csvPath = path.join(folder, "reads.csv");

  before(async () => {
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [csvPath] } });
    browser = await startBrowser();
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 950 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 1, "the checkpoint's profile");
    await sidebar(page).locator(".profile-button").first().click();
    await section(page).locator("tbody tr").first().waitFor();
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  test("a partial plate lists holders first, then numbers between, then two of three", async () => {
    const { page } = browser;
    assert.deepEqual(await plates(page), ["ABC123", "JXN900", "J7F2N", "JFN4411"]);
    await section(page).getByPlaceholder("e.g. JFN").fill("JFN");
    await section(page).getByRole("status").filter({ hasText: "3 reads of 3 plates match" }).waitFor();
    assert.deepEqual(await plates(page), ["JFN4411 Contains", "J7F2N Numbers between", "JXN900 2 of 3"]);
    await section(page).getByPlaceholder("e.g. JFN").fill("");
  });

  test("the CSV holds the mapped reads, the camera's comma quoted and CR LF after every line", async () => {
    const { page } = browser;
    const saves = recordShellCalls(page, "dialog_save");
    await section(page).getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("dialog", { name: "Export Complete" }).waitFor();
    await page.getByRole("dialog", { name: "Export Complete" }).getByRole("button", { name: /OK|Close/ }).first().click();
    assert.equal(saves[0]?.defaultPath, "JXN900-mapview.csv");
    const written = readFileSync(csvPath, "utf8");
    assert.equal(
      written,
      [
        "Date/Time UTC,Latitude,Longitude,Callout,Plate,State,Camera,Network,Vehicle,Image Path,Image File Name,Source File,Source Row",
        '2024-05-01T10:00:00Z,40.1020,-75.1020,"2024-05-01T10:00:00Z | JXN900 | Main St, NB",JXN900,PA,"Main St, NB",Springfield PD,,,,,',
        '2024-05-01T11:00:00Z,40.1010,-75.1010,"2024-05-01T11:00:00Z | J7F2N | Main St, NB",J7F2N,PA,"Main St, NB",Springfield PD,,,read-2.jpg,,',
        `2024-05-01T12:00:00Z,40.1000,-75.1000,"2024-05-01T12:00:00Z | JFN4411 | Main St, NB",JFN4411,PA,"Main St, NB",Springfield PD,Red Ford,${picture},read-1.png,,`,
        "",
      ].join("\r\n"),
    );
  });

  test("the reads on one map: the picture from its data URL, and the missing one said so", async () => {
    const { page } = browser;
    await section(page).getByRole("button", { name: "Map All" }).click();
    const map = page.getByRole("dialog", { name: "JXN900" });
    await map.locator(".map-summary", { hasText: "3 mapped captures, all shown" }).waitFor();
    // The reads' callouts open by a click on a read, or all at once from the map's menu.
    const box = await map.locator(".map-area .leaflet-container").evaluate((el) => el.getBoundingClientRect().toJSON());
    await page.mouse.click(box.left + 60, box.top + box.height - 60, { button: "right" });
    await page.getByRole("menu", { name: "Map menu" }).getByRole("menuitem", { name: "Show All" }).click();
    await eventually(async () => (await map.locator(".map-callout:visible").count()) === 3, "three callouts");
    const img = map.locator(".map-callout img");
    await img.waitFor();
    assert.match(await img.getAttribute("src"), /^data:image\/png;base64,/);
    await eventually(() => img.evaluate((el) => el.complete && el.naturalWidth === 96), "the picture drawn");
    const missing = map.locator(".callout-picture-note", { hasText: "No photo in this return" });
    await missing.waitFor();
    assert.equal(await missing.getAttribute("title"), "The return names read-2.jpg, but its image download does not include it.");
    await keepScreenshot(page, "plate-reads-map-pictures.png");

    // Playback: one callout, following the current read; Next step at 4× comes in under a second.
    await map.getByRole("button", { name: "Playback", exact: true }).click();
    const playback = map.getByRole("group", { name: "Playback" });
    await playback.getByText("3 points").waitFor();
    for (let i = 0; i < 6; i++) await playback.getByRole("button", { name: "Faster" }).click();
    await playback.getByLabel("Playback speed").filter({ hasText: "4×" }).waitFor();
    assert.equal(await map.locator(".map-callout:visible").count(), 1);
    await playback.getByRole("button", { name: "Play" }).click();
    await eventually(async () => (await playback.getByRole("slider", { name: "Read" }).inputValue()) === "2", "the last read", 3000);
    await playback.getByRole("button", { name: "Play" }).waitFor();
    await map.locator(".map-callout:visible", { hasText: "12:00:00 PM" }).waitFor();
    await keepScreenshot(page, "plate-reads-playback.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
  });

  test("the selected reads map from the first read's time to the last", async () => {
    const { page } = browser;
    await section(page).locator("tbody tr").filter({ hasText: "JXN900" }).getByRole("checkbox").check();
    await section(page).locator("tbody tr").filter({ hasText: "J7F2N" }).getByRole("checkbox").check();
    await section(page).getByRole("button", { name: "Map Selected" }).click();
    const map = page.getByRole("dialog", { name: "JXN900" });
    await map.locator(".map-summary", { hasText: "May 1, 2024, 10:00:00 AM UTC to May 1, 2024, 11:00:00 AM UTC" }).waitFor();
    assert.equal(await map.locator(".map-callout:visible").count(), 2);
    assert.deepEqual(await map.locator("path.map-point").evaluateAll((paths) => paths.map((p) => p.getAttribute("fill"))), ["#f542e3", "#f542e3"]);

    // One read taken off the map, with its label, then both restored from the map's menu.
    await map.locator(".map-callout:visible").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove From Map" }).click();
    await eventually(async () => (await map.locator(".map-callout:visible").count()) === 1, "one read left on the map");
    // The span is the one read left's own time.
    assert.match(await map.locator(".map-summary").textContent(), /^(May 1, 2024, 1[01]:00:00 AM UTC) to \1$/);
    const box = await map.locator(".leaflet-container").boundingBox();
    await page.mouse.click(box.x + 40, box.y + box.height - 40, { button: "right" });
    await keepScreenshot(page, "plate-reads-removed.png");
    await page.getByRole("menuitem", { name: "Restore Removed Points (1)" }).click();
    await eventually(async () => (await map.locator(".map-callout:visible").count()) === 2, "both reads back");
    await map.locator(".map-summary", { hasText: "May 1, 2024, 10:00:00 AM UTC to May 1, 2024, 11:00:00 AM UTC" }).waitFor();
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
  });
});
