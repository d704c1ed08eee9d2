// The case-wide content search in Chromium against `zarvo --serve`: a case
// restored from a parse checkpoint whose profiles keep a message store, an
// e-mail store, an IP-log store, a store of 301 matching messages, a store
// path that does not exist, and messages held in the page only. The results
// are compared with what the program answers for the same sources, a hit is
// opened among its neighbours, two hits are marked for review, and the marks
// outlive a save and a reopen of the case.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { dismissBetaNotice, eventually, keepScreenshot, metaParseResult, placeCheckpoint, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-content-search-"));
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "meta:17841400000000001";
const DAVE = "meta:100000000000042";
const GHOST = "meta:17841400000000077";
const MISSING = path.join(work, "gone", "ips.sqlite");
const store = (name) => path.join(work, name);

// Alice's thread t1 of ten messages a minute apart, three of them about cats,
// one only inside a word; Dave's store of 301 messages that all say cat.
const sent = (minute) => `2024-01-01T10:${String(minute).padStart(2, "0")}:00Z`;
const BODIES = ["hello", "my cat is out", "where?", "by the concatenation shop", "the Cat came home", "good", "fed the cat", "ok", "night", "bye"];
const message = (i) => ({
  message_id: `m${i}`, thread_id: "t1", author: i % 2 ? "alice.example" : "bob.example", sent: sent(i), sent_sort: sent(i).slice(0, 19),
  payload: { id: `m${i}`, thread_id: "t1", thread_name: "Alice and Bob", author: i % 2 ? "alice.example" : "bob.example", sent: sent(i), body: BODIES[i - 1] },
});
execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
  input: JSON.stringify({
    "alice-messages.sqlite": { schema: "messages", rows: BODIES.map((_, i) => message(i + 1)) },
    "dave-messages.sqlite": {
      schema: "messages",
      rows: [{ message_id: "d{n}", thread_id: "td", author: "dave", sent: "", payload: { id: "d{n}", thread_id: "td", body: "cat number {n}" }, repeat: 301 }],
    },
    "alice-emails.sqlite": {
      schema: "emails",
      rows: [
        { email_id: "e1", date_utc: "2024-03-01T09:00:00", subject: "Order", payload: { id: "e1", subject: "Your order", from: "shop@example.com", to: "alice@example.com", content_text: "The cat food ships today." } },
        { email_id: "e2", date_utc: "2024-03-02T09:00:00", subject: "News", payload: { id: "e2", subject: "News", from: "news@example.com", to: "alice@example.com", content_text: "Nothing here." } },
      ],
    },
    "alice-ips.sqlite": {
      schema: "ip_logs",
      rows: [
        { ip: "203.0.113.5", kind: "Login", source: "Catalog app", time: "2024-02-01T08:00:00Z", time_sort: "2024-02-01T08:00:00", payload: { ip: "203.0.113.5", kind: "Login", source: "Catalog app", time: "2024-02-01T08:00:00Z" } },
        { ip: "198.51.100.7", kind: "cat", source: "", time: "2024-02-02T08:00:00Z", time_sort: "2024-02-02T08:00:00", payload: { ip: "198.51.100.7", kind: "cat", time: "2024-02-02T08:00:00Z" } },
      ],
    },
  }),
});

