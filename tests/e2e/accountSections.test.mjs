// The contact, billing, Google Voice and devices sections in Chromium against
// `zarvo --serve`: Google and Apple accounts restored from a parse
// checkpoint, a phone's country and region, relay addresses folded, a
// value's source menu, and two Apple rows combined, separated and the
// suggestion not offered again after a reload of the restored case.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, placeCheckpoint, startBrowser, startZarvo } from "./harness.mjs";

const HEX = "c0ffee".padEnd(64, "0");
const relays = Array.from({ length: 6 }, (_, i) => `relay${i}@privaterelay.appleid.com`);

const google = {
  provider: "google",
  profile_id: "110000000000000000001",
  key: "google:110000000000000000001",
  display_name: "Gail Example",
  names: ["Gail Example"],
  usernames: [],
  emails: ["gail@example.com"],
  email_details: { "gail@example.com": { associations: ["recovery email"], sources: ["subscriber.txt"] } },
  phones: ["+44 20 7946 0000", "(416) 555-0100"],
  registration_date: "2019-03-04T05:06:07Z",
  identifiers: [],
  billing_summaries: [{ billing_name: "Gail Example", billing_address: "1 Main St, Toronto", card_scheme: "VISA", last_four: "1234", payments_profile_id: "pp-1", created: "2020-01-02T03:04:05Z" }],
  google_voice: [{ voice_number: "+15550100123", start_time: "2020-02-03T04:05:06Z", subscriber_status: "Active", email: "gail@example.com", signup_ip: "192.0.2.10", forwarding_numbers: ["+15550100999"], sip_addresses: [] }],
  sources: [{ provider: "google", file_name: "subscriber.txt" }],
};

const apple = {
  provider: "apple",
  profile_id: "1234567890",
  key: "apple:1234567890",
  display_name: "Adam Example",
  names: ["Adam Example"],
  usernames: [],
  emails: ["adam@example.com", ...relays],
  phones: [],
  identifiers: [],
  billing_summaries: [{ record_type: "profile", created: "2021-06-07T08:09:10Z" }],
  devices: [
    { model_identifier: "iPhone14,2", serial_number: "F17ZZ0000001", last_connected: "2024-02-01T00:00:00Z" },
    { device_id: HEX, kind: "Messages in iCloud" },
  ],
  sources: [{ provider: "apple", file_name: "account.txt" }],
};

const RESULT = { ok: true, input: "returns", generated_at: "2024-04-01T00:00:00Z", detected_provider: "google", warnings: [], profiles: [google, apple], email_evidence_groups: [] };

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page, key) => page.locator(`[data-section-key="${key}"]`);

async function shot(page, key, name) {
  await section(page, key).scrollIntoViewIfNeeded();
  if (process.env.ZARVO_E2E_ARTEFACTS) await section(page, key).screenshot({ path: path.join(process.env.ZARVO_E2E_ARTEFACTS, name) });
}

describe("the contact, billing, Google Voice and devices sections", () => {
  let zarvo;
  let browser;
  keepFailureArtefacts(() => ({ zarvo, browser }));
  let folder;

  before(async () => {
    folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-account-sections-"));
    placeCheckpoint(folder, path.join(folder, "returns"), JSON.stringify(RESULT));
    zarvo = await startZarvo({ dataRoot: folder });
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

  test("a Google account shows CONTACT, its billing and Google Voice", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await open(page, "Gail Example");
    const contact = section(page, "contact");
    await contact.waitFor();
    assert.match(await contact.locator("h3").textContent(), /^CONTACT /);
    const phones = contact.locator(".contact-row", { hasText: "Phones" }).locator(".contact-value");
    assert.deepEqual(await phones.allTextContents(), [
      "+44 20 7946 0000 United Kingdom",
      "+1 (416) 555-0100 Canada / Ontario",
      // The Google Voice number, in an area code no region holds.
      "+15550100123 United States / Canada / NANP",
    ]);
    const tag = contact.getByText("recovery email");
    assert.equal(await tag.getAttribute("title"), "Listed as the recovery address in the subscriber info.\n\nSources:\nsubscriber.txt");
    await contact.getByText("gail@example.com").click({ button: "right" });
    await page.getByRole("menu", { name: "Source files" }).getByRole("menuitem", { name: "Open Source File" }).waitFor();
    await shot(page, "contact", "contact-section.png");
    await page.keyboard.press("Escape");

    const billing = section(page, "billing");
    assert.deepEqual(
      (await billing.locator("thead th").allTextContents()).map((text) => text.split(/ [↓↑]/)[0].replace(/[▴▾▲▼]/g, "").trim()),
      ["Created Date(s)", "Account Holder", "Card", "Account Number", "Billing Name"],
    );
    await shot(page, "billing", "billing-section.png");

    const voice = section(page, "google-voice");
    await voice.getByRole("group", { name: "Subscriber" }).getByText("+15550100123").waitFor();
    assert.equal(await voice.getByRole("table", { name: "GOOGLE VOICE FORWARDING NUMBERS" }).locator("tbody tr").textContent(), "+15550100999");
    await shot(page, "google-voice", "google-voice-section.png");
  });

  test("an Apple account folds its relay addresses and combines the suggested devices", async () => {
    const { page } = browser;
    await open(page, "Adam Example");
    const contact = section(page, "contact");
    await contact.getByRole("button", { name: "6 private relay emails ▾" }).click();
    assert.equal(await contact.locator(".contact-row", { hasText: "Emails" }).locator(".contact-value").count(), 7);
    await shot(page, "contact", "contact-relay-emails.png");
    assert.equal(await section(page, "billing").locator("tbody tr").count(), 1);

    const devices = section(page, "devices");
    await devices.getByText("These 2 rows may be one device.").waitFor();
    await shot(page, "devices", "devices-suggestion.png");
    await devices.getByRole("button", { name: "Combine" }).click();
    await devices.getByText("Combined", { exact: true }).waitFor();
    await devices.getByRole("button", { name: /^Expand/ }).first().click();
    await devices.getByRole("button", { name: "Separate" }).waitFor();
    await shot(page, "devices", "devices-combined.png");
    await devices.getByRole("button", { name: "Separate" }).click();
    await eventually(async () => (await devices.getByText("Combined", { exact: true }).count()) === 0, "the pill removed");

    await page.reload();
    await dismissBetaNotice(page);
    await open(page, "Adam Example");
    await section(page, "devices").waitFor();
    assert.equal(await section(page, "devices").locator("tbody tr").count(), 2);
    assert.equal(await section(page, "devices").getByText("These 2 rows may be one device.").count(), 0);
    await keepScreenshot(page, "devices-after-reload.png");
  });
});
