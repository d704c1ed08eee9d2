// The profile page in Chromium against `zarvo --serve`, with the Meta test
// return parsed by the real back end: its sections under their anchors, a
// section chosen in the sidebar and settled (or stopped by the wheel), the
// display zone, the data guide, the communications frame, and the section
// counts of a date range from the real count commands.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { answerMapAccessYourself, dismissBetaNotice, eventually, keepScreenshot, mapAccessPrompt, openFromSection, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-profile-"));
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "alice.example · Alice Example";
const SLUG = "meta-17841400000000001";

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const index = (page) => sidebar(page).getByRole("list", { name: `Sections of ${ALICE}` });
const workArea = (page) => page.locator(".work-area");

/** The page's sections as [key, anchor id], top to bottom. */
const pageSections = (page) =>
  page.evaluate(() => [...document.querySelectorAll(".profile-page [data-section-key]")].map((s) => [s.dataset.sectionKey, s.id]));
const indexEntries = (page) => index(page).getByRole("button").allTextContents();

/** The "sectionFocus" lines of the diagnostics log (each after its time stamp) from `skip` on. */
const focusLines = (zarvo, skip = 0) =>
  zarvo
    .log("diagnostics.log")
    .split("\n")
    .filter((line) => line.includes('"sectionFocus"'))
    .map((line) => JSON.parse(line.slice(line.indexOf("{"))))
    .filter((line) => line.phase === "sectionFocus")
    .slice(skip);

async function setBound(page, side, date) {
  const range = sidebar(page).getByRole("group", { name: "Date range" });
  const label = side === "start" ? "Start" : "End";
  await range.getByRole("button", { name: new RegExp(`^${label}: `) }).click();
  const popover = page.getByRole("dialog", { name: `${label} date and time` });
  await popover.getByLabel(`${label} date and time: date`).fill(date);
  await popover.getByRole("button", { name: "OK" }).click();
}