/** The Meta test result with the stores above: Alice has all three kinds, Dave the big store and a missing IP log, the third only messages in the page. */
function parseResult() {
  const result = metaParseResult();
  for (const profile of result.profiles) {
    const key = `meta:${profile.profile_id}`;
    if (key === ALICE) {
      profile.meta_message_store = { path: store("alice-messages.sqlite"), count: 10, format: "sqlite" };
      profile.ip_log_store = { path: store("alice-ips.sqlite"), count: 2, format: "sqlite" };
    }
    if (key === DAVE) {
      profile.meta_message_store = { path: store("dave-messages.sqlite"), count: 301, format: "sqlite" };
      profile.ip_log_store = { path: MISSING, count: 4, format: "sqlite" };
    }
    if (key === GHOST) {
      profile.meta_communications = [
        { platform: "Instagram", thread_id: "g1", author: "ghost.rider", sent: "2023-05-01T10:00:00Z", body: "a cat photo", artifact_type: "message" },
        { platform: "Instagram", thread_id: "g1", author: "someone", sent: "2023-05-01T10:05:00Z", body: "nice CAT", artifact_type: "message" },
      ];
    }
  }
  // The e-mail store goes to the profile whose address its records hold.
  result.email_evidence = [{ id: "e1", entry_type: "email", to: "alice@example.com", subject: "Your order" }];
  result.email_evidence_store = { path: store("alice-emails.sqlite"), count: 2 };
  return result;
}

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const results = (page) => page.getByRole("region", { name: "Content Search" });
const reviewView = (page) => page.getByRole("region", { name: "Marked for Review" });
const hitRow = (page, id) => page.locator(`.content-hit[data-hit-id="${id}"]`);

const callZarvo = (zarvo, command, args) =>
  JSON.parse(
    execFileSync(process.env.ZARVO_BIN, ["call", command, JSON.stringify(args)], {
      encoding: "utf8",
      env: { ...process.env, HOME: zarvo.home, ZARVO_TEST_DATA_ROOT: zarvo.dataRoot },
    }),
  );

/** The hits listed on the page, as [profile key, kind, row id, before, matched, after]. */
const listedHits = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll(".content-hit")].map((row) => {
      const [key, kind, , rowId] = row.dataset.hitId.split("|");
      const snippet = row.querySelector(".hit-snippet");
      const marked = snippet.querySelector("mark").textContent;
      const [before, after] = [snippet.firstChild, snippet.lastChild].map((node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : ""));
      return [key, kind, Number(rowId), before, marked, after];
    }),
  );

async function searchFor(page, text) {
  const field = sidebar(page).getByRole("searchbox", { name: "Search" });
  await field.fill(text);
  await field.press("Enter");
  await results(page).locator(".content-search-summary").waitFor();
}

