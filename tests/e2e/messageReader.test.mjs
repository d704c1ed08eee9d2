// The message reader in Chromium against `zarvo --serve`: the Meta test return
// parsed by the real back end, its store read page by page; every list the
// reader shows is the one `zarvo call read_message_store_page` answers for the
// same arguments. Then jumps, the context window, a bookmark in the sidebar,
// the place kept across leaving the reader, a page that fails, and messages
// selected or bookmarked in the reader written as exhibits through the export
// window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, describe, test } from "node:test";
import { chooseFromMenu, eventually, freshProbePage, keepScreenshot, metaParseResult, openFromSection, openParsedProfile, programAndBrowser, recordCalls, showReaderFilters as showFilters } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-reader-"));
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "alice.example · Alice Example";
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const reader = (page) => page.locator(".message-reader");

/** The program's own answer to a command, read as the page reads it. */
function call(name, args) {
  const out = execFileSync(process.env.ZARVO_BIN, ["call", name, JSON.stringify(args)], { encoding: "utf8", maxBuffer: 64 << 20 });
  const reply = JSON.parse(out);
  return typeof reply === "string" ? JSON.parse(reply) : reply;
}

/** The Meta return opened from the dashboard through the real back end, and Alice's profile shown, at 1280 x 800. */
const openAlice = (page, zarvo) => openParsedProfile(page, zarvo, ALICE, { width: 1280, height: 800 });

/**
 * How much of the reader's scroll box the list has below the sticky controls,
 * and how many message rows are drawn whole in it.
 */
const listRoom = (page) =>
  page.evaluate(() => {
    const view = document.querySelector(".reader-view").getBoundingClientRect();
    const tools = document.querySelector(".message-reader .reader-tools").getBoundingClientRect();
    // What the window shows of the reader: its box may reach below the window.
    const bottom = Math.min(view.bottom, window.innerHeight);
    const whole = [...document.querySelectorAll(".message-reader [data-chat-row]")].filter((row) => {
      const box = row.getBoundingClientRect();
      return box.top >= tools.bottom - 1 && box.bottom <= bottom + 1;
    }).length;
    return { reader: bottom - view.top, list: bottom - tools.bottom, whole };
  });

/** The ids of the rows the reader draws now, by their place in the list. */
const drawnRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll(".message-reader [data-chat-row]")].map((row) => [Number(row.dataset.index), row.dataset.messageId]));

/** The ids of the whole list, read by scrolling the reader from top to bottom; the view is put back. */
async function shownIds(page) {
  const view = page.locator(".reader-view");
  const start = await view.evaluate((v) => v.scrollTop);
  const found = new Map();
  for (let step = 0; step < 200; step++) {
    const top = await view.evaluate((v, n) => {
      v.scrollTop = (n * v.clientHeight) / 2;
      return v.scrollTop;
    }, step);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    for (const [index, id] of await drawnRows(page)) found.set(index, id);
    const end = await view.evaluate((v) => v.scrollHeight - v.clientHeight);
    if (top >= end) break;
  }
  await view.evaluate((v, at) => (v.scrollTop = at), start);
  const ids = [];
  for (let i = 0; found.has(i); i++) ids.push(found.get(i));
  return ids.length === found.size ? ids : [...found.entries()].sort((a, b) => a[0] - b[0]).map(([i, id]) => `${i}:${id}`);
}

/**
 * Does `change`, waits for the page request it makes, and checks that the
 * reader lists exactly what the command answers for that request's arguments.
 */
async function listsAsTheStore(page, pages, change) {
  // The reader also reads its first and last message alone, for the bounds of its date fields.
  const lists = () => pages.filter((args) => args.limit > 1);
  const before = lists().length;
  await change();
  await eventually(() => lists().length > before, "a page request");
  const args = lists().at(-1);
  assert.equal(args.offset, 0);
  const answer = call("read_message_store_page", args);
  const ids = answer.messages.map((m) => m.id);
  await eventually(async () => JSON.stringify(await shownIds(page)) === JSON.stringify(ids), `the rows ${ids.join()}`);
  // The count can still say it is reading for a moment after the rows are drawn.
  const count = `${answer.total} ${answer.total === 1 ? "message" : "messages"}`;
  await eventually(async () => (await reader(page).locator(".reader-count").textContent()) === count, count);
  return { args, answer };
}

