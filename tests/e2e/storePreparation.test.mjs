// A message store from an older case, which no parse of this program has
// prepared, opened in the message reader: the reader shows the store's
// preparation with its progress and a Cancel before the first page, says so
// plainly when it is cancelled, prepares it again when asked, and then reads
// the first page as for any store.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, describe, test } from "node:test";
import { eventually, freshProbePage, keepScreenshot, metaParseResult, openFromSection, programAndBrowser, recordCalls } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-preparation-"));
after(() => rmSync(work, { recursive: true, force: true }));
// Enough messages for the preparation to take seconds under the sanitizers.
const COUNT = 200_000;

/** The program's own answer to a command. */
function call(name, args) {
  return JSON.parse(execFileSync(process.env.ZARVO_BIN, ["call", name, JSON.stringify(args)], { encoding: "utf8" }));
}

describe("an old message store in the reader", () => {
  let zarvo;
  let browser;
  programAndBrowser(undefined, (started) => ({ zarvo, browser } = started));

  test("is prepared with its progress and a Cancel before the first page", async () => {
    const { page } = browser;
    const stores = path.join(work, "stores");
    execFileSync("/usr/bin/python3", [path.join(here, "../fixtures/message_stores.py"), path.join(here, "../../backend/schema/messages.sql"), stores, String(COUNT)]);
    const store = path.join(stores, "messages.sqlite");
    assert.deepEqual(call("message_store_needs_preparation", { path: store }), { needed: true });
    const result = metaParseResult();
    const alice = result.profiles.find((profile) => profile.profile_id === "17841400000000001");
    alice.meta_message_store = { path: store, count: COUNT, format: "sqlite" };
    await freshProbePage(page, zarvo);
    const preparations = recordCalls(page, "prepare_message_store");
    // The workspace's autosave keeps its own copy of the case's stores, which
    // the page reads from then on: the reader is opened once it is made.
    const saved = page.waitForResponse((response) => new URL(response.url()).pathname === "/ipc/write_saved_project", { timeout: 120_000 });
    await page.evaluate((shown) => window.zarvoTestProbe.showParseResult(shown, "meta:17841400000000001"), result);
    assert.equal((await saved).status(), 200);
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await eventually(() => preparations.length > 0, "the store's preparation");
    const copied = preparations[0].path;
    assert.ok(copied.startsWith(zarvo.savedCasesDir), copied);

    const preparation = page.getByRole("region", { name: "Message preparation" });
    const status = preparation.getByRole("status");
    // Its figures are the rows it orders, as the program counts them.
    await status.filter({ hasText: /^Step 1 of 6: Ordering messages by time \((?!0 of)[\d,]+ of 200,000 messages\)/ }).waitFor();
    assert.equal(await page.locator(".message-reader").count(), 0, "no page before the preparation");
    await keepScreenshot(page, "store-preparation-progress.png");

    await status.getByRole("button", { name: "Cancel" }).click();
    await preparation.getByText("Preparing the messages was canceled. They can be read once the preparation has run to its end.").waitFor();
    assert.equal(await preparation.getByRole("alert").count(), 0);
    assert.equal(await page.locator(".message-reader").count(), 0);
    assert.deepEqual(call("message_store_needs_preparation", { path: copied }), { needed: true });
    await keepScreenshot(page, "store-preparation-canceled.png");

    // Every figure the preparation shows from here on, as it is drawn.
    await page.evaluate(() => {
      window.preparationTexts = [];
      new MutationObserver(() => {
        const text = document.querySelector(".store-preparation-progress[role=status] span")?.textContent;
        if (text && text !== window.preparationTexts.at(-1)) window.preparationTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await preparation.getByRole("button", { name: "Prepare Messages" }).click();
    await status.filter({ hasText: /^Step \d of 6: / }).waitFor();
    await page.locator(".reader-count", { hasText: "200,000 messages" }).waitFor({ timeout: 400_000 });
    // The later stages count the store's rows as they pass them too.
    const shown = await page.evaluate(() => window.preparationTexts);
    const counted = shown.filter((text) => /\(/.test(text));
    assert.ok(counted.every((text) => / of 200,000 messages\)$/.test(text)), shown.join("\n"));
    assert.ok(
      counted.some((text) => /^Step [2-6] of 6: .* \((?!0 of)[\d,]+ of 200,000 messages\)$/.test(text)),
      shown.join("\n"),
    );
    await page.locator("[data-chat-row]").first().waitFor();
    assert.equal(await preparation.count(), 0);
    assert.equal(preparations.at(-1).path, copied);
    assert.deepEqual(call("message_store_needs_preparation", { path: copied }), { needed: false });

    // Opened again, the prepared store goes straight to its first page.
    await page.getByRole("button", { name: /^Close / }).first().click();
    await openFromSection(page.locator('[data-section-key="communications"]').getByRole("button", { name: /^Open / }));
    await page.locator("[data-chat-row]").first().waitFor();
    assert.equal(await preparation.count(), 0);
  });
});
