// The reader and the workspace over a day's work, in Chromium against
// `zarvo --serve` at 1280 x 800 with the real back end: Escape closes only
// what is on top (a result over the export window over the reader, a date
// field's picker), the reader's date fields start on its own messages, a
// thread the return gives no name is listed by its people, and the outcome
// strip and the Unsaved Workspace's line say only what is so.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { eventFeed, eventually, keepScreenshot, openFromSection, openParsedProfile, programAndBrowser, programEvents, showReaderFilters } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-reader-workspace-"));
const [metaZip] = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/sidebar_returns.py"), work, "unused"], { encoding: "utf8" })
  .trim()
  .split("\n");
const caseFolder = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/outcome_returns.py"), path.join(work, "outcome")], {
  encoding: "utf8",
}).trim();
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "alice.example · Alice Example";
const UNNAMED = "Instagram:340282366841710300949128100000000009";
const reader = (page) => page.locator(".message-reader");
const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const strip = (page) => page.getByRole("region", { name: "Parse outcome" });
const exportedPath = path.join(work, "selected.html");

async function openReader(page, zarvo) {
  await openParsedProfile(page, zarvo, ALICE, { width: 1280, height: 800 });
  await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
  await reader(page).locator("[data-chat-row]").first().waitFor();
}

describe("the reader and the workspace", () => {
  let zarvo;
  let browser;
  programAndBrowser(
    { dialogScript: { dialog_open: [metaZip, caseFolder], dialog_save: [exportedPath] } },
    (started) => ({ zarvo, browser } = started),
  );

  test("Escape closes what is on top and nothing under it: the export result, the export window, a date field, then the reader", async () => {
    const { page } = browser;
    // The program's own events are played into the page: its reader key "exit" among them.
    const feed = await eventFeed(page);
    await openReader(page, zarvo);
    await reader(page).locator("[data-chat-row]").first().getByRole("checkbox", { name: "Select message" }).check();
    await page.locator(".top-bar").getByRole("button", { name: "Export", exact: true }).click();
    const exportWindow = page.getByRole("dialog", { name: "Export" });
    await exportWindow.getByRole("button", { name: /^Export Selected/ }).click();
    await page.getByRole("dialog", { name: "Export Selected" }).getByRole("button", { name: "Export 1 Item" }).click();
    const done = page.getByRole("dialog", { name: "Export Complete" });
    await done.waitFor({ timeout: 60_000 });
    await keepScreenshot(page, "escape-export-complete.png");

    // In the window the program takes Escape before the page while the reader is open, and sends its reader key.
    await feed.play(["reader-key", "exit"]);
    await done.waitFor({ state: "detached" });
    assert.ok(await reader(page).isVisible(), "the reader under the result stays open");
    await feed.stop();

    await page.locator(".top-bar").getByRole("button", { name: "Export", exact: true }).click();
    await exportWindow.waitFor();
    await page.keyboard.press("Escape");
    await exportWindow.waitFor({ state: "detached" });
    assert.ok(await reader(page).isVisible(), "the reader under the export window stays open");

    await showReaderFilters(page, true);
    const from = reader(page).getByLabel("From date");
    await from.focus();
    await page.keyboard.press("Escape");
    assert.ok(await reader(page).isVisible(), "Escape in the date field leaves the field, not the reader");
    assert.equal(await from.evaluate((field) => field === document.activeElement), false);
    await keepScreenshot(page, "escape-date-field.png");
    await page.keyboard.press("Escape");
    await reader(page).waitFor({ state: "detached" });
    await page.locator('[data-section-key="communications"]').waitFor();
  });

  test("the date fields start on the reader's own messages, and a thread with no name is listed by its people", async () => {
    const { page } = browser;
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await showReaderFilters(page, true);
    // Each calendar opens on the month of the messages' first day (a To date on their last) and offers only their days.
    const calendar = page.locator(".date-calendar");
    const opened = async (label) => {
      await reader(page).locator(`[title="Choose ${label} on a calendar"]`).click();
      const days = await calendar.locator("button[data-day]:not([disabled])").evaluateAll((buttons) => buttons.map((b) => b.dataset.day));
      const shown = {
        month: await calendar.locator("h3").textContent(),
        first: days[0],
        last: days[days.length - 1],
        earlier: await calendar.getByRole("button", { name: "Previous month" }).isEnabled(),
        later: await calendar.getByRole("button", { name: "Next month" }).isEnabled(),
      };
      await calendar.getByRole("button", { name: "Cancel" }).click();
      await calendar.waitFor({ state: "detached" });
      return shown;
    };
    // The fixture's communications run from a message of February 28 to a like of April 2, 2023.
    const first = { month: "February 2023", first: "2023-02-28", last: "2023-02-28", earlier: false, later: true };
    assert.deepEqual(await opened("From date"), first);
    assert.deepEqual(await opened("To date"), { month: "April 2023", first: "2023-04-01", last: "2023-04-02", earlier: true, later: false });
    assert.deepEqual(await opened("Time"), first, "in the reader's zone, UTC here");

    const threads = await reader(page)
      .getByRole("combobox", { name: "Thread" })
      .locator("option")
      .evaluateAll((options) => options.map((o) => [o.textContent, o.title]));
    // The return names one of Alice's threads ("Alice and Bob") and not the other.
    const unnamed = threads.find(([, title]) => title.startsWith(`${UNNAMED}\n`));
    assert.ok(unnamed, JSON.stringify(threads));
    assert.equal(unnamed[0], "alice.example, bob.example (1)", "listed by its participants, each once");
    assert.ok(threads.some(([text]) => text.startsWith("Alice and Bob (")), JSON.stringify(threads));
    assert.ok(threads.every(([text]) => !/\d{20,}/.test(text)), `no option is a raw id: ${JSON.stringify(threads)}`);
    await reader(page).getByRole("combobox", { name: "Thread" }).selectOption(UNNAMED);
    await reader(page).locator(".reader-thread").getByText(`alice.example, bob.example (thread ${UNNAMED}):`, { exact: false }).waitFor();
    await keepScreenshot(page, "reader-thread-by-participants.png");
    await page.keyboard.press("Escape");
    await reader(page).waitFor({ state: "detached" });
  });

  test("the outcome strip goes with Clear Files, and the Unsaved Workspace shows no saved date", async () => {
    const { page } = browser;
    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    // Every line the progress strip shows while the folder is read.
    await page.evaluate(() => {
      window.__stripLines = [];
      new MutationObserver(() => {
        for (const line of document.querySelectorAll(".parse-strip .parse-strip-line strong, .parse-strip .parse-strip-path")) window.__stripLines.push(line.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    // What the program says as well: a page that gets no turn between two of
    // its events shows only the later one.
    const said = await programEvents(zarvo);
    await dashboard(page).getByRole("button", { name: "Open Folder" }).click();
    await strip(page).getByRole("button", { name: "Review 1 Unread File" }).waitFor({ timeout: 120_000 });
    said.stop();
    const stripLines = [...new Set(await page.evaluate(() => window.__stripLines))];
    assert.ok(stripLines.includes(`Folder: ${caseFolder}`), JSON.stringify(stripLines));
    // The messages' store is prepared under the provider that holds them,
    // which the strip names as the sidebar does (its own tests show the words).
    const progress = said.events.filter(({ event }) => event === "parse-progress").map(({ payload }) => payload);
    assert.ok(
      progress.some((p) => p.stage === "Preparing messages for reading" && p.provider === "Instagram"),
      JSON.stringify(progress),
    );
    // The return named on every line under the bar, the providers by their names, the program's files never.
    const paths = stripLines.filter((line) => line.startsWith("/") || line.startsWith("Folder: ") || /^\d+$/.test(line));
    assert.ok(paths.every((line) => line === `Folder: ${caseFolder}` || line.startsWith(`${caseFolder}/`)), JSON.stringify(paths));
    assert.ok(stripLines.every((line) => !line.includes("parse-runs") && !/^[a-z_]+:/.test(line)), JSON.stringify(stripLines));

    const unsaved = dashboard(page).getByRole("region", { name: "Cases" }).locator(".case-row", { hasText: "Unsaved Workspace" });
    await unsaved.waitFor();
    assert.doesNotMatch(await unsaved.locator(".case-row-meta").textContent(), /Saved/);
    await keepScreenshot(page, "outcome-strip-and-unsaved-workspace.png");

    await dashboard(page).getByRole("button", { name: "Clear Files" }).click();
    const question = page.getByRole("alertdialog");
    await question.getByRole("button", { name: "Clear Without Saving" }).click();
    await eventually(async () => (await page.locator(".profile-button").count()) === 0, "the empty workspace");
    assert.equal(await strip(page).count(), 0, "the strip spoke of the files of a workspace that is gone");
    await keepScreenshot(page, "outcome-strip-cleared.png");
  });
});