/** The row nearest the reading line of the reader's scroll box (35 % down). */
const rowAtReadingLine = (page) =>
  page.evaluate(() => {
    const view = document.querySelector(".reader-view");
    const top = view.getBoundingClientRect().top;
    const line = Math.max(96, Math.min(view.clientHeight * 0.35, view.clientHeight - 48));
    let best;
    let distance = Infinity;
    for (const row of view.querySelectorAll("[data-chat-row]")) {
      const d = Math.abs(row.getBoundingClientRect().top - top - line);
      if (d < distance) [best, distance] = [row.dataset.messageId, d];
    }
    return best;
  });

/** Whether the row of the message is drawn inside the reader's scroll box. */
const inView = (page, id) =>
  page.evaluate((wanted) => {
    const view = document.querySelector(".reader-view").getBoundingClientRect();
    const row = document.querySelector(`[data-chat-row][data-message-id="${CSS.escape(wanted)}"]`);
    if (!row) return false;
    const box = row.getBoundingClientRect();
    return box.top >= view.top && box.bottom <= view.bottom + 1;
  }, id);

describe("the message reader on a parsed Meta return", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip] } }, (started) => ({ zarvo, browser } = started));
  let pages;
  let first;

  test("Open lists the store's messages in sent order, as the page command answers", async () => {
    const { page } = browser;
    await openAlice(page, zarvo);
    pages = recordCalls(page, "read_message_store_page");
    const section = page.locator('[data-section-key="communications"]');
    ({ args: first } = await listsAsTheStore(page, pages, () => openFromSection(section.getByRole("button", { name: /^Open / }))));
    assert.equal(first.reverse, false);
    assert.equal(first.limit, 200);
    // Every member of the filter goes with the request, in its fixed order.
    assert.deepEqual(Object.keys(first).slice(6), [
      "search",
      "app",
      "threadId",
      "author",
      "fromDate",
      "toDate",
      "directionFilter",
      "excludedSections",
      "includedCategories",
      "targetTokens",
      "hideContentMissing",
    ]);
    const sent = await page.evaluate(() =>
      [...document.querySelectorAll(".message-reader [data-chat-row]")]
        .sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index))
        .map((row) => row.dataset.sentRaw),
    );
    assert.deepEqual([...sent].sort(), sent);

    // The parse's notice put away, as a person reading does.
    await page.getByRole("region", { name: "Parse outcome" }).getByRole("button", { name: "Dismiss" }).click();
    // The filters start folded: the list has three quarters of the reader and
    // at least five messages of the default row height (76 px), drawn whole.
    const toggle = reader(page).locator(".reader-filters-toggle");
    assert.equal(await toggle.getAttribute("aria-expanded"), "false");
    assert.equal(await reader(page).getByRole("group", { name: "Filters" }).count(), 0);
    await eventually(async () => (await listRoom(page)).whole >= 5, "five whole rows");
    const folded = await listRoom(page);
    assert.ok(folded.list >= 0.75 * folded.reader, `the list has ${folded.list} of ${folded.reader} px`);
    assert.ok(folded.list >= 5 * 76, `room for five rows in ${folded.list} px`);
    await keepScreenshot(page, "message-reader-list.png");
    await showFilters(page, true);
    const opened = await listRoom(page);
    assert.ok(opened.list > 0 && opened.list < folded.list, `the open panel takes room: ${JSON.stringify(opened)}`);
    await keepScreenshot(page, "message-reader-filters-open.png");
  });

  test("a thread the return gives only its raw id is named by its people on its cards and in search hits; the id is in the hover text", async () => {
    const { page } = browser;
    const RAW = "340282366841710300949128100000000009";
    const card = page.locator(`[data-chat-row][data-thread-id$="${RAW}"]`).first();
    await eventually(async () => {
      await page.locator(".reader-view").evaluate((v) => (v.scrollTop = v.scrollHeight));
      return (await card.count()) > 0;
    }, "the disappearing message's card");
    const where = card.locator(".chat-where");
    const shown = await where.textContent();
    assert.ok(!shown.includes(RAW) && /alice\.example/.test(shown) && /bob\.example/.test(shown), `the card names its thread: ${shown}`);
    assert.match(await where.getAttribute("title"), new RegExp(RAW));
    await card.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "message-reader-thread-named.png");

    const field = sidebar(page).getByRole("searchbox", { name: "Search" });
    await field.fill("vanish");
    await field.press("Enter");
    const results = page.getByRole("region", { name: "Content Search" });
    const label = results.locator(".content-hit", { hasText: "this will vanish" }).locator(".hit-label");
    await eventually(async () => (await label.count()) > 0 && /alice\.example/.test(await label.textContent()), "the hit's thread named");
    const hit = await label.textContent();
    assert.ok(!hit.includes(RAW) && /bob\.example/.test(hit), `the hit names its thread: ${hit}`);
    assert.match(await label.getAttribute("title"), new RegExp(RAW));
    await keepScreenshot(page, "content-search-thread-named.png");
    // Back to the reader as the tests after this one find it.
    await field.fill("");
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click();
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await showFilters(page, true);
  });

  test("Go to Time reads the time in the case's zone and scrolls to the shared post of that minute, which shows its link and text", async () => {
    const { page } = browser;
    const zones = sidebar(page).getByRole("combobox", { name: "Date filter timezone" });
    await zones.selectOption("America/New_York");
    const view = page.locator(".reader-view");
    await view.evaluate((v) => (v.scrollTop = 0));
    const tools = reader(page).getByRole("toolbar", { name: "Reader controls" });
    const asked = recordCalls(page, "read_message_store_position_by_timestamp");
    // 05:06 in New York is 10:06 UTC, the minute of the shared post; read as UTC it would be the list's first messages.
    await tools.getByLabel("Time").fill("2023-03-01T05:06");
    await tools.getByRole("button", { name: "Go to Time" }).click();
    await eventually(() => asked.length === 1, "the position request");
    assert.equal(asked[0].sent, "2023-03-01T10:06:00Z");
    const answer = call("read_message_store_position_by_timestamp", asked[0]);
    const shared = call("read_message_store_page", { ...first, path: asked[0].path }).messages[answer.index];
    assert.equal(shared.share_url, "https://www.instagram.com/p/abc/");
    await eventually(() => inView(page, shared.id), "the shared post in view");
    assert.ok((await view.evaluate((v) => v.scrollTop)) > 0, "the list scrolled");
    const row = page.locator(`[data-chat-row][data-message-id="${shared.id}"]`);
    assert.equal(await row.locator(".chat-share").textContent(), "shared post");
    assert.equal(await row.locator(".chat-links").getByRole("button").textContent(), "https://www.instagram.com/p/abc/");
    assert.equal(await row.locator(".chat-body").count(), 0);
    assert.match(await row.locator(".chat-time").textContent(), /March 1, 2023, 5:06:00 AM EST/);
    await keepScreenshot(page, "message-reader-time-jump.png");
    // The autosave moves the parsed store into the case; the reader keeps its place when it does.
    const caseData = path.join(zarvo.savedCasesDir, "__unsaved_workspace__.data");
    await eventually(() => existsSync(caseData) && readdirSync(caseData).some((name) => name.endsWith(".sqlite")), "the case's copy of the stores");
    await page.waitForTimeout(1_500);
    assert.ok(await inView(page, shared.id), "the shared post still in view");
    await zones.selectOption("UTC");
  });

  test("newest first, a thread, an author, a search and a date range each list what the store answers", async () => {
    const { page } = browser;
    const tools = reader(page).getByRole("toolbar", { name: "Reader controls" });
    const { args: reversed } = await listsAsTheStore(page, pages, () => tools.getByLabel("Newest first").check());
    assert.equal(reversed.reverse, true);
    await listsAsTheStore(page, pages, () => tools.getByLabel("Newest first").uncheck());

    const thread = tools.getByLabel("Thread");
    const threadId = await thread.locator("option").nth(1).getAttribute("value");
    const { args: byThread } = await listsAsTheStore(page, pages, () => thread.selectOption(threadId));
    assert.equal(byThread.threadId, threadId);
    assert.equal(byThread.limit, 30);
    await eventually(async () => /members: /.test((await tools.locator(".reader-thread").textContent()) ?? ""), "the thread's members");
    await listsAsTheStore(page, pages, () => thread.selectOption(""));

    // One entry an author; each message counted once, for its author.
    const author = tools.getByLabel("Author");
    const whole = call("read_message_store_page", { ...first, path: pages.at(-1).path });
    const writers = new Map();
    for (const m of whole.messages) if (m.author?.trim()) writers.set(m.author.trim(), (writers.get(m.author.trim()) ?? 0) + 1);
    const entries = async () =>
      (await author.locator("option").allTextContents()).slice(1).map((text) => {
        const [, name, count] = /^(.*) \((\d+)\)$/.exec(text);
        return [name, Number(count)];
      });
    await eventually(async () => JSON.stringify(await entries()) === JSON.stringify([...writers].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))), `the authors ${JSON.stringify([...writers])}`);
    assert.equal((await entries()).reduce((sum, [, count]) => sum + count, 0), whole.total);
    const who = await author.locator("option").nth(1).getAttribute("value");
    const { args: byAuthor, answer: written } = await listsAsTheStore(page, pages, () => author.selectOption(who));
    assert.equal(byAuthor.author, who);
    // Chosen, an author lists what the menu counted for them: what they wrote.
    assert.equal(written.total, writers.get(who));
    assert.ok(written.messages.every((m) => m.author.trim() === who), "only the author's own messages");
    // Folded, the panel still says the list is narrowed, and by what; opened again, it clears.
    await showFilters(page, false);
    assert.match(await reader(page).locator(".reader-filters-toggle").textContent(), /^Show Filters1 active$/);
    assert.equal(await reader(page).getByRole("status", { name: "Active filters" }).textContent(), `Filtered: Author ${who}`);
    await keepScreenshot(page, "message-reader-filters-folded-active.png");
    await showFilters(page, true);
    await listsAsTheStore(page, pages, () => author.selectOption(""));
    assert.equal(await reader(page).getByRole("status", { name: "Active filters" }).count(), 0);

    const { args: searched, answer: hits } = await listsAsTheStore(page, pages, async () => {
      await tools.getByRole("searchbox", { name: "Search messages" }).fill("hello");
      await tools.getByRole("button", { name: "Search" }).click();
    });
    assert.equal(searched.search, "hello");
    // Go to Time is off while the search is active, and says so.
    const why = "Go to Time is off while a text search is active: clear the search to jump to a time.";
    assert.equal(await tools.getByRole("button", { name: "Go to Time" }).isDisabled(), true);
    assert.equal(await tools.getByRole("button", { name: "Go to Time" }).getAttribute("title"), why);
    assert.equal(await tools.locator(".date-field", { has: page.getByLabel("Time", { exact: true }) }).getAttribute("title"), why);
    assert.deepEqual(searched.searchIn, ["messages", "shared", "likes", "activity"]);
    assert.ok(hits.total >= 1);
    await keepScreenshot(page, "message-reader-filtered.png");
    await listsAsTheStore(page, pages, async () => {
      await tools.getByRole("searchbox", { name: "Search messages" }).fill("");
      await tools.getByRole("button", { name: "Search" }).click();
    });

    const { args: ranged, answer: inRange } = await listsAsTheStore(page, pages, () => tools.getByLabel("From date").fill("2023-03-02"));
    assert.equal(ranged.fromDate, "2023-03-02T00:00:00");
    const { args: bounded } = await listsAsTheStore(page, pages, () => tools.getByLabel("To date").fill("2023-03-31"));
    assert.equal(bounded.toDate, "2023-03-31T23:59:59");
    assert.ok(inRange.total < call("read_message_store_page", { ...first, path: bounded.path }).total);
    await listsAsTheStore(page, pages, () => tools.getByRole("button", { name: "Clear Filters" }).click());
  });

  test("a jump by message id brings its row into view; the context window opens around a message", async () => {
    const { page } = browser;
    // The workspace may have moved the case's stores since (its autosave): the path the page reads now.
    const all = call("read_message_store_page", { ...first, path: pages.at(-1).path }).messages;
    const last = all.at(-1).id;
    await page.locator(".reader-view").evaluate((view) => (view.scrollTop = 0));
    await eventually(async () => !(await inView(page, last)), "the last row out of view");
    const tools = reader(page).getByRole("toolbar", { name: "Reader controls" });
    await tools.getByLabel("Message id").fill(last);
    await tools.getByRole("button", { name: "Go to Message" }).click();
    await eventually(() => inView(page, last), "the last row in view");
    assert.equal(await page.locator(`[data-chat-row][data-message-id="${last}"]`).getAttribute("aria-current"), "true");
    await tools.getByLabel("Message id").fill("no-such-message");
    await tools.getByRole("button", { name: "Go to Message" }).click();
    await tools.getByText("No message with the id no-such-message is in this list.").waitFor();

    const contexts = recordCalls(page, "read_message_store_context_by_id");
    const target = all[2];
    const row = page.locator(`[data-chat-row][data-message-id="${target.id}"]`);
    await row.scrollIntoViewIfNeeded();
    await row.getByRole("button", { name: "Context" }).click();
    const dialog = page.getByRole("dialog", { name: "Message context" });
    await dialog.locator(".context-target").waitFor();
    assert.equal(await dialog.locator(".context-target").getAttribute("data-message-id"), target.id);
    const window = call("read_message_store_context_by_id", contexts[0]);
    // The earlier production's Feb 28 message is stored after the final one's, and is shown before them.
    const sent = window.messages.map((m) => m.sent);
    assert.deepEqual([...sent].sort(), sent);
    assert.ok(sent.includes("2023-02-28T09:00:00Z") && sent.includes("2023-03-04T04:04:04Z"), sent.join());
    const sharedId = window.messages.find((m) => m.share_url).id;
    assert.equal(await dialog.locator(`li[data-message-id="${sharedId}"] .chat-share`).textContent(), "shared post · https://www.instagram.com/p/abc/");
    assert.deepEqual(
      await dialog.locator("li").evaluateAll((items) => items.map((item) => item.dataset.messageId)),
      window.messages.map((m) => m.id),
    );
    await keepScreenshot(page, "message-reader-context.png");
    await dialog.getByRole("button", { name: "Close" }).click();
  });

  test("a bookmark raises the sidebar's count and shows under Bookmarked Artifacts", async () => {
    const { page } = browser;
    const artefacts = sidebar(page).getByRole("button", { name: /^Bookmarked Artifacts/ });
    assert.equal(await artefacts.locator(".count").textContent(), "0");
    const row = page.locator("[data-chat-row]").first();
    await chooseFromMenu(row.getByRole("button", { name: "Bookmark" }), row.getByRole("menuitem", { name: "Important" }));
    await eventually(async () => (await artefacts.locator(".count").textContent()) === "1", "the count of one");
    await row.getByText("Important", { exact: true }).waitFor();
    const marked = await row.getAttribute("data-message-id");
    await artefacts.click();
    assert.equal(await artefacts.getAttribute("aria-pressed"), "true");
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).waitFor();
    // The reader lists the bookmarked message alone, and everything again once the filter is off.
    await eventually(async () => (await reader(page).locator(".reader-count").textContent()) === "1 message", "one message");
    assert.deepEqual(await shownIds(page), [marked]);
    await keepScreenshot(page, "message-reader-bookmarked-only.png");
    await artefacts.click();
    await eventually(async () => (await reader(page).locator(".reader-count").textContent()) === "12 messages", "the twelve messages");
  });

  test("leaving the reader and coming back returns to the same message", async () => {
    const { page } = browser;
    const view = page.locator(".reader-view");
    await view.evaluate((v) => (v.scrollTop = Math.round((v.scrollHeight - v.clientHeight) / 2)));
    await page.waitForTimeout(400);
    const before = await rowAtReadingLine(page);
    assert.ok(before);
    const close = reader(page).locator("xpath=ancestor::section").getByRole("button", { name: /^Close / });
    const title = (await close.textContent()).slice("Close ".length);
    await close.click();
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: `Open ${title}` }));
    await eventually(async () => (await rowAtReadingLine(page)) === before, `the row ${before} back at the reading line`);
  });
});

