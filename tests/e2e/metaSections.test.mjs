// The Meta profile sections in Chromium against `zarvo --serve`: the test
// Meta return (with a real picture as its profile photo) parsed by the real
// back end, the photo taken out of the ZIP by the real media commands, the
// BASIC INFO with its sources, the account facts by platform and the
// searches of META ACTIVITIES read from their record store.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { eventually, keepScreenshot, openParsedProfile, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-meta-sections-"));
after(() => rmSync(work, { recursive: true, force: true }));

// The main test return with a 24 x 24 picture (PNG bytes) as its profile photo, and a name
// change, an e-mail change, a password-reset record, a linked account and notes on its records page.
const metaZip = path.join(work, "meta-return.zip");
execFileSync(
  "/usr/bin/python3",
  [
    "-c",
    `import sys, struct, zlib, meta_return as m
from meta_return import section, Table
EXTRA = (
    section("Name Changes", Table([("Old Name", "Alice Smith"), ("New Name", "Alice Example"), ("Time", "2022-01-01 00:00:00 UTC")]))
    + section("Email Changes", Table([("Email", "old@example.com"), ("Action", "Removed"), ("Time", "2022-02-02 00:00:00 UTC")]))
    + section("Linked Accounts", Table([("Service", "Facebook"), ("Identifier", "100000000000042"), ("Linked Date", "2021-03-03 00:00:00 UTC")]))
    + section("Password Reset Requests", Table([("Time", "2023-07-07 07:07:07 UTC"), ("Status", "Completed"), ("Method", "SMS")]))
    + section("Notes", Table([("Text", "ID")]), Table([("Text", "Meet at noon"), ("Audience", "Close friends"), ("Note Style", "Plain"), ("Date Created", "2023-06-01 12:00:00 UTC")]))
).encode()
plain = m.final_records
m.final_records = lambda target="17841400000000001": plain(target).replace(b"</body>", EXTRA + b"</body>")
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\\x00" + b"".join(bytes((200, 40 + 8 * y, 40 + 8 * x)) for x in range(24)) for y in range(24))
png = b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 24, 24, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
m.JPEG = png
print(m.build_return(__import__("pathlib").Path(sys.argv[1])))`,
    work,
  ],
  { cwd: path.join(here, "../fixtures") },
);

const ALICE = "alice.example · Alice Example";
const section = (page, key) => page.locator(`[data-section-key="${key}"]`);

async function shot(page, key, name) {
  await section(page, key).scrollIntoViewIfNeeded();
  if (process.env.ZARVO_E2E_ARTEFACTS) await section(page, key).screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS, name) });
}

