// Profile reports and the help in Chromium against `zarvo --serve`: the HTML
// report of a fixture case of two profiles written through the real
// write_text_file and opened from disk, its paging, time display, downloads
// and links; the PDF report through the real back end; and the help opened
// from the Export window.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { freshProbePage, keepScreenshot, metaParseResult, programAndBrowser } from "./harness.mjs";

const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-reports-"));
after(() => rmSync(work, { recursive: true, force: true }));

const reportPath = path.join(work, "report.html");
const quietPath = path.join(work, "no-ips.html");
const pdfPath = path.join(work, "report.pdf");
const FIRST = "17841400000000001";
const SECOND = "100000000000042";

/** Two Meta profiles: the first with 11 IP rows, the second with X likes whose addresses came from the return. */
function parseResult() {
  const result = metaParseResult();
  result.profiles = result.profiles.filter((profile) => [FIRST, SECOND].includes(profile.profile_id));
  const [first, second] = result.profiles;
  first.ip_activity = Array.from({ length: 11 }, (_, i) => ({
    ip: `203.0.113.${i + 1}`,
    date_time: `2024-03-${String(i + 1).padStart(2, "0")}T14:05:00Z`,
    source_detail: "Login",
  }));
  second.x_likes = [
    { tweet_id: "1", full_text: "hostile", expanded_url: "javascript:document.body.dataset.ran='yes'" },
    { tweet_id: "2", full_text: "fine", expanded_url: "https://example.org/status/2" },
  ];
  return result;
}

const exportDialog = (page, name = "Export") => page.getByRole("dialog", { name });

/** Exports the profiles at the given positions of the profile tree in a format; resolves to the notice's first line. */
async function exportProfiles(page, { format, members }) {
  await page.evaluate((result) => window.zarvoTestProbe.openExhibitExport(result, [], {}, "America/New_York"), parseResult());
  await exportDialog(page).getByRole("button", { name: /^Export Profiles/ }).click();
  const dialog = exportDialog(page, "Export Profiles");
  const boxes = dialog.getByRole("group", { name: "Profiles" }).getByRole("checkbox");
  await boxes.first().uncheck();
  for (const member of members) await boxes.nth(2 + member).check();
  await dialog.getByRole("radio", { name: new RegExp(`^${format}`) }).check();
  if (format === "HTML") await dialog.getByRole("radio", { name: "Light" }).check();
  await dialog.getByRole("button", { name: /^Export \d+ Profiles?$/ }).click();
  const done = page.getByRole("dialog", { name: /^Export (Complete|Failed)$/ });
  await done.waitFor({ timeout: 120_000 });
  return done.locator("p, pre").first().textContent();
}