describe("messages exported from the reader", () => {
  let zarvo;
  let browser;
  const selectedPath = path.join(work, "selected.html");
  const bookmarkedPath = path.join(work, "bookmarked.html");
  programAndBrowser({ dialogScript: { dialog_open: [metaZip], dialog_save: [selectedPath, bookmarkedPath] } }, (started) => ({ zarvo, browser } = started));

  /** Opens the export window from the top bar, runs one destination and answers its result notice. */
  async function exportThrough(page, destination, choose) {
    await page.locator(".top-bar").getByRole("button", { name: "Export", exact: true }).click();
    await page.getByRole("dialog", { name: "Export" }).getByRole("button", { name: new RegExp(`^${destination}`) }).click();
    const dialog = page.getByRole("dialog", { name: destination });
    await choose(dialog);
    const done = page.getByRole("dialog", { name: /^Export (Complete|Failed)$/ });
    await done.waitFor();
    const text = await done.textContent();
    await done.getByRole("button", { name: /^(OK|Close)$/ }).first().click();
    return text;
  }

  test("selected messages and a bookmarked one are each written as an exhibit holding them", async () => {
    const { page } = browser;
    await openAlice(page, zarvo);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await eventually(async () => (await drawnRows(page)).length >= 4, "the first rows");
    const rows = page.locator("[data-chat-row]");
    const bodyOf = async (i) => ((await rows.nth(i).locator(".chat-body").textContent()) ?? "").trim();
    const bodies = await Promise.all([0, 1, 2, 3].map(bodyOf));
    const distinct = (i) => bodies[i] && bodies.filter((b) => b === bodies[i]).length === 1;
    assert.ok([1, 2, 3].every(distinct), `distinct bodies in ${JSON.stringify(bodies)}`);

    // Two messages ticked for export, one bookmarked into "Important".
    await rows.nth(1).getByRole("checkbox", { name: "Select message" }).check();
    await rows.nth(2).getByRole("checkbox", { name: "Select message" }).check();
    await reader(page).getByText("2 selected for export").waitFor();
    await chooseFromMenu(rows.nth(3).getByRole("button", { name: "Bookmark" }), rows.nth(3).getByRole("menuitem", { name: "Important" }));

    const selected = await exportThrough(page, "Export Selected", async (dialog) => {
      await dialog.getByText("Messages · 2 selected").waitFor();
      await dialog.getByRole("button", { name: "Export 2 Items" }).click();
    });
    assert.match(selected, /Export created with 2 items\./);
    const written = readFileSync(selectedPath, "utf8");
    assert.ok(written.includes(bodies[1]) && written.includes(bodies[2]), "the selected bodies are in the exhibit");
    assert.ok(!written.includes(bodies[3]), "a message not selected is not");
    const opened = await browser.context.newPage();
    await opened.goto(pathToFileURL(selectedPath).href);
    await opened.getByText(bodies[1]).first().waitFor();
    await keepScreenshot(opened, "export-reader-selected-exhibit.png");
    await opened.close();

    const bookmarked = await exportThrough(page, "Export Bookmarked Evidence", async (dialog) => {
      await dialog.getByRole("checkbox", { name: "Everything bookmarked" }).check();
      await dialog.getByRole("checkbox", { name: /^Important/ }).waitFor();
      await keepScreenshot(page, "export-reader-bookmarks.png");
      await dialog.getByRole("button", { name: "Export Report" }).click();
    });
    assert.match(bookmarked, /Report created with 1 item\./);
    const exhibit = readFileSync(bookmarkedPath, "utf8");
    assert.ok(exhibit.includes(bodies[3]), "the bookmarked body is in the exhibit");
    assert.ok(!exhibit.includes(bodies[1]), "a message not bookmarked is not");
  });
});

