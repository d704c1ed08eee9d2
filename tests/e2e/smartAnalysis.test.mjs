// Smart Analysis in Chromium against `zarvo --serve`: the Meta test return with
// a phone number and an address in its messages, analysed from the message
// reader. The lists are the ones `zarvo call extract_message_store_contacts`
// answers for the same path and filter; an example opens its message; a
// thread filter narrows the report; a review mark is kept with the case
// through a save and a reopen; the phone list's CSV is written in the quoted
// form; the e-mail store's summary and its Word report.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, metaParseResult, openFromSection, openParsedProfile, placeCheckpoint, programAndBrowser, recordCalls, showReaderFilters } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-contacts-"));
after(() => rmSync(work, { recursive: true, force: true }));
const metaZip = path.join(work, "meta-contacts.zip");
execFileSync(
  "/usr/bin/python3",
  [
    "-c",
    `import sys, meta_return as m
records = (m.final_records().replace(b"Hello Bob", b"Call me at 2125551234")
           .replace(b"Hi! photo attached", b"Deliver to 123 Main St, Springfield, IL 62701")
           .replace(b"this will vanish", b"Call me at 3105559876 later"))
open(sys.argv[1], "wb").write(m.zip_bytes({"Instagram/records.html": records}))`,
    metaZip,
  ],
  { cwd: path.join(here, "../fixtures") },
);
const csvPath = path.join(work, "phone-numbers.csv");

const ALICE = "alice.example · Alice Example";
const MAIN_THREAD = "Instagram:340282366841710300949128100000000001";
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const dialog = (page) => page.getByRole("dialog", { name: /^Smart Analysis/ });

function call(name, args) {
  const reply = JSON.parse(execFileSync(process.env.ZARVO_BIN, ["call", name, JSON.stringify(args)], { encoding: "utf8", maxBuffer: 64 << 20 }));
  return typeof reply === "string" ? JSON.parse(reply) : reply;
}

/** The values the open list shows, in order. */
const shownValues = (page) => dialog(page).locator(".contact-value").allTextContents();

/** Opens Smart Analysis and checks its lists against the program's answer for the same arguments. */
async function analysedAsTheProgram(page, runs) {
  const before = runs.length;
  await page.locator(".message-reader").getByRole("button", { name: "Smart Analysis" }).click();
  await eventually(() => runs.length > before, "an extraction request");
  const args = runs.at(-1);
  const answer = call("extract_message_store_contacts", { ...args, job: "e2e-check" });
  await dialog(page).locator(".smart-analysis-analyzed").waitFor();
  assert.equal(await dialog(page).locator(".smart-analysis-analyzed").textContent(), `${answer.analyzed} items analyzed`);
  assert.deepEqual(await shownValues(page), answer.phones.map((c) => c.value));
  await dialog(page).getByRole("tab", { name: /^Addresses/ }).click();
  assert.deepEqual(await shownValues(page), answer.addresses.map((c) => c.value));
  await dialog(page).getByRole("tab", { name: /^Phone Numbers/ }).click();
  return { args, answer };
}

