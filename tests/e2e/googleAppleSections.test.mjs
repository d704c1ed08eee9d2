// The Google and Apple record sections in Chromium against `zarvo --serve`:
// a Google and an Apple account restored from a parse checkpoint, some of
// their lists in record stores written by the fixture generator, the Google
// identity block, a Drive document taken out of its ZIP and handed to a
// recording stand-in for xdg-open, and a desktop launcher in the same ZIP
// shown in its folder instead.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, placeCheckpoint, startBrowser, startZarvo } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-google-apple-"));
const takeout = path.join(folder, "takeout.zip");
const LAUNCHER = "[Desktop Entry]\nType=Application\nName=Totally a document\nExec=sh -c 'touch /tmp/zarvo-should-not-run'\n";
execFileSync(
  "/usr/bin/python3",
  ["-c", "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n  z.writestr('Takeout/Drive/report (1).txt', 'quarterly numbers')\n  z.writestr('Takeout/Drive/notes.desktop', sys.argv[2])", takeout, LAUNCHER],
);
const stores = path.join(folder, "stores");
mkdirSync(stores, { recursive: true });
const record = (sortKey, payload) => ({ bucket: "", identity: payload.id ?? sortKey, sort_key: sortKey, payload });
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), stores], {
  input: JSON.stringify({
    "google-calendar.sqlite": {
      schema: "records",
      rows: [
        record("2024-01-10T15:00:00Z", { summary: "Team meeting", starts: "2024-01-10T15:00:00Z", ends: "2024-01-10T16:00:00Z", location: "Room 4", organizer: "gail@example.com" }),
        record("2024-01-11T09:00:00Z", { summary: "Dentist", starts: "2024-01-11T09:00:00Z", ends: "2024-01-11T09:30:00Z" }),
      ],
    },
    "apple-icloud-logs.sqlite": {
      schema: "records",
      rows: [
        record("2024-02-01T10:00:00Z", { time: "2024-02-01T10:00:00Z", service: "iCloud Drive", device: "iPhone14,2 17.2", ip: "192.0.2.50" }),
        record("2024-02-02T10:00:00Z", { time: "2024-02-02T10:00:00Z", service: "Photos", device: "MacBookPro18,3 14.2", ip: "192.0.2.51" }),
        record("2024-02-03T10:00:00Z", { time: "2024-02-03T10:00:00Z", service: "Mail", device: "iPhone14,2 17.2", ip: "192.0.2.50" }),
      ],
    },
  }),
});

const google = {
  provider: "google",
  profile_id: "110000000000000000007",
  key: "google:110000000000000000007",
  display_name: "Gail Example",
  names: ["Gail Example"],
  usernames: [],
  emails: ["gail@example.com"],
  phones: [],
  identifiers: [],
  sources: [{ provider: "google", file_name: takeout }],
  google_activity: [
    { product: "Search", action: "Searched for pizza", date_time: "2024-01-02T03:04:05Z", url: "https://www.google.com/search?q=pizza" },
    { product: "YouTube", action: "Watched a video", date_time: "2024-01-03T03:04:05Z" },
  ],
  google_calendar_events: [],
  google_calendar_events_store: { field: "google_calendar_events", path: path.join(stores, "google-calendar.sqlite"), count: 2, format: "sqlite" },
  google_drive_items: [
    { title: "report.txt", kind: "Document", modified: "2024-01-05T00:00:00Z", file: "report (1).txt", archive_source: takeout, archive_member: "Takeout/Drive/report (1).txt" },
    { title: "notes.desktop", kind: "Document", modified: "2024-01-06T00:00:00Z", file: "notes.desktop", archive_source: takeout, archive_member: "Takeout/Drive/notes.desktop" },
    { title: "shared.pdf", kind: "PDF", modified: "2024-01-07T00:00:00Z", file: "shared.pdf", archive_member: "Takeout/Drive/shared.pdf" },
  ],
};

const apple = {
  provider: "apple",
  profile_id: "1234567890",
  key: "apple:1234567890",
  display_name: "Adam Example",
  names: ["Adam Example"],
  usernames: [],
  emails: ["adam@example.com"],
  phones: [],
  identifiers: [],
  sources: [{ provider: "apple", file_name: "account.txt" }],
  apple_account_facts: [{ apple_id: "adam@example.com", account_status: "Active", apple_id_created: "2015-03-04T05:06:07Z" }],
  apple_icloud_logs: [],
  apple_icloud_logs_store: { field: "apple_icloud_logs", path: path.join(stores, "apple-icloud-logs.sqlite"), count: 3, format: "sqlite" },
  apple_backup_devices: [{ device_name: "Adam's iPhone", model: "iPhone14,2", backups: "2024-01-01T00:00:00Z,2024-02-01T00:00:00Z" }],
  apple_notes: [],
};