describe("a store page that fails", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("shows the command's error where its rows would be and keeps the rows already read", async () => {
    const { page } = browser;
    const stores = path.join(work, "stores");
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, "90"]);
    const result = metaParseResult();
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    alice.meta_message_store = { path: path.join(stores, "messages.sqlite"), count: 90, format: "sqlite" };
    await freshProbePage(page, zarvo);
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    // A filter lists 30 messages a page: the second page is refused with the store's words.
    await page.route("**/ipc/read_message_store_page", async (route) => {
      const args = JSON.parse(route.request().postData() ?? "{}");
      if (args.offset === 30) await route.fulfill({ status: 500, contentType: "text/plain", body: "Failed to read SQLite message: disk I/O error" });
      else await route.continue();
    });
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    const tools = reader(page).getByRole("toolbar", { name: "Reader controls" });
    await showFilters(page, true);
    await tools.getByLabel("Hide content missing").check();
    const kept = call("read_message_store_page", {
      path: alice.meta_message_store.path,
      offset: 0,
      limit: 30,
      hideContentMissing: true,
    }).messages.map((m) => m.id);
    await eventually(async () => (await drawnRows(page)).length > 0, "the first rows");
    const view = page.locator(".reader-view");
    const failure = reader(page).locator(".chat-failed");
    // Down through the list, as a reader scrolls, until the refused page comes into view.
    await eventually(async () => {
      await view.evaluate((v) => (v.scrollTop += v.clientHeight / 2));
      return (await failure.count()) > 0;
    }, "the refused page");
    assert.match(await failure.textContent(), /Messages 31 and after could not be read: Failed to read SQLite message: disk I\/O error/);
    await view.evaluate((v) => (v.scrollTop = 0));
    await eventually(
      async () => JSON.stringify((await drawnRows(page)).sort((a, b) => a[0] - b[0]).slice(0, 5).map(([, id]) => id)) === JSON.stringify(kept.slice(0, 5)),
      "the rows read before",
    );
    await page.unroute("**/ipc/read_message_store_page");
  });
});