describe("the profile page", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip] } }, (started) => ({ zarvo, browser } = started));

  test("the Instagram profile opens from the sidebar with its hero, toolbar and sections in order under their anchors", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
    await sidebar(page).getByRole("region", { name: "META" }).waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"));
    await answerMapAccessYourself(page);
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click();

    // The account's last location is a place on the page: the page asks for map access first.
    const prompt = mapAccessPrompt(page);
    await prompt.waitFor();
    await keepScreenshot(page, "profile-page-map-access.png");
    await prompt.getByRole("button", { name: "Not Now" }).click();
    const hero = page.locator(".profile-hero");
    await hero.waitFor();
    assert.equal(await hero.locator(".hero-id").textContent(), "Instagram ID 17841400000000001");
    assert.equal(await page.locator(".zone-note").textContent(), "Times are in UTC, which has no daylight saving.");

    const sections = await pageSections(page);
    const keys = sections.map(([key]) => key);
    assert.ok(keys.length >= 4, keys.join());
    for (const [key, id] of sections) assert.equal(id, `profile-${SLUG}-section-${key}`);
    // The page lists the sidebar's index, in the same order.
    const entries = await indexEntries(page);
    assert.equal(entries.length, keys.length, `${entries.join(" | ")} / ${keys.join()}`);
    assert.deepEqual(keys.slice(0, 1), ["contact"]);
    assert.ok(keys.indexOf("communications") > keys.indexOf("ip-activity"), keys.join());
    await keepScreenshot(page, "profile-page-top.png");
  });

  test("the page asks for map access only once; its locations carry what Meta says of location services", async () => {
    const { page } = browser;
    const locations = page.locator('[data-section-key="locations"]');
    assert.ok((await locations.textContent()).includes("Location services active in the user's mobile device: Enabled"));
    await locations.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "profile-page-locations.png");
    await sidebar(page).locator(".profile-button", { hasText: "Dave Example" }).click();
    await page.locator(".hero-id", { hasText: "100000000000042" }).waitFor();
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click();
    await locations.waitFor();
    await page.waitForTimeout(300);
    assert.equal(await mapAccessPrompt(page).count(), 0);
  });

  test("a section chosen in the sidebar scrolls to the top and settles; a wheel turn during the settling stops it", async () => {
    const { page } = browser;
    const skip = focusLines(zarvo).length;
    const keys = (await pageSections(page)).map(([key]) => key);
    const target = keys.includes("meta-request") ? "meta-request" : keys[keys.length - 1];
    const label = await page.locator(`[data-section-key="${target}"]`).evaluate((s) => s.dataset.sectionKey);
    assert.equal(label, target);
    const entry = index(page).getByRole("button").nth(keys.indexOf(target));
    await entry.click();
    await eventually(() => focusLines(zarvo, skip).some((line) => line.step === "settled"), "the settled line");
    const lines = focusLines(zarvo, skip);
    assert.equal(lines[0].step, "chosen");
    assert.equal(lines[0].section, target);
    assert.equal(lines.at(-1).step, "settled");
    const settled = lines.at(-1);
    const room = await workArea(page).evaluate((w) => w.scrollHeight - w.clientHeight - w.scrollTop);
    assert.ok(Math.abs(settled.sectionTop) <= 1 || room <= 1, JSON.stringify(settled));
    assert.equal(await entry.getAttribute("aria-current"), "location");
    await keepScreenshot(page, "profile-page-section.png");

    const before = focusLines(zarvo).length;
    await workArea(page).evaluate((w) => (w.scrollTop = 0));
    await index(page).getByRole("button").nth(keys.indexOf(target)).click();
    await eventually(() => focusLines(zarvo, before).some((line) => line.step === "chosen"), "the chosen line");
    await page.mouse.move(900, 400);
    await page.mouse.wheel(0, -200);
    await eventually(() => focusLines(zarvo, before).some((line) => line.step === "settlingStopped"), "the stopped line");
    await page.waitForTimeout(800);
    const after = focusLines(zarvo, before).map((line) => line.step);
    assert.equal(after.at(-1), "settlingStopped", after.join());
  });

  test("the display zone rewrites First Seen and Last Seen; Data Guide opens the guide with its search", async () => {
    const { page } = browser;
    const first = page.locator(".first-seen");
    const last = page.locator(".last-seen");
    const utc = [await first.textContent(), await last.textContent()];
    assert.ok(utc[0].endsWith(" UTC"), utc[0]);
    await page.getByRole("combobox", { name: "Display Timezone" }).selectOption("America/Los_Angeles");
    const pacific = [await first.textContent(), await last.textContent()];
    assert.ok(/ P[SD]T$/.test(pacific[0]) && / P[SD]T$/.test(pacific[1]), pacific.join());
    assert.notEqual(pacific[0], utc[0]);
    assert.ok((await page.locator(".zone-note").textContent()).startsWith("Each time shows PST or PDT"));
    await page.getByRole("combobox", { name: "Display Timezone" }).selectOption("UTC");

    await page.locator(".profile-hero").getByRole("button", { name: "Data Guide" }).click();
    const guide = page.getByRole("dialog", { name: /Data Guide$/ });
    await guide.waitFor();
    const reports = guide.locator(".guide-report");
    const all = await reports.count();
    assert.ok(all > 0);
    await guide.getByRole("searchbox").fill("ip address");
    const kept = await reports.count();
    assert.ok(kept > 0 && kept <= all, `${kept} of ${all}`);
    assert.ok((await guide.locator("mark").first().textContent()).toLowerCase() === "ip address");
    await guide.getByRole("searchbox").fill("no such definition anywhere");
    await guide.getByText("No matching data guide entries found.").waitFor();
    await guide.getByRole("button", { name: "Close" }).click();
  });

  test("opening and closing the communications frame returns the page to the same place", async () => {
    const { page } = browser;
    const section = page.locator('[data-section-key="communications"]');
    await section.scrollIntoViewIfNeeded();
    await workArea(page).evaluate((w) => (w.scrollTop = Math.min(w.scrollTop + 37, w.scrollHeight - w.clientHeight)));
    const place = await workArea(page).evaluate((w) => w.scrollTop);
    const open = section.getByRole("button", { name: /^Open / });
    const title = (await open.textContent()).slice("Open ".length);
    await openFromSection(open);
    const reader = page.getByRole("region", { name: title });
    await reader.waitFor();
    await reader.locator(".message-reader [data-chat-row]").first().waitFor();
    await reader.getByRole("button", { name: `Close ${title}` }).click();
    await section.waitFor();
    assert.equal(await workArea(page).evaluate((w) => w.scrollTop), place);
  });

  test("a date range shows (…) on store-backed entries, then the counts the range count gives; a range without messages hides communications", async () => {
    const { page } = browser;
    const counts = recordCalls(page, "count_message_store_in_range");
    // The answers are held back a little, so that the waiting entries can be seen.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/ipc/count_message_store_in_range", async (route) => {
      await held;
      await route.continue();
    });
    // Both expanded profiles (Alice shown, Dave newly parsed) count their message stores.
    const answers = [];
    page.on("response", async (response) => {
      if (new URL(response.url()).pathname !== "/ipc/count_message_store_in_range") return;
      const reply = await response.json();
      answers.push(typeof reply === "string" ? JSON.parse(reply) : reply);
    });
    await setBound(page, "start", "2000-01-01");
    await eventually(async () => (await indexEntries(page)).some((text) => /\(…\)$/.test(text)), "a waiting entry");
    const waiting = (await indexEntries(page)).filter((text) => text.endsWith("(…)"));
    assert.ok(waiting.some((text) => text.startsWith("Communications")), waiting.join());
    release();
    await eventually(() => answers.length === 2, "both range counts");
    await eventually(async () => !(await indexEntries(page)).some((text) => text.endsWith("(…)")), "the counts");
    const communications = async (name) =>
      (await sidebar(page).getByRole("list", { name: `Sections of ${name}` }).getByRole("button").allTextContents()).find((text) =>
        text.startsWith("Communications"),
      );
    assert.deepEqual(
      [await communications(ALICE), await communications("Dave Example")].sort(),
      answers.map((body) => `Communications (${body.total.toLocaleString("en-US")})`).sort(),
    );
    assert.equal(counts.length, 2, "each store counted once for the range");
    assert.equal(counts[0].fromDate, "2000-01-01T00:00:00");
    await keepScreenshot(page, "profile-page-range.png");

    await setBound(page, "end", "2000-01-02");
    await eventually(async () => !(await indexEntries(page)).some((text) => text.endsWith("(…)")), "the second counts");
    assert.ok(!(await indexEntries(page)).some((text) => text.startsWith("Communications")));
    assert.equal(await page.locator('[data-section-key="communications"]').count(), 0);
    await page.unroute("**/ipc/count_message_store_in_range");
    await sidebar(page).getByRole("group", { name: "Date range" }).getByRole("button", { name: "Clear Dates" }).click();
  });
});

