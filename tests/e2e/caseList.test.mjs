// The saved cases on the dashboard in Chromium against `zarvo --serve`: two
// cases saved from two copies of the Meta test return, listed as the program
// lists them, opened back as they were left and again after a reload,
// merged into one case through the real store merges and save, renamed and
// removed on disk; a merge whose store is gone, and a case file that is not
// JSON, change nothing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, openReturnFromDashboard, programAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-caselist-"));
const metaReturn = (name) => {
  const folder = path.join(work, name);
  mkdirSync(folder, { recursive: true });
  return execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), folder], { encoding: "utf8" }).trim();
};
const [returnA, returnB, returnC, returnD] = ["a", "b", "c", "d"].map(metaReturn);
after(() => rmSync(work, { recursive: true, force: true }));

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const panel = (page) => dashboard(page).getByRole("region", { name: "Cases" });
const row = (page, name) => panel(page).getByRole("listitem", { name, exact: true });
const saveButton = (page) => dashboard(page).getByRole("button", { name: /^(Save Case|Progress Saved|Saving…)$/ });
const BOOKMARKS_KEY = "zarvodesk.communication-bookmarks.v1:case-list-test";
const BOOKMARK = JSON.stringify({ categories: [], bookmarks: { "message-1": "important" } });

const callZarvo = (zarvo, ...args) =>
  execFileSync(process.env.ZARVO_BIN, ["call", ...args], {
    encoding: "utf8",
    env: { ...process.env, HOME: zarvo.home, ZARVO_TEST_DATA_ROOT: zarvo.dataRoot },
  });

async function parseAndSave(page, name) {
  await openReturnFromDashboard(page);
  await saveButton(page).click();
  const dialog = page.getByRole("dialog", { name: "Save Case" });
  await dialog.getByRole("textbox", { name: "Case Name" }).fill(name);
  await dialog.getByRole("button", { name: "Save" }).click();
  await dialog.waitFor({ state: "detached" });
  await progressSaved(page);
}

const progressSaved = (page) =>
  eventually(async () => (await saveButton(page).textContent()) === "Progress Saved", "Progress Saved");

async function clearFiles(page) {
  await dashboard(page).getByRole("button", { name: "Clear Files" }).click();
  await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 0, "the empty workspace");
}

const rowNames = (page) => panel(page).locator(".case-row strong").allTextContents();
const profileCount = (page) => sidebar(page).locator(".profile-button").count();

/** Watches for dialogs of the given title: whether one was ever shown since. */
async function watchFor(page, title) {
  await page.evaluate((wanted) => {
    const seen = (window.__zarvoSeen ??= {});
    seen[wanted] = false;
    const look = () => {
      for (const heading of document.querySelectorAll("[role=dialog] h2")) if (heading.textContent === wanted) seen[wanted] = true;
    };
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
  }, title);
  return () => page.evaluate((wanted) => window.__zarvoSeen[wanted], title);
}

