// The address book of a phone extraction in Chromium against `zarvo --serve`:
// a case restored from a parse checkpoint, its CONTACTS section with the
// columns and sources of each value, the date filter past 10 contacts, a
// value's source file and a saved contact photo handed to a recording
// stand-in for xdg-open through the real commands, and a photo that is not a
// picture refused.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, startBrowser, startZarvo } from "./harness.mjs";

const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
const SVG = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>').toString("base64");

const value = (label, text, row) => ({ label, value: text, source_db: "contacts2.db", source_table: "data", source_column: "data1", source_row_id: row });

/** A contact of the phone's address book as the extraction parser writes it. */
function contact(i, extra = {}) {
  const row = String(100 + i);
  return {
    display_name: `Contact Person ${String(i).padStart(2, "0")}`,
    first_name: "",
    last_name: "",
    organization: "",
    phones: [value("0", `+1555010${String(1000 + i)}`, row)],
    emails: [],
    addresses: [],
    user_ids: [],
    source_db: "contacts2.db",
    source_table: "raw_contacts",
    source_row_id: row,
    thumbnail_data_url: "",
    modified: `2024-01-${String(i + 1).padStart(2, "0")}T15:00:00Z`,
    created: "",
    source: "Phone extraction (report.xml)",
    ...extra,
  };
}

function phone(id, name, contacts) {
  return {
    provider: "mobile_device",
    profile_id: id,
    key: `mobile_device:${id}`,
    display_name: name,
    device_names: [name],
    mobile_device_ids: [id],
    identifiers: [],
    names: [],
    usernames: [],
    emails: [],
    phones: [],
    mobile_address_book: contacts,
    location_records: [],
    sources: [{ provider: "mobile_device", file_name: "report.xml" }],
  };
}

const withApps = [
  contact(0, { display_name: "Bob Example", source_app: "WhatsApp", user_ids: [value("WhatsApp", "15550100002@s.whatsapp.net", "100")], emails: [value("Home", "bob@example.org", "100")], addresses: [value("Work", "1 Harbour Street, Portsmouth", "100")], thumbnail_data_url: `data:image/png;base64,${PNG}`, notes: "met at the dock" }),
  contact(1, { display_name: "", organization: "Harbour Co", job_title: "Dispatch", thumbnail_data_url: `data:image/svg+xml;base64,${SVG}` }),
  ...Array.from({ length: 9 }, (_, i) => contact(i + 2)),
];

const RESULT = {
  ok: true,
  input: "phone-return",
  generated_at: "2024-04-01T00:00:00Z",
  detected_provider: "mobile_device",
  warnings: [],
  profiles: [phone("356938035643809", "Alice's Phone", withApps), phone("356938035643810", "Spare Phone", Array.from({ length: 10 }, (_, i) => contact(i)))],
  email_evidence_groups: [],
};

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const contactsSection = (page) => page.locator('[data-section-key="address-book"]');
const rows = (page) => contactsSection(page).locator("tbody tr");