describe("a JSON-lines message store in a date range", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("gets its total through the matching ids, which the range count refuses", async () => {
    const { page } = browser;
    // The stores a case restored from a parse checkpoint keeps: one message a line, and its index.
    const stores = path.join(work, "restored");
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, "60"]);
    const result = JSON.parse(readFileSync(path.join(here, "../../frontend/src/test-fixtures/parse-results/meta.json"), "utf8"));
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    alice.meta_message_store = { path: path.join(stores, "messages.jsonl"), metadata_path: path.join(stores, "messages.index.jsonl"), count: 60, format: "jsonl" };

    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl("?test-probe"));
    await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
    await dismissBetaNotice(page);
    const refused = recordCalls(page, "count_message_store_in_range");
    const matching = recordCalls(page, "read_message_store_matching_ids");
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    const list = sidebar(page).locator(".section-index").first();
    await list.waitFor();
    assert.ok((await list.getByRole("button").allTextContents()).includes("Communications (60)"));

    // Messages come an hour apart from 2024-01-01 00:00 UTC: 36 of them from the second day on.
    await setBound(page, "start", "2024-01-02");
    await eventually(async () => (await list.getByRole("button").allTextContents()).includes("Communications (36)"), "the fallback count");
    assert.equal(refused.length, 1);
    assert.deepEqual(
      [matching.length, matching[0].limit, matching[0].metadataPath, matching[0].fromDate],
      [1, 0, alice.meta_message_store.metadata_path, "2024-01-02T00:00:00"],
    );
    assert.equal(await page.locator('[data-section-key="communications"] .section-count').textContent(), "36");
  });
});

describe("TextNow and Lyft profiles", () => {
  const folder = path.join(work, "providers");
  execFileSync("/usr/bin/python3", [
    "-c",
    "import sys; from pathlib import Path; sys.path.insert(0, sys.argv[1]); import lyft_return, textnow_return; " +
      "[m.build_production(Path(sys.argv[2])) for m in (lyft_return, textnow_return)]",
    path.join(here, "../fixtures"),
    folder,
  ]);
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [folder] } }, (started) => ({ zarvo, browser } = started));

  test("TextNow's section counts its messages and calls; a Lyft account's sign-up IP is its one IP row, in the range or not", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
    await sidebar(page).locator(".profile-button", { hasText: "Rowan Vale" }).waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip .progress"));

    await sidebar(page).locator(".profile-button", { hasText: "quietfox" }).click();
    const textNow = page.getByRole("region", { name: /^TEXTNOW COMMUNICATIONS/ });
    await textNow.waitFor();
    const card = await textNow.locator(".section-card").innerText();
    assert.ok(card.includes("3 messages") && card.includes("2 calls"), card);
    await textNow.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "profile-page-textnow.png");
    await openFromSection(textNow.getByRole("button", { name: "Open Communications" }));
    const reader = page.getByRole("region", { name: "TextNow Communications" });
    await reader.getByRole("button", { name: "Close TextNow Communications" }).click();
    await textNow.waitFor();

    await sidebar(page).locator(".profile-button", { hasText: "Rowan Vale" }).click();
    const lyft = sidebar(page).getByRole("list", { name: /^Sections of Rowan Vale/ });
    await eventually(async () => (await lyft.getByRole("button").allTextContents()).includes("IP Activity (1)"), "the sign-up IP entry");
    // The section title's count (the table below it counts its rows too).
    assert.equal(await page.locator('[data-section-key="ip-activity"] .section-count').first().textContent(), "1");
    // Signed up on 2023-05-01: a range from 2024 on leaves it out, one around it keeps it.
    await setBound(page, "start", "2024-01-01");
    await eventually(async () => !(await lyft.getByRole("button").allTextContents()).some((text) => text.startsWith("IP Activity")), "no IP entry");
    assert.equal(await page.locator('[data-section-key="ip-activity"]').count(), 0);
    await setBound(page, "start", "2023-04-30");
    await eventually(async () => (await lyft.getByRole("button").allTextContents()).includes("IP Activity (1)"), "the entry back");
  });
});
