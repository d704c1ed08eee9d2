// Writing the cellular records workbook: 100,000 rows of 20 columns (times,
// numbers, names, cells, notes and a few numeric columns, some cells
// coloured) with the front end's own writer, against SheetJS (xlsx) and
// exceljs writing the same sheet with a frozen bold header:
//   node bench/cellular_table/workbook.mjs [rows]
// (after npm ci in frontend/). Each writer runs in a process of its own, so
// its peak memory is its own; each file is then opened by openpyxl (Debian's
// python3-openpyxl) and its rows counted. Prints time, size and peak memory of
// each, and the ratios.
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";

const here = fileURLToPath(import.meta.url);
const require = createRequire(path.join(path.dirname(here), "../../frontend/package.json"));
const [mode, writer, rowsArg, out] = process.argv.slice(2);

const HEADER = [
  "Date/Time (CDT)", "Date/Time (UTC)", "Target #", "Target Name", "Type", "Direction", "Calling Number", "Calling Name", "Called Number",
  "Called Name", "Duration", "Duration (seconds)", "Tower", "Cells", "Cell Latitude", "Cell Longitude", "Azimuth", "Tech", "Tower List", "Notes",
];
const KINDS = ["Voice", "SMS", "Data", "Timing Advance"];
const COLOURS = ["#e6194b", "#3cb44b", "#4363d8", "#ffe119"];

/** The same rows for every writer: a styled cell is {value, color, fill}. */
function sheetRows(count) {
  let seed = 7;
  const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const rows = [];
  for (let i = 0; i < count; i++) {
    const at = new Date(Date.UTC(2024, 2, 1) + i * 37_000);
    const other = `(312) 555-${String(1000 + Math.floor(next() * 9000))}`;
    const named = i % 7 === 0;
    const colour = COLOURS[i % COLOURS.length];
    const seconds = Math.floor(next() * 900);
    rows.push([
      at.toLocaleString("en-US", { timeZone: "America/Chicago" }) + " CDT",
      at.toISOString().replace("T", " ").slice(0, 19) + " UTC",
      "(312) 555-0100",
      "Ann",
      KINDS[i % 4],
      i % 2 ? "Outgoing" : "Incoming",
      named ? { value: other, fill: colour, color: "#000000" } : other,
      named ? { value: "Bob & Co <west>", fill: colour, color: "#000000" } : "",
      "(312) 555-0100",
      "Ann",
      `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`,
      seconds,
      String(1 + (i % 400)),
      `${1000 + (i % 300)}-${i % 3}`,
      41.8 + next() * 0.2,
      -87.7 + next() * 0.2,
      [0, 120, 240][i % 3],
      "4G",
      "AT&T 2024-03",
      i % 5 === 0 ? "Not mapped: Wi-Fi call: the carrier keeps no cell site for it." : "",
    ]);
  }
  return rows;
}

const plain = (cell) => (cell !== null && typeof cell === "object" ? cell.value : cell);
const argbOf = (hex) => `FF${hex.slice(1).toUpperCase()}`;

async function ours(rows) {
  const script = bundleForPage({ writeWorkbook: "cellular/table/workbook.ts" }, "(globalThis as any).__writeWorkbook = writeWorkbook;");
  vm.runInThisContext(script);
  const start = performance.now();
  const bytes = globalThis.__writeWorkbook([{ name: "Records", header: HEADER, rows }]);
  return { ms: performance.now() - start, bytes };
}

async function sheetjs(rows) {
  const XLSX = require("xlsx");
  const start = performance.now();
  const sheet = XLSX.utils.aoa_to_sheet([HEADER, ...rows.map((r) => r.map(plain))]);
  // The community build writes no cell styles; the pane and widths it does.
  sheet["!cols"] = HEADER.map(() => ({ wch: 20 }));
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet, "Records");
  book.Workbook = { Views: [{}] };
  const bytes = XLSX.write(book, { type: "buffer", bookType: "xlsx", compression: true });
  return { ms: performance.now() - start, bytes };
}

async function exceljs(rows) {
  const ExcelJS = require("exceljs");
  const start = performance.now();
  const book = new ExcelJS.Workbook();
  const sheet = book.addWorksheet("Records", { views: [{ state: "frozen", ySplit: 1, topLeftCell: "A2" }] });
  sheet.addRow(HEADER).font = { bold: true };
  for (const row of rows) {
    const added = sheet.addRow(row.map(plain));
    row.forEach((cell, c) => {
      if (cell === null || typeof cell !== "object") return;
      const target = added.getCell(c + 1);
      target.font = { color: { argb: argbOf(cell.color) } };
      target.fill = { type: "pattern", pattern: "solid", fgColor: { argb: argbOf(cell.fill) } };
    });
  }
  const bytes = Buffer.from(await book.xlsx.writeBuffer());
  return { ms: performance.now() - start, bytes };
}

const WRITERS = { ours, sheetjs, exceljs };
const NAMES = { ours: "Zarvo", sheetjs: "SheetJS (xlsx)", exceljs: "exceljs" };

if (mode === "one") {
  const rows = sheetRows(Number(rowsArg));
  const { ms, bytes } = await WRITERS[writer](rows);
  writeFileSync(out, bytes);
  process.stdout.write(JSON.stringify({ ms, peakMiB: process.resourceUsage().maxRSS / 1024 }));
} else {
  const count = Number(process.argv[2] ?? 100_000);
  const work = mkdtempSync(path.join(tmpdir(), "zarvo-bench-workbook-"));
  try {
    const results = {};
    for (const name of Object.keys(WRITERS)) {
      const file = path.join(work, `${name}.xlsx`);
      const run = spawnSync(process.execPath, ["--max-old-space-size=8192", here, "one", name, String(count), file], { encoding: "utf8", maxBuffer: 1 << 20 });
      if (run.status !== 0) throw new Error(`${name} failed: ${run.stderr}`);
      const opened = execFileSync(
        "/usr/bin/python3",
        ["-W", "ignore", "-c", "import sys, openpyxl\nsheet = openpyxl.load_workbook(sys.argv[1], read_only=True)['Records']\nprint(sum(1 for _ in sheet.iter_rows()) - 1)", file],
        { encoding: "utf8" },
      ).trim();
      if (Number(opened) !== count) throw new Error(`${name}: openpyxl read ${opened} rows`);
      results[name] = { ...JSON.parse(run.stdout), size: statSync(file).size };
    }
    for (const [name, r] of Object.entries(results))
      console.log(
        `${NAMES[name]}: ${count.toLocaleString("en-US")} rows x ${HEADER.length} columns in ${r.ms.toFixed(0)} ms, ${(r.size / 2 ** 20).toFixed(1)} MiB, peak memory ${r.peakMiB.toFixed(0)} MiB; openpyxl read every row`,
      );
    const { ours: z, sheetjs: s, exceljs: e } = results;
    console.log(`ratio Zarvo / SheetJS: time ${(z.ms / s.ms).toFixed(2)}, size ${(z.size / s.size).toFixed(2)}`);
    console.log(`ratio Zarvo / exceljs: time ${(z.ms / e.ms).toFixed(2)}, size ${(z.size / e.size).toFixed(2)}`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}
