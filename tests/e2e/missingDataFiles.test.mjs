// Zarvo ships without a TAC table and an ASN database. Without them the IMEI
// checker still tests the check digit and Export IPs still writes its sheet,
// and each says which file, put where, would give what it leaves out.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { freshProbePage, keepScreenshot, metaParseResult, programAndBrowser } from "./harness.mjs";

const saveFolder = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-data-files-"));
const savedCsv = path.join(saveFolder, "zarvodesk-ip-export.csv");
after(() => rmSync(saveFolder, { recursive: true, force: true }));

describe("without the data files this version does not ship", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_save: [savedCsv] } }, (started) => ({ zarvo, browser } = started));

  test("the IMEI checker tests the check digit and names the TAC table that would name the handset", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const checker = page.locator(".imei-checker");
    await checker.getByRole("textbox", { name: "IMEI" }).fill("353285101234565");
    await checker.getByRole("button", { name: "Check" }).click();
    const answer = checker.getByRole("status");
    await answer.getByText("resources/tac/tac.tsv", { exact: false }).waitFor();
    assert.equal(
      await answer.textContent(),
      "The check digit is right.No TAC table is installed with Zarvo, so the handset cannot be named. Put one at " +
        "resources/tac/tac.tsv beside the program and start Zarvo again.",
    );
    await checker.scrollIntoViewIfNeeded();
    await keepScreenshot(page, "imei-checker-without-tac-table.png");
  });

  test("Export IPs writes the sheet with an empty operator column and names the ASN database that would fill it", async () => {
    const { page } = browser;
    await freshProbePage(page, zarvo);
    const result = metaParseResult();
    result.profiles[0].ip_activity = [{ ip: "203.0.113.9", date_time: "2024-01-05T10:00:00Z", source_detail: "Login" }];
    await page.evaluate((parsed) => window.zarvoTestProbe.showParseResult(parsed), result);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Export", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Export" });
    await dialog.getByRole("button", { name: /^Export IPs/ }).click();
    await page.getByRole("button", { name: "Export IPs", exact: true }).click();
    const done = page.getByRole("dialog", { name: "Export Complete" });
    await done.waitFor();
    assert.equal(
      await done.locator("p").first().textContent(),
      "All IPs CSV exported successfully. No ASN database is installed with Zarvo, so the network operator column is " +
        "empty. Put one at resources/geoip/dbip-asn-lite.mmdb beside the program and start Zarvo again.",
    );
    await keepScreenshot(page, "export-ips-without-asn-database.png");
    const [header, row] = readFileSync(savedCsv, "utf8").split("\r\n");
    const operator = header.split('","').indexOf("ISP / Network Operator");
    assert.ok(operator > 0, header);
    assert.match(row, /"203\.0\.113\.9"/);
    assert.equal(row.split('","')[operator], "", "the operator column is empty");
  });
});