describe("Smart Analysis of a profile's messages", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip], dialog_save: [csvPath] } }, (started) => ({ zarvo, browser } = started));

  test("the report lists what the program finds, an example opens its message, a thread filter narrows it", async () => {
    const { page } = browser;
    await openParsedProfile(page, zarvo, ALICE);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await page.locator(".message-reader [data-chat-row]").first().waitFor();
    const runs = recordCalls(page, "extract_message_store_contacts");

    const { answer } = await analysedAsTheProgram(page, runs);
    assert.ok(answer.phones.some((c) => c.value === "(212) 555-1234"));
    assert.ok(answer.phones.some((c) => c.value === "(310) 555-9876"));
    assert.ok(answer.addresses.some((c) => c.value.startsWith("123 Main St")));
    const phone = dialog(page).locator(".contact-find", { hasText: "(212) 555-1234" });
    assert.equal(await phone.locator("mark").first().textContent(), "2125551234");
    await phone.getByRole("checkbox", { name: "Reviewed (212) 555-1234" }).check();
    await dialog(page).getByText("1 of 2 reviewed").waitFor();
    await keepScreenshot(page, "smart-analysis-report.png");

    // The phone list's CSV, through the save dialog, every cell quoted.
    await dialog(page).getByRole("button", { name: "Export CSV" }).click();
    await page.getByText(/Phone numbers CSV exported successfully \(2 records\)/).waitFor();
    const csv = readFileSync(csvPath, "utf8").split("\r\n");
    assert.equal(csv[0], '"Phone Number","Count","Contexts","Sources","Toll-Free","Footer Count","First Seen","Last Seen","Senders","Reviewed"');
    assert.equal(csv.length, 3);
    assert.ok(csv.some((line) => line.startsWith('"(212) 555-1234",') && line.endsWith(',"Yes"')));
    await page.getByRole("button", { name: "OK", exact: true }).click();

    // An example opens its message in the reader.
    const example = answer.phones.find((c) => c.value === "(212) 555-1234").examples[0];
    await phone.locator(".contact-example").first().click();
    await dialog(page).waitFor({ state: "detached" });
    await eventually(
      () => page.evaluate((id) => document.querySelector(`.message-reader [data-chat-row][data-message-id="${CSS.escape(id)}"]`) !== null, example.item_id),
      "the example's message in view",
    );

    // The reader filtered to one thread: only that thread's contacts.
    await showReaderFilters(page, true);
    const threads = page.locator(".message-reader label", { hasText: "Thread" }).locator("select");
    await eventually(async () => (await threads.locator("option").allTextContents()).some((t) => t.startsWith("Alice and Bob")), "the thread menu");
    const wanted = await threads.locator("option", { hasText: "Alice and Bob" }).getAttribute("value");
    assert.equal(wanted, MAIN_THREAD);
    await threads.selectOption(wanted);
    const narrowed = await analysedAsTheProgram(page, runs);
    assert.equal(narrowed.args.filter.threadId, MAIN_THREAD);
    assert.deepEqual(narrowed.answer.phones.map((c) => c.value), ["(212) 555-1234"]);
    // The review mark is the store's, whatever the filter.
    await dialog(page).getByText("1 of 1 reviewed").waitFor();
    await dialog(page).getByRole("button", { name: "Close" }).click();
  });

  test("a review mark is kept through a save, a clear and a reopen of the case", async () => {
    const { page } = browser;
    const marks = () => page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith("zarvodesk.filter-review-marks.v1:")));
    assert.equal((await marks()).length, 1);
    await page.getByRole("button", { name: "Save Case" }).click();
    const naming = page.getByRole("dialog", { name: "Save Case" });
    await naming.getByRole("textbox", { name: "Case Name" }).fill("Contacts");
    await naming.getByRole("button", { name: "Save" }).click();
    await naming.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Progress Saved" }).waitFor();

    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    const dashboard = page.getByRole("region", { name: "Dashboard" });
    await dashboard.getByRole("button", { name: "Clear Files" }).click();
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 0, "the empty workspace");
    assert.deepEqual(await marks(), [], "the cleared workspace keeps no marks");
    const saved = dashboard.getByRole("region", { name: "Cases" }).getByRole("listitem", { name: "Contacts", exact: true });
    await saved.getByRole("button", { name: "Open" }).click();
    await eventually(async () => (await saved.getAttribute("aria-current")) === "true", "the case open again");

    // The case comes back with its reader open on the thread it was left filtered to.
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click();
    await page.locator(".message-reader [data-chat-row]").first().waitFor();
    await page.locator(".message-reader").getByRole("button", { name: "Smart Analysis" }).click();
    await dialog(page).locator(".smart-analysis-analyzed").waitFor();
    await dialog(page).getByText("1 of 1 reviewed").waitFor();
    assert.equal(await dialog(page).getByRole("checkbox", { name: "Reviewed (212) 555-1234" }).isChecked(), true);
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await page.locator(".message-reader").getByRole("button", { name: "Clear Filters" }).click();
    await page.locator(".message-reader").getByRole("button", { name: "Smart Analysis" }).click();
    await dialog(page).locator(".smart-analysis-analyzed").waitFor();
    await dialog(page).getByText("1 of 2 reviewed").waitFor();
    assert.equal(await dialog(page).getByRole("checkbox", { name: "Reviewed (212) 555-1234" }).isChecked(), true);
    assert.equal(await dialog(page).getByRole("checkbox", { name: "Reviewed (310) 555-9876" }).isChecked(), false);
    await dialog(page).getByRole("button", { name: "Close" }).click();
  });
});

