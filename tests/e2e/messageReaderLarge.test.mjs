// The message reader over a store of 200,000 generated messages, named by a
// case shown as a parse checkpoint restores it: the DOM holds a few hundred
// rows at most, and the page's memory stays flat while 50,000 messages scroll by.
// (The benchmark bench/message_reader/reader_scroll.mjs makes the same check
// on 1,000,000 on the Release build; here the sanitizer build's first
// preparation of a store that large would take most of a browser test file's
// time on a small machine.)
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { freshProbePage, metaParseResult, openFromSection, programAndBrowser } from "./harness.mjs";
import { heapAfterCollection, scrollThrough } from "./readerMemory.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-reader-large-"));
after(() => rmSync(work, { recursive: true, force: true }));
const COUNT = 200_000;

describe("the message reader on 200,000 messages", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("keeps a few hundred rows in the DOM and its memory flat while 50,000 messages scroll by", async () => {
    const { page } = browser;
    const stores = path.join(work, "stores");
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, String(COUNT)]);
    const result = metaParseResult();
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    alice.meta_message_store = { path: path.join(stores, "messages.sqlite"), count: COUNT, format: "sqlite" };
    await freshProbePage(page, zarvo);
    await page.setViewportSize({ width: 1280, height: 2000 });
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    // The first open prepares the store (its sort keys) once: minutes under the sanitizers.
    await page.locator(".reader-count", { hasText: "200,000 messages" }).waitFor({ timeout: 400_000 });
    await page.locator("[data-chat-row]").first().waitFor();

    const warm = await scrollThrough(page, 5_000);
    const before = await heapAfterCollection(page);
    const elementsBefore = await page.evaluate(() => document.getElementsByTagName("*").length);
    const through = await scrollThrough(page, 55_000);
    const afterScroll = await heapAfterCollection(page);
    const elementsAfter = await page.evaluate(() => document.getElementsByTagName("*").length);
    console.log(
      `rows drawn at most: ${Math.max(warm.most, through.most)}; heap ${(before / 2 ** 20).toFixed(1)} MiB -> ${(afterScroll / 2 ** 20).toFixed(1)} MiB; elements ${elementsBefore} -> ${elementsAfter}`,
    );
    assert.ok(through.first >= 55_000, `reached row ${through.first}`);
    assert.ok(Math.max(warm.most, through.most) <= 300, `${through.most} rows drawn`);
    // Flat: what 50,000 messages leave behind is no more than a few pages' worth.
    assert.ok(afterScroll - before < 12 * 2 ** 20, `heap grew ${((afterScroll - before) / 2 ** 20).toFixed(1)} MiB`);
    assert.ok(Math.abs(elementsAfter - elementsBefore) < 2_000, `${elementsBefore} -> ${elementsAfter} elements`);
  });
});
