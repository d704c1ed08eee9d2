// The PHONE RECORDS card of a phone extraction in Chromium against `zarvo
// --serve`: a case restored from a parse checkpoint with three record groups
// (health activity held inline, web history in a record store written by the
// fixture builder, notes in a store whose file is missing beside an earlier
// copy that reads, notifications in a store whose file is missing with no
// copy at all), its counts and status lines, the sidebar's date range
// counted through the real range counts, the health timeline drilled by
// keyboard, and a group's CSV written through the dialog script.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, recordShellCalls, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "../..");

const webRow = (n) => {
  const time = n <= 18 ? `2024-01-${String(10 + (n % 10)).padStart(2, "0")}T12:00:00Z` : `2024-03-${String(n - 8).padStart(2, "0")}T12:00:00Z`;
  return { payload: { time, kind: "Visit", title: `Page ${n}`, url: `https://site.example/${n}`, app: "Chrome", source: "History.db" }, identity: String(n), sort_key: time };
};
const noteRow = (n) => {
  const time = `2024-01-0${n}T08:00:00Z`;
  return { payload: { time, title: `Note ${n}`, note_text: `text ${n}`, app: "Notes" }, identity: String(n), sort_key: time };
};
const health = [
  { time: "2024-02-10T12:00:00Z", end: "2024-02-10T12:30:00Z", steps: 800, app: "Health" },
  { time: "2024-04-01T02:30:00Z", end: "2024-04-01T03:00:00Z", steps: 1200, flights: 2, app: "Health" },
  { time: "2024-04-01T15:00:00Z", end: "2024-04-01T15:10:00Z", steps: 300, app: "Health" },
];

