// Returns that moved since the case was saved, in Chromium against `zarvo
// --serve`: a case saved from the Meta test return whose folder is then moved
// under another parent and renamed lists the return as missing when opened;
// a folder holding two copies finds none; the new parent finds it through the
// program's search for renamed folders, the moved folder itself by the guesses
// alone; the case keeps the relocation, a value's source file and the media
// are read from the new place, and opening it again asks nothing. A return
// moved while the case is open is asked about once a screen cannot read it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { chooseFromMenu, dismissBetaNotice, eventually, keepScreenshot, openFromSection, openReturnFromDashboard, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-relocation-"));
after(() => rmSync(work, { recursive: true, force: true }));
const folder = (...parts) => path.join(work, ...parts);

const first = folder("cases", "Ret1");
mkdirSync(first, { recursive: true });
const returnZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), first], { encoding: "utf8" }).trim();
// Where the return is moved to and renamed, and a folder holding two copies of it.
const newParent = folder("evidence");
const moved = folder("evidence", "Ret1-old");
const twins = folder("twins");
// Moved a second time, to be found from the moved folder itself.
const movedAgain = folder("elsewhere", "Meta-2024");
// Moved a third time while the case is open, and renamed.
const thirdParent = folder("third");
const movedWhileOpen = folder("third", "Ret1-new");
// The stand-in for the system's opener, recording what it is handed.
mkdirSync(folder("bin"));
writeFileSync(folder("bin", "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${folder("opened")}'\n`);
chmodSync(folder("bin", "xdg-open"), 0o755);
const opened = () => (existsSync(folder("opened")) ? readFileSync(folder("opened"), "utf8").split("\n").filter(Boolean) : []);
const zipMember = (zip, member) =>
  execFileSync("/usr/bin/python3", ["-c", "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))", zip, member]);
// A decrypted return: three zips, one of them with its unpacked copy.
const decrypted = folder("Decrypted Ret", "Results - Decrypted");
mkdirSync(decrypted, { recursive: true });
const decryptedZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), decrypted], { encoding: "utf8" }).trim();
for (const other of ["b.zip", "c.zip"]) cpSync(decryptedZip, path.join(decrypted, other));
const unpacked = folder("Decrypted Ret", "Working Files", path.basename(decryptedZip, ".zip"));
mkdirSync(unpacked, { recursive: true });
writeFileSync(path.join(unpacked, "index.html"), "<html></html>");

const sidebar = (page) => page.getByRole("complementary", { name: "Case sidebar" });
const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const panel = (page) => dashboard(page).getByRole("region", { name: "Cases" });
const saveButton = (page) => dashboard(page).getByRole("button", { name: /^(Save Case|Progress Saved|Saving…)$/ });
const missingScreen = (page) => page.getByRole("dialog", { name: "Some Returns Have Moved" });