const EMAILS = path.join(work, "alice-emails.sqlite");

/** Six e-mails: three from a ride-share sender with a public IP each, all saying where to call and deliver. */
function writeEmailStore() {
  const rows = [];
  for (let n = 1; n <= 6; n++) {
    const date = `2024-01-0${n}T10:00:00`;
    const from = n % 2 ? `trips${n}@uber.com` : "alice@example.com";
    rows.push({
      email_id: `e${n}`, date_utc: date, from_addr: from, to_addr: n % 2 ? "alice@example.com" : `friend${n}@example.org`, subject: `Note ${n}`,
      domains: n % 2 ? "uber.com example.com" : "example.com example.org", public_ips: n % 2 ? `24.0.0.${n}` : "",
      payload: { id: `e${n}`, entry_type: "message", date_utc: `${date}Z`, from, subject: `Note ${n}`, content_text: `Call me at 2125551234 or deliver to 123 Main St, Springfield, IL 62701` },
    });
  }
  execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/case_stores.py"), path.join(here, "../../backend/schema"), work], {
    input: JSON.stringify({ "alice-emails.sqlite": { schema: "emails", rows } }),
  });
}

const docxPath = path.join(work, "email-smart-analysis-report.docx");

/** Every paragraph and table row of a Word file, as python-docx reads it; a row's cells joined by " | ". */
const wordLines = (file) =>
  execFileSync("/usr/bin/python3", [
    "-c",
    "import docx,sys; d=docx.Document(sys.argv[1]); print('\\n'.join([p.text for p in d.paragraphs] + [' | '.join(c.text for c in r.cells) for t in d.tables for r in t.rows]))",
    file,
  ], { encoding: "utf8" }).split("\n");

describe("Smart Analysis of a profile's e-mail store", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [docxPath] } }, (started) => ({ zarvo, browser } = started));

  test("the summary shows the program's figures and the contacts open their e-mail", async () => {
    const { page } = browser;
    writeEmailStore();
    const result = metaParseResult();
    result.email_evidence = [{ id: "e1", entry_type: "message", to: "alice@example.com", subject: "Note 1" }];
    result.email_evidence_store = { path: EMAILS, count: 6 };
    placeCheckpoint(zarvo.dataRoot, path.join(work, "meta-return"), JSON.stringify(result));
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await sidebar(page).locator(".profile-button", { hasText: "Alice Example" }).click();
    const emails = page.locator('[data-section-key="emails"]');
    await emails.scrollIntoViewIfNeeded();
    await emails.getByRole("button", { name: "Analysis Summary" }).click();

    const figures = JSON.parse(
      execFileSync(process.env.ZARVO_BIN, ["call", "--text", "read_email_store_analysis", JSON.stringify({ path: EMAILS, search: "", fromDate: "", toDate: "" })], { encoding: "utf8" }),
    );
    const summary = emails.getByRole("region", { name: "Email Smart Analysis" });
    const figure = (label) => summary.locator("dt", { hasText: label }).locator("xpath=following-sibling::dd").textContent();
    await summary.locator("dl").waitFor();
    assert.equal(await figure("Records analyzed"), String(figures.total));
    assert.equal(await figure("Unique senders"), String(figures.unique_senders));
    assert.equal(await figure("Unique recipients"), String(figures.unique_recipients));
    assert.equal(await figure("Unique public IPs"), String(figures.unique_public_ips));
    assert.equal(await figure("Lead categories"), "Ride Share");
    const rows = await summary.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, figures.top_domains.map((d) => [d.domain, String(d.count)]));
    await keepScreenshot(page, "email-store-summary.png");

    // The summary as its Word report, through the back end's writer.
    await summary.getByRole("button", { name: "Word Report" }).click();
    const done = page.getByRole("dialog", { name: "Export Complete" });
    await done.getByText("Smart Analysis report exported.").waitFor();
    assert.equal(await done.locator(".export-path").textContent(), docxPath);
    await done.getByRole("button", { name: "OK" }).click();
    const lines = wordLines(docxPath);
    for (const [label, value] of [["Records analyzed", figures.total], ["Unique senders", figures.unique_senders], ["Unique recipients", figures.unique_recipients], ["Unique public IPs", figures.unique_public_ips]])
      assert.ok(lines.includes(`${label} | ${value}`), `${label} ${value} in\n${lines.join("\n")}`);
    assert.ok(lines.includes("Lead categories | Ride Share"));
    assert.ok(lines.includes("Profile | alice.example"), lines.join("\n"));
    assert.ok(!lines.includes("No records found."), "no empty table for a list the summary does not hold");
    for (const d of figures.top_domains) assert.ok(lines.includes(`${d.domain} | ${d.count}`), `${d.domain} in the report`);

    const answer = call("extract_email_store_contacts", { path: EMAILS, job: "e2e-email" });
    await emails.getByRole("button", { name: "Smart Analysis" }).click();
    await dialog(page).locator(".smart-analysis-analyzed").waitFor();
    assert.deepEqual(await shownValues(page), answer.phones.map((c) => c.value));
    const example = answer.phones[0].examples[0];
    await dialog(page).locator(".contact-example").first().click();
    await emails.getByText("Showing the e-mail opened from Smart Analysis.").waitFor();
    await eventually(async () => JSON.stringify(await emails.locator(".email-row").evaluateAll((r) => r.map((x) => x.dataset.emailId))) === JSON.stringify([example.item_id]), "the opened e-mail alone");
  });
});

