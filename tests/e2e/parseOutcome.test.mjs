// What a parse did and the workspace after a crash, in Chromium against
// `zarvo --serve` with the real back end: the outcome strip and the files no
// parser read from a real parse of a folder, a reparse of a profile whose
// return moved, and at start the parse checkpoint and the session snapshot
// brought back (after the program was killed), or a damaged checkpoint offered
// to discard.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, eventually, keepScreenshot, placeCheckpoint, programAndBrowser, recordCalls, recordShellCalls, startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-outcome-"));
const caseFolder = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/outcome_returns.py"), work], { encoding: "utf8" }).trim();
// Where the last test moves the return, out of the program's sight, for the investigator to locate.
const farFolder = path.join(work, "far", "away");
// A second copy of the return, which the profile then also comes from.
const secondCase = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/outcome_returns.py"), path.join(work, "second")], {
  encoding: "utf8",
}).trim();
after(() => rmSync(work, { recursive: true, force: true }));

const ALICE = "alice.example · Alice Example";
const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const strip = (page) => page.getByRole("region", { name: "Parse outcome" });
const openFolder = (page) => page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open Folder" }).click();
const unreadWarnings = (page) =>
  page.evaluate(() => window.zarvoTestProbe.shownCase().warnings.filter((w) => w.startsWith("Not read by any parser: ")));

