// A page loaded again while the program parses a large return, in Chromium
// against `zarvo --serve` with the real back end: the reloaded page shows the
// parse's progress strip again and the return joins the case as it finishes,
// parsed once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { dismissBetaNotice, keepScreenshot, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-reload-parse-"));
after(() => rmSync(work, { recursive: true, force: true }));

// An Instagram return of 150,000 messages: its parse outlasts a reload of the page.
const largeReturn = execFileSync(
  "/usr/bin/python3",
  [
    "-c",
    `import sys; sys.path.insert(0, sys.argv[1]); import meta_return as m
path = sys.argv[2] + "/large-meta-return.zip"
open(path, "wb").write(m.zip_bytes({"Instagram/records.html": b"".join(m.stream_large_records(150000))}))
print(path)`,
    path.join(here, "../fixtures"),
    work,
  ],
  { encoding: "utf8" },
).trim();

describe("a reload while a return is parsed", () => {
  let zarvo;
  let browser;
  programAndBrowser({ dialogScript: { dialog_open: [largeReturn] } }, (started) => ({ zarvo, browser } = started));

  test("the reloaded page shows the parse's strip again, and the return joins the case once it is parsed", async () => {
    const { page } = browser;
    await page.setViewportSize({ width: 1280, height: 800 });
    const parses = recordCalls(page, "parse_workbook");
    const joins = recordCalls(page, "join_parse");
    await page.goto(zarvo.pageUrl("?test-probe"));
    await dismissBetaNotice(page);
    await page.getByRole("region", { name: "Dashboard" }).getByRole("button", { name: "Open File" }).click();
    const progress = page.getByRole("region", { name: "Parse progress" });
    await progress.filter({ hasText: "Reading Meta records" }).waitFor({ timeout: 60_000 });

    await page.reload();
    await progress.waitFor({ timeout: 60_000 });
    // The strip starts from where the program last said the parse stood, not from a bare "Parsing".
    assert.match(await progress.textContent(), /^META: .*large-meta-return\.zip/);
    await keepScreenshot(page, "parse-strip-after-reload.png");

    const sidebar = page.getByRole("complementary", { name: "Case sidebar" });
    await sidebar.getByRole("region", { name: "META" }).waitFor({ timeout: 400_000 });
    await progress.waitFor({ state: "detached" });
    const profiles = await page.evaluate(() => window.zarvoTestProbe.shownCase().providers.flatMap((group) => group.profiles.map((p) => p.id)));
    assert.deepEqual(profiles, ["17841400000000001"]);
    // Its work on the way was no parse cut short: nothing offered to resume it, which would have started it again.
    assert.equal(await page.getByRole("dialog", { name: "Resume the Interrupted Parse?" }).count(), 0);
    assert.equal(parses.length, 1);
    assert.equal(joins.length, 1);
  });
});