describe("Smart Analysis of a records section", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  const google = {
    provider: "google", profile_id: "110000000000000000001", key: "google:110000000000000000001", display_name: "Gail Example",
    names: ["Gail Example"], usernames: [], emails: ["gail@example.com"], phones: [], identifiers: [], sources: [{ provider: "google", file_name: "subscriber.txt" }],
    google_keep_notes: [
      { id: "n1", modified: "2024-02-01T10:00:00Z", title: "Plumber", text: "Call me at 2125551234 about the sink", kind: "Note" },
      { id: "n2", modified: "2024-02-02T10:00:00Z", title: "Party", text: "Deliver to 123 Main St, Springfield, IL 62701", kind: "Note" },
      { id: "n3", modified: "2024-02-03T10:00:00Z", title: "List", text: "milk, eggs", kind: "List" },
    ],
  };

  test("the notes the search leaves are analysed as the program answers for the same texts", async () => {
    const { page } = browser;
    placeCheckpoint(zarvo.dataRoot, path.join(work, "google-return"), JSON.stringify({ ok: true, input: "returns", generated_at: "2024-04-01T00:00:00Z", detected_provider: "google", warnings: [], profiles: [google], email_evidence_groups: [] }));
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await sidebar(page).locator(".profile-button", { hasText: "Gail Example" }).click();
    const notes = page.locator('[data-record-list="google_keep_notes"]');
    await notes.scrollIntoViewIfNeeded();
    const runs = recordCalls(page, "extract_text_contacts");

    await notes.getByRole("button", { name: "Smart Analysis" }).click();
    await eventually(() => runs.length === 1, "the extraction request");
    const answer = call("extract_text_contacts", { items: runs[0].items, job: "e2e-notes" });
    assert.equal(answer.analyzed, 3);
    await dialog(page).locator(".smart-analysis-analyzed").waitFor();
    assert.equal(await dialog(page).locator(".smart-analysis-analyzed").textContent(), "3 items analyzed");
    assert.deepEqual(await shownValues(page), answer.phones.map((c) => c.value));
    assert.deepEqual(answer.phones.map((c) => c.value), ["(212) 555-1234"]);
    await dialog(page).getByRole("tab", { name: /^Addresses/ }).click();
    assert.deepEqual(await shownValues(page), answer.addresses.map((c) => c.value));
    assert.ok(answer.addresses[0]?.value.startsWith("123 Main St"));
    await keepScreenshot(page, "smart-analysis-notes.png");
    await dialog(page).getByRole("button", { name: "Close" }).click();

    // Only what the section's search leaves.
    await notes.getByRole("searchbox").fill("plumber");
    await notes.getByText("1 matching records").waitFor();
    await notes.getByRole("button", { name: "Smart Analysis" }).click();
    await dialog(page).locator(".smart-analysis-analyzed").waitFor();
    assert.equal(await dialog(page).locator(".smart-analysis-analyzed").textContent(), "1 item analyzed");
    assert.deepEqual(runs[1].items.map((item) => item.id), ["n1"]);
    await dialog(page).getByRole("tab", { name: /^Addresses \(0\)/ }).waitFor();
    await dialog(page).getByRole("button", { name: "Close" }).click();
  });
});