describe("a profile without a message store", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("reads the communications it holds in the same reader, filtered to the date range", async () => {
    const { page } = browser;
    const result = metaParseResult();
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    delete alice.meta_message_store;
    alice.meta_communications = [
      { ...alice.meta_communications[0], id: "c2", sent: "2023-03-02T10:00:00Z", body: "Second day" },
      alice.meta_communications[0],
      { ...alice.meta_communications[0], id: "c3", sent: "", body: "No time known" },
      // A share as the return labels it, without the text and address the back end adds beside it.
      { ...alice.meta_communications[0], id: "c4", sent: "2023-03-01T11:00:00Z", body: "", share: { Url: "https://www.instagram.com/p/def/", Text: "a post" } },
    ];
    await freshProbePage(page, zarvo);
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await eventually(async () => (await shownIds(page)).length === 4, "four rows");
    const bodies = await page.locator("[data-chat-row] .chat-body").allTextContents();
    assert.deepEqual(bodies, ["Hello Bob", "Second day", "No time known"]);
    const share = page.locator('[data-chat-row][data-message-id="c4"]');
    assert.equal(await share.locator(".chat-share").textContent(), "a post");
    assert.equal(await share.locator(".chat-links").getByRole("button").textContent(), "https://www.instagram.com/p/def/");
    const tools = reader(page).getByRole("toolbar", { name: "Reader controls" });
    await showFilters(page, true);
    await tools.getByLabel("From date").fill("2023-03-02");
    await eventually(async () => JSON.stringify(await shownIds(page)) === JSON.stringify(["c2"]), "the one in range");
  });
});
