// Smart Analysis over a generated store of many messages in Chromium against
// `zarvo --serve`: the screen shows the program's "reading" progress through
// the store (each row scanned as it is read), then the scan's end and its
// report; Cancel ends a run quietly, and the screen is ready for another run.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { eventually, freshProbePage, keepScreenshot, metaParseResult, openFromSection, programAndBrowser } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-contacts-large-"));
after(() => rmSync(work, { recursive: true, force: true }));
const COUNT = 500_000;
const TOTAL = COUNT.toLocaleString("en-US");

describe(`Smart Analysis of ${TOTAL} messages`, () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("reading, then the scan's end and the report; Cancel ends a run quietly and another can start", async () => {
    const { page } = browser;
    const stores = path.join(work, "stores");
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, String(COUNT)]);
    const result = metaParseResult();
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    alice.meta_message_store = { path: path.join(stores, "messages.sqlite"), count: COUNT, format: "sqlite" };
    await freshProbePage(page, zarvo);
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    // The first open prepares the store (its sort keys) once: minutes under the sanitizers.
    await page.locator(".reader-count", { hasText: `${TOTAL} messages` }).waitFor({ timeout: 600_000 });

    const dialog = page.getByRole("dialog", { name: /^Smart Analysis/ });
    const status = dialog.locator(".smart-analysis-progress");
    // Every progress text the screen shows, in order, read as the page draws it.
    await page.evaluate(() => {
      window.shownProgress = [];
      new MutationObserver(() => {
        const text = document.querySelector(".smart-analysis-progress span")?.textContent ?? "";
        if (text && window.shownProgress.at(-1) !== text) window.shownProgress.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const shown = () => page.evaluate(() => window.shownProgress);
    await page.locator(".message-reader").getByRole("button", { name: "Smart Analysis" }).click();
    await eventually(async () => (await shown()).some((text) => text.startsWith("Reading: ")), "reading progress", 300_000);
    await keepScreenshot(page, "smart-analysis-progress.png");
    await dialog.locator(".smart-analysis-analyzed", { hasText: `${TOTAL} items analyzed` }).waitFor({ timeout: 300_000 });
    const texts = (await shown()).filter((text) => /^\w+: [\d,]+ of /.test(text));
    for (const text of texts.slice(0, -1)) assert.match(text, new RegExp(`^Reading: [\\d,]+ of ${TOTAL}$`));
    assert.match(texts.at(-1), new RegExp(`^(Reading: [\\d,]+|Scanning: ${TOTAL}) of ${TOTAL}$`));
    const counts = texts.map((text) => Number(text.split(" ")[1].replaceAll(",", "")));
    assert.ok(counts.every((count, i) => i === 0 || count >= counts[i - 1]), `rows done only grow: ${texts.join(" / ")}`);

    // Run Again, cancelled while it reads: it ends quietly, with no report and no failure, ready for another run.
    await page.evaluate(() => (window.shownProgress = []));
    await dialog.getByRole("button", { name: "Run Again" }).click();
    await eventually(async () => (await shown()).some((text) => text.startsWith("Reading: ")), "the second run reading");
    await status.getByRole("button", { name: "Cancel" }).click();
    await status.getByText("Smart Analysis was canceled.").waitFor();
    assert.ok(!(await shown()).some((text) => text.startsWith("Scanning: ")), "cancelled before its scan ended");
    assert.equal(await dialog.getByRole("alert").count(), 0, "a cancel is no failure");
    assert.equal(await dialog.locator(".smart-analysis-analyzed").count(), 0, "a cancelled run shows no report");
    await keepScreenshot(page, "smart-analysis-canceled.png");
    await status.getByRole("button", { name: "Run Smart Analysis" }).click();
    await eventually(async () => (await shown()).some((text) => text.startsWith("Reading: ")), "a third run");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});
