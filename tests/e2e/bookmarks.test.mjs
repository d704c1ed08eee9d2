// Bookmark categories and their shortcut keys in Chromium against
// `zarvo --serve`. The program's key events are played into the page's event
// feed (automation mode has no window to press keys in); the commands the
// page sends are read from the requests it makes and from the program's
// command log.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { dismissBetaNotice, eventFeed, eventually, keepScreenshot, programAndBrowser, recordCalls } from "./harness.mjs";

process.env.ZARVO_LOG_COMMANDS = "1";

const SHORTCUTS_KEY = "zarvodesk.bookmark-shortcuts.v1";
const SAVED_KEY = "zarvodesk.communication-bookmark-categories.v1";
const PROBE_BOOKMARKS_KEY = "zarvodesk.communication-bookmarks.v1:test-probe";
const important = { id: "important", label: "Important", color: "#f59e0b" };
const ctrlShift1 = { categoryId: "important", vk: 49, ctrl: true, alt: false, shift: true };

async function freshPage(page, url) {
  // Through a blank page: the same address again would not load anew.
  await page.goto("about:blank");
  await page.goto(url);
  await page.waitForFunction(() => window.zarvoTestProbe !== undefined);
  await dismissBetaNotice(page);
}

const commandLogged = (zarvo, name) => zarvo.stderr().split("\n").filter((line) => / \d+ (\S+)$/.exec(line)?.[1] === name).length;
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

describe("the bookmark shortcut editor", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("captures a combination, saves it, hands it to the program, and stops capturing when it closes", async () => {
    const { page } = browser;
    const shortcutLists = recordCalls(page, "set_bookmark_shortcuts");
    const captures = recordCalls(page, "capture_bookmark_shortcut");
    const feed = await eventFeed(page);
    try {
      await freshPage(page, zarvo.pageUrl("?test-probe"));
      await eventually(() => shortcutLists.length === 1, "the list sent at start");
      assert.deepEqual(shortcutLists[0], { shortcuts: [] });
      // The first answer of the feed lets the page's listeners in.
      await feed.play();

      const loggedBefore = commandLogged(zarvo, "capture_bookmark_shortcut");
      await page.evaluate(
        (category) =>
          window.dispatchEvent(new CustomEvent("zarvo:edit-bookmark-shortcut", { detail: { category, categories: [category] } })),
        important,
      );
      const editor = page.getByRole("dialog", { name: "Bookmark Shortcut" });
      await editor.waitFor();
      await eventually(() => commandLogged(zarvo, "capture_bookmark_shortcut") > loggedBefore, "capture in the command log");
      assert.deepEqual(captures.at(-1), { active: true });

      await feed.play(["bookmark-shortcut-captured", { vk: 49, ctrl: true, alt: false, shift: true, key: "1" }]);
      const keys = editor.getByRole("status", { name: "Key combination" });
      await eventually(async () => (await keys.textContent()) === "Ctrl+Shift+1", "the combination shown");
      await keepScreenshot(page, "bookmark-shortcut-editor.png");

      await editor.getByRole("button", { name: "Save" }).click();
      await editor.waitFor({ state: "detached" });
      assert.deepEqual(await stored(page, SHORTCUTS_KEY), [ctrlShift1]);
      await eventually(() => shortcutLists.length === 2, "the list sent after the change");
      assert.deepEqual(shortcutLists[1], { shortcuts: [ctrlShift1] });
      await eventually(() => captures.at(-1)?.active === false, "capture turned off");
    } finally {
      await feed.stop();
    }

    await page.reload();
    await eventually(() => shortcutLists.length === 3, "the list sent again after a reload");
    assert.deepEqual(shortcutLists[2], { shortcuts: [ctrlShift1] });
  });
});

describe("the Bookmarks page of Settings and the item under the pointer", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  const openBookmarksPage = async (page) => {
    await page.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("button", { name: /^Bookmarks/ }).click();
    return settings;
  };
  const hoverRow = (page, id) => page.getByRole("row", { name: `Test row ${id}` }).hover();

  test("a saved category is offered by every new case, and deleting one that bookmarks use asks first", async () => {
    const { page } = browser;
    await freshPage(page, zarvo.pageUrl("?test-probe"));
    let settings = await openBookmarksPage(page);
    const saved = settings.getByRole("region", { name: "Saved Categories" });
    await saved.getByRole("textbox", { name: "Category name" }).fill("Suspect");
    await saved.getByLabel("Category color").fill("#dc2626");
    await saved.getByRole("button", { name: "Add Category" }).click();
    await saved.getByRole("listitem", { name: "Suspect" }).waitFor();
    const suspect = { id: "suspect", label: "Suspect", color: "#dc2626" };
    assert.deepEqual(await stored(page, SAVED_KEY), { schemaVersion: 1, categories: [important, suspect] });
    await keepScreenshot(page, "settings-bookmarks.png");

    // A new page starts a new, empty case: the one before is closed.
    const feed = await eventFeed(page);
    try {
      await freshPage(page, zarvo.pageUrl("?test-probe"));
      assert.deepEqual(await stored(page, SAVED_KEY), { schemaVersion: 1, categories: [important, suspect] });
      await page.evaluate(() => window.zarvoTestProbe.showBookmarkRows(["m1", "m2", "m3"]));
      // The first answer of the feed lets the page's listeners in.
      await feed.play();

      // Over a row, a shortcut's event bookmarks it; off every row nothing is.
      await page.mouse.move(5, 5);
      await feed.play(["bookmark-shortcut", "important"]);
      await hoverRow(page, "m3");
      await feed.play(["bookmark-shortcut", "important"]);
      await eventually(async () => (await stored(page, PROBE_BOOKMARKS_KEY))?.bookmarks?.m3, "the row bookmarked");
      assert.deepEqual((await stored(page, PROBE_BOOKMARKS_KEY)).bookmarks, { m3: ["important"] });
      for (const id of ["m1", "m2"]) {
        await hoverRow(page, id);
        await feed.play(["bookmark-shortcut", "suspect"]);
        await eventually(async () => (await stored(page, PROBE_BOOKMARKS_KEY)).bookmarks[id], `row ${id} bookmarked`);
      }
      await page.evaluate(() => window.zarvoTestProbe.showBookmarkRows(null));

      settings = await openBookmarksPage(page);
      const caseList = settings.getByRole("region", { name: "This Case's Categories" });
      await caseList.getByRole("listitem", { name: "Suspect" }).getByRole("button", { name: "Delete" }).click();
      const question = page.getByRole("alertdialog", { name: 'Delete "Suspect"?' });
      await question.getByText('2 bookmarks use "Suspect" and will lose it.').waitFor();
      await keepScreenshot(page, "settings-bookmarks-delete.png");
      await question.getByRole("button", { name: "Delete" }).click();
      await caseList.getByRole("listitem", { name: "Suspect" }).waitFor({ state: "detached" });
      assert.deepEqual((await stored(page, PROBE_BOOKMARKS_KEY)).bookmarks, { m3: ["important"] });
      // The saved list is the machine's: the case's deletion leaves it.
      assert.deepEqual(await stored(page, SAVED_KEY), { schemaVersion: 1, categories: [important, suspect] });
    } finally {
      await feed.stop();
    }
  });
});
