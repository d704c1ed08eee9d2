// The e-mail reader of a profile in Chromium against `zarvo --serve`: a case
// restored from a parse checkpoint whose e-mail store holds 120 e-mails, some
// with bodies as sent that load images from, and link to, a loopback server
// of the test. The list pages and filters as the program answers them; a body
// shows in its sandboxed frame and the server counts no request until remote
// content is allowed, for one e-mail, for the session or by the setting;
// bookmarks and the reader's settings are kept.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import { dismissBetaNotice, eventually, keepScreenshot, metaParseResult, placeCheckpoint, programAndBrowser, setRemoteContentAccess } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-email-reader-"));
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE_ID = "17841400000000001";
const STORE = path.join(work, "alice-emails.sqlite");
const BOOKMARKS_KEY = `zarvodesk.email-bookmarks.v1:meta:${ALICE_ID}:emails`;

// The loopback server the e-mails name: every request it gets, by path.
const hits = [];
const server = createServer((request, response) => {
  hits.push(request.url);
  response.writeHead(200, { "Content-Type": "image/gif", "Cache-Control": "no-store" });
  response.end(Buffer.from("R0lGODlhAQABAAAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64"));
});
let base;
before(async () => {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  writeStore();
});
after(() => server.close());

const pad = (n) => String(n).padStart(3, "0");
const stored = (html) => deflateSync(Buffer.from(html, "utf8")).toString("base64");

/**
 * e001..e120 an hour apart from 2024-01-01; the odd ones sent by Alice, every
 * tenth an invoice; e120 and e118 keep their HTML, e119 was plain text.
 */
function writeStore() {
  const rows = [];
  for (let n = 1; n <= 120; n++) {
    const date = new Date(Date.UTC(2024, 0, 1, n)).toISOString().slice(0, 19);
    const from = n % 2 ? "Alice@Example.com" : `shop${n}@example.net`;
    const to = n % 2 ? `friend${n}@example.org` : "alice@example.com";
    const subject = n % 10 === 0 ? `Invoice ${n}` : `Note ${n}`;
    rows.push({
      email_id: `e${pad(n)}`, date_utc: date, from_addr: from, to_addr: to, subject,
      payload: { id: `e${pad(n)}`, entry_type: "message", date_utc: `${date}Z`, from, to, subject, content_text: `Plain words of e-mail ${n}.` },
    });
  }
  const newest = `<html><head><link rel="stylesheet" href="${base}/style.css"><script>document.title = "ran"</script></head>
    <body style="background: url(${base}/background.png)"><h1 id="greeting">Your invoice is ready</h1>
    <p><img src="${base}/pixel/1.gif" alt="tracker"><img src="${base}/pixel/2.gif"></p>
    <svg width="20" height="20"><image href="${base}/svg-image.gif" width="20" height="20"></image></svg>
    <video src="${base}/clip.mp4" poster="${base}/poster.gif" width="40"></video>
    <p><a href="${base}/link">Pay now</a></p><form action="${base}/form"><input name="q"></form>
    <img src="x" onerror="document.body.innerHTML = 'ran'"></body></html>`;
  execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
    input: JSON.stringify({
      "alice-emails.sqlite": {
        schema: "emails",
        rows,
        tables: {
          email_bodies: [
            { email_id: "e120", html_z: stored(newest) },
            { email_id: "e118", html_z: stored(`<p>No pictures here, <b>just words</b>.</p>`) },
          ],
        },
      },
    }),
  });
}

function parseResult() {
  const result = metaParseResult();
  result.email_evidence = [{ id: "e120", entry_type: "message", to: "alice@example.com", subject: "Invoice 120" }];
  result.email_evidence_store = { path: STORE, count: 120 };
  return result;
}

const callZarvo = (zarvo, command, args) =>
  JSON.parse(
    execFileSync(process.env.ZARVO_BIN, ["call", command, JSON.stringify(args)], {
      encoding: "utf8",
      env: { ...process.env, HOME: zarvo.home, ZARVO_TEST_DATA_ROOT: zarvo.dataRoot },
    }),
  );

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const section = (page) => page.locator('[data-section-key="emails"]');
const listed = (page) => section(page).locator(".email-row").evaluateAll((rows) => rows.map((row) => row.dataset.emailId));
const pageLine = (page) => section(page).locator(".list-page-line").textContent();
const frame = (page) => section(page).locator("iframe.email-frame");

/** Waits until the list shows what the program answers for the same page. */
async function listMatches(page, zarvo, args, line) {
  // The reply is the JSON text of the page.
  const answer = JSON.parse(callZarvo(zarvo, "read_email_store_page", { path: STORE, limit: 50, exclude: [], ...args }));
  const expected = answer.records.map((r) => r.id);
  await eventually(async () => JSON.stringify(await listed(page)) === JSON.stringify(expected), `the page of ${JSON.stringify(args)}`);
  assert.equal(await pageLine(page), line);
  return answer;
}