describe("the parse outcome strip, files no parser read and reparsing a profile", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [caseFolder, caseFolder, farFolder, secondCase] } }, (started) => ({ zarvo, browser } = started));

  test("a folder with a return and a file no parser reads: the strip, Files Not Read, and one warning per folder", async () => {
    const { page } = browser;
    const clears = recordCalls(page, "clear_session_snapshot");
    const saves = recordCalls(page, "write_saved_project");
    const checkpointClears = recordCalls(page, "clear_parse_checkpoint");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);

    await openFolder(page);
    await strip(page).waitFor({ timeout: 120_000 });
    const line = await strip(page).locator(".parse-strip-line").textContent();
    assert.match(line, /^Parsing finishedOne profile added in \d+s\. 1 file was not read\.$/);
    await keepScreenshot(page, "parse-outcome-strip.png");

    await strip(page).getByRole("button", { name: "Review 1 Unread File" }).click();
    const dialog = page.getByRole("dialog", { name: "Files Not Read" });
    assert.ok(
      (await dialog.textContent()).includes(
        "1 file was left over from this parse: no parser in it read this one. Everything else is already in the case.",
      ),
    );
    const cells = await dialog.locator("tbody td").allTextContents();
    assert.equal(cells[0], "notes");
    assert.equal(cells[1], "1 interview notes.txt");
    assert.equal(await dialog.getByLabel("Parse notes as").inputValue(), "", "a folder without a guess starts unread");
    assert.ok(await dialog.getByRole("button", { name: "Leave Unread" }).isVisible());
    assert.equal(await dialog.locator("tbody tr").getAttribute("title"), `${caseFolder}/notes\n${caseFolder}/notes/interview notes.txt`);
    await keepScreenshot(page, "files-not-read.png");
    await dialog.getByRole("button", { name: "Decide Later" }).click();
    assert.deepEqual(await unreadWarnings(page), [], "deciding later changes nothing");

    await strip(page).getByRole("button", { name: "Dismiss" }).click();
    await strip(page).waitFor({ state: "detached" });
    assert.deepEqual(await unreadWarnings(page), ["Not read by any parser: 1 file in notes: interview notes.txt"]);

    await openFolder(page);
    await strip(page).waitFor({ timeout: 120_000 });
    assert.match(await strip(page).locator(".parse-strip-line").textContent(), /No new profiles; records were added to the ones already here in \d+s\. 1 file was not read\./);
    await strip(page).getByRole("button", { name: "Dismiss" }).click();
    assert.deepEqual(await unreadWarnings(page), ["Not read by any parser: 1 file in notes: interview notes.txt"], "no second warning");

    // The Instagram profile's messages are in a store file: the workspace is not kept as a snapshot.
    assert.ok(clears.length > 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.session.v1")), null);
    assert.equal(existsSync(path.join(zarvo.dataRoot, "session-snapshot.json")), false);
    // It is saved into the Unsaved Workspace instead, which then holds what the parse checkpoint kept.
    await eventually(() => saves.length > 0 && checkpointClears.length > 0, "a save, then the checkpoint cleared");
    assert.equal(existsSync(path.join(zarvo.dataRoot, "parse-checkpoint", "last-parse.json")), false);
  });

  test("Reparse… on the profile finds its moved return by itself and rebuilds it under the same id", async () => {
    const { page } = browser;
    const parses = recordCalls(page, "parse_workbook");
    const idLine = async () => sidebar(page).locator(".profile-button", { hasText: ALICE }).locator(".profile-id").textContent();
    const idBefore = await idLine();
    const moved = path.join(work, "moved", "case");
    mkdirSync(path.dirname(moved));
    renameSync(caseFolder, moved);

    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Reparse…" }).click();
    const dialog = page.getByRole("dialog", { name: `Reparse ${ALICE}?` });
    await dialog.waitFor();
    const text = await dialog.textContent();
    assert.ok(text.includes("This profile contains one return:"), text);
    assert.ok(text.includes(moved) && text.includes(`Was at ${caseFolder}`), text);
    assert.ok(text.includes("Zarvo looked in the folder it was in and found its file"), text);
    assert.ok(!text.includes("Not found here."), text);
    await keepScreenshot(page, "reparse-dialog.png");

    await dialog.getByRole("button", { name: "Reparse", exact: true }).click();
    await strip(page).waitFor({ timeout: 120_000 });
    assert.match(await strip(page).locator(".parse-strip-line").textContent(), /One profile rebuilt in \d+s\./);
    assert.equal(parses.length, 1);
    assert.equal(parses[0].path, moved);
    assert.equal(parses[0].forceReparse, true);
    assert.equal(await idLine(), idBefore, "the rebuilt profile keeps its id");
    const shown = await page.evaluate(() => window.zarvoTestProbe.shownCase().sourcePaths);
    assert.deepEqual(shown, [moved]);
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvo.pending-parse.v1")), null, "the pending parse is cleared");
    await keepScreenshot(page, "reparse-done.png");
  });

  test("a return moved out of sight is located by the investigator, with the note on online-only zips, and the reparse shows its progress", async () => {
    const { page } = browser;
    const moved = path.join(work, "moved", "case");
    mkdirSync(farFolder, { recursive: true });
    renameSync(moved, path.join(farFolder, "case"));
    const located = path.join(farFolder, "case");
    // On Linux no zip is online-only: the program's answer is given one, as a synced folder on Windows would.
    await page.route("**/ipc/find_return_files", async (route) => {
      const response = await route.fetch();
      const reply = await response.json();
      const found = typeof reply === "string" ? JSON.parse(reply) : reply;
      await route.fulfill({ response, json: { ...found, unopened: 1 } });
    });
    const dialogs = recordShellCalls(page, "dialog_open");

    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Reparse…" }).click();
    const dialog = page.getByRole("dialog", { name: `Reparse ${ALICE}?` });
    await dialog.waitFor();
    let text = await dialog.textContent();
    assert.ok(text.includes("Not found here.") && text.includes("Zarvo is looking for this file:"), text);
    assert.ok(text.includes("Locate the return marked “Not found” to continue."), text);
    assert.ok(!text.includes("online-only"), "nothing was found where it was, so no note");
    const reparse = dialog.getByRole("button", { name: "Reparse", exact: true });
    assert.equal(await reparse.isDisabled(), true);

    await dialog.getByRole("button", { name: "Locate…" }).click();
    await dialog.getByText("Was at ").waitFor();
    assert.equal(dialogs.length, 1);
    assert.equal(dialogs[0].title, "Where is case now? Choose the folder it is in");
    assert.equal(dialogs[0].directory, true);
    text = await dialog.textContent();
    assert.ok(text.includes(`Was at ${moved}`), text);
    assert.ok(
      text.includes(
        `Found its file, in ${located}. Only that folder is parsed. One zip there is online-only in OneDrive and was not looked inside: opening it would download it. To have Zarvo look, right-click it in File Explorer, choose Always keep on this device, and Locate again.`,
      ),
      text,
    );
    assert.equal(await reparse.isDisabled(), false);
    await keepScreenshot(page, "reparse-located.png");
    await page.unroute("**/ipc/find_return_files");

    // The parse is held back a moment, so that the strip can be seen while it runs.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    const parses = [];
    await page.route("**/ipc/parse_workbook", async (route) => {
      parses.push(route.request().postDataJSON());
      await held;
      await route.continue();
    });
    await reparse.click();
    const progress = page.getByRole("region", { name: "Parse progress" });
    await progress.waitFor();
    await eventually(async () => (await progress.locator(".parse-strip-path").textContent()) === `Folder: ${located}`, "the return's folder in the strip");
    assert.equal(await progress.locator(".parse-strip-run").count(), 0, "one return is no batch");
    await keepScreenshot(page, "reparse-progress.png");
    release();
    await strip(page).waitFor({ timeout: 120_000 });
    await page.unroute("**/ipc/parse_workbook");
    assert.match(await strip(page).locator(".parse-strip-line").textContent(), /One profile rebuilt in \d+s\./);
    assert.equal(parses.length, 1);
    assert.equal(parses[0].path, located);
    assert.deepEqual(await page.evaluate(() => window.zarvoTestProbe.shownCase().sourcePaths), [located]);
  });

  test("a profile that two returns hold is reparsed as a batch, the strip counting the returns", async () => {
    const { page } = browser;
    const located = path.join(farFolder, "case");
    // The last reparse's strip goes first, so that the one waited for is this parse's.
    await strip(page).getByRole("button", { name: "Dismiss" }).click();
    await strip(page).waitFor({ state: "detached" });
    await openFolder(page);
    await strip(page).waitFor({ timeout: 120_000 });
    assert.deepEqual(await page.evaluate(() => window.zarvoTestProbe.shownCase().sourcePaths), [located, secondCase]);

    await sidebar(page).locator(".profile-button", { hasText: ALICE }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Reparse…" }).click();
    const dialog = page.getByRole("dialog", { name: `Reparse ${ALICE}?` });
    await dialog.waitFor();
    assert.ok((await dialog.textContent()).includes("This profile contains 2 returns:"));

    let release;
    const held = new Promise((resolve) => (release = resolve));
    const parses = [];
    await page.route("**/ipc/parse_workbook", async (route) => {
      parses.push(route.request().postDataJSON().path);
      if (parses.length === 1) await held;
      await route.continue();
    });
    await dialog.getByRole("button", { name: "Reparse All" }).click();
    const progress = page.getByRole("region", { name: "Parse progress" });
    await progress.waitFor();
    assert.equal(await progress.locator(".parse-strip-run").textContent(), "0 of 2 returns parsed");
    await eventually(async () => (await progress.locator(".parse-strip-path").textContent()) === `Return: ${located}`, "the first return in the strip");
    await keepScreenshot(page, "reparse-batch-progress.png");
    release();
    await strip(page).waitFor({ timeout: 120_000 });
    await page.unroute("**/ipc/parse_workbook");
    assert.deepEqual(parses, [located, secondCase]);
    assert.match(await strip(page).locator(".parse-strip-line").textContent(), /One profile rebuilt in \d+s\./);
    // The rebuilt case goes into the Unsaved Workspace, and the diagnostics say so after they say it was applied.
    const reparseLines = () =>
      zarvo
        .log("diagnostics.log")
        .split("\n")
        .filter((line) => /"(cleanReparseStarted|parseApplied|parseSaved)"/.test(line))
        .map((line) => JSON.parse(line.slice(line.indexOf("{"))))
        .filter((line) => line.returns === 2)
        .map(({ phase, returns, profiles }) => ({ phase, returns, profiles }));
    await eventually(() => reparseLines().length === 3, "the reparse's three diagnostics");
    assert.deepEqual(reparseLines(), [
      { phase: "cleanReparseStarted", returns: 2, profiles: 1 },
      { phase: "parseApplied", returns: 2, profiles: 1 },
      { phase: "parseSaved", returns: 2, profiles: 1 },
    ]);
  });
});

