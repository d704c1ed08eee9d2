// The HTML profile report of one profile with 200,000 IP rows (unless given),
// rendered by the report renderer and opened from disk in Debian's Chromium:
//   node bench/reports/profile_report_open.mjs [rows]
// (after npm ci in frontend/). Prints the report's size against the
// IP-activity CSV of the same rows (every cell quoted, as the report's own
// download writes it), and the time until the page has loaded and drawn,
// against a plain HTML table of the same rows, with the ratios.
import { createRequire } from "node:module";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.join(here, "../../frontend");
const require = createRequire(path.join(frontend, "package.json"));
const { chromium } = require("playwright-core");
const { build } = require("vite");

const count = Number(process.argv[2] ?? 200_000);

const work = mkdtempSync(path.join(tmpdir(), "zarvo-bench-report-"));
try {
  // The renderer imports the program's style sheet as text, which only the front end's own build reads.
  const entry = path.join(work, "entry.ts");
  writeFileSync(
    entry,
    `import { render } from ${JSON.stringify(path.join(frontend, "src/exports/report/profileReportRenderer.ts"))};\n` +
      `import { writeCsv } from ${JSON.stringify(path.join(frontend, "src/model/csv.ts"))};\n` +
      "(globalThis as any).__report = { render, writeCsv };\n",
  );
  const output = await build({
    root: frontend,
    configFile: false,
    logLevel: "silent",
    define: { __BUILD_DATE__: JSON.stringify("bench") },
    build: { write: false, minify: false, lib: { entry, formats: ["iife"], name: "ZarvoReportBench", fileName: () => "bench.js" } },
  });
  const chunk = [output].flat()[0].output.find((item) => item.type === "chunk");
  new Function(chunk.code)();
  const { render, writeCsv } = globalThis.__report;

  const ipAddresses = [];
  const csvRows = [["Time", "IP:Port", "Route", "Status", "Source"]];
  const plainRows = [];
  const start = Date.UTC(2024, 0, 1);
  for (let i = 0; i < count; i++) {
    const time = new Date(start + i * 37_000).toISOString().replace(".000", "");
    const ip = `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}:${1024 + (i % 50000)}`;
    const row = { ip, dateTime: time, route: i % 2 ? "WAN" : "LTE", status: "Success", sourceDetail: "Login", count: 1 };
    ipAddresses.push(row);
    csvRows.push([time, ip, row.route, row.status, row.sourceDetail]);
    plainRows.push(`<tr><td>${time}</td><td>${ip}</td><td>${row.route}</td><td>${row.status}</td><td>${row.sourceDetail}</td></tr>`);
  }
  const profile = {
    id: "1", provider: "google", providerLabel: "GOOGLE ACCOUNT", profileIdLabel: "GAIA ID", displayName: "bench", primaryIdentifier: "",
    confidence: "high", contact: { names: [], usernames: [], emails: [], phoneNumbers: [], addresses: [] }, identifiers: [], billingProfiles: [],
    devices: [], ipAddresses, googleVoice: [], activityAggregates: [], metaMachines: [], locationRecords: [], emailEvidence: [], raw: {},
  };
  const details = { caseNumber: "B-1", caseName: "", agency: "", investigator: "", notes: "", timeZone: "America/New_York", investigatorTitleShown: "Investigator" };

  const rendering = performance.now();
  const html = render("Zarvodesk Dashboard - B-1", "Generated now | Profiles: 1", [profile], details, "light");
  const renderMs = performance.now() - rendering;
  const reportPath = path.join(work, "report.html");
  writeFileSync(reportPath, html);
  const csvPath = path.join(work, "ip-activity.csv");
  writeFileSync(csvPath, writeCsv(csvRows, "quoted-lf"));
  const plainPath = path.join(work, "plain.html");
  writeFileSync(
    plainPath,
    `<!doctype html><html><head><meta charset="utf-8"></head><body><table><thead><tr><th>Time</th><th>IP:Port</th><th>Route</th><th>Status</th><th>Source</th></tr></thead><tbody>${plainRows.join("")}</tbody></table></body></html>`,
  );
  const size = statSync(reportPath).size;
  const csvSize = statSync(csvPath).size;
  console.log(`report of ${count} IP rows rendered in ${renderMs.toFixed(0)} ms: ${(size / 1024 / 1024).toFixed(1)} MB; IP-activity CSV ${(csvSize / 1024 / 1024).toFixed(1)} MB`);
  console.log(`ratio report size / CSV size: ${(size / csvSize).toFixed(2)}`);

  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
  try {
    const open = async (file) => {
      const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
      const begun = performance.now();
      await page.goto(pathToFileURL(file).href, { waitUntil: "load", timeout: 0 });
      // Until a frame has been drawn after the page's scripts ran.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const ms = performance.now() - begun;
      await page.close();
      return ms;
    };
    const report = await open(reportPath);
    const plain = await open(plainPath);
    console.log(`opened and drawn: report ${report.toFixed(0)} ms, plain table ${plain.toFixed(0)} ms`);
    console.log(`ratio report / plain table: ${(report / plain).toFixed(2)}`);
  } finally {
    await browser.close();
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
