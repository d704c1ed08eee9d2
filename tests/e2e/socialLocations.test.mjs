// The Snapchat, X and Discord sections and the locations across profiles in
// Chromium against `zarvo --serve`: accounts restored from a parse checkpoint,
// Snapchat Home opened on the single-point map, the Discord avatar read from
// its file as a data URL, and the locations view finding two accounts in one
// place at one time, mapping them and writing its CSV through the dialog
// script; and the three providers' sections of returns the back end parses.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, programAndBrowser, recordShellCalls, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// A 1 x 1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

const at = (minutes) => new Date(Date.UTC(2024, 4, 2, 15, minutes)).toISOString();

function result(folder) {
  const snapchat = {
    provider: "snapchat",
    profile_id: "snap-user-1",
    key: "snapchat:snap-user-1",
    display_name: "jo.snap",
    names: ["Jo Example"],
    usernames: ["jo.snap"],
    emails: ["jo@example.com"],
    phones: [],
    identifiers: [],
    snapchat_user_id: "snap-user-1",
    snapchat_usernames: ["jo.snap"],
    snapchat_account: {
      user_id: "snap-user-1",
      display_name: "Jo Example",
      username: "jo.snap",
      dob: "1990-01-02",
      created: "2019-05-06T07:08:09Z",
      created_ip: "203.0.113.77",
      emails: [{ value: "jo@example.com", status: "Verified", verified: "2019-05-06T07:10:00Z" }],
      phones: [],
      two_factor_status: "Enabled",
      home: "40.7128, -74.0060",
      work: "0, 0",
    },
    snapchat_username_history: [{ username: "old.jo", updated_at: "2020-01-01T00:00:00Z" }],
    snapchat_public_profile: { display_name: "Jo E.", location: "New York" },
    snapchat_user_profile: { display_name: "Jo Example", username: "jo.snap" },
    snapchat_contacts: [{ username: "pal.snap", user_id: "u-77", messages: 12, conversations: 1, first_seen: "2024-01-01T00:00:00Z", last_seen: "2024-03-01T00:00:00Z", identified_from: "Conversations" }],
    snapchat_unmessaged_conversations: [{ last_event: "2024-02-01T00:00:00Z", type: "group", title: "Quiet group", creator: "jo.snap" }],
    snapchat_advertising_ids: [{ time_recorded: "2024-01-05T00:00:00Z", identifier_type: "IDFA", device_id: "AD-1", operating_system: "iOS" }],
    snapchat_memories: [{ time: "2024-02-02T00:00:00Z", source: "Camera", memory_id: "m-1", latitude: "40.7", longitude: "-74.0" }],
    snapchat_public_stories: [],
    snapchat_location_privacy: [{ time: "2024-02-03T00:00:00Z", ghost_mode: "On", audience: "Friends" }],
    snapchat_device_associations: [
      { username: "jo.snap", user_id: "snap-user-1", device_id: "DEV-1", device_model: "iPhone", request_time: "2024-03-01T00:00:00Z" },
      { username: "burner.snap", user_id: "snap-user-9", device_id: "DEV-1", device_model: "iPhone", request_time: "2024-03-01T00:00:00Z", associated_user_id: "snap-user-9" },
    ],
    snapchat_cloud_associations: [],
    devices: [{ device_token: "tok-1", device_type: "iPhone", model: "iPhone 14", first_seen: "2024-01-01T00:00:00Z" }],
    location_records: [
      { label: "Snap Map", latitude: 40.758, longitude: -73.9855, date_time: at(0) },
      { label: "Snap Map", latitude: 40.6, longitude: -73.9, date_time: at(30) },
    ],
    sources: [{ provider: "snapchat", file_name: "snap.csv" }],
  };
  const x = {
    provider: "x",
    profile_id: "4400000001",
    key: "x:4400000001",
    display_name: "jo_x",
    names: ["Jo X"],
    usernames: ["jo_x"],
    emails: [],
    phones: [],
    identifiers: [],
    x_following: [{ account_id: "", user_link: "https://twitter.com/intent/user?user_id=1234567" }],
    x_likes: [{ tweet_id: "t-9", full_text: "A liked tweet", expanded_url: "https://x.com/pal/status/9" }],
    x_tweets: [{ tweet_id: "t-1", source: "Web App", created_at: "2024-04-01T10:00:00Z", in_reply_to_screen_name: "pal", in_reply_to_status_id: "77", favorite_count: 3, language: "en" }],
    sources: [{ provider: "x", file_name: "tweets.js" }],
  };
  const discord = {
    provider: "discord",
    profile_id: "900000000000000001",
    key: "discord:900000000000000001",
    display_name: "dee_at_production",
    names: ["Dee Example"],
    usernames: ["dee_at_production"],
    emails: [],
    phones: [],
    identifiers: [],
    discord_avatar: { local_path: path.join(folder, "avatar.png"), extension: "png", type: "image/png" },
    discord_media: [
      {
        media_id: "dm-1",
        source_name: "attachments/beach.png",
        local_path: path.join(folder, "avatar.png"),
        extension: "png",
        photo_metadata: { latitude: 33.9, longitude: -118.4, original_filename: "beach.png", capture_time: at(50) },
      },
    ],
    location_records: [
      // A block from the Snapchat point a minute later: the pair the view finds.
      { label: "Check-in, \"Times Sq\"", latitude: 40.7581, longitude: -73.9856, date_time: at(1) },
      { label: "Far away", latitude: 34.05, longitude: -118.24, date_time: at(2) },
    ],
    sources: [{ provider: "discord", file_name: "account.json" }],
  };
  // Plate reads far from the others and hours later: one with its picture, one naming a picture the return lacks.
  const read = (id, plate, minutes, extra) => ({ id, plate, capture_camera: "Main St, NB", capture_datetime_utc: at(minutes), latitude: "41.5", longitude: "-81.7", ...extra });
  const flock = {
    provider: "flock",
    profile_id: "flock-export",
    key: "flock:flock-export",
    identifiers: [],
    names: [],
    usernames: [],
    emails: [],
    phones: [],
    flock_reads: [read("r1", "JFN4411", 300, { local_path: path.join(folder, "avatar.png"), image_file_name: "read-1.png" }), read("r2", "J7F2N", 301, { image_file_name: "read-2.jpg" })],
    sources: [{ provider: "flock", file_name: "reads.csv" }],
  };
  return { ok: true, input: "returns", generated_at: "2024-05-03T00:00:00Z", detected_provider: "snapchat", warnings: [], profiles: [snapchat, x, discord, flock], email_evidence_groups: [] };
}

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page, key) => page.locator(`[data-section-key="${key}"]`);