/** Every dialog title the page showed from its start. */
const SEEN_TITLES = () => {
  window.seenTitles = [];
  new MutationObserver(() => {
    for (const h of document.querySelectorAll("[role=dialog] h2")) if (!window.seenTitles.includes(h.textContent)) window.seenTitles.push(h.textContent);
  }).observe(document, { childList: true, subtree: true });
};

describe("the workspace back at start", () => {
  const dataRoot = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-restore-"));
  const google = readFileSync(path.join(here, "../../frontend/src/test-fixtures/parse-results/google.json"), "utf8");
  let zarvo;
  let browser;
  after(async () => {
    await browser?.stop();
    await zarvo?.stop();
    rmSync(dataRoot, { recursive: true, force: true });
  });

  test("a damaged checkpoint is offered to discard, and Discard clears it", async () => {
    zarvo = await startZarvo({ dataRoot });
    browser = await startBrowser();
    const { page } = browser;
    await page.addInitScript(SEEN_TITLES);
    placeCheckpoint(dataRoot, "/cases/google-return", "{ this is not a parse result");
    const clears = recordCalls(page, "clear_parse_checkpoint");
    await page.goto(zarvo.pageUrl("?test-probe"));
    const failed = page.getByRole("dialog", { name: "Could Not Restore Parsed Return" });
    await failed.waitFor();
    const text = await failed.textContent();
    assert.ok(text.includes("/cases/google-return"), text);
    await failed.getByRole("button", { name: "Discard" }).click();
    await eventually(() => !existsSync(path.join(dataRoot, "parse-checkpoint", "last-parse.json")), "the checkpoint cleared");
    assert.equal(clears.length, 1);
    assert.equal(await page.getByRole("dialog", { name: "Could Not Restore Parsed Return" }).count(), 0);
  });

  test("a checkpoint is restored, and the case renamed in the page comes back after the program is killed", async () => {
    const { page } = browser;
    placeCheckpoint(dataRoot, "/cases/google-return", google);
    // The same address again is only a move within the page: a new start goes through a blank page.
    await page.goto("about:blank");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    const profiles = sidebar(page).locator(".profile-button");
    await eventually(async () => (await profiles.count()) > 0, "the checkpoint's profiles");
    const restoredLabels = await profiles.locator(".profile-label").allTextContents();
    assert.ok(await page.evaluate(() => window.seenTitles.includes("Restoring Your Workspace")), "the checkpoint's progress screen");

    await sidebar(page).locator(".sidebar-header").click();
    const editor = page.getByRole("dialog", { name: "Edit Case Details" });
    await editor.getByLabel("Case Name").fill("Harbour Street");
    await editor.getByRole("button", { name: "Save" }).click();
    await profiles.first().click({ button: "right" });
    await page.getByRole("menuitem", { name: "Add Name…" }).click();
    const naming = page.getByRole("dialog", { name: /^Name / });
    await naming.getByLabel("Profile name").fill("Lead account");
    await naming.getByRole("button", { name: "Save" }).click();
    const snapshotFile = path.join(dataRoot, "session-snapshot.json");
    await eventually(() => existsSync(snapshotFile) && readFileSync(snapshotFile, "utf8").includes("Harbour Street"), "the snapshot with the new name");

    // A page that went down comes back with the case and its own entries (the names given in it).
    await page.goto("about:blank");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await eventually(async () => (await profiles.count()) > 0, "the workspace after a reload");
    assert.ok(await page.evaluate(() => window.seenTitles.includes("Restoring Your Workspace")));
    assert.deepEqual(await profiles.locator(".profile-label").allTextContents(), restoredLabels);
    assert.equal(await profiles.first().locator(".profile-given-name").textContent(), "Lead account", "the case's own entries are kept");

    // So does the program. The fixture's stores are not on disk, so no save of the case goes through and the
    // checkpoint stays after the crash; the snapshot of the same return is not far smaller, so it wins.
    assert.ok(existsSync(path.join(dataRoot, "parse-checkpoint", "last-parse.json")));
    await page.goto("about:blank");
    await zarvo.kill();
    zarvo = await startZarvo({ dataRoot });
    await page.goto(zarvo.pageUrl("?test-probe"));
    await eventually(async () => (await profiles.count()) > 0, "the workspace after the program was killed");
    assert.ok(await page.evaluate(() => window.seenTitles.includes("Restoring Your Workspace")));
    assert.deepEqual(await profiles.locator(".profile-label").allTextContents(), restoredLabels);
    assert.equal(await sidebar(page).locator(".case-lines dd").nth(1).textContent(), "Harbour Street");
    await keepScreenshot(page, "workspace-restored.png");
  });

  test("an interrupted parse is offered once at start: put off, it is not asked again; discarded, it is gone", async () => {
    const { page } = browser;
    // The program keeps its temporary files in a private folder of the temporary folder.
    const checkpoint = path.join(dataRoot, "tmp", `zarvo-${process.getuid()}`, "zarvodesk-parse-0123abcd");
    mkdirSync(checkpoint, { recursive: true });
    writeFileSync(`${checkpoint}.json`, JSON.stringify({ provider: "google", source_path: dataRoot, checkpoint_path: checkpoint, created_at: 1_790_000_000 }));
    const ask = page.getByRole("dialog", { name: "Resume the Interrupted Parse?" });
    const start = async () => {
      await page.goto("about:blank");
      await page.goto(zarvo.pageUrl("?test-probe"));
      await eventually(async () => (await sidebar(page).locator(".profile-button").count()) > 0, "the workspace");
    };

    await start();
    await ask.waitFor();
    assert.ok((await ask.textContent()).includes(dataRoot));
    await keepScreenshot(page, "interrupted-parse.png");
    await ask.getByRole("button", { name: "Not Now" }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem("zarvodesk.dismissed-resume.v1")), checkpoint);
    await start();
    await page.waitForTimeout(1000);
    assert.equal(await ask.count(), 0, "a parse put off is not asked about again");

    await page.evaluate(() => localStorage.removeItem("zarvodesk.dismissed-resume.v1"));
    await start();
    await ask.getByRole("button", { name: "Discard" }).click();
    await eventually(() => !existsSync(checkpoint), "the interrupted parse discarded");
  });
});