describe("the phone records card", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let folder;
  let saves;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-phone-records-"));
    const stores = path.join(folder, "stores");
    execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), stores], {
      input: JSON.stringify({
        "web.sqlite": { schema: "records", rows: Array.from({ length: 30 }, (_, i) => webRow(i + 1)) },
        "notes-earlier.sqlite": { schema: "records", rows: [1, 2, 3].map(noteRow) },
      }),
    });
    const phone = {
      provider: "mobile_device",
      profile_id: "356938035643809",
      key: "mobile_device:356938035643809",
      display_name: "Alice's Phone",
      device_names: ["Alice's Phone"],
      mobile_device_ids: ["356938035643809"],
      identifiers: [],
      names: [],
      usernames: [],
      emails: [],
      phones: [],
      location_records: [],
      sources: [{ provider: "mobile_device", file_name: "report.xml" }],
      ufdr_health_activity: health,
      ufdr_web_history_store: { path: path.join(stores, "web.sqlite"), field: "ufdr_web_history", count: 30 },
      ufdr_notes_store: { path: path.join(stores, "notes-missing.sqlite"), field: "ufdr_notes", count: 2, earlier: [{ path: path.join(stores, "notes-earlier.sqlite"), count: 3 }] },
      ufdr_notifications_store: { path: path.join(stores, "notifications-missing.sqlite"), field: "ufdr_notifications", count: 5 },
      mobile_device_extraction: { coverage: { records_decoded: 40, not_requested: { InstalledApplications: 2 }, attachments_link_only: 1 } },
    };
    const result = { ok: true, input: "phone-return", generated_at: "2024-05-01T00:00:00Z", detected_provider: "mobile_device", warnings: [], profiles: [phone], email_evidence_groups: [] };
    placeCheckpoint(folder, path.join(folder, "phone-return"), JSON.stringify(result));
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [path.join(folder, "web.csv")] } });
    browser = await startBrowser();
    saves = recordShellCalls(browser.page, "dialog_save");
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const card = (page) => page.locator('[data-section-key="device-records"]');
  const group = (page, key) => card(page).locator(`[data-group-key="${key}"]`);

  test("the groups, their counts and status lines, the coverage and a store that could not be read whole", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const profiles = page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button");
    await eventually(async () => (await profiles.count()) === 1, "the checkpoint's phone");
    await profiles.first().click();
    await card(page).waitFor();
    assert.equal(await card(page).locator("h3").first().textContent(), "PHONE RECORDS 43");
    const jumps = card(page).getByRole("navigation", { name: "Phone record groups" });
    assert.deepEqual(await jumps.getByRole("button").allTextContents(), ["Web History 30", "Notes 5", "Notifications 5", "Health Activity 3"]);
    await card(page).getByText("What this extraction holds, and what Zarvo read from it").click();
    await card(page).getByText("The report holds 40 decoded records. 2 were not read because their category was not chosen for this parse (Installed Applications 2); every other record was read.").waitFor();
    await card(page).getByText("1 message attachment has only a link, with no file in the extraction.").waitFor();
    await keepScreenshot(page, "phone-records-card.png");

    await jumps.getByRole("button", { name: "Notes 5" }).click();
    await eventually(async () => (await group(page, "ufdr_notes").getAttribute("class")).includes("flash"), "the group flashing");
    const notes = group(page, "ufdr_notes");
    await notes.getByText("Only 3 of 5 records could be read from the store. Search and filters cover those 3.").waitFor();
    assert.equal(await notes.locator("tbody tr").count(), 3);
    const notesExport = notes.getByRole("button", { name: "Export CSV" });
    assert.equal(await notesExport.isDisabled(), true);
    assert.equal(await notesExport.getAttribute("title"), "Not every record could be read from the store, so the table cannot be exported whole");
    await eventually(async () => !(await notes.getAttribute("class")).includes("flash"), "the flash ending");
    await keepScreenshot(page, "phone-records-failed-store.png");

    // A store none of whose records could be read is still the group's table, with its status and no export.
    const notifications = group(page, "ufdr_notifications");
    await notifications.scrollIntoViewIfNeeded();
    await notifications.getByText("Only 0 of 5 records could be read from the store. Search and filters cover those 0.").waitFor();
    assert.equal(await notifications.locator(".record-section-head h3").textContent(), "Notifications 5");
    const notificationsExport = notifications.getByRole("button", { name: "Export CSV" });
    assert.equal(await notificationsExport.isDisabled(), true);
    assert.equal(await notificationsExport.getAttribute("title"), "Not every record could be read from the store, so the table cannot be exported whole");
    await notifications.screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS ?? folder, "phone-records-unreadable-store.png") });

    const web = group(page, "ufdr_web_history");
    await web.scrollIntoViewIfNeeded();
    await eventually(async () => (await web.locator(".matching-count").textContent()) === "30 matching records", "the web history read whole");
    const webExport = web.getByRole("button", { name: "Export CSV" });
    assert.equal(await webExport.getAttribute("title"), "Every record the search and filters leave, not only this page, as the table shows them");
    await webExport.click();
    await page.getByRole("heading", { name: "Export Complete" }).waitFor();
    assert.match(await page.getByRole("dialog").textContent(), /Web History CSV exported successfully \(30 records\)\./);
    await page.getByRole("button", { name: "OK", exact: true }).click();
    assert.equal(saves.at(-1).defaultPath, "Alice's Phone-Web History.csv");
    const csv = readFileSync(path.join(folder, "web.csv"), "utf8");
    assert.ok(csv.startsWith("\uFEFFTime,Kind,Title,URL,App,Source\r\n"));
    assert.ok(csv.endsWith("\r\n"));
    assert.equal(csv.split("\r\n").length, 32);
    assert.ok(csv.includes("\r\n\"March 22, 2024, 12:00:00 PM UTC\",Visit,Page 30,https://site.example/30,Chrome,History.db\r\n"));
  });

  test("Health Activity draws steps by month and drills to a day by keyboard", async () => {
    const { page } = browser;
    const timeline = card(page).getByRole("group", { name: "Health timeline" });
    await timeline.scrollIntoViewIfNeeded();
    await timeline.getByRole("heading", { name: "Steps by month" }).waitFor();
    const bars = timeline.locator("g.health-bar");
    assert.deepEqual(await bars.evaluateAll((gs) => gs.map((g) => g.getAttribute("aria-label"))), ["February 2024: 800 steps", "March 2024: 0 steps", "April 2024: 1,500 steps"]);
    assert.equal(await timeline.locator("g.health-bar").nth(1).locator("path").count(), 0);
    assert.deepEqual(await timeline.getByRole("combobox", { name: "What to show" }).locator("option").allTextContents(), ["Steps", "Flights climbed"]);
    await bars.nth(2).hover();
    assert.equal(await timeline.locator(".health-hover").textContent(), "April 2024 · 1,500 steps · Click for its days");
    await keepScreenshot(page, "health-timeline-months.png");

    await bars.nth(2).focus();
    await page.keyboard.press("Enter");
    await timeline.getByRole("heading", { name: "Steps by day, April 2024" }).waitFor();
    assert.equal(await bars.count(), 30);
    await bars.first().focus();
    await page.keyboard.press(" ");
    await timeline.getByRole("heading", { name: "Steps by hour, April 1, 2024" }).waitFor();
    assert.equal(await bars.count(), 24);
    assert.equal(await bars.nth(2).getAttribute("aria-label"), "April 1, 2024, 2 AM: 1,200 steps");
    assert.equal(await bars.nth(15).getAttribute("aria-label"), "April 1, 2024, 3 PM: 300 steps");
    await keepScreenshot(page, "health-timeline-hours.png");
    await timeline.getByRole("button", { name: "April 2024" }).click();
    await timeline.getByRole("heading", { name: "Steps by day, April 2024" }).waitFor();
    await timeline.getByRole("button", { name: "All months" }).click();
    await timeline.getByRole("heading", { name: "Steps by month" }).waitFor();
  });

  test("a date range in the sidebar narrows the groups through the stores' range counts", async () => {
    const { page } = browser;
    const range = page.getByRole("complementary", { name: "Case sidebar" }).getByRole("group", { name: "Date range" });
    await range.getByRole("button", { name: "Start: not set" }).click();
    const start = page.getByRole("dialog", { name: "Start date and time" });
    await start.getByLabel("Start date and time: date").fill("2024-03-01");
    await start.getByRole("button", { name: "OK" }).click();
    await range.getByRole("button", { name: "End: not set" }).click();
    const end = page.getByRole("dialog", { name: "End date and time" });
    await end.getByLabel("End date and time: date").fill("2024-03-31");
    await end.getByRole("button", { name: "OK" }).click();
    const jumps = card(page).getByRole("navigation", { name: "Phone record groups" });
    // Health activity has none in March and goes; the counts of the stores whose file is missing failed and show their full counts, marked.
    await eventually(
      async () => JSON.stringify(await jumps.getByRole("button").allTextContents()) === JSON.stringify(["Web History 12", "Notes 2 (uncounted)", "Notifications 5 (uncounted)"]),
      "the groups counted in March",
    );
    assert.equal(await group(page, "ufdr_health_activity").count(), 0);
    assert.equal(await group(page, "ufdr_web_history").locator(".matching-count").textContent(), "12 matching records");
    await group(page, "ufdr_notes").getByText("Only 3 of 5 records could be read from the store, and none of those is in the range.").waitFor();
    // Waiting on the range, the unreadable group keeps its short form.
    await group(page, "ufdr_notifications").getByText("Only 0 of 5 records could be read from the store, and none of those is in the range.").waitFor();
    assert.equal(await group(page, "ufdr_notifications").getByRole("button", { name: "Export CSV" }).count(), 0);
    await card(page).scrollIntoViewIfNeeded();
    await keepScreenshot(page, "phone-records-range.png");
  });
});