describe("the saved cases", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [returnA, returnB, returnC, returnD] } }, (started) => ({ zarvo, browser } = started));
  const file = (name) => path.join(zarvo.savedCasesDir, name);

  test("two saved cases are listed newest first as the program lists them; the sort chosen outlasts a reload", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    // Not again after the reloads below, where it would stand behind the reopened case's notice.
    await dismissBetaNotice(page, { forGood: true });
    await parseAndSave(page, "A");
    // Work made in A before it is closed: a name given to a profile and a bookmark.
    await sidebar(page).locator(".profile-button").first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add Name…" }).click();
    const naming = page.getByRole("dialog", { name: /^Name / });
    await naming.getByLabel("Profile name").fill("Harbour Contact");
    await naming.getByRole("button", { name: "Save" }).click();
    await page.evaluate(
      ([key, value]) => {
        localStorage.setItem(key, value);
        window.dispatchEvent(new Event("storage"));
      },
      [BOOKMARKS_KEY, BOOKMARK],
    );
    await eventually(() => JSON.parse(readFileSync(file("A.json"), "utf8")).communicationBookmarks[BOOKMARKS_KEY] === BOOKMARK, "the autosave of A");
    await progressSaved(page);
    await clearFiles(page);
    await parseAndSave(page, "B");

    const listed = JSON.parse(callZarvo(zarvo, "--text", "list_saved_projects")).map((meta) => meta.name);
    assert.deepEqual(listed, ["B", "A"]);
    await eventually(async () => JSON.stringify(await rowNames(page)) === JSON.stringify(listed), "the panel's rows");
    assert.equal(await row(page, "B").getAttribute("aria-current"), "true", "the open case is marked");
    assert.match(await row(page, "A").textContent(), /2 profiles · 1 provider/);
    assert.match(await row(page, "A").textContent(), /\d+(\.\d)? (KB|MB)/);
    await keepScreenshot(page, "case-list-panel.png");

    await panel(page).getByRole("combobox", { name: "Sort by" }).selectOption("name");
    assert.deepEqual(await rowNames(page), ["A", "B"]);
    await page.reload();
    // B was open: the reloaded page opens it again.
    const reopened = page.getByRole("dialog", { name: "Zarvo Reopened Your Case" });
    await reopened.waitFor();
    assert.match(await reopened.textContent(), /so “B” was opened again from its last save/);
    await reopened.getByRole("button", { name: "OK" }).click();
    assert.equal(await panel(page).getByRole("combobox", { name: "Sort by" }).inputValue(), "name");
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.caseList.sort")), "name");
    assert.deepEqual(await rowNames(page), ["A", "B"]);
  });

  test("opening the older case brings back its profiles, its bookmark and its profile name; a reload reopens it", async () => {
    const { page } = browser;
    const opening = await watchFor(page, "Opening Saved Case");
    await row(page, "A").getByRole("button", { name: "Open" }).click();
    await eventually(async () => (await row(page, "A").getAttribute("aria-current")) === "true", "A open");
    assert.equal(await opening(), true, "the busy overlay was shown");
    assert.equal(await profileCount(page), 2);
    assert.match(await sidebar(page).textContent(), /Harbour Contact/);
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), BOOKMARKS_KEY), BOOKMARK);
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("zarvo.open-case.v1"))), { id: "A", name: "A" });
    assert.equal(await saveButton(page).textContent(), "Progress Saved", "what was opened is the saved state");

    await page.reload();
    const reopened = page.getByRole("dialog", { name: "Zarvo Reopened Your Case" });
    await reopened.waitFor();
    assert.match(await reopened.textContent(), /so “A” was opened again/);
    await reopened.getByRole("button", { name: "OK" }).click();
    assert.equal(await profileCount(page), 2);
    assert.match(await sidebar(page).textContent(), /Harbour Contact/);
    await eventually(() => zarvo.log("diagnostics.log").includes('"caseReopenedAfterRestart"'), "the diagnostic line");
  });

  test("merging the two saves one case that holds both, and removes them only after that save", async () => {
    const { page } = browser;
    const merging = await watchFor(page, "Merging Cases");
    await row(page, "A").getByRole("checkbox").check();
    await row(page, "B").getByRole("checkbox").check();
    await panel(page).getByRole("button", { name: "Merge 2 Cases" }).click();
    const dialog = page.getByRole("dialog", { name: "Merge Cases" });
    assert.equal(await dialog.getByRole("textbox", { name: "Case Name" }).inputValue(), "Merged - A + B");
    await dialog.getByRole("button", { name: "Merge" }).click();
    const overlay = page.getByRole("dialog", { name: "Merging Cases" });
    try {
      await overlay.waitFor({ timeout: 5_000 });
      await keepScreenshot(page, "case-merge-busy.png");
    } catch {
      // Over before the picture could be taken; the watcher below saw it.
    }
    await dialog.waitFor({ state: "detached", timeout: 120_000 });
    assert.equal(await merging(), true);
    await eventually(async () => JSON.stringify(await rowNames(page)) === JSON.stringify(["Merged - A + B"]), "only the merged case listed");
    assert.equal(existsSync(file("A.json")), false);
    assert.equal(existsSync(file("B.json")), false);
    const merged = JSON.parse(readFileSync(file("Merged - A + B.json"), "utf8"));
    assert.deepEqual(
      merged.snapshot.activeCase.mergedFrom.map((entry) => [entry.id, entry.profiles.length]),
      [
        ["A", 2],
        ["B", 2],
      ],
    );
    assert.equal(merged.snapshot.activeCase.sourcePaths.length, 2, "both returns");
    // Every store the merged case names lies in its own data folder.
    for (const [, store] of JSON.stringify(merged.snapshot.activeCase).matchAll(/"path":"([^"]+\.sqlite)"/g))
      assert.ok(store.includes("Merged - A + B.data") && existsSync(store), store);
    assert.equal(await profileCount(page), 2, "one account parsed twice is one profile");
    const details = dashboard(page).locator(".merge-details");
    assert.match(await details.locator("summary").first().textContent(), /Merge Details\s*2 cases, 4 profiles/);
    await details.locator("summary").first().click();
    await keepScreenshot(page, "case-merge-result.png");
  });

  test("rename gives the files the new name and the open case shows it; remove asks, then the files are gone", async () => {
    const { page } = browser;
    await progressSaved(page);
    await row(page, "Merged - A + B").getByRole("button", { name: "Rename" }).click();
    const dialog = page.getByRole("dialog", { name: "Rename Case" });
    await dialog.getByRole("textbox", { name: "Case Name" }).fill("Jones 2024");
    await dialog.getByRole("button", { name: "Rename" }).click();
    await dialog.waitFor({ state: "detached" });
    await eventually(async () => JSON.stringify(await rowNames(page)) === JSON.stringify(["Jones 2024"]), "the renamed row");
    assert.ok(existsSync(file("Jones 2024.json")) && existsSync(file("Jones 2024.data")));
    assert.equal(existsSync(file("Merged - A + B.json")) || existsSync(file("Merged - A + B.data")), false);
    assert.equal(await row(page, "Jones 2024").getAttribute("aria-current"), "true");
    assert.match(await sidebar(page).textContent(), /Jones 2024/);
    await progressSaved(page);

    await row(page, "Jones 2024").getByRole("button", { name: "Remove" }).click();
    const confirm = page.getByRole("alertdialog", { name: "Remove Saved Case?" });
    await confirm.getByRole("button", { name: "Remove" }).click();
    await eventually(async () => (await rowNames(page)).length === 0, "the empty list");
    assert.equal(existsSync(file("Jones 2024.json")) || existsSync(file("Jones 2024.data")), false);
    assert.equal(await profileCount(page), 0, "the open case was closed first");
  });

  test("a merge whose store is gone leaves both cases and the workspace as they were", async () => {
    const { page } = browser;
    await parseAndSave(page, "C");
    await clearFiles(page);
    await parseAndSave(page, "D");
    // The second case of the merge, in the order shown (by name), loses its stores.
    const stores = [...JSON.stringify(JSON.parse(readFileSync(file("D.json"), "utf8")).snapshot.activeCase).matchAll(/"path":"([^"]+\.sqlite)"/g)];
    assert.ok(stores.length > 0, "D names its stores");
    for (const [, store] of stores) rmSync(store, { force: true });
    const before = await sidebar(page).textContent();
    await row(page, "C").getByRole("checkbox").check();
    await row(page, "D").getByRole("checkbox").check();
    await panel(page).getByRole("button", { name: "Merge 2 Cases" }).click();
    const dialog = page.getByRole("dialog", { name: "Merge Cases" });
    await dialog.getByRole("button", { name: "Merge" }).click();
    const refusal = dialog.getByRole("alert");
    await refusal.waitFor({ timeout: 120_000 });
    assert.match(await refusal.textContent(), /^The cases were not merged: /);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.deepEqual(await rowNames(page), ["C", "D"]);
    assert.ok(existsSync(file("C.json")) && existsSync(file("D.json")));
    assert.equal(existsSync(file("Merged - C + D.json")), false);
    assert.equal(await sidebar(page).textContent(), before);
    assert.equal(await row(page, "D").getAttribute("aria-current"), "true");
  });

  test("a case file that is not JSON is refused with the reader's text and changes nothing", async () => {
    const { page } = browser;
    // Broken after the list was read: the row is still there to open.
    writeFileSync(file("C.json"), "{ not json");
    const openBefore = await page.evaluate(() => localStorage.getItem("zarvo.open-case.v1"));
    await row(page, "C").getByRole("button", { name: "Open" }).click();
    const notice = page.getByRole("dialog", { name: "Unable to Open Saved Case" });
    await notice.waitFor();
    assert.match(await notice.textContent(), /Failed to parse saved project: /);
    await notice.getByRole("button", { name: "OK" }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.open-case.v1")), openBefore);
    assert.equal(await row(page, "D").getAttribute("aria-current"), "true");
    assert.equal(await profileCount(page), 2);
  });
});
