// The update notice in Chromium against `zarvo --serve`, with the release
// service stood in for on 127.0.0.1: a failed check at start stays silent, an
// offered release opens the dialog 1.5 s after start, "Check again" shows why
// a check failed, the download is told by the program's real progress events,
// and installing hands the checked installer to the system opener and ends
// the program.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { dismissBetaNotice, eventually, keepFailureArtefacts, keepScreenshot, startBrowser, startFakeService, startZarvo } from "./harness.mjs";

const MiB = 1024 * 1024;
const INSTALLER_BYTES = 10 * MiB;
const sha256 = createHash("sha256").update(Buffer.alloc(INSTALLER_BYTES, "x")).digest("hex");

let downloads;
let releases;
let zarvo;
let browser;
keepFailureArtefacts(() => ({ zarvo, browser }));
let folder;

const offer = (version) => ({
  json: {
    version,
    notes: `# Zarvo ${version}\n## What is new\n- The **map** draws its callouts\n  without overlaps\n- \`Export\` keeps the case's zone\n\nSee the manual for <b>more</b>.`,
    pub_date: "2025-03-04T15:00:00Z",
    zarvo: { stable_url: "", size: INSTALLER_BYTES, sha256 },
  },
});

before(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-updates-"));
  // Paced, so the dialog can be seen while it downloads.
  downloads = await startFakeService({ "/installer": [{ sized_bytes: INSTALLER_BYTES, piece_pause: 0.25 }] });
  const withInstaller = (reply) => {
    reply.json.zarvo.stable_url = `${downloads.baseUrl}/installer`;
    return reply;
  };
  const upToDate = { json: { version: "0.2.1-beta.51", zarvo: { stable_url: `${downloads.baseUrl}/installer` } } };
  releases = await startFakeService({
    "/latest.json": [
      { status: 500, body: "down" },
      withInstaller(offer("0.3.0")),
      upToDate,
      { status: 500, body: "down" },
      withInstaller(offer("0.3.0")),
      withInstaller(offer("0.3.1")),
    ],
  });
  mkdirSync(path.join(folder, "bin"));
  const opener = path.join(folder, "bin", "xdg-open");
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" > '${folder}/opened'\n`);
  chmodSync(opener, 0o755);
  zarvo = await startZarvo({
    env: {
      ZARVO_UPDATE_MANIFEST_URL: `${releases.baseUrl}/latest.json`,
      XDG_CACHE_HOME: path.join(folder, "cache"),
      PATH: `${path.join(folder, "bin")}:${process.env.PATH}`,
      no_proxy: "127.0.0.1",
      NO_PROXY: "127.0.0.1",
    },
  });
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
  await zarvo?.stop();
  await downloads?.stop();
  await releases?.stop();
  rmSync(folder, { recursive: true, force: true });
});

const checks = () => releases.requests().filter((r) => r.path === "/latest.json").length;

test("the update notice from a silent failure to the installer's start", async () => {
  const { page } = browser;
  await page.clock.install();
  const dialog = page.getByRole("dialog", { name: /Update Available|Zarvo is Up to Date/ });
  const badge = page.getByRole("button", { name: /^UPDATE/ });
  const focusLater = async (hours) => {
    const before = checks();
    await page.clock.fastForward(hours * 3_600_000);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await eventually(() => checks() > before, "a check on focus");
  };

  // A check that fails at start says nothing.
  await page.goto(zarvo.pageUrl());
  await dismissBetaNotice(page, { forGood: true });
  await eventually(() => checks() === 1, "the first check");
  await page.waitForTimeout(1000);
  assert.equal(await dialog.count(), 0);
  assert.equal(await badge.count(), 0);

  // The next start is offered 0.3.0 about 1.5 s after the page is up.
  await page.goto("about:blank");
  const asked = Date.now();
  await page.goto(zarvo.pageUrl());
  await dialog.waitFor();
  const delay = Date.now() - asked;
  assert.ok(delay >= 1500 && delay < 8000, `opened ${delay} ms after the page was asked for`);
  assert.equal(await dialog.getByRole("heading", { level: 2 }).textContent(), "Update Available");
  await dialog.getByText("Version 0.3.0 - you have 0.2.1-beta.51").waitFor();
  await dialog.getByText("Published March 4, 2025 · 10 MB download").waitFor();
  await dialog.getByRole("heading", { name: "What is new" }).waitFor();
  assert.equal(await dialog.getByRole("heading", { name: "Zarvo 0.3.0" }).count(), 0);
  assert.deepEqual(await dialog.locator(".update-notes li").allTextContents(), [
    "The map draws its callouts without overlaps",
    "Export keeps the case's zone",
  ]);
  assert.equal(await dialog.locator(".update-notes strong").textContent(), "map");
  await dialog.getByText("See the manual for <b>more</b>.").waitFor();
  assert.equal(await badge.getAttribute("title"), "Zarvo 0.3.0 is available");
  await keepScreenshot(page, "update-available.png");

  // A later check that finds nothing newer leaves the dialog open to check again.
  await focusLater(6);
  await dialog.getByRole("heading", { name: "Zarvo is Up to Date" }).waitFor();
  await dialog.getByText("Version 0.2.1-beta.51", { exact: true }).waitFor();
  assert.equal(await badge.count(), 0);
  await dialog.getByRole("button", { name: "Check again" }).click();
  await dialog
    .getByText(
      "The update server could not be reached, so there is no way to tell whether a newer version exists. Update server returned HTTP 500",
    )
    .waitFor();
  await keepScreenshot(page, "update-problem.png");

  await dialog.getByRole("button", { name: "Check again" }).click();
  await dialog.getByRole("heading", { name: "Update Available" }).waitFor();
  await dialog.getByRole("button", { name: "Remind me later" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await badge.count(), 0);

  // A newer release found on a focus hours later opens the dialog again.
  await focusLater(7);
  await dialog.getByText("Version 0.3.1 - you have 0.2.1-beta.51").waitFor();
  assert.equal(await badge.count(), 1);

  await dialog.getByRole("button", { name: "Download update" }).click();
  const progress = dialog.getByRole("status");
  await progress.filter({ hasText: /^Downloading (40% - 4|80% - 8) MB of 10 MB$/ }).waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Downloading..." }).isDisabled(), true);
  await keepScreenshot(page, "update-downloading.png");
  await dialog
    .getByText(
      "The installer has been downloaded, and its checksum matches the one published for this release. Installing closes Zarvo, so save your work first.",
    )
    .waitFor();
  await keepScreenshot(page, "update-downloaded.png");
  const installer = path.join(folder, "cache/com.vemo.zarvodesk/updates/Zarvo-Setup-0.3.1.deb");
  assert.equal(createHash("sha256").update(readFileSync(installer)).digest("hex"), sha256);
  assert.equal(downloads.requests().length, 1);

  await dialog.getByRole("button", { name: "Install and restart" }).click();
  const ended = await zarvo.exited;
  assert.deepEqual(ended, { code: 0, signal: null });
  assert.equal(readFileSync(path.join(folder, "opened"), "utf8"), `${installer}\n`);
});
