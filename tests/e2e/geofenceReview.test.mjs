// The Google geofence review in Chromium against `zarvo --serve`: the
// production of tests/fixtures/geofence_return.py parsed by the back end and
// restored as the program's parse checkpoint, beside the Google account its
// step 3 names. The section's introduction, footnote and devices CSV; the
// review window's radius limit, a device's passage, its marks as the case
// keeps them, and the Time Slider playing two fixes alike as two.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, startBrowser, startZarvo } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-geofence-"));
const csvPath = path.join(folder, "devices.csv");
const ACCOUNT = "111222333444";
const MARKS_KEY = "zarvodesk.geofence.v1:G-1001";

/** The production parsed by the back end's command line, as the parse command runs it. */
function parsedProduction() {
  const production = execFileSync(
    "/usr/bin/python3",
    ["-c", "import sys; sys.path.insert(0, sys.argv[1]); import geofence_return as g; print(g.build_production(sys.argv[2]))", path.join(root, "tests/fixtures"), folder],
    { encoding: "utf8" },
  ).trim();
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("ZARVO_")));
  const out = execFileSync("/usr/bin/python3", [path.join(root, "backend/backend_bridge.py"), production, "--prompt-mobile-categories", "--prompt-meta-media"], {
    encoding: "utf8",
    env: { ...env, ZARVO_STORE_DIR: path.join(folder, "run") },
    maxBuffer: 64 * 1024 * 1024,
  });
  return { production, result: JSON.parse(out.trim().split("\n").at(-1)) };
}

const { production, result } = parsedProduction();
const fence = result.profiles[0].geofence;
// A production may list one fix twice (the back end keeps each row it is given as its own fix when they come
// from two files of one step): the second Wi-Fi fix of bravo at the same time and place as its first.
const bravoFix = fence.records.find((r) => r.d === 1);
fence.records.push({ ...bravoFix, o: "Step 1 - Window 1 (resent).csv row 10" });
result.profiles.push({
  provider: "google",
  profile_id: ACCOUNT,
  key: `google:${ACCOUNT}`,
  display_name: "Gail Example",
  names: ["Gail Example"],
  usernames: [],
  emails: ["gail@example.com"],
  phones: [],
  identifiers: [],
  google_account_ids: [ACCOUNT],
  sources: [{ provider: "google", file_name: "takeout.zip" }],
});