describe("the e-mail reader", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("the list pages and filters as the store reader answers", async () => {
    const { page } = browser;
    placeCheckpoint(zarvo.dataRoot, path.join(work, "meta-return"), JSON.stringify(parseResult()));
    await page.setViewportSize({ width: 1400, height: 1000 });
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await sidebar(page).locator(".profile-button", { hasText: "Alice Example" }).click();
    await section(page).scrollIntoViewIfNeeded();
    const owners = ["alice@example.com"];

    const first = await listMatches(page, zarvo, { offset: 0, reverse: true, owners }, "1-50 of 120 emails");
    assert.equal(first.records[0].id, "e120");
    await section(page).getByRole("button", { name: "Next" }).click();
    await listMatches(page, zarvo, { offset: 50, reverse: true, owners }, "51-100 of 120 emails");
    await section(page).getByRole("button", { name: "Next" }).click();
    await listMatches(page, zarvo, { offset: 100, reverse: true, owners }, "101-120 of 120 emails");
    assert.equal(await section(page).getByRole("button", { name: "Next" }).isDisabled(), true);

    // A change of filter starts again at the first page.
    await section(page).getByRole("combobox", { name: "Order" }).selectOption("oldest");
    await listMatches(page, zarvo, { offset: 0, reverse: false, owners }, "1-50 of 120 emails");
    await section(page).getByRole("combobox", { name: "Direction" }).selectOption("outgoing");
    const outgoing = await listMatches(page, zarvo, { offset: 0, reverse: false, direction: "outgoing", owners }, "1-50 of 60 emails");
    assert.ok(outgoing.records.every((r) => /alice@example\.com/i.test(r.from)));
    await section(page).getByRole("combobox", { name: "Direction" }).selectOption("incoming");
    await section(page).getByRole("searchbox", { name: "Search emails" }).fill("INVOICE");
    await listMatches(page, zarvo, { offset: 0, reverse: false, direction: "incoming", owners, search: "invoice" }, "1-12 of 12 emails");
    await section(page).getByRole("searchbox", { name: "Search emails" }).fill("nothing like this");
    await eventually(async () => (await pageLine(page)) === "No emails match.", "the empty answer");

    await section(page).getByRole("searchbox", { name: "Search emails" }).fill("");
    await section(page).getByRole("combobox", { name: "Direction" }).selectOption("all");
    await section(page).getByRole("combobox", { name: "Order" }).selectOption("newest");
    await listMatches(page, zarvo, { offset: 0, reverse: true, owners }, "1-50 of 120 emails");
  });

  test("a body shows in its sandboxed frame and the loopback server counts requests only once remote content is allowed", async () => {
    const { page } = browser;
    const row = (id) => section(page).locator(`.email-row[data-email-id="${id}"]`);
    await row("e120").click();
    const shown = section(page).locator(".email-shown");
    await eventually(async () => (await frame(page).count()) === 1, "the frame of e120");
    assert.equal(await frame(page).getAttribute("sandbox"), "");
    assert.equal(await frame(page).getAttribute("title"), "Email: Invoice 120");
    const inside = page.frameLocator('[data-section-key="emails"] iframe.email-frame');
    assert.equal(await inside.locator("#greeting").textContent(), "Your invoice is ready");
    assert.equal(await inside.locator("form, script, link").count(), 0);
    assert.equal(await inside.locator("img[data-blocked-image]").count(), 3);
    // The SVG image and the video keep no address either: the frame's policy is not the only guard.
    assert.equal(await inside.locator("svg image, video").count(), 2);
    assert.equal(await inside.locator("image[href], video[src], video[poster]").count(), 0);
    assert.equal(await shown.locator(".email-remote span").first().textContent(), "5 remote images not loaded, so the sender cannot tell the email was opened.");
    await keepScreenshot(page, "email-reader-blocked.png");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(hits, [], "nothing is fetched while remote content is blocked");

    // One e-mail, after a warning that can be declined.
    await shown.getByRole("button", { name: "Show remote content" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Show remote content?" });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await frame(page).getAttribute("sandbox"), "");
    await shown.getByRole("button", { name: "Show remote content" }).click();
    await dialog.getByRole("button", { name: "I understand - show remote content" }).click();
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "allow-same-origin", "the allowed frame");
    await eventually(() => ["/pixel/1.gif", "/pixel/2.gif", "/svg-image.gif", "/poster.gif"].every((hit) => hits.includes(hit)), "the images' requests");
    assert.equal(await shown.locator(".email-remote span").first().textContent(), "Remote content is showing for this email.");
    assert.equal(await inside.locator("#greeting").textContent(), "Your invoice is ready", "no script ran");
    assert.ok(!hits.includes("/link") && !hits.includes("/form"), hits.join());
    await keepScreenshot(page, "email-reader-remote-shown.png");

    // A link goes through the program's own confirmation, never straight to the site.
    // The frame's link handler is attached a moment after its document is parsed.
    const leave = page.getByRole("alertdialog", { name: "Navigate to an external URL?" });
    await eventually(async () => {
      await inside.getByText("Pay now").click();
      return leave.waitFor({ timeout: 2_000 }).then(() => true, () => false);
    }, "the link's confirmation", 30_000);
    await leave.getByRole("button", { name: "Cancel" }).click();
    assert.ok(!hits.includes("/link"));

    await shown.getByRole("button", { name: "Block remote content" }).click();
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "", "the blocked frame again");
    const before = hits.length;
    await shown.getByRole("button", { name: "Show as plain text" }).click();
    assert.equal(await shown.locator(".email-text").textContent(), "Plain words of e-mail 120.");
    await shown.getByRole("button", { name: "Show as sent" }).click();

    // Plain text only: nothing to load, and the reader says why.
    await row("e119").click();
    await eventually(async () => (await shown.getAttribute("data-email-id")) === "e119" && (await shown.locator(".email-text").count()) === 1, "e119");
    assert.equal(await shown.locator(".email-text").textContent(), "Plain words of e-mail 119.");
    const disabled = shown.getByRole("button", { name: "Show remote content" });
    assert.equal(await disabled.isDisabled(), true);
    assert.equal(await disabled.getAttribute("title"), "This email was sent as plain text, so it has no remote content.");

    // Every e-mail, for this session.
    const allSwitch = section(page).getByRole("button", { name: "Remote content: Off" });
    await allSwitch.click();
    await page.getByRole("alertdialog", { name: "Show remote content in every email?" }).getByRole("button", { name: "I understand - show it in every email" }).click();
    await section(page).getByRole("button", { name: "Remote content: On" }).waitFor();
    await row("e120").click();
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "allow-same-origin", "every e-mail allowed");
    assert.equal(await shown.locator(".email-remote span").first().textContent(), "Remote content is on for every email until Zarvo closes.");
    await eventually(() => hits.length > before, "the images fetched again");
    await section(page).getByRole("button", { name: "Remote content: On" }).click();
    await section(page).getByRole("button", { name: "Remote content: Off" }).waitFor();
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "", "blocked once the switch is off");

    // Every e-mail, by the machine-wide setting: the reader says where it comes from and cannot turn it off itself.
    const fetched = hits.length;
    await setRemoteContentAccess(page, true);
    const bySettings = section(page).getByRole("button", { name: "Remote content: On (Settings)" });
    assert.equal(await bySettings.isDisabled(), true);
    assert.equal(await bySettings.getAttribute("title"), "On for every email: Media / Remote Content Access is Allowed in Settings");
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "allow-same-origin", "allowed by the setting");
    assert.equal(await shown.locator(".email-remote span").first().textContent(), "Remote content is on for every email: Media / Remote Content Access is Allowed in Settings.");
    await eventually(() => hits.length > fetched, "the images fetched without a question");
    await keepScreenshot(page, "email-reader-remote-settings.png");
    await setRemoteContentAccess(page, false);
    await section(page).getByRole("button", { name: "Remote content: Off" }).waitFor();
    await eventually(async () => (await frame(page).getAttribute("sandbox")) === "", "blocked again with the setting");
  });

  test("bookmarks and the reader's view are kept", async () => {
    const { page } = browser;
    const shown = section(page).locator(".email-shown");
    await section(page).locator('.email-row[data-email-id="e118"]').click();
    await eventually(async () => (await shown.getAttribute("data-email-id")) === "e118", "e118");
    await shown.getByRole("button", { name: "Bookmark", exact: true }).click();
    await shown.getByRole("button", { name: "Important ×" }).waitFor();
    const kept = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), BOOKMARKS_KEY));
    assert.deepEqual(kept.bookmarks, { e118: ["important"] });
    assert.equal(await section(page).locator('.email-row[data-email-id="e118"] .email-row-bookmarked').count(), 1);

    await section(page).getByRole("button", { name: "Focus on email" }).click();
    assert.equal(await section(page).locator(".email-list").count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.email-view.v1")), "focus");
    await section(page).getByRole("button", { name: "Show list", exact: true }).click();
    assert.equal(await section(page).locator(".email-list").count(), 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.email-focus-list-open.v1")), "true");
    await page.frameLocator('[data-section-key="emails"] iframe.email-frame').getByText("just words").waitFor();
    await keepScreenshot(page, "email-reader-focus.png");
    await section(page).getByRole("button", { name: "Show list beside email" }).click();

    await shown.getByRole("button", { name: "Important ×" }).click();
    await shown.getByRole("button", { name: "Bookmark", exact: true }).waitFor();
    const left = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), BOOKMARKS_KEY));
    assert.deepEqual(left.bookmarks, {});
  });
});