describe("the content search", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("Enter on cat lists what the program answers for the stores, the page's own hits, the missing store and the 301st match", async () => {
    const { page } = browser;
    placeCheckpoint(zarvo.dataRoot, path.join(work, "meta-return"), JSON.stringify(parseResult()));
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 3, "the checkpoint's profiles");

    const searches = recordCalls(page, "search_case_content");
    await searchFor(page, "cat");
    assert.equal(searches.length, 1);
    // A job of its own, under which the program sends each store's first hits before it has counted them all.
    assert.match(searches[0].job, /^content-search-/);
    const { sources } = searches[0];
    assert.deepEqual(
      sources.map((s) => [s.key, s.kind, path.basename(s.path)]),
      [
        [ALICE, "messages", "alice-messages.sqlite"],
        [ALICE, "emails", "alice-emails.sqlite"],
        [ALICE, "ips", "alice-ips.sqlite"],
        [DAVE, "messages", "dave-messages.sqlite"],
        [DAVE, "ips", "ips.sqlite"],
      ],
    );
    const answer = callZarvo(zarvo, "search_case_content", { query: "cat", wholeWord: false, sources });
    assert.deepEqual(answer.unreadable, [`${DAVE} (ips)`]);
    assert.deepEqual(answer.counts.find((c) => c.key === DAVE && c.kind === "messages").total, 301);

    const listed = await listedHits(page);
    const fromStores = listed.filter((hit) => hit[0] !== GHOST);
    // Alice's group comes first in the case, then Dave's; the program's order is kept within each.
    assert.deepEqual(
      fromStores,
      answer.hits.map((h) => [h.profile_key, h.kind, h.row_id, h.snippet.before, h.snippet.matched, h.snippet.after]),
    );
    assert.equal(answer.hits.filter((h) => h.profile_key === DAVE).length, 300);
    assert.deepEqual(
      listed.filter((hit) => hit[0] === GHOST),
      [
        [GHOST, "message", 0, "a ", "cat", " photo"],
        [GHOST, "message", 1, "nice ", "CAT", ""],
      ],
    );
    const view = results(page);
    assert.equal(await view.locator(".content-search-summary").textContent(), `${listed.length} matches listed`);
    assert.match(await view.locator(".content-search-unreadable").textContent(), /The IP-log store of Dave Example/);
    assert.ok((await view.locator(".content-search-unreadable").textContent()).includes(MISSING));
    const dave = view.getByRole("region", { name: "Dave Example" });
    assert.equal(await dave.locator(".hit-group-count").textContent(), "300 matches listed");
    assert.equal(await dave.locator(".hit-more").textContent(), "This message store holds 1 more match than the 300 listed (301 in all).");
    // The snippet is text: the matched part is its own element, nothing else is.
    assert.equal(await hitRow(page, `${ALICE}|message|store|2`).locator(".hit-snippet").innerHTML(), "my <mark>cat</mark> is out");

    const card = sidebar(page).locator(".content-search-card");
    assert.deepEqual(await card.locator("small, strong, span").allTextContents(), ["Content search", "“cat”", `${listed.length} matches listed`]);
    assert.equal(await page.locator(".top-bar .breadcrumb").textContent(), "Case / Content Search");
    await keepScreenshot(page, "content-search-results.png");

    // Whole word drops "concatenation" and "Catalog".
    await view.getByRole("checkbox", { name: "Whole word" }).check();
    await eventually(async () => searches.length === 2 && (await view.locator(".content-search-summary").count()) === 1, "the whole-word run");
    assert.equal(searches[1].wholeWord, true);
    const narrowed = await listedHits(page);
    const whole = callZarvo(zarvo, "search_case_content", { query: "cat", wholeWord: true, sources });
    assert.deepEqual(
      narrowed.filter((hit) => hit[0] !== GHOST).map((hit) => hit.slice(0, 3)),
      whole.hits.map((h) => [h.profile_key, h.kind, h.row_id]),
    );
    assert.ok(narrowed.length < listed.length);
    assert.ok(!narrowed.some(([key, kind, row]) => key === ALICE && ((kind === "message" && row === 4) || (kind === "ip" && row === 1))));
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.contentSearch.wholeWord")), "true");
  });

  test("a message hit opens among the neighbours the program answers; an e-mail hit shows its record", async () => {
    const { page } = browser;
    const row = hitRow(page, `${ALICE}|message|store|5`);
    await row.getByRole("button", { name: "Open", exact: true }).click();
    const thread = row.getByRole("list", { name: "Messages around the hit" });
    await thread.waitFor();
    const context = callZarvo(zarvo, "read_content_hit_context", { kind: "message", path: store("alice-messages.sqlite"), rowId: 5 });
    const expected = [...context.before, context.target, ...context.after].map((m) => m.body);
    assert.deepEqual(await thread.locator(".context-body").allTextContents(), expected);
    assert.equal(expected.length, 10, "the whole thread of ten fits in six on each side");
    assert.equal(await thread.locator('[aria-current="true"] .context-body').textContent(), "the Cat came home");
    await keepScreenshot(page, "content-search-hit-context.png");

    const email = hitRow(page, `${ALICE}|email|store|1`);
    await email.getByRole("button", { name: "Open", exact: true }).click();
    const record = email.locator(".context-record");
    await record.waitFor();
    assert.ok((await record.textContent()).includes("The cat food ships today."));
    await email.getByRole("button", { name: "Open in profile" }).click();
    await eventually(
      async () => page.locator('[data-section-key="emails"]').evaluate((s) => {
        const box = s.getBoundingClientRect();
        return box.top >= 0 && box.top < window.innerHeight;
      }),
      "the e-mail section in view",
    );
    await sidebar(page).locator(".content-search-card").click();
    await results(page).waitFor();
  });

  test("two marked hits make the review card; the marks outlive a save and the case opened again; Delete Review List asks and falls back", async () => {
    const { page } = browser;
    await hitRow(page, `${ALICE}|message|store|2`).getByRole("button", { name: "Mark for review" }).click();
    await hitRow(page, `${ALICE}|ip|store|2`).getByRole("button", { name: "Mark for review" }).click();
    const card = sidebar(page).locator(".review-card");
    await card.waitFor();
    assert.deepEqual(await card.locator("strong, span").allTextContents(), ["Marked for review", "2 items", "in 1 profile"]);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("zarvodesk.content-review-bookmarks.v1")));
    assert.deepEqual(Object.keys(stored).sort(), ["categories", "marks"]);

    // Saved with the case, and back when the case is opened again. A save
    // copies every store, so the missing one has to be back first (as a drive plugged in again).
    mkdirSync(path.dirname(MISSING), { recursive: true });
    copyFileSync(store("alice-ips.sqlite"), MISSING);
    await page.locator(".top-bar").getByRole("button", { name: "Save Case" }).click();
    const dialog = page.getByRole("dialog", { name: "Save Case" });
    await dialog.getByRole("textbox", { name: "Case Name" }).fill("Cat Street");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.waitFor({ state: "detached" });
    const saved = JSON.parse(readFileSync(path.join(zarvo.savedCasesDir, "Cat Street.json"), "utf8"));
    const entry = JSON.parse(saved.communicationBookmarks["zarvodesk.content-review-bookmarks.v1"]);
    assert.equal(Object.keys(entry.marks).length, 2);

    // A fresh page starts empty (the messages live in store files, which no session snapshot carries); the case
    // comes back from the Cases panel.
    await page.goto("about:blank");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Cases" }).getByRole("listitem", { name: "Cat Street", exact: true }).getByRole("button", { name: "Open" }).click();
    // The checkpoint's return was never on this machine: the opened case goes on without it.
    await page.getByRole("dialog", { name: "Some Returns Have Moved" }).getByRole("button", { name: "Go On Without Them" }).click();
    await card.waitFor();
    assert.deepEqual(await card.locator("strong, span").allTextContents(), ["Marked for review", "2 items", "in 1 profile"]);
    assert.equal(await sidebar(page).locator(".content-search-card").count(), 0, "search results are not kept with the case");
    await card.click();
    const review = reviewView(page);
    await review.waitFor();
    assert.equal(await review.locator(".content-hit").count(), 2);
    // A marked message opens again from its profile's store, wherever the save put it.
    const marked = review.locator(`.content-hit[data-hit-id="${ALICE}|message|store|2"]`);
    await marked.getByRole("button", { name: "Open", exact: true }).click();
    await marked.locator('.context-message[aria-current="true"]').waitFor();
    assert.equal(await marked.locator('.context-message[aria-current="true"] .context-body').textContent(), "my cat is out");
    await keepScreenshot(page, "content-review-list.png");

    // With results shown again, deleting the list falls back to them.
    await searchFor(page, "cat");
    await card.click();
    await review.waitFor();
    await card.click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Review List" }).click();
    const ask = page.getByRole("alertdialog", { name: "Delete the review list?" });
    await ask.waitFor();
    assert.ok((await ask.textContent()).includes("2 marked items will be removed. Bookmarks already made are kept."));
    await ask.getByRole("button", { name: "Delete" }).click();
    await results(page).waitFor();
    assert.equal(await card.count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.content-review-bookmarks.v1")), null);

    // Delete Search Results abandons them and the view falls back to the dashboard.
    await sidebar(page).locator(".content-search-card").click({ button: "right" });
    await page.getByRole("menuitem", { name: "Delete Search Results" }).click();
    await page.getByRole("region", { name: "Dashboard" }).waitFor();
    assert.equal(await sidebar(page).locator(".content-search-card").count(), 0);
  });

  // Needs the message reader, which honours a request for a message id.
  test("open in profile shows that message in the reader", async () => {
    const { page } = browser;
    await searchFor(page, "cat");
    await hitRow(page, `${ALICE}|message|store|7`).getByRole("button", { name: "Open in profile" }).click();
    const target = page.locator('[data-message-id="m7"]');
    await target.waitFor();
    assert.ok(await target.isVisible());
  });
});
