// Adding returns and the case sidebar in Chromium against `zarvo --serve`:
// "Open File" answered by the dialog script, the real back end parsing the
// Meta test return and an encrypted one, the real store merges and profile
// message search; then the sidebar's search, date range, naming and removal,
// and a return dropped on the window (the shell's drag events played into the
// page's event feed).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventFeed, eventually, keepScreenshot, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-sidebar-"));
const PASSWORD = "open-sesame";
const [metaZip, lockedZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, PASSWORD], {
  encoding: "utf8",
})
  .trim()
  .split("\n");
after(() => rmSync(work, { recursive: true, force: true }));

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const group = (page, name) => sidebar(page).getByRole("region", { name });

/** Every listed profile as [group, label, id line], top to bottom. */
const listed = (page) =>
  sidebar(page).evaluate((aside) =>
    [...aside.querySelectorAll(".provider-group")].flatMap((section) =>
      [...section.querySelectorAll(".profile-button")].map((button) => [
        section.getAttribute("aria-label"),
        button.querySelector(".profile-label").textContent,
        button.querySelector(".profile-id").textContent,
      ]),
    ),
  );
const labels = async (page) => (await listed(page)).map(([, label]) => label);

const ALICE = "alice.example · Alice Example";
const DAVE = "Dave Example";
const FRANK = "Frank Example";

