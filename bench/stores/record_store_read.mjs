// A record store of 1,000,000 rows read whole by the front end in Debian's
// Chromium, page by page through the real read_record_store_page of
// `zarvo --serve`, against the sqlite3 shell's `.mode json` export of the same
// table:
//   node bench/stores/record_store_read.mjs path/to/zarvo [rows]
// (after npm ci in frontend/; measure with a Release build). Prints both
// times and the ratio.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const [program, rowsArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: node bench/stores/record_store_read.mjs path/to/zarvo [rows]");
  process.exit(2);
}
process.env.ZARVO_BIN = path.resolve(program);
const { bundleForPage, eventually, startBrowser, startZarvo } = await import("../../tests/e2e/harness.mjs");

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, "../..");
const rows = Number(rowsArg ?? 1_000_000);
const work = mkdtempSync(path.join(tmpdir(), "zarvo-bench-record-store-"));
const store = path.join(work, "records.sqlite");

execFileSync("/usr/bin/python3", [path.join(root, "tests/fixtures/case_stores.py"), path.join(root, "backend/schema"), work], {
  input: JSON.stringify({
    "records.sqlite": {
      schema: "records",
      rows: [{
        identity: "{n}",
        sort_key: "2024-01-01T00:00:00Z",
        payload: { id: "{n}", time: "2024-01-01T00:00:00Z", kind: "Visit", title: "Page {n}", url: "https://example.com/{n}", app: "Browser" },
        repeat: rows,
      }],
    },
  }),
});

const script = bundleForPage(
  { readWholeRecordStore: "model/storeReading.ts" },
  `(globalThis as any).__zarvoTimeRead = async (path: string) => {
    const start = performance.now();
    const { rows } = await readWholeRecordStore({ path, field: "ufdr_web_history" });
    return { ms: performance.now() - start, rows: rows.length };
  };`,
);

const zarvo = await startZarvo();
const browser = await startBrowser();
try {
  const { page } = browser;
  await page.goto(zarvo.pageUrl());
  await eventually(() => page.evaluate(() => document.readyState === "complete"), "the page");
  await page.evaluate(script);
  const read = await page.evaluate((p) => globalThis.__zarvoTimeRead(p), store);
  if (read.rows !== rows) throw new Error(`read ${read.rows} rows of ${rows}`);

  const start = process.hrtime.bigint();
  execFileSync("sqlite3", [store, ".mode json", "SELECT bucket, payload FROM records ORDER BY row_id"], { stdio: ["ignore", "ignore", "inherit"] });
  const shellMs = Number(process.hrtime.bigint() - start) / 1e6;

  console.log(`rows: ${rows}`);
  console.log(`front end, read whole through read_record_store_page: ${read.ms.toFixed(0)} ms`);
  console.log(`sqlite3 shell, .mode json export: ${shellMs.toFixed(0)} ms`);
  console.log(`ratio (front end / sqlite3): ${(read.ms / shellMs).toFixed(2)}`);
} finally {
  await browser.stop();
  await zarvo.stop();
  rmSync(work, { recursive: true, force: true });
}
