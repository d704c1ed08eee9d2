// The value-normalisation table, run inside the page the program serves, in
// Chromium and in several machine zones: the same texts must read the same in
// the browser engine as they do under Node.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { bundleForPage, startBrowser, startZarvo } from "./harness.mjs";

// The table is not part of the shipped bundle: it is bundled here on its own
// and added to the page, where it runs against the page's engine.
const bundleTable = () =>
  bundleForPage({ runNormaliseCases: "model/case/normalise.cases.ts" },
    "(globalThis as any).__zarvoNormalise = () => runNormaliseCases();");

describe("value normalisation in the browser engine", () => {
  let zarvo;
  let script;
  before(async () => {
    script = bundleTable();
    zarvo = await startZarvo();
  });
  after(async () => {
    await zarvo?.stop();
  });

  for (const timezoneId of ["UTC", "America/Los_Angeles", "Asia/Kolkata", "Australia/Lord_Howe"]) {
    test(`every case reads as expected in ${timezoneId}`, async () => {
      const browser = await startBrowser({ timezoneId });
      try {
        await browser.page.goto(zarvo.pageUrl());
        await browser.page.evaluate(script);
        const failures = await browser.page.evaluate(() => globalThis.__zarvoNormalise());
        assert.deepEqual(failures, []);
      } finally {
        await browser.stop();
      }
    });
  }
});