describe("a cell-site list that no parser read", () => {
  let zarvo;
  let browser;
  // A return beside a folder holding an AT&T cell-site list, which only the cell site database reads.
  const listCase = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/outcome_returns.py"), path.join(work, "lists")], { encoding: "utf8" }).trim();
  const list = path.join(listCase, "att towers", "ATT Cell Sites.csv");
  mkdirSync(path.dirname(list), { recursive: true });
  writeFileSync(list, ["Latitude,Longitude,CellID,ECGI,As Of", "40.1000,-75.1000,5100,310410-00013EC,3/15/2024", "40.2000,-75.2000,5101,310410-00013ED,3/15/2024", ""].join("\n"));
  programAndBrowser({ dialogScript: { dialog_open: [listCase] } }, (started) => ({ zarvo, browser } = started));

  test("Files Not Read offers it to the cell site database, where it goes, while the other folder is left unread", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await openFolder(page);
    await strip(page).waitFor({ timeout: 120_000 });
    await strip(page).getByRole("button", { name: /^Review \d+ Unread Files?$/ }).click();
    const dialog = page.getByRole("dialog", { name: "Files Not Read" });
    const towers = dialog.getByLabel("Parse att towers as");
    await eventually(async () => (await towers.inputValue()) === "cell-site-database", "the list offered to the cell site database");
    const offered = await towers.locator("option").allTextContents();
    assert.equal(offered[1], "Cell Site Database");
    assert.ok(offered.every((text) => !text.includes("looks like this")), `no carrier is guessed for the list: ${offered}`);
    assert.equal(await dialog.getByLabel("Parse notes as").inputValue(), "");
    const decide = dialog.getByRole("button", { name: "Add 1 List to the Cell Site Database" });
    assert.ok(await decide.isVisible());
    await keepScreenshot(page, "files-not-read-cell-site-list.png");
    await decide.click();
    await dialog.waitFor({ state: "detached" });
    // The database's window takes the list as a drop of it would be taken.
    await page.getByText("ATT Cell Sites.csv").first().waitFor({ timeout: 60_000 });
    await keepScreenshot(page, "files-not-read-list-in-database.png");
    await strip(page).getByRole("button", { name: "Dismiss" }).click().catch(() => {});
    await eventually(async () => {
      const warnings = await unreadWarnings(page);
      return warnings.length === 1 && warnings[0].includes("notes") && !warnings.some((w) => w.includes("att towers"));
    }, "only the notes left as a warning");
  });
});
