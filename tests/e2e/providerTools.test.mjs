// The provider tools of the dashboard in Chromium against `zarvo --serve`,
// with the stand-in service on https://localhost under an authority of its
// own that the program is told to trust: an Apple warrant return downloaded
// from its link into a chosen folder, with its progress, a refused link, a
// folder that cannot be written and a cancelled run; and Instagram accounts
// looked up by number from the card and from a profile's id.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { dismissBetaNotice, keepScreenshot, programAndBrowser, startFakeService } from "./harness.mjs";
import { checkLayout } from "./layoutCheck.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-providers-"));
const dataRoot = path.join(work, "data");
mkdirSync(dataRoot);
const metaZip = execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/meta_return.py"), path.join(work, "meta")], { encoding: "utf8" }).trim();
const fullDest = path.join(work, "full-dest");
const slowDest = path.join(work, "slow-dest");
const digestDest = path.join(work, "digest-dest");
mkdirSync(fullDest);
mkdirSync(slowDest);
mkdirSync(digestDest);
// A folder nobody may write in, root included.
const unwritable = "/sys/kernel";
const RETURN_FOLDER = "Apple 12345678 - 2024-01-15";
const PRODUCTION = "12345678_production_20240115.zip.gpg";

const CASE_ID = "17841400000000001";
const profilePage = (handle, id) =>
  `<html><head><meta property="og:title" content="${handle} Example (@${handle}) • Instagram photos and videos">` +
  `<meta property="og:description" content="1,234 Followers, 56 Following, 7 Posts"></head>` +
  `<script>{"page_id":"profilePage_${id}"}</script></html>`;
const html = (body) => [{ status: 200, headers: { "Content-Type": "text/html; charset=utf-8" }, body }];
const instagramRoutes = {
  "/uid/1234567/": [{ status: 302, headers: { Location: "/lookedup.one" } }],
  "/lookedup.one/": html(profilePage("lookedup.one", "1234567")),
  [`/uid/${CASE_ID}/`]: [{ status: 302, headers: { Location: "/alice.example" } }],
  "/alice.example/": html(profilePage("alice.example", CASE_ID)),
  "/uid/4290000/": [{ status: 429, body: "slow down" }],
};

// The session the sign-in window would have kept.
writeFileSync(
  path.join(dataRoot, "instagram-session.json"),
  JSON.stringify({ captured_at: "2026-12-19T23:10:01+00:00", user_agent: "Mozilla/5.0 Test", cookies: [{ name: "sessionid", value: "e2e-session" }] }),
);

let service;
let full;
let slow;
let misdigested;
const options = { dataRoot, dialogScript: { dialog_open: [fullDest, unwritable, slowDest, metaZip, digestDest] } };

/**
 * A return of the fixture under `prefix` served by the stand-in, with two files of its list and, with `passwordZip`,
 * a zip only the passphrase protects; `slowFiles` makes its listed files crawl.
 */
function serveReturn(prefix, { slowFiles = false, passwordZip = false, wrongDigest = false } = {}) {
  const folder = path.join(work, prefix);
  const flags = ["--prefix", `/${prefix}`, "--files", "2", ...(passwordZip ? ["--password-zip"] : []), ...(wrongDigest ? ["--wrong-digest"] : [])];
  execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/apple_download_return.py"), folder, service.baseUrl, ...flags]);
  const routes = JSON.parse(readFileSync(path.join(folder, "routes.json"), "utf8"));
  if (slowFiles)
    for (const route of Object.keys(routes)) if (route.includes("/files/")) routes[route] = [{ sized_bytes: 64 << 20, piece_pause: 0.5 }];
  service.addRoutes(routes);
  return JSON.parse(readFileSync(path.join(folder, "return.json"), "utf8"));
}