describe("the Google geofence review", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));

  before(async () => {
    placeCheckpoint(folder, production, JSON.stringify(result));
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [csvPath] } });
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const section = (page) => page.locator('[data-section-key="geofence"]');
  const review = (page) => page.locator(".map-window");
  const side = (page, name) => review(page).getByRole("region", { name, exact: true });
  const storedMarks = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? "null"), MARKS_KEY);

  test("the section introduces the production, names step 3's account from the case and writes the devices with their whole IDs", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1400, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const sidebar = page.getByRole("complementary", { name: "Case sidebar" });
    await eventually(async () => (await sidebar.locator(".profile-button").count()) === 2, "the geofence return and the Google account");
    await sidebar.locator(".profile-button", { hasText: "Geofence" }).click();
    const shown = section(page);
    await shown.locator(".geofence-introduction").waitFor();
    assert.match(await shown.locator("h3").first().textContent(), /^GOOGLE GEOFENCE 3/);
    assert.equal(
      await shown.locator(".geofence-introduction").textContent(),
      "2 windows on one fence, 3 devices by their Reverse Location Obfuscated IDs (new in every production: one phone in two windows has two). " +
        "Step 2 context for 1 device; step 3 named 1 device as 1 Google account.",
    );
    assert.match(await shown.locator(".geofence-footnote").textContent(), /the last six characters of its ID \("a-0001" for RLOID-alpha-0001\)/);
    const devices = shown.locator(".record-section", { has: page.getByRole("heading", { name: /^DEVICES/ }) });
    await devices.getByText("gail@example.com").waitFor();
    assert.equal(await shown.locator(".record-section", { has: page.getByRole("heading", { name: /^WINDOWS/ }) }).locator("tbody tr").count(), 2);

    await devices.getByRole("button", { name: "Export CSV" }).click();
    await page.getByRole("dialog", { name: "Export Complete" }).getByRole("button").first().click();
    const csv = await eventually(() => existsSync(csvPath) && readFileSync(csvPath, "utf8"), "the devices CSV");
    const lines = csv.replace(/^\uFEFF/, "").trimEnd().split("\r\n");
    assert.equal(lines[0], "Reverse Location Obfuscated ID,Mark,Window,Fixes in Fence,First In,Last In,Context Fixes,Google Account (Step 3),Note");
    assert.deepEqual(lines.slice(1).map((line) => line.split(",")[0]), ["RLOID-alpha-0001", "RLOID-bravo-0002", "RLOID-charlie-0003"]);
    assert.ok(lines[1].includes(`,${ACCOUNT},`), lines[1]);
  });

  test("a radius limit puts away the fixes without a radius and leaves the Precision counts, and a device without a fix inside says so", async () => {
    const { page } = browser;
    await section(page).getByRole("button", { name: "Review on Map" }).click();
    const summary = review(page).locator(".map-header");
    await eventually(async () => (await summary.textContent()).includes("3 devices in 2 windows · 7 fixes shown"), "every fix shown");
    const precision = async () => (await side(page, "Precision").locator("label").allTextContents()).map((t) => t.trim());
    const counts = ["GPS (3)", "Wi-Fi (3)", "Cell (1)", "Manual (0)", "Not given (0)"];
    assert.deepEqual(await precision(), counts);
    await page.waitForFunction(() => !document.querySelector(".leaflet-zoom-anim"));
    await keepScreenshot(page, "geofence-review-all.png");

    await side(page, "Radius under").getByRole("button", { name: "25 m" }).click();
    await eventually(async () => (await summary.textContent()).includes("· 3 fixes shown"), "the fixes within 25 m");
    assert.deepEqual(await precision(), counts);
    assert.match(await review(page).getByRole("region", { name: "Fixes" }).locator("h3").textContent(), /3 shown/);
    const bravo = side(page, "Devices").getByRole("button", { name: /o-0002/ });
    assert.match(await bravo.textContent(), /none shown/);

    await side(page, "Radius under").getByRole("button", { name: "10 m" }).click();
    await side(page, "Devices").getByRole("button", { name: /a-0001/ }).click();
    const device = side(page, "Device");
    await device.getByText("No fix shown is inside the fence.").waitFor();
    assert.equal(await device.getByText("First in").count(), 0);
    assert.equal(await device.getByTitle("Copy the whole Reverse Location Obfuscated ID").textContent(), "RLOID-alpha-0001");
    await side(page, "Radius under").getByRole("button", { name: "Any" }).click();
    await device.getByText("First in").waitFor();
    assert.match(await device.textContent(), /Last in.*15 min after the first/);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.geofence-filters.v1"))), {
      maxRadius: null,
      sources: ["GPS", "WIFI", "CELL", "MANUAL", "UNKNOWN"],
    });
  });

  test("Ruled Out pressed twice unmarks the device and, without a note, drops it from the case's marks", async () => {
    const { page } = browser;
    const device = side(page, "Device");
    const ruledOut = device.getByRole("button", { name: "Ruled Out" });
    await ruledOut.click();
    await eventually(async () => (await storedMarks(page))?.marks?.["RLOID-alpha-0001"]?.status === "ruled_out", "the mark stored");
    await ruledOut.click();
    await eventually(async () => (await storedMarks(page)) === null, "no marks left");
    assert.equal(await ruledOut.getAttribute("aria-pressed"), "false");

    // Another device kept as a candidate with a note comes back to the section when the window closes.
    await device.getByRole("button", { name: "Next ›" }).click();
    await device.getByRole("heading", { name: "Device o-0002" }).waitFor();
    await device.getByRole("button", { name: "☆ Candidate" }).click();
    await device.getByRole("textbox", { name: "Note" }).fill("left with the van");
    assert.deepEqual(await storedMarks(page), { marks: { "RLOID-bravo-0002": { status: "candidate", note: "left with the van" } } });
    await device.getByRole("button", { name: "★ Candidate" }).waitFor();
  });

  test("the Time Slider plays two fixes of a device alike in time and place as two", async () => {
    const { page } = browser;
    assert.match(await review(page).getByRole("region", { name: "Fixes" }).locator("h3").textContent(), /Device o-0002's fixes 2 shown/);
    // The device chosen, the map flies to its first fix inside: the fix under the middle of the map shows its lines.
    const map = review(page).locator(".leaflet-container");
    const tip = page.locator(".geofence-fix-tip");
    await eventually(async () => {
      const box = await map.boundingBox();
      await page.mouse.move(box.x + box.width / 2 + (Math.random() < 0.5 ? 1 : -1), box.y + box.height / 2);
      return (await tip.count()) > 0 && (await tip.textContent()).startsWith("Device o-0002 (1)");
    }, "the fix's tooltip");
    assert.equal(await tip.textContent(), "Device o-0002 (1)January 5, 2024, 10:06:00 AM UTCWi-FiStep 1, inside the fence");
    await review(page).getByRole("button", { name: "Time Slider" }).click();
    const bar = review(page).getByRole("region", { name: "Time Slider" });
    await eventually(async () => (await bar.locator(".playback-count").textContent()) === "2 of 2 on the map", "both fixes on the map");
    await page.waitForFunction(() => !document.querySelector(".leaflet-zoom-anim"));
    await keepScreenshot(page, "geofence-review.png");
    await bar.getByRole("button", { name: "Close" }).click();
    await bar.waitFor({ state: "detached" });

    await review(page).locator(".map-header").getByRole("button", { name: "Close", exact: true }).click();
    await review(page).waitFor({ state: "detached" });
    const devices = section(page).locator(".record-section", { has: page.getByRole("heading", { name: /^DEVICES/ }) });
    await devices.getByText("left with the van").waitFor();
    assert.equal(await devices.locator(".pill", { hasText: "Candidate" }).count(), 1);

    // A device's ID in the table opens the map on that device.
    await devices.getByRole("button", { name: "RLOID-charlie-0003" }).click();
    await side(page, "Device").getByRole("heading", { name: "Device e-0003" }).waitFor();
    assert.match(await side(page, "Device").textContent(), /3 of 3/);
  });
});