describe("the address book section", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let folder;
  let returnFolder;
  const opened = () => (existsSync(path.join(folder, "opened")) ? readFileSync(path.join(folder, "opened"), "utf8").split("\n").filter(Boolean) : []);

  before(async () => {
    // The program starts on a data folder that holds the checkpoint of a parse.
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-contacts-"));
    returnFolder = path.join(folder, "phone-return");
    mkdirSync(returnFolder, { recursive: true });
    writeFileSync(path.join(returnFolder, "contacts2.db"), "SQLite format 3\0");
    const text = JSON.stringify(RESULT);
    const checkpoint = path.join(folder, "parse-checkpoint");
    mkdirSync(checkpoint, { recursive: true });
    writeFileSync(path.join(checkpoint, "last-parse.json"), text);
    writeFileSync(path.join(checkpoint, "last-parse-metadata.json"), JSON.stringify({ sourcePath: returnFolder, createdAt: 1_790_000_000, sizeBytes: Buffer.byteLength(text), processingTimeSeconds: 2 }));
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

  test("a restored phone extraction shows CONTACTS with its columns, and the date filter past 10 contacts", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    const profiles = sidebar(page).locator(".profile-button");
    await eventually(async () => (await profiles.count()) === 2, "the checkpoint's two phones");

    await profiles.filter({ hasText: "Spare Phone" }).click();
    await contactsSection(page).waitFor();
    assert.equal(await contactsSection(page).locator("h3").textContent(), "CONTACTS 10");
    assert.equal(await rows(page).count(), 10);
    assert.equal(await contactsSection(page).getByRole("group", { name: "Contacts date and time filter" }).count(), 0);
    assert.equal(await contactsSection(page).getByRole("group", { name: "Contacts pages" }).count(), 0);

    await profiles.filter({ hasText: "Alice's Phone" }).click();
    await eventually(async () => (await contactsSection(page).locator("h3").textContent()) === "CONTACTS 11", "Alice's contacts");
    await contactsSection(page).scrollIntoViewIfNeeded();
    assert.deepEqual(await contactsSection(page).locator("thead th").allTextContents(), ["Name", "App", "Phone", "Email", "Address", "Organization", "Modified"]);
    assert.equal(await contactsSection(page).getByRole("group", { name: "Contacts date and time filter" }).count(), 1);
    assert.equal(await contactsSection(page).getByRole("group", { name: "Contacts pages" }).count(), 2);
    const first = rows(page).first();
    assert.deepEqual(await first.locator("td").allTextContents(), [
      "Bob Example",
      "WhatsAppWhatsApp: 15550100002@s.whatsapp.net",
      "+15550101000",
      "Home: bob@example.org",
      "Work: 1 Harbour Street, Portsmouth",
      "Notes: met at the dock",
      "January 1, 2024, 3:00:00 PM UTC",
    ]);
    assert.equal(await first.getAttribute("title"), "File: contacts2.db\nTable: raw_contacts\nRow: 100");
    assert.equal(await first.getByText("+15550101000").getAttribute("title"), "File: contacts2.db | Table: data | Column: data1 | Row: 100");
    await keepScreenshot(page, "address-book.png");
    // The contact with only an organisation is listed under it, last on the second page.
    await contactsSection(page).getByRole("group", { name: "Contacts pages" }).first().getByRole("button", { name: "Next" }).click();
    assert.deepEqual(await rows(page).locator("td:first-child").allTextContents(), ["Harbour Co"]);
    assert.deepEqual(await rows(page).first().locator("td").nth(5).textContent(), "Harbour Co - Dispatch");
    await contactsSection(page).getByRole("group", { name: "Contacts pages" }).first().getByRole("button", { name: "Previous" }).click();
    if (process.env.ZARVO_E2E_ARTEFACTS) await contactsSection(page).screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS, "address-book-section.png") });

    const search = contactsSection(page).getByRole("searchbox", { name: "Search contacts" });
    assert.equal(await search.getAttribute("placeholder"), "Search names, apps, ids, phone numbers, emails, addresses");
    await search.fill("portsmouth");
    assert.deepEqual(await rows(page).locator("td:first-child").allTextContents(), ["Bob Example"]);
    await search.fill("");

    // Bounds are read in the display zone: the contacts modified on 1 to 3 January.
    const range = contactsSection(page).getByRole("group", { name: "Contacts date and time filter" });
    await range.getByRole("button", { name: /^End: / }).click();
    const dialog = page.getByRole("dialog", { name: "End date and time" });
    // The End's calendar opens on the month of the last contact's time and offers no day after it.
    await dialog.getByRole("button", { name: "Calendar" }).click();
    const days = page.getByRole("table", { name: /^End date and time: date: / });
    assert.equal(await days.getAttribute("aria-label"), "End date and time: date: January 2024");
    assert.equal(await days.locator("button[data-day]:not([disabled])").last().getAttribute("data-day"), "2024-01-11");
    assert.equal(await days.locator("button[data-day][disabled]").count(), 20);
    await keepScreenshot(page, "address-book-end-calendar.png");
    await page.keyboard.press("Escape");
    await days.waitFor({ state: "detached" });
    await dialog.getByLabel("End date and time: date").fill("2024-01-03");
    await dialog.getByRole("button", { name: "OK" }).click();
    assert.deepEqual(await rows(page).locator("td:first-child").allTextContents(), ["Bob Example", "Contact Person 02", "Harbour Co"]);
    await keepScreenshot(page, "address-book-range.png");
    await range.getByRole("button", { name: "Clear end date and time" }).click();
    assert.equal(await rows(page).count(), 10);
  });

  test("a right-clicked value opens its database through the case's inputs", async () => {
    const { page } = browser;
    const before = opened().length;
    await rows(page).first().getByText("bob@example.org").click({ button: "right" });
    const menu = page.getByRole("menu", { name: "Source files" });
    await keepScreenshot(page, "address-book-source-menu.png");
    await menu.getByRole("menuitem", { name: "Open Source File" }).click();
    await eventually(() => opened().length > before, "the stand-in opener called");
    assert.equal(opened().at(-1), path.join(returnFolder, "contacts2.db"));
    await menu.waitFor({ state: "detached" });
  });

  test("the saved photo is written as a PNG and opened; a photo that is not a picture is refused", async () => {
    const { page } = browser;
    const before = opened().length;
    await rows(page).first().getByRole("button", { name: "Bob Example" }).click();
    await eventually(() => opened().length > before, "the photo handed to the opener");
    const written = opened().at(-1);
    assert.match(path.basename(written), /^zarvo-screenshot-\d+\.png$/);
    assert.deepEqual(readFileSync(written), Buffer.from(PNG, "base64"));

    const alerts = [];
    page.on("dialog", (dialog) => {
      alerts.push(dialog.message());
      void dialog.dismiss();
    });
    const count = opened().length;
    await contactsSection(page).getByRole("searchbox", { name: "Search contacts" }).fill("harbour");
    await rows(page).getByRole("button", { name: "Harbour Co" }).click();
    await eventually(() => alerts.length > 0, "the alert");
    assert.deepEqual(alerts, ["The contact photo is not a picture."]);
    assert.equal(opened().length, count);
  });
});