// A stand-in for the system's opener that writes down what it was handed.
const openerBin = path.join(work, "bin");
mkdirSync(openerBin, { recursive: true });
writeFileSync(path.join(openerBin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${work}/opened'\n`);
chmodSync(path.join(openerBin, "xdg-open"), 0o755);
const opened = () => (existsSync(path.join(work, "opened")) ? readFileSync(path.join(work, "opened"), "utf8").split("\n").filter(Boolean) : []);

describe("the Meta profile sections", () => {
  let zarvo;
  let browser;
  programAndBrowser(
    { dialogScript: { dialog_open: [metaZip] }, env: { PATH: `${openerBin}:${process.env.PATH}` } },
    (started) => ({ zarvo, browser } = started),
  );

  test("the identity block shows the profile photo out of the return, its name and id", async () => {
    const { page } = browser;
    const extracted = recordCalls(page, "ensure_local_media_path");
    const embedded = recordCalls(page, "read_media_data_url_if_under");
    await openParsedProfile(page, zarvo, ALICE);
    const hero = page.locator(".profile-hero");
    const heading = hero.getByRole("heading", { level: 2 });
    await heading.waitFor();
    assert.equal(await heading.textContent(), "alice.example");
    assert.equal(await heading.getAttribute("title"), "Vanity name");
    assert.equal(await hero.locator(".hero-name").textContent(), "Alice Example");
    assert.equal(await hero.locator(".hero-id").first().textContent(), "Instagram ID 17841400000000001");

    const photo = hero.getByRole("img", { name: "Profile photo" });
    await photo.waitFor();
    assert.match(await photo.getAttribute("src"), /^data:image\/jpeg;base64,iVBORw0KGgo/);
    // Drawn, not only addressed: the picture decoded at its own size.
    assert.equal(await photo.evaluate((img) => img.naturalWidth), 24);
    assert.equal(extracted[0]?.archiveMember, "Instagram/linked_media/profile_picture_1.jpg");
    assert.equal(extracted[0]?.archiveSource, metaZip);
    assert.equal(embedded[0]?.extension, "jpg");
    await keepScreenshot(page, "meta-identity.png");

    await hero.locator("button.hero-photo").click();
    const dialog = page.getByRole("dialog", { name: "Expanded profile photo" });
    await dialog.getByRole("img", { name: "Expanded profile photo" }).waitFor();
    await keepScreenshot(page, "meta-photo-expanded.png");
    // Open hands the system's viewer a copy of the picture out of the return.
    await dialog.getByRole("button", { name: "Open" }).click();
    const handed = await eventually(() => opened()[0], "the photo handed to xdg-open");
    assert.ok(handed.endsWith(".jpg"), handed);
    assert.equal(readFileSync(handed).subarray(0, 4).toString("latin1"), "\x89PNG");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("BASIC INFO lists the name, birth date, phones and e-mails with their sources", async () => {
    const { page } = browser;
    const basic = section(page, "contact");
    await basic.waitFor();
    assert.match(await basic.locator("h3").textContent(), /^BASIC INFO /);
    assert.deepEqual(await basic.locator("dt").allTextContents(), ["Name", "DOB", "Phones", "Emails"]);
    const email = basic.locator(".contact-value", { hasText: "alice@example.com" });
    assert.equal(await email.getAttribute("title"), "Sources:\nEmails (Instagram/records.html)");
    // The source menu offers the file the value was read from.
    await email.click({ button: "right" });
    const item = page.getByRole("menu", { name: "Source files" }).getByRole("menuitem", { name: "Open Source File" });
    await item.waitFor();
    assert.equal(await item.getAttribute("title"), "Instagram/records.html");
    await page.keyboard.press("Escape");
    await shot(page, "contact", "meta-basic-info.png");
  });

  test("the account facts are grouped under the platform with the page's provenance", async () => {
    const { page } = browser;
    const facts = section(page, "meta-account-facts");
    await facts.waitFor();
    assert.match(await facts.locator("h3").first().textContent(), /^META ACCOUNT FACTS /);
    const instagram = facts.locator('[data-platform="Instagram"]');
    const fact = (key) => instagram.locator(`[data-fact="${key}"] dd`);
    assert.equal(await instagram.locator("h4").first().textContent(), "Instagram");
    assert.equal(await fact("vanity_name").textContent(), "alice.example");
    assert.equal(await fact("registration_ip").textContent(), "203.0.113.9");
    assert.equal(await fact("location_services").textContent(), "Enabled");
    assert.equal(await fact("registration_date").textContent(), "May 4, 2019, 10:11:12 AM UTC");
    assert.equal(await fact("date_of_birth").textContent(), "January 2, 1990");
    assert.equal(await instagram.locator('[data-fact="registration_ip"] dt').textContent(), "Registration IP");
    assert.match(await fact("vanity_name").getAttribute("title"), /Page-level provenance was recorded for this account section, not for this field\.$/);
    // The photo shows again as the profile-picture fact; the page reference is not a fact.
    await fact("profile_picture").getByRole("img", { name: "Profile photo" }).waitFor();
    assert.equal(await instagram.locator('[data-fact="source_locations"]').count(), 0);
    assert.equal(await facts.locator(".page-reference").textContent(), "2 source location(s)");
    const table = (title) => instagram.locator(".record-section", { has: page.getByRole("heading", { name: new RegExp(`^${title} `) }) }).locator("tbody tr");
    assert.deepEqual(await table("Name Changes").first().locator("td").allTextContents(), ["January 1, 2022, 12:00:00 AM UTC", "Alice Smith to Alice Example"]);
    assert.deepEqual(await table("Email Changes").first().locator("td").allTextContents(), ["February 2, 2022, 12:00:00 AM UTC", "old@example.com", "Removed"]);
    assert.deepEqual(await table("Account Evidence").first().locator("td").allTextContents(), [
      "July 7, 2023, 7:07:07 AM UTC",
      "Password Reset Requests",
      "Method: SMS; Status: Completed; Time: 2023-07-07 07:07:07 UTC",
    ]);
    const linked = facts.locator(".record-section", { has: page.getByRole("heading", { name: /^Linked Accounts / }) }).locator("tbody tr");
    assert.deepEqual(await linked.first().locator("td").allTextContents(), ["Facebook", "100000000000042", "March 3, 2021, 12:00:00 AM UTC"]);
    await shot(page, "meta-account-facts", "meta-account-facts.png");
  });

  test("META ACTIVITIES reads the searches from their store", async () => {
    const { page } = browser;
    const activities = section(page, "activity-aggregates");
    await activities.scrollIntoViewIfNeeded();
    assert.match(await activities.locator("h3").first().textContent(), /^META ACTIVITIES /);
    const searches = activities.locator(".record-section", { has: page.getByRole("heading", { name: /^Searches/ }) });
    await searches.getByText("pizza near me").waitFor();
    assert.deepEqual(await searches.locator("tbody tr").first().locator("td").allTextContents(), ["May 5, 2023, 5:05:05 AM UTC", "pizza near me", "Instagram"]);
    // The note that is only the table's "ID" header is not listed.
    const notes = activities.locator(".record-section", { has: page.getByRole("heading", { name: /^Notes / }) });
    assert.deepEqual(await notes.locator("tbody tr td").allTextContents(), ["June 1, 2023, 12:00:00 PM UTC", "Meet at noon", "Close friends", "Plain"]);
    await shot(page, "activity-aggregates", "meta-activities.png");
  });
});

// The same return with a picture too large to embed (a 1,800 x 1,800 PNG stored without compression, over 9 MB).
const largeFolder = path.join(work, "large");
const largeZip = path.join(largeFolder, "meta-return.zip");
execFileSync(
  "/usr/bin/python3",
  [
    "-c",
    `import sys, struct, zlib, pathlib, meta_return as m
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
side = 1800
row = b"\\x00" + bytes((30, 120, 200)) * side
png = b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(row * side, 0)) + chunk(b"IEND", b"")
m.JPEG = png
folder = pathlib.Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
m.build_return(folder)`,
    largeFolder,
  ],
  { cwd: path.join(here, "../fixtures") },
);

describe("a profile photo too large to embed", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [largeZip] } }, (started) => ({ zarvo, browser } = started));

  test("is served on loopback by the streaming server", async () => {
    const { page } = browser;
    await openParsedProfile(page, zarvo, ALICE);
    const photo = page.locator(".profile-hero").getByRole("img", { name: "Profile photo" });
    await photo.waitFor();
    assert.match(await photo.getAttribute("src"), /^http:\/\/127\.0\.0\.1:\d+\/media\//);
    await eventually(() => photo.evaluate((img) => img.complete && img.naturalWidth === 1800), "the streamed picture drawn");
    await keepScreenshot(page, "meta-identity-streamed.png");
  });
});