describe("returns that moved since the case was saved", () => {
  let zarvo;
  let browser;
  programAndBrowser(
    {
      dialogScript: { dialog_open: [returnZip, twins, newParent, movedAgain, thirdParent, decryptedZip] },
      env: { PATH: `${folder("bin")}:${process.env.PATH}` },
    },
    (started) => ({ zarvo, browser } = started),
  );
  const relocationsSaved = () =>
    JSON.parse(readFileSync(path.join(zarvo.savedCasesDir, "Moved.json"), "utf8")).snapshot.activeCase.sourceRelocations;

  async function clearFiles(page) {
    await dashboard(page).getByRole("button", { name: "Clear Files" }).click();
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) === 0, "the empty workspace");
  }

  async function openSaved(page, name) {
    await clearFiles(page);
    await panel(page).getByRole("listitem", { name, exact: true }).getByRole("button", { name: "Open" }).click();
    await eventually(async () => (await sidebar(page).locator(".profile-button").count()) > 0, "the case open");
  }
  const openMoved = (page) => openSaved(page, "Moved");

  /** Opens the source file of Alice's first logged IP address; the menu stays open with its failure. */
  async function openIpSource(page) {
    await sidebar(page).locator(".profile-button", { hasText: "Alice Example" }).click();
    const cell = page.locator('[data-section-key="ip-activity"] .cell-value').first();
    const menu = page.getByRole("menu", { name: "Source files" });
    await chooseFromMenu(cell, menu.getByRole("menuitem").first(), { button: "right", timeoutMs: 30_000 });
    return menu;
  }

  async function parseAndSave(page, name) {
    await openReturnFromDashboard(page);
    await saveButton(page).click();
    const naming = page.getByRole("dialog", { name: "Save Case" });
    await naming.getByRole("textbox", { name: "Case Name" }).fill(name);
    await naming.getByRole("button", { name: "Save" }).click();
    await naming.waitFor({ state: "detached" });
  }

  test("the moved return is listed, looked for in the chosen folder and found again", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page, { forGood: true });
    await parseAndSave(page, "Moved");

    mkdirSync(newParent, { recursive: true });
    renameSync(first, moved);
    for (const copy of ["x", "y"]) cpSync(moved, path.join(twins, copy), { recursive: true });

    const searches = recordCalls(page, "find_renamed_source");
    const relocationsSent = recordCalls(page, "set_source_relocations");
    await openMoved(page);
    const screen = missingScreen(page);
    await screen.waitFor();
    assert.match(await screen.textContent(), new RegExp(returnZip.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
    await keepScreenshot(page, "missing-returns.png");

    // Two copies below the chosen folder: the program names neither.
    await screen.getByRole("button", { name: "Locate…" }).click();
    await eventually(async () => /None of the missing source files are in the chosen folder/.test(await screen.textContent()), "nothing found");
    assert.equal(searches.length, 1);
    assert.equal(searches[0].root, twins);
    assert.deepEqual(searches[0].relative, ["meta-return.zip"]);
    await keepScreenshot(page, "missing-returns-none-found.png");

    // The new parent: the guesses miss the renamed folder, the program's search finds it.
    await screen.getByRole("button", { name: "Locate…" }).click();
    await screen.waitFor({ state: "detached" });
    assert.equal(searches.length, 2);
    const relocation = { from: first, to: moved };
    await eventually(() => JSON.stringify(relocationsSaved()) === JSON.stringify([relocation]), "the relocation saved with the case");
    await eventually(() => relocationsSent.some((call) => JSON.stringify(call.relocations) === JSON.stringify([relocation])), "the relocations sent");

    // A value's source file and the profile's media now come from the new place; nothing is left at the old one.
    let before = opened().length;
    await openIpSource(page);
    await eventually(() => opened().length > before, "the source file handed to the opener");
    assert.deepEqual(readFileSync(opened().at(-1)), zipMember(path.join(moved, "meta-return.zip"), "Instagram/records.html"));
    await page.keyboard.press("Escape");
    await openFromSection(page.locator('[data-section-key="media"]').getByRole("button", { name: "Open Media" }));
    const gallery = page.getByRole("region", { name: "Media" });
    await gallery.locator(".media-card", { hasText: "photo_1.jpg" }).click();
    before = opened().length;
    await gallery.getByRole("complementary", { name: "Selected media" }).getByRole("button", { name: "Open", exact: true }).click();
    await eventually(() => opened().length > before, "the picture handed to the opener");
    assert.match(opened().at(-1), /\.jpg$/);
    assert.deepEqual(readFileSync(opened().at(-1)), zipMember(path.join(moved, "meta-return.zip"), "Instagram/linked_media/photo_1.jpg"));
    await gallery.getByRole("button", { name: "Close Media" }).click();
    await page.getByRole("button", { name: "Return to Dashboard" }).click();

    // Opened again: the relocation finds the return, nothing is asked.
    await openMoved(page);
    await page.waitForTimeout(1500);
    assert.equal(await missingScreen(page).count(), 0);
  });

  test("choosing the moved folder itself is found by the guesses, without the program's search", async () => {
    const { page } = browser;
    mkdirSync(path.dirname(movedAgain), { recursive: true });
    renameSync(moved, movedAgain);
    const searches = recordCalls(page, "find_renamed_source");
    await openMoved(page);
    const screen = missingScreen(page);
    await screen.waitFor();
    await screen.getByRole("button", { name: "Locate…" }).click();
    await screen.waitFor({ state: "detached" });
    assert.equal(searches.length, 0);
    // The newer relocation of the same folder replaces the older one.
    await eventually(() => JSON.stringify(relocationsSaved()) === JSON.stringify([{ from: first, to: movedAgain }]), "the new relocation saved");
  });

  test("a return that moves while the case is open is asked about when a screen cannot read it", async () => {
    const { page } = browser;
    // The check of the opened case's returns must have found this one before it moves, or the open itself asks about it.
    const found = page.waitForResponse(
      (response) =>
        new URL(response.url()).pathname === "/ipc/path_exists" &&
        (JSON.parse(response.request().postData() ?? "{}").path ?? "").startsWith(movedAgain),
    );
    await openMoved(page);
    await (await found).finished();
    mkdirSync(thirdParent, { recursive: true });
    renameSync(movedAgain, movedWhileOpen);
    // The program's copies of the return's files from the earlier tests are let go, so only the return can answer.
    for (const cache of execFileSync("find", [zarvo.dataRoot, "-type", "d", "-name", "media-cache"], { encoding: "utf8" }).split("\n").filter(Boolean))
      rmSync(cache, { recursive: true, force: true });
    const searches = recordCalls(page, "find_renamed_source");
    const menu = await openIpSource(page);
    await menu.getByRole("alert").waitFor();
    const screen = missingScreen(page);
    await screen.waitFor();
    assert.match(await screen.textContent(), /meta-return\.zip/);
    await keepScreenshot(page, "missing-returns-while-open.png");
    await screen.getByRole("button", { name: "Locate…" }).click();
    await screen.waitFor({ state: "detached" });
    assert.equal(searches.length, 1, "the renamed folder found by the program's search");
    await eventually(() => JSON.stringify(relocationsSaved()) === JSON.stringify([{ from: first, to: movedWhileOpen }]), "the relocation saved");

    await page.keyboard.press("Escape");
    const before = opened().length;
    await openIpSource(page);
    await eventually(() => opened().length > before, "the source file handed to the opener");
    assert.deepEqual(readFileSync(opened().at(-1)), zipMember(path.join(movedWhileOpen, "meta-return.zip"), "Instagram/records.html"));
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Return to Dashboard" }).click();
  });

  test("a decrypted return missing unpacked copies is told about once: its media are read from the zips", async () => {
    const { page } = browser;
    await clearFiles(page);
    await parseAndSave(page, "Zips");
    await openSaved(page, "Zips");
    const notice = page.getByRole("dialog", { name: "Reading Media from the Zips" });
    await notice.waitFor();
    assert.match(await notice.textContent(), /Decrypted Ret \(2 of 3 zips\)/);
    assert.match(await notice.textContent(), /read(s)? their media from the zips instead/);
    await keepScreenshot(page, "reading-media-from-zips.png");
    await notice.getByRole("button", { name: "OK" }).click();

    await openSaved(page, "Zips");
    await page.waitForTimeout(1500);
    assert.equal(await notice.count(), 0);
  });
});