async function shot(page, key, name) {
  await section(page, key).scrollIntoViewIfNeeded();
  if (process.env.ZARVO_E2E_ARTEFACTS) await section(page, key).screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS, name) });
}

describe("Snapchat, X and Discord sections, and locations across profiles", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let folder;
  let csvPath;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-social-"));
    writeFileSync(path.join(folder, "avatar.png"), PNG);
    csvPath = path.join(folder, "exports", "locations-across-profiles.csv");
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(result(folder)));
    zarvo = await startZarvo({ dataRoot: folder, dialogScript: { dialog_save: [csvPath], message_box: [true] } });
    browser = await startBrowser();
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const profiles = sidebar(page).locator(".profile-button");
    await eventually(async () => (await profiles.count()) === 4, "the checkpoint's four accounts");
  });
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(folder, { recursive: true, force: true });
  });

  const open = (page, name) => sidebar(page).locator(".profile-button").filter({ hasText: name }).click();

  test("a Snapchat account shows its contact, tables and tied account, and maps its declared home", async () => {
    const { page } = browser;
    await open(page, "jo.snap");
    const contact = section(page, "contact");
    await contact.waitFor();
    const home = contact.locator(".contact-row", { hasText: "Home" });
    const work = contact.locator(".contact-row", { hasText: "Work" });
    assert.equal(await work.getByRole("button", { name: "Map It" }).count(), 0);
    assert.match(await contact.locator(".contact-row", { hasText: "Emails" }).textContent(), /jo@example\.com \(Verified on /);
    assert.match(await contact.locator(".contact-row", { hasText: "Created" }).textContent(), /IP: 203\.0\.113\.77/);
    await shot(page, "contact", "snapchat-contact.png");

    assert.match(await section(page, "public-profile").textContent(), /PUBLIC PROFILE.*Display Name.*Jo E\..*Location.*New York/);
    assert.match(await section(page, "devices").textContent(), /ADVERTISING IDS/);
    assert.match(await section(page, "contacts").textContent(), /pal\.snap/);
    assert.match(await section(page, "quiet-conversations").textContent(), /Quiet group/);
    const activity = section(page, "snapchat-activity");
    assert.match(await activity.textContent(), /MEMORIES.*GHOST MODE/);
    await shot(page, "snapchat-activity", "snapchat-activity.png");

    const associations = section(page, "account-associations");
    assert.equal(
      await associations.getByRole("alert").textContent(),
      "⚠ Another account is tied to this one" + "burner.snap (snap-user-9): logged in on the same device",
    );
    await associations.getByText("target account").waitFor();
    await shot(page, "account-associations", "snapchat-associations.png");

    await home.getByRole("button", { name: "Map It" }).click();
    const map = page.getByRole("dialog", { name: "Snapchat Home" });
    await map.waitFor();
    assert.match(await map.textContent(), /Home \(declared by the account holder\)/);
    await keepScreenshot(page, "snapchat-home-map.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });
  });

  test("an X account shows following, likes and tweet sources", async () => {
    const { page } = browser;
    await open(page, "Jo X");
    const activity = section(page, "x-activity");
    await activity.waitFor();
    await activity.getByRole("button", { name: "1234567", exact: true }).waitFor();
    assert.match(await activity.textContent(), /Likes 1 tweet.*A liked tweet.*Open tweet/);
    assert.match(await activity.textContent(), /Reply to @pal \/ status 77.*Favorites: 3.*Retweets: 0.*Lang: en/);
    await shot(page, "x-activity", "x-activity.png");
  });

  test("a Discord account shows its avatar from its file and its names", async () => {
    const { page } = browser;
    await open(page, "Dee Example");
    const hero = page.locator(".profile-hero");
    const avatar = hero.getByRole("img", { name: "Discord avatar" });
    await avatar.waitFor();
    assert.match(await avatar.getAttribute("src"), /^data:image\/png;base64,/);
    assert.equal(await hero.getByRole("heading", { name: "dee_at_production" }).getAttribute("title"), "Username at the time of production");
    assert.equal(await hero.getByText("Dee Example").getAttribute("title"), "Display name");
    await hero.screenshot({ path: process.env.ZARVO_E2E_ARTEFACTS ? path.join(process.env.ZARVO_E2E_ARTEFACTS, "discord-identity.png") : path.join(folder, "discord-identity.png") });
  });

  test("the locations view finds the two accounts together, maps them and writes its CSV", async () => {
    const { page } = browser;
    const boxes = recordShellCalls(page, "message_box");
    await sidebar(page).getByRole("button", { name: /Locations across profiles/ }).click();
    const view = page.getByRole("region", { name: "Locations across profiles" });
    await view.waitFor();
    assert.equal(await view.locator("tbody tr").count(), 7);
    // A photo's point opens on the single-point map with its picture.
    await view.locator("tbody tr", { hasText: "beach.png - Media EXIF" }).getByRole("button", { name: "Map It" }).click();
    const photoMap = page.getByRole("dialog", { name: "Location Map" });
    await photoMap.getByRole("img", { name: "beach.png - Media EXIF" }).waitFor();
    // A thumbnail the program made from the photo, served on loopback.
    assert.match(await photoMap.getByRole("img", { name: "beach.png - Media EXIF" }).getAttribute("src"), /^http:\/\/127\.0\.0\.1:\d+\/media\//);
    await keepScreenshot(page, "locations-photo-point.png");
    await photoMap.getByRole("button", { name: "Close", exact: true }).click();
    await photoMap.waitFor({ state: "detached" });
    // So does a plate read's, and a read whose picture the return lacks says so.
    await view.locator("tbody tr", { hasText: "Plate JFN4411" }).getByRole("button", { name: "Map It" }).click();
    const readMap = page.getByRole("dialog", { name: "Location Map" });
    await readMap.getByRole("img", { name: "JFN4411" }).waitFor();
    assert.match(await readMap.getByRole("img", { name: "JFN4411" }).getAttribute("src"), /^data:image\/png;base64,/);
    await keepScreenshot(page, "locations-plate-read-point.png");
    await readMap.getByRole("button", { name: "Next" }).click();
    await readMap.getByText("No photo in this return").waitFor();
    assert.equal(await readMap.getByRole("img", { name: "J7F2N" }).count(), 0);
    await readMap.getByRole("button", { name: "Close", exact: true }).click();
    await readMap.waitFor({ state: "detached" });
    await view.getByRole("switch").check();
    await view.getByText("2 points from 2 accounts").waitFor();
    const rows = view.locator("tbody tr");
    assert.equal(await rows.count(), 2);
    assert.match(await rows.nth(0).textContent(), /1 min, 46 ft/);
    await keepScreenshot(page, "locations-across-profiles.png");

    await view.getByRole("checkbox", { name: "Select every listed location" }).check();
    await view.getByRole("button", { name: "Map Selected (2)" }).click();
    const map = page.getByRole("dialog", { name: "Locations across profiles" });
    await map.waitFor();
    await keepScreenshot(page, "locations-across-profiles-map.png");
    await map.getByRole("button", { name: "Close", exact: true }).click();
    await map.waitFor({ state: "detached" });

    await view.getByRole("button", { name: "Export" }).click();
    await eventually(() => boxes.length === 1, "the Exported message");
    assert.equal(boxes[0].message, `Exported:\n${csvPath}`);
    const lines = readFileSync(csvPath, "utf8").split("\n");
    assert.equal(lines[0], '"Date/Time (UTC)","Provider","Account","Description","Latitude","Longitude","Radius (meters)","Co-located with"');
    assert.equal(lines.length, 3);
    assert.equal(
      lines[1],
      '"May 2, 2024, 3:01:00 PM UTC","Discord","Dee Example (900000000000000001)","Check-in, ""Times Sq""","40.7581","-73.9856","n/a","Snapchat jo.snap (jo@example.com): 1 min apart, 46 ft"',
    );
    assert.match(lines[2], /^"May 2, 2024, 3:00:00 PM UTC","Snapchat",.*,"n\/a","Discord Dee Example \(900000000000000001\): 1 min apart, 46 ft"$/);
  });
});

describe("Snapchat, X and Discord sections of returns the back end parses", () => {
  // The productions of tests/fixtures in the providers' layouts, opened together.
  const folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-social-parsed-"));
  const built = JSON.parse(
    execFileSync(
      "/usr/bin/python3",
      [
        "-c",
        `import sys, json, pathlib, snapchat_return as s, x_return as x, discord_return as d
out = pathlib.Path(sys.argv[1])
print(json.dumps([s.build_production(out / "snapchat"), str(x.build_production(out / "x")), str(d.build_production(out / "discord"))]))`,
        path.join(folder, "returns"),
      ],
      { cwd: path.join(here, "../fixtures"), encoding: "utf8" },
    ),
  );
  let zarvo;
  let browser;
  programAndBrowser({ dataRoot: path.join(folder, "data"), dialogScript: { dialog_open: [built] } }, (started) => ({ zarvo, browser } = started));
  after(() => rmSync(folder, { recursive: true, force: true }));

  const open = (page, name) => sidebar(page).locator(".profile-button").filter({ hasText: name }).first().click();
  const columnCells = async (table, label) => {
    const labels = await table.locator("thead th").allTextContents();
    const at = labels.findIndex((text) => text.startsWith(label));
    assert.ok(at >= 0, `a "${label}" column among ${JSON.stringify(labels)}`);
    return table.locator(`tbody tr > td:nth-child(${at + 1})`).allTextContents();
  };

  test("each section shows what its parser read, and the index lists what the page draws", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
    // The Snapchat account, the X production's and its archive's accounts, the Discord account.
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 4, "the returns' four accounts", 120_000);
    await page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"));

    // Snapchat: the production has no public profile, and the index says so as the page does.
    await open(page, "jo_snaps");
    const contact = section(page, "contact");
    await contact.waitFor();
    const index = sidebar(page).locator(".section-index");
    await index.getByRole("button", { name: /^Devices/ }).waitFor();
    const entries = await index.getByRole("button").allTextContents();
    assert.equal(entries.filter((entry) => /public profile/i.test(entry)).length, 0, JSON.stringify(entries));
    assert.equal(await section(page, "public-profile").count(), 0);
    // Work is given as 0, 0: a place with no coordinates, not the point 0, 0.
    const work = contact.locator(".contact-row", { hasText: "Work" });
    assert.equal(await work.locator("dd").textContent(), "No coordinates");
    assert.equal(await work.getByRole("button", { name: "Map It" }).count(), 0);
    assert.equal(await contact.locator(".contact-row", { hasText: "Home" }).getByRole("button", { name: "Map It" }).count(), 1);
    await shot(page, "contact", "snapchat-parsed-contact.png");
    // The devices: the push token's phone and the advertising id's, counted alike in the index, the heading and the table.
    const devices = section(page, "devices");
    const table = devices.locator(".record-table").first();
    const rows = await table.locator("tbody tr").count();
    assert.equal(rows, 2);
    assert.ok(entries.includes(`Devices (${rows})`), JSON.stringify(entries));
    assert.equal(await devices.locator(":scope > h3").textContent(), `DEVICES ${rows}`);
    assert.deepEqual((await columnCells(table, "Push Token")).sort(), ["No", "iOS"]);
    await table.getByRole("button", { name: /^Expand iPhone/ }).click();
    assert.match(await devices.locator(".device-detail").textContent(), /OSiOS 17\.1/);
    await shot(page, "devices", "snapchat-parsed-devices.png");

    // X: a tweet's source is its client's name, drawn as text.
    await open(page, "alice_x");
    const x = section(page, "x-activity");
    await x.waitFor();
    const tweets = x.locator('[aria-label="Tweet Sources"] table');
    // The two tweets and the deleted one, all sent from the same client.
    assert.deepEqual(await columnCells(tweets, "Source"), ["Web App", "Web App", "Web App"]);
    assert.equal(await tweets.locator("tbody a").count(), 0);
    assert.doesNotMatch(await x.textContent(), /<a |nofollow/);
    await shot(page, "x-activity", "x-parsed-activity.png");

    // Discord: the records and where each came from, and no note of ours among them.
    await open(page, "alice_example");
    const discord = section(page, "discord-activity");
    await discord.waitFor();
    await discord.getByText("voice_join").waitFor();
    assert.doesNotMatch(await discord.textContent(), /deduplication|relationships csv|loaded communications/i);
    const relationships = discord.locator(".discord-table").first().locator("table");
    assert.deepEqual((await columnCells(relationships, "Source")).sort(), [
      "Account (package.zip!account/user.json)",
      "Relationships (relationships_400000000000000001.csv)",
      "Relationships (relationships_400000000000000001.csv)",
    ]);
    await shot(page, "discord-activity", "discord-parsed-activity.png");
  });
});
