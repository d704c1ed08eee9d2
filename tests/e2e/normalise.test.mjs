// The value-normalisation table, run inside the page the program serves, in
// Chromium and in several machine zones: the same texts must read the same in
// the browser engine as they do under Node.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { startBrowser, startZarvo } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.join(here, "../../frontend");

// The table is not part of the shipped bundle: it is bundled here on its own
// and added to the page, where it runs against the page's engine.
function bundleTable() {
  const work = mkdtempSync(path.join(tmpdir(), "zarvo-e2e-normalise-"));
  try {
    const entry = path.join(work, "entry.ts");
    const cases = path.join(frontend, "src/model/normalise.cases.ts");
    writeFileSync(entry, `import { runNormaliseCases } from ${JSON.stringify(cases)};\n` +
      "(globalThis as any).__zarvoNormalise = () => runNormaliseCases();\n");
    const out = path.join(work, "table.js");
    execFileSync(path.join(frontend, "node_modules/.bin/rolldown"), [entry, "--format", "iife", "--file", out],
      { cwd: frontend, stdio: ["ignore", "ignore", "inherit"] });
    return readFileSync(out, "utf8");
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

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
        await browser.page.addScriptTag({ content: script });
        const failures = await browser.page.evaluate(() => globalThis.__zarvoNormalise());
        assert.deepEqual(failures, []);
      } finally {
        await browser.stop();
      }
    });
  }
});