const RESULT = { ok: true, input: "returns", generated_at: "2024-04-01T00:00:00Z", detected_provider: "google", warnings: [], profiles: [google, apple], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const recordSection = (page, title) => page.locator(".record-section", { has: page.getByRole("heading", { name: new RegExp(`^${title}`) }) });
/** Scrolls to a section; one that the page draws again while it scrolls is found again. */
const scrollTo = (section) => eventually(() => section.scrollIntoViewIfNeeded({ timeout: 5_000 }).then(() => true, () => false), "the section in view");
const opened = () => (existsSync(path.join(folder, "opened")) ? readFileSync(path.join(folder, "opened"), "utf8").split("\n").filter(Boolean) : []);

async function shot(locator, name) {
  await locator.scrollIntoViewIfNeeded();
  if (process.env.ZARVO_E2E_ARTEFACTS) {
    mkdirSync(process.env.ZARVO_E2E_ARTEFACTS, { recursive: true });
    await locator.screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS, name) });
  }
}

describe("the Google and Apple record sections", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));

  before(async () => {
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    mkdirSync(path.join(folder, "bin"), { recursive: true });
    const opener = path.join(folder, "bin", "xdg-open");
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${folder}/opened'\n`);
    chmodSync(opener, 0o755);
    zarvo = await startZarvo({ dataRoot: folder, env: { PATH: `${path.join(folder, "bin")}:${process.env.PATH}` } });
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const open = async (page, name) => {
    const profiles = sidebar(page).locator(".profile-button");
    await eventually(async () => (await profiles.count()) === 2, "the checkpoint's two accounts");
    await profiles.filter({ hasText: name }).click();
  };

  test("a Google account: its identity block, product activity and the calendar from its store", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await open(page, "Gail Example");
    const hero = page.locator(".profile-hero");
    const heading = hero.getByRole("heading", { level: 2 });
    await eventually(async () => (await heading.textContent()) === "gail@example.com", "the account address as the heading");
    assert.equal(await heading.getAttribute("title"), "Account address");
    assert.equal(await hero.locator(".hero-name").textContent(), "Gail Example");
    assert.match(await hero.locator(".hero-id").first().textContent(), / 110000000000000000007$/);

    const activity = recordSection(page, "GOOGLE PRODUCT ACTIVITY");
    await activity.scrollIntoViewIfNeeded();
    assert.deepEqual(await activity.locator("tbody tr td:nth-child(2)").allTextContents(), ["Watched a video", "Searched for pizza"]);
    const calendar = recordSection(page, "GOOGLE CALENDAR");
    await calendar.scrollIntoViewIfNeeded();
    await calendar.getByText("Team meeting").waitFor();
    assert.match(await calendar.locator("h3").textContent(), /^GOOGLE CALENDAR 2/);
    await shot(page.locator('[data-section-key="google-records"]'), "google-records.png");
  });

  test("File in Return hands the document to the system's opener, and a launcher is shown in its folder", async () => {
    const { page } = browser;
    const drive = recordSection(page, "GOOGLE DRIVE FILES");
    await drive.scrollIntoViewIfNeeded();
    // A member without its archive cannot be read out, so it is no button.
    assert.equal(await drive.getByRole("button", { name: "shared.pdf" }).count(), 0);
    await drive.getByRole("button", { name: "report (1).txt" }).click();
    const handed = await eventually(() => opened()[0], "the document handed to xdg-open");
    assert.equal(path.extname(handed), ".txt");
    assert.equal(readFileSync(handed, "utf8"), "quarterly numbers");

    await drive.getByRole("button", { name: "notes.desktop" }).click();
    await drive.getByText("notes.desktop was not opened: it could run as a program, so its folder is shown in the file manager instead.").waitFor();
    const shown = await eventually(() => opened()[1], "the launcher's folder handed to xdg-open");
    assert.ok(!shown.endsWith(".desktop"), shown);
    assert.ok(readdirSync(shown).some((name) => name.endsWith(".desktop")), `${shown} holds the launcher`);
    assert.equal(existsSync("/tmp/zarvo-should-not-run"), false);
    await shot(drive, "google-drive-files.png");
  });

  test("an Apple account shows its groups in order, a stored one with its total and model names", async () => {
    const { page } = browser;
    await open(page, "Adam Example");
    const details = recordSection(page, "APPLE ACCOUNT DETAILS");
    await details.waitFor();
    const logs = recordSection(page, "ICLOUD SERVICE LOGS");
    await scrollTo(logs);
    await logs.getByText("iCloud Drive").waitFor();
    assert.match(await logs.locator("h3").textContent(), /^ICLOUD SERVICE LOGS 3/);
    assert.ok((await logs.locator("tbody").textContent()).includes("iPhone 13 Pro"));
    const backups = recordSection(page, "ICLOUD BACKUP DEVICES");
    await scrollTo(backups);
    const text = await backups.locator("tbody").textContent();
    assert.ok(text.includes("iPhone 13 Pro"), text);
    assert.ok(text.includes("January 1, 2024, 12:00:00 AM UTC; February 1, 2024, 12:00:00 AM UTC"), text);
    assert.equal(await recordSection(page, "APPLE NOTES").count(), 0);
    const headings = await page.locator(".record-section h3").allTextContents();
    const order = ["APPLE ACCOUNT DETAILS", "ICLOUD SERVICE LOGS", "ICLOUD BACKUP DEVICES"].map((title) => headings.findIndex((h) => h.startsWith(title)));
    assert.deepEqual([...order].sort((a, b) => a - b), order);
    await shot(page.locator(".profile-page"), "apple-groups.png");
  });
});