before(async () => {
  service = await startFakeService(instagramRoutes, { ca: true });
  // With a zip that only the passphrase protects, kept as it came beside its unpacked copy.
  full = serveReturn("full", { passwordZip: true });
  slow = serveReturn("slow", { slowFiles: true });
  misdigested = serveReturn("digest", { wrongDigest: true });
  const site = service.baseUrl;
  options.env = {
    ZARVO_APPLE_DOWNLOAD_DOMAIN: "localhost",
    ZARVO_INSTAGRAM_SITE_URL: site,
    ZARVO_INSTAGRAM_SITE_DOMAIN: "localhost",
    ZARVO_TEST_CA_FILE: service.caFile,
    no_proxy: "localhost,127.0.0.1",
    NO_PROXY: "localhost,127.0.0.1",
  };
});
after(async () => {
  await service?.stop();
  rmSync(work, { recursive: true, force: true });
});

const dashboard = (page) => page.getByRole("region", { name: "Dashboard" });
const tools = (page) => dashboard(page).getByRole("region", { name: "Tools" });
const appleCard = (page) => tools(page).locator(".tool-card", { hasText: "Apple Warrant Download" });
const appleWindow = (page) => page.getByRole("dialog", { name: "Apple Warrant Download" });

describe("the provider tools", () => {
  let zarvo;
  let browser;
  programAndBrowser(options, (started) => ({ zarvo, browser } = started));

  test("an Apple return downloads into the chosen folder with its progress; a bad link and an unwritable folder are stopped", async () => {
    const { page } = browser;
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);
    assert.doesNotMatch(await tools(page).textContent(), /Apple Warrant Download is not available/);
    await appleCard(page).getByRole("button", { name: "Open" }).click();
    const win = appleWindow(page);
    const start = win.getByRole("button", { name: "Start Download" });
    assert.equal(await start.isDisabled(), true, "no folder chosen yet");

    await win.getByRole("button", { name: "Choose Folder..." }).click();
    await win.getByText(fullDest, { exact: true }).waitFor();
    await win.getByText(/ free( on \/)?/).waitFor();
    await win.getByLabel("Download link").fill("http://localhost/go/12345678");
    const passphrase = win.getByLabel("Passphrase");
    await passphrase.fill(full.passphrase);
    assert.equal(await passphrase.getAttribute("type"), "password");
    await start.click();
    await win.getByRole("alert").getByText("That link is not an Apple link. Apple's links start with https:// and are on localhost.").waitFor();

    await win.getByLabel("Download link").fill(full.link);
    await start.click();
    const result = win.getByRole("region", { name: "Download result" });
    await result.waitFor({ timeout: 120_000 });
    await result.getByText("4 of 4 files complete, 0 failed.").waitFor();
    const progress = win.getByRole("region", { name: "Download progress" });
    for (const name of [PRODUCTION, ...full.files.map((file) => file.file_name)]) {
      const row = progress.getByRole("row").filter({ has: page.getByRole("cell", { name, exact: true }) });
      assert.equal(await row.getByRole("cell", { name: "Done", exact: true }).count(), 1, `${name} is done`);
    }
    assert.equal(await progress.getByRole("heading").textContent(), "Finished");
    await result.getByText(path.join(fullDest, RETURN_FOLDER), { exact: true }).waitFor();
    assert.equal(existsSync(path.join(fullDest, RETURN_FOLDER, "Download Log", "Download Log.txt")), true);
    await keepScreenshot(page, "apple-download-result.png");

    await win.getByRole("button", { name: "Help" }).click();
    const help = page.getByRole("dialog", { name: "Help" });
    await help.getByRole("heading", { name: "Apple Warrant Download" }).first().waitFor();
    assert.doesNotMatch(await help.textContent(), /not available in this version/);
    await help.getByRole("button", { name: "Close help" }).click();

    // The return's folder goes through the add-returns flow like any folder: the
    // encrypted files kept beside their readable copies ask for no password.
    await result.getByRole("button", { name: "Add to Case" }).click();
    await win.waitFor({ state: "detached" });
    const apple = page.getByRole("complementary", { name: "Case sidebar" }).locator(".profile-button", { hasText: "12345678" });
    await apple.waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"));
    assert.equal(await page.getByRole("dialog", { name: "Password Required" }).count(), 0);
    await keepScreenshot(page, "apple-download-added.png");
    // Each file is read once: every zip whose unpacked copy is there (the
    // password zip too) is left unread whole, and nothing inside a zip is listed.
    await page.getByRole("region", { name: "Parse outcome" }).getByRole("button", { name: /^Review \d+ Unread Files?$/ }).click();
    const notRead = page.getByRole("dialog", { name: "Files Not Read" });
    const groups = await notRead.locator("tbody tr").evaluateAll((rows) => rows.map((row) => row.title.split("\n")));
    const returnFolder = path.join(fullDest, RETURN_FOLDER);
    const unread = Object.fromEntries(groups.map(([folder, ...files]) => [path.relative(returnFolder, folder), files.map((file) => path.relative(folder, file))]));
    for (const folder of Object.keys(unread)) assert.equal(statSync(path.join(returnFolder, folder), { throwIfNoEntry: false })?.isDirectory(), true, folder);
    // The copies left unread on purpose are named with what was read in their place, not as files no parser read.
    assert.equal(unread["Results - Decrypted"], undefined);
    assert.equal(unread["Results - Encrypted"], undefined);
    const copies = await notRead
      .getByRole("region", { name: "Read through their copies" })
      .getByRole("listitem")
      .evaluateAll((items) => items.map((item) => [item.title, item.textContent]));
    assert.deepEqual(
      Object.fromEntries(copies.map(([file, line]) => [path.relative(returnFolder, file), line.slice(line.indexOf(": ") + 2)])),
      {
        "Admin/12345678_production_20240115.zip": "its files lie in the folder 12345678_production_20240115 beside it as well, which is read instead",
        "Admin/12345678_production_20240115.zip.gpg": "an encrypted copy of 12345678_production_20240115.zip, which is read instead",
        "Results - Decrypted/12345678_Mail.zip": "its files lie in Working Files/12345678_Mail as well, which is read instead",
        "Results - Decrypted/12345678_iCloudPhotos.zip": "its files lie in Working Files/12345678_iCloudPhotos as well, which is read instead",
        "Results - Encrypted/12345678_Backup.zip": "password-protected; its files lie in Working Files/12345678_Backup as well, which is read instead",
        "Results - Encrypted/12345678_Mail.zip.gpg": "an encrypted copy of Results - Decrypted/12345678_Mail.zip, which is read instead",
        "Results - Encrypted/12345678_iCloudPhotos.zip.gpg": "an encrypted copy of Results - Decrypted/12345678_iCloudPhotos.zip, which is read instead",
      },
    );
    // At 1280 pixels wide every column, the choice last, lies inside the dialog.
    assert.equal(page.viewportSize().width, 1280);
    const fits = await notRead.evaluate((dialog) => {
      const box = dialog.getBoundingClientRect();
      return dialog.scrollWidth <= dialog.clientWidth && [...dialog.querySelectorAll("select")].every((s) => s.getBoundingClientRect().right <= box.right);
    });
    assert.equal(fits, true);
    assert.deepEqual(unread["Working Files/12345678_Backup/Backup"], ["backup.plist"]);
    await keepScreenshot(page, "apple-download-files-not-read.png");
    await notRead.getByRole("button", { name: "Decide Later" }).click();
    await appleCard(page).getByRole("button", { name: "Open" }).click();

    await win.getByRole("button", { name: "Choose Folder..." }).click();
    await win.getByText(/^Zarvo cannot write to this folder \(.+\)\. Choose another\.$/).waitFor();
    assert.equal(await start.isDisabled(), true, "Start waits for a folder that can be written");

    // Nothing the page keeps or logged holds the passphrase.
    const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.equal(kept.includes(full.passphrase), false);
    for (const log of ["errors.log", "diagnostics.log"]) assert.equal(zarvo.log(log).includes(full.passphrase), false, log);
  });

  test("a run goes on with its window closed, the card shows it, and Cancel ends it as cancelled", async () => {
    const { page } = browser;
    const win = appleWindow(page);
    await win.getByRole("button", { name: "Choose Folder..." }).click();
    await win.getByText(slowDest, { exact: true }).waitFor();
    await win.getByText(/ free( on \/)?/).waitFor();
    await win.getByLabel("Download link").fill(slow.link);
    await win.getByLabel("Passphrase").fill(slow.passphrase);
    await win.getByRole("button", { name: "Start Download" }).click();
    const progress = win.getByRole("region", { name: "Download progress" });
    const listed = progress.getByRole("row").filter({ has: page.getByRole("cell", { name: slow.files[0].file_name, exact: true }) });
    await listed.getByRole("cell", { name: "Downloading", exact: true }).waitFor({ timeout: 120_000 });
    await progress.getByRole("heading", { name: "Downloading 2 files" }).waitFor();
    await keepScreenshot(page, "apple-download-at-work.png");

    await win.getByRole("button", { name: "Close" }).click();
    await appleCard(page).getByText("Download in progress: Downloading 2 files").waitFor();
    await appleCard(page).getByRole("button", { name: "Show Progress" }).click();
    await listed.waitFor();
    await win.getByRole("button", { name: "Cancel Download" }).click();
    const result = win.getByRole("region", { name: "Download result" });
    await result.getByText("Cancelled: 1 of 3 files complete, 0 failed.").waitFor({ timeout: 120_000 });
    assert.equal(await listed.getByRole("cell", { name: "Cancelled", exact: true }).count(), 1);
    await win.getByRole("button", { name: "Close" }).click();
    assert.equal(await appleCard(page).getByRole("button", { name: "Open" }).count(), 1);
  });

  test("Instagram accounts looked up by number join the case: from the card, and from a profile's id onto that profile", async () => {
    const { page } = browser;
    const card = tools(page).locator(".tool-card", { hasText: "Lookup IG Profile by Account #" });
    const field = card.getByRole("textbox", { name: "Instagram account #" });
    const lookupButton = card.getByRole("button", { name: "Lookup" });
    const notice = page.getByRole("dialog", { name: "Instagram Lookup" });
    const lookUp = async (typed) => {
      await field.fill(typed);
      await lookupButton.click();
    };
    assert.equal(await lookupButton.isDisabled(), true, "nothing typed");
    await field.pressSequentially("12 3!4");
    assert.equal(await field.inputValue(), "1234", "only letters, digits, _ . and - are kept");

    // Lookups are off until Settings switches them on.
    await lookUp("1234567");
    await notice.getByText(/^Instagram lookups are switched off\. Switch them on in Settings → Online Access → Instagram Lookup/).waitFor();
    await notice.getByRole("button", { name: "OK" }).click();
    assert.deepEqual(service.requests().filter((r) => r.path.startsWith("/uid/")), []);
    await page.evaluate(() => localStorage.setItem("zarvo.instagram-lookup-enabled.v1", "true"));
    await page.goto("about:blank");
    await page.goto(zarvo.pageUrl());
    await dismissBetaNotice(page);

    await lookUp("12a");
    await notice.getByText("An Instagram user ID is a number.").waitFor();
    await notice.getByRole("button", { name: "OK" }).click();

    await lookUp("1234567");
    const lookups = page.getByRole("heading", { name: /^Live Instagram Lookup — / });
    const lookupMenu = page.getByRole("menu", { name: "Instagram Lookup" }).getByRole("menuitem", { name: "Look Up on Instagram" });
    await lookups.first().waitFor({ timeout: 60_000 });
    assert.equal(await lookups.count(), 1);
    assert.match(await page.locator(".profile-hero").textContent(), /lookedup\.one/);
    // Its BASIC INFO counts what it shows: the one name the page gave.
    await page.setViewportSize({ width: 1280, height: 800 });
    const basic = page.locator('[data-section-key="contact"]');
    assert.equal(await basic.locator(".contact-row").count(), 1);
    assert.equal(await basic.locator(".section-count").textContent(), "1");
    await page.getByRole("list", { name: /^Sections of / }).getByRole("button", { name: "Basic Info (1)" }).waitFor();
    await keepScreenshot(page, "instagram-lookup-profile.png");

    // A case's Instagram account: the lookup of its id joins it.
    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    await dashboard(page).getByRole("button", { name: "Open File" }).click();
    const sidebar = page.getByRole("complementary", { name: "Case sidebar" });
    const alice = sidebar.locator(".profile-button", { hasText: "alice.example" });
    await alice.waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => !document.querySelector(".parse-strip"));
    await alice.click();
    await page.locator(".profile-hero .instagram-id", { hasText: CASE_ID }).click({ button: "right" });
    await lookupMenu.click();
    await lookups.first().waitFor({ timeout: 60_000 });
    assert.match(await page.locator(".profile-hero").textContent(), /alice\.example/);
    assert.equal(await sidebar.locator(".profile-button", { hasText: "alice.example" }).count(), 1, "joined, not added");

    // The card names the account by its number, which looks it up again.
    const cardId = page.locator(".stored-lookup [data-fact='instagram_id']");
    assert.equal(await cardId.textContent(), `Instagram Id${CASE_ID}`);
    await cardId.locator(".instagram-id").click({ button: "right" });
    await lookupMenu.click();
    await page.waitForFunction(() => document.querySelectorAll(".stored-lookup").length === 2, null, { timeout: 60_000 });
    await page.locator(".stored-lookup").first().scrollIntoViewIfNeeded();
    await keepScreenshot(page, "instagram-lookup-again.png");
    assert.deepEqual(service.requests().filter((r) => r.path.startsWith("/uid/")).map((r) => r.path), ["/uid/1234567/", `/uid/${CASE_ID}/`, `/uid/${CASE_ID}/`]);

    // A rate limit, then the pause it starts.
    await page.getByRole("button", { name: "Return to Dashboard" }).click();
    await lookUp("4290000");
    await notice.getByText(/^Instagram is limiting lookups from this account right now\. Zarvo will wait 15 minutes/).waitFor({ timeout: 60_000 });
    await notice.getByRole("button", { name: "OK" }).click();
    await lookUp("1234567");
    await notice.getByText(/^Instagram is limiting lookups from this account, so Zarvo is not asking it again until \d{1,2}:\d{2} [AP]M\./).waitFor();
    await notice.getByRole("button", { name: "OK" }).click();
    assert.equal(service.requests().filter((r) => r.path === "/uid/1234567/").length, 1, "nothing sent while paused");
    for (const log of ["errors.log", "diagnostics.log"]) assert.equal(zarvo.log(log).includes("e2e-session"), false, log);
  });

  test("a file whose digest does not match fails with the long error in its own column; every file name stays readable", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    await appleCard(page).getByRole("button", { name: "Open" }).click();
    const win = appleWindow(page);
    await win.getByRole("button", { name: "Choose Folder..." }).click();
    await win.getByText(digestDest, { exact: true }).waitFor();
    await win.getByLabel("Download link").fill(misdigested.link);
    await win.getByLabel("Passphrase").fill(misdigested.passphrase);
    await win.getByRole("button", { name: "Start Download" }).click();
    await win.getByRole("region", { name: "Download result" }).getByText(/1 failed\./).waitFor({ timeout: 120_000 });
    const progress = win.getByRole("region", { name: "Download progress" });
    const failed = progress.getByRole("row").filter({ has: page.getByRole("cell", { name: misdigested.files[0].file_name, exact: true }) });
    assert.match(await failed.getByRole("cell").nth(4).textContent(), /SHA-256/);
    // A name wraps onto two lines at most, never a few letters a line.
    const lines = await progress.locator("tbody td:first-child").evaluateAll((cells) =>
      cells.map((cell) => {
        // One box per line the text is drawn on.
        const range = document.createRange();
        range.selectNodeContents(cell);
        return new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size;
      }),
    );
    assert.ok(lines.length >= 3 && lines.every((n) => n <= 2), `file name lines: ${lines}`);
    await keepScreenshot(page, "apple-download-digest-mismatch.png");
    await checkLayout(page, { name: "the Apple download window" });
    await win.getByRole("button", { name: "Close" }).click();
  });
});