describe("adding returns and the case sidebar", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [metaZip, metaZip, lockedZip] } }, (started) => ({ zarvo, browser } = started));

  const openFile = (page) => page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
  const waitParsed = (page) => page.waitForFunction(() => !document.querySelector(".parse-strip") && !document.querySelector(".drop-cue.preparing"));

  test("Open File parses the Meta return, the same return again adds nothing, and an encrypted one asks for its password", async () => {
    const { page } = browser;
    const parses = recordCalls(page, "parse_workbook");
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);

    await openFile(page);
    await group(page, "META").waitFor({ timeout: 120_000 });
    await waitParsed(page);
    assert.deepEqual(await listed(page), [
      ["META", ALICE, "Instagram ID 17841400000000001"],
      ["META", DAVE, "Facebook ID 100000000000042"],
    ]);
    assert.deepEqual(parses[0], { path: metaZip, metaMediaScope: "all" });

    await openFile(page);
    await eventually(() => parses.length === 2, "the second parse");
    await waitParsed(page);
    assert.deepEqual(await labels(page), [ALICE, DAVE], "the same accounts are joined, not added");

    await openFile(page);
    const ask = page.getByRole("dialog", { name: "Password Required" });
    await ask.waitFor();
    assert.ok((await ask.textContent()).includes(`Password-protected .HTML file: ${lockedZip}!Facebook/records.html`));
    await ask.getByLabel("Password").fill(PASSWORD);
    await ask.getByRole("button", { name: "Parse" }).click();
    await eventually(async () => (await labels(page)).includes(FRANK), "the encrypted return's profile", 120_000);
    assert.deepEqual(await labels(page), [ALICE, DAVE, FRANK]);
    assert.equal(parses[3].zipPassword, PASSWORD);
    await keepScreenshot(page, "sidebar-case.png");
  });

  test("a ten-digit phone search keeps the number written another way and leaves it inside a longer run; Enter searches the message stores", async () => {
    const { page } = browser;
    const searches = recordCalls(page, "search_profile_message_store");
    const field = sidebar(page).getByRole("searchbox", { name: "Search" });
    const hint = sidebar(page).locator(".search-hint");

    await field.fill("(555) 010-0001");
    assert.deepEqual(await labels(page), [ALICE]);

    await field.fill("ze");
    assert.equal(await hint.textContent(), "Use 3+ characters to include stored messages");
    await field.fill("z");
    await field.press("Enter");
    await page.waitForTimeout(300);
    assert.equal(searches.length, 0, "one character searches nothing");

    await field.fill("zebra");
    assert.equal(await hint.textContent(), "Profiles - press Enter to search messages too");
    await field.press("Enter");
    await eventually(async () => (await hint.textContent()) === "Profiles and messages", "the message search");
    // The autosave after the last parse may move the stores under the search,
    // which then searches them again at their new places: the run that counts
    // is the last, one request for each profile's store.
    assert.ok(searches.length >= 3 && searches.every((s) => s.query === "zebra" && s.phone === ""), JSON.stringify(searches));
    assert.equal(new Set(searches.slice(-3).map((s) => s.path)).size, 3, "each profile's message store once");
    assert.deepEqual(await labels(page), [FRANK]);
    await sidebar(page).getByRole("button", { name: "Clear search" }).click();
    assert.deepEqual(await labels(page), [ALICE, DAVE, FRANK]);
  });

  test("a date range hides the profiles dated outside it and keeps the one with stores and no dates; the shown profile stays", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    const range = sidebar(page).getByRole("group", { name: "Date range" });
    await range.getByRole("button", { name: "Start: not set" }).click();
    const popover = page.getByRole("dialog", { name: "Start date and time" });
    // The calendar opens on the month of the case's first record and offers no day before it.
    await popover.getByRole("button", { name: "Calendar" }).click();
    const days = page.getByRole("table", { name: /^Start date and time: date: / });
    // Alice's dates reach back to 2 January 1990.
    assert.equal(await days.getAttribute("aria-label"), "Start date and time: date: January 1990");
    assert.deepEqual(await days.locator("button[data-day][disabled]").evaluateAll((days) => days.map((day) => day.dataset.day)), ["1990-01-01"]);
    await keepScreenshot(page, "sidebar-start-calendar.png");
    await page.keyboard.press("Escape");
    await days.waitFor({ state: "detached" });
    await popover.getByLabel("Start date and time: date").fill("2025-06-01");
    await popover.getByRole("button", { name: "OK" }).click();
    await range.getByRole("button", { name: "Start: 06/01/2025 12:00:00 AM" }).waitFor();
    assert.deepEqual(await labels(page), [FRANK]);

    await range.getByRole("button", { name: "Clear start date and time" }).click();
    await sidebar(page).locator(".profile-button", { hasText: DAVE }).click();
    await range.getByRole("button", { name: "End: not set" }).click();
    const endPopover = page.getByRole("dialog", { name: "End date and time" });
    await endPopover.getByLabel("End date and time: date").fill("2020-01-01");
    await endPopover.press("Enter");
    assert.deepEqual(await labels(page), [ALICE, DAVE, FRANK], "Alice's dates reach into the range; Dave is shown; Frank has none");
    await range.getByRole("button", { name: "Clear Dates" }).click();
  });

  test("a name given to a profile shows above its title and is kept with the case", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add Name…" }).click();
    const dialog = page.getByRole("dialog", { name: `Name ${ALICE}` });
    await dialog.getByLabel("Profile name").fill("Suspect's Instagram");
    await dialog.getByRole("button", { name: "Save" }).click();
    const item = sidebar(page).locator(".profile-button", { hasText: ALICE });
    assert.equal(await item.locator(".profile-given-name").textContent(), "Suspect's Instagram");
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("zarvodesk.profile-names.v1")));
    assert.deepEqual(stored, { "meta:17841400000000001": "Suspect's Instagram" });
  });

  test("Remove Profile asks, takes the profile and the return only it came from off the case, and says so", async () => {
    const { page } = browser;
    await sidebar(page).locator(".profile-button", { hasText: FRANK }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove Profile" }).click();
    const question = page.getByRole("alertdialog", { name: "Remove this parsed profile from the current case?" });
    await question.waitFor();
    const text = await question.textContent();
    assert.ok(text.includes("Facebook ID 100000000000077") && text.includes("This does not delete source files."), text);
    await keepScreenshot(page, "sidebar-remove-question.png");
    await question.getByRole("button", { name: "Remove" }).click();
    const notice = page.getByRole("dialog", { name: "Profile Removed" });
    await notice.waitFor();
    assert.equal(
      (await notice.locator("p").first().textContent()).trim(),
      `${FRANK} was removed from the current case. The return it came from was taken off the case too: no other profile came from it.`,
    );
    await notice.getByRole("button", { name: "OK" }).click();
    assert.deepEqual(await labels(page), [ALICE, DAVE]);

    // A profile whose return other profiles share leaves the return on the case; the
    // work area, which showed it, moves to the first profile left.
    assert.equal(await page.locator(".breadcrumb").textContent(), "Case / META / Facebook ID 100000000000042");
    await sidebar(page).locator(".profile-button", { hasText: DAVE }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove Profile" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Remove" }).click();
    assert.equal((await page.getByRole("dialog", { name: "Profile Removed" }).locator("p").first().textContent()).trim(), `${DAVE} was removed from the current case.`);
    // The work area moves on once the removal has gone through, which the notice may show before.
    const moved = "Case / META / Instagram ID 17841400000000001";
    await eventually(async () => (await page.locator(".breadcrumb").textContent()) === moved, `the breadcrumb reading ${moved}`);
  });
});

describe("a return dropped on the window", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("is parsed like one opened", async () => {
    const { page } = browser;
    const feed = await eventFeed(page);
    try {
      await page.goto(zarvo.pageUrl());
      await dismissBetaNotice(page);
      // The first answer of the feed lets the page's listeners in.
      await feed.play();
      await feed.play(["shell:drag-enter", { paths: [metaZip], position: { x: 400, y: 300 } }], ["shell:drag-drop", { paths: [metaZip], position: { x: 400, y: 300 } }]);
      await group(page, "META").waitFor({ timeout: 120_000 });
      assert.deepEqual(await labels(page), [ALICE, DAVE]);
    } finally {
      await feed.stop();
    }
  });
});
