// Saving a large case from the front end in Debian's Chromium against
// `zarvo --serve`: a generated case of 200 MB of text (unless given) handed
// over piece by piece (writeCaseText: begin_text_upload, append_text_upload,
// write_saved_project_upload), against JSON.stringify of the same case and one
// write_text_file of the whole text:
//   node bench/saved_projects/case_text_save.mjs path/to/zarvo [megabytes]
// (after npm ci in frontend/; measure with a Release build). Prints both
// times, the fingerprint's time and the ratio, and the program's peak memory
// during each (its VmHWM, reset before each). A single command of more than
// the automation transport's 101 MiB body is refused (or the page runs out of
// memory building it); the reference is then also measured at 90 MB, with
// ours beside it, for a ratio.
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

const [program, megabytesArg] = process.argv.slice(2);
if (!program) {
  console.error("usage: node bench/saved_projects/case_text_save.mjs path/to/zarvo [megabytes]");
  process.exit(2);
}
process.env.ZARVO_BIN = path.resolve(program);
const { bundleForPage, eventually, startBrowser, startZarvo } = await import("../../tests/e2e/harness.mjs");
const megabytes = Number(megabytesArg ?? 200);
const work = mkdtempSync(path.join(tmpdir(), "zarvo-bench-case-save-"));

const script = bundleForPage(
  { writeCaseText: "storage/caseText.ts", caseTextFingerprint: "model/caseJson.ts", invokeCommand: "shell/index.ts" },
  `
const WORDS = "the meet call photo zebra crossing tonight money send address phone later ok yes no where when why car house park street".split(" ");

/** A saved case's text of about \`bytes\`: profiles whose raw data holds messages, as large returns give. */
function largeCase(bytes: number) {
  let s = 7;
  const next = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  const profiles: unknown[] = [];
  let size = 0;
  for (let p = 0; size < bytes; p++) {
    const messages: unknown[] = [];
    for (let m = 0; m < 2000 && size < bytes; m++) {
      const body = Array.from({ length: 80 }, () => WORDS[Math.floor(next() * WORDS.length)]).join(" ") + " \\u00e9\\ud83d\\ude00";
      const message = { id: "m" + p + "-" + m, author: "user" + p, sent: "2023-03-01 10:00:00 UTC", body, thread_id: "t" + (m % 40) };
      size += body.length + 90;
      messages.push(message);
    }
    profiles.push({ id: String(17841400000000000 + p), provider: "meta", displayName: "user" + p, raw: { meta_communications: messages } });
  }
  return {
    schemaVersion: 1,
    metadata: { id: "bench", name: "Bench", createdAt: "2025-01-01T00:00:00Z", updatedAt: "2025-01-01T00:00:00Z", sourcePaths: [], providerCount: 1, profileCount: profiles.length, caseNumber: null },
    snapshot: { activeCase: { providers: [{ key: "meta", profiles }] }, project: null, ownsUnsavedWorkspace: false },
    communicationBookmarks: {},
    mediaMode: "referenced",
    portable: false,
  };
}

let held: unknown = null;
(globalThis as any).__caseSaveBench = {
  build(megabytes: number) {
    held = largeCase(megabytes * 1e6);
    return JSON.stringify(held).length;
  },
  async ours() {
    const start = performance.now();
    await writeCaseText("bench", held, "benchmark");
    return performance.now() - start;
  },
  fingerprint() {
    const start = performance.now();
    caseTextFingerprint(held);
    return performance.now() - start;
  },
  async reference(path: string) {
    const start = performance.now();
    try {
      const content = JSON.stringify(held);
      await invokeCommand("write_text_file", { path, content });
      return { ms: performance.now() - start };
    } catch (error) {
      return { error: String(error) };
    }
  },
};
`,
);

const zarvo = await startZarvo();
// The program's peak resident memory since the last reset, in MiB.
const resetPeak = () => writeFileSync(`/proc/${zarvo.pid}/clear_refs`, "5");
const peakMib = () => Math.round(Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${zarvo.pid}/status`, "utf8"))[1]) / 1024);
const browser = await startBrowser();
try {
  let page;
  const freshPage = async () => {
    page = await browser.context.newPage();
    await page.goto(zarvo.pageUrl());
    await eventually(() => page.evaluate(() => document.readyState === "complete"), "the page");
    await page.evaluate(script);
  };
  await freshPage();

  const run = async (mb) => {
    const chars = await page.evaluate((n) => globalThis.__caseSaveBench.build(n), mb);
    resetPeak();
    const ours = await page.evaluate(() => globalThis.__caseSaveBench.ours());
    const oursPeak = peakMib();
    const fingerprint = await page.evaluate(() => globalThis.__caseSaveBench.fingerprint());
    const target = path.join(work, `reference-${mb}.json`);
    resetPeak();
    const reference = await page
      .evaluate((p) => globalThis.__caseSaveBench.reference(p), target)
      .catch((error) => ({ error: error.message.split("\n")[0] }));
    const saved = statSync(path.join(zarvo.savedCasesDir, "bench.json")).size;
    console.log(`case text: ${(chars / 1e6).toFixed(0)} M characters (saved file ${(saved / 1e6).toFixed(0)} MB)`);
    const referencePeak = peakMib();
    console.log(`  pieces through the upload commands and write_saved_project_upload: ${ours.toFixed(0)} ms, the program's peak ${oursPeak} MiB`);
    console.log(`  fingerprint over the same pieces: ${fingerprint.toFixed(0)} ms`);
    if (reference.error) {
      console.log(`  JSON.stringify and one write_text_file: refused (${reference.error})`);
      return false;
    }
    console.log(`  JSON.stringify and one write_text_file: ${reference.ms.toFixed(0)} ms, the program's peak ${referencePeak} MiB`);
    console.log(`  ratio (pieces / one command): ${(ours / reference.ms).toFixed(2)}`);
    return true;
  };

  if (!(await run(megabytes)) && megabytes > 90) {
    await page.close().catch(() => {});
    await freshPage();
    await run(90);
  }
} finally {
  await browser.stop();
  await zarvo.stop();
  rmSync(work, { recursive: true, force: true });
}