describe("profile reports", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [reportPath, quietPath, pdfPath] } }, (started) => ({ zarvo, browser } = started));

  test("the HTML report of two profiles, opened from disk: navigator, paging, raw times, IP download, links", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    assert.equal(await exportProfiles(page, { format: "HTML", members: [0, 1] }), "Selected profiles HTML exported successfully.");
    const html = readFileSync(reportPath, "utf8");
    assert.ok(!/<link|@import|src="https?:/i.test(html), "nothing is fetched when the file opens");

    const report = await browser.context.newPage();
    const requests = [];
    report.on("request", (request) => /^(file|blob|data):/.test(request.url()) || requests.push(request.url()));
    await report.setViewportSize({ width: 1280, height: 900 });
    await report.goto(pathToFileURL(reportPath).href);
    const anchor = `meta-${FIRST}`;
    const links = report.getByRole("navigation", { name: "Profiles" }).locator("a.profile-nav-link");
    assert.equal(await links.count(), 2);
    assert.match(await links.nth(0).textContent(), new RegExp(FIRST));
    assert.match(await links.nth(1).textContent(), new RegExp(SECOND));

    const ipSection = report.locator(`[id="${anchor}--section-ip-activity"]`);
    const rows = ipSection.locator("tr[data-table-row]");
    const visible = () => rows.evaluateAll((all) => all.filter((row) => !row.hidden).length);
    assert.equal(await visible(), 10);
    await ipSection.getByRole("button", { name: "More (1)" }).click();
    assert.equal(await visible(), 11);
    await ipSection.getByRole("button", { name: "Less" }).click();
    assert.equal(await visible(), 10);
    assert.equal(await ipSection.locator(".time-value-export").first().textContent(), "March 11, 2024, 10:05:00 AM EDT");
    await keepScreenshot(report, "profile-report-light.png");

    const zone = report.getByRole("combobox", { name: "Time zone" });
    assert.equal(await zone.isDisabled(), false);
    await report.getByRole("button", { name: "Raw Source" }).click();
    assert.equal(await zone.isDisabled(), true);
    assert.equal(await ipSection.locator(".time-value-export").first().textContent(), "2024-03-11T14:05:00Z");
    await report.getByRole("button", { name: "Normalized" }).click();

    const [download] = await Promise.all([report.waitForEvent("download"), ipSection.getByRole("button", { name: "Export IPs" }).click()]);
    assert.equal(download.suggestedFilename(), `${anchor}-ip-activity.csv`);
    const csv = readFileSync(await download.path(), "utf8").split("\n");
    assert.equal(csv[0], '"Time","IP:Port","Route","Status","Source"');
    assert.equal(csv.length, 12, "the header and all 11 rows, hidden ones too");
    assert.match(csv[1], /^"March 11, 2024, 10:05:00 AM EDT","203\.0\.113\.11","-","-","Login"$/);

    const [all] = await Promise.all([report.waitForEvent("download"), report.getByRole("button", { name: "Export All IPs" }).click()]);
    assert.equal(all.suggestedFilename(), "all-profiles-ip-activity.csv");
    const every = readFileSync(await all.path(), "utf8").split("\n");
    assert.equal(every[0], '"Date/Time (Eastern)","Date/Time (UTC)","IP","Return Source","Record Detail","Profile ID (Name / Account #)"');
    assert.equal(every.filter((line) => line.includes('"203.0.113.')).length, 11);

    await report.getByRole("button", { name: "Dark" }).click();
    assert.equal(await report.evaluate(() => document.body.className), "export-theme-dark");
    await keepScreenshot(report, "profile-report-dark.png");

    // The second profile's likes: the script address stays text, the web one asks first.
    const entries = await report.evaluate(() => history.length);
    await links.nth(1).click();
    const likes = report.locator(`[id="meta-${SECOND}--section-x-activity"]`);
    await likes.waitFor();
    assert.equal(await likes.getByText("javascript:document.body.dataset.ran='yes'").evaluate((node) => node.closest("a")), null);
    assert.equal(await likes.locator("a").count(), 1);
    assert.equal(await report.evaluate(() => location.hash), `#meta-${SECOND}`);
    assert.equal(await report.evaluate(() => history.length), entries, "navigation adds no history entry");
    const asked = new Promise((resolve) => report.once("dialog", (dialog) => resolve(dialog.message()) || dialog.dismiss()));
    await likes.getByRole("link", { name: "Open tweet" }).click();
    assert.match(await asked, /^Navigate to an external URL\?\n\nhttps:\/\/example\.org\/status\/2\n\n/);
    await keepScreenshot(report, "profile-report-dark-likes.png");
    assert.equal(await report.evaluate(() => document.body.dataset.ran), undefined);
    assert.deepEqual(requests, [], "the report asks the network for nothing");
    await report.close();
  });

  test("Export All IPs downloads nothing when no profile has IP rows", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    assert.equal(await exportProfiles(page, { format: "HTML", members: [1] }), "Selected profiles HTML exported successfully.");
    const report = await browser.context.newPage();
    await report.goto(pathToFileURL(quietPath).href);
    let downloads = 0;
    report.on("download", () => (downloads += 1));
    await report.getByRole("button", { name: "Export All IPs" }).click();
    await report.waitForTimeout(1500);
    assert.equal(downloads, 0);
    await report.close();
  });

  test("a PDF report of one profile through the real back end, its first page kept as a picture", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    assert.equal(await exportProfiles(page, { format: "PDF", members: [0] }), "Profile PDF report exported successfully.");
    assert.ok(existsSync(pdfPath));
    assert.equal(readFileSync(pdfPath).subarray(0, 5).toString(), "%PDF-");
    const artefacts = process.env.ZARVO_E2E_ARTEFACTS ?? work;
    mkdirSync(artefacts, { recursive: true });
    execFileSync("pdftoppm", ["-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdfPath, path.join(artefacts, "profile-report-pdf-page-1")]);
    assert.ok(existsSync(path.join(artefacts, "profile-report-pdf-page-1.png")));
  });

  test("the Export window's \"What is in each file?\" opens the help at Exporting media hash values", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const result = parseResult();
    result.profiles[0].media_store = { path: path.join(work, "none.sqlite"), count: 1, format: "sqlite" };
    await page.evaluate((r) => window.zarvoTestProbe.showParseResult(r), result);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Export", exact: true }).click();
    await exportDialog(page).getByRole("button", { name: /^Media Hash Values/ }).click();
    await exportDialog(page, "Export Media Hash Values").getByRole("button", { name: "What is in each file?" }).click();
    const help = page.getByRole("dialog", { name: "Help" });
    await help.getByRole("heading", { name: "Exporting media hash values" }).waitFor();
    assert.equal(await help.getByRole("navigation", { name: "Breadcrumb" }).textContent(), "Help › Media");
    assert.ok(await help.locator("td strong").filter({ hasText: "VICS JSON" }).count());
    await keepScreenshot(page, "help-topic.png");
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "detached" });
    await exportDialog(page, "Export Media Hash Values").waitFor();
    await page.keyboard.press("Escape");

    // The sidebar's Help opens home; a search lists its results.
    await page.getByRole("complementary", { name: "Case sidebar" }).getByRole("button", { name: "Help" }).click();
    await help.getByRole("heading", { name: "Zarvo Help" }).waitFor();
    await help.getByRole("searchbox", { name: "Search help" }).fill("time zone");
    await help.getByRole("heading", { name: "Search results" }).waitFor();
    await keepScreenshot(page, "help-search.png");
    await help.getByRole("button", { name: "Close help" }).click();

    await page.getByRole("complementary", { name: "Case sidebar" }).getByRole("button", { name: "About" }).click();
    const about = page.getByRole("dialog").filter({ hasText: "Compatible Data Sources" });
    assert.match(await about.textContent(), /Version \d/);
    await keepScreenshot(page, "about.png");
    await about.getByRole("button", { name: "OK" }).click();
  });
});
