// Sorting the cellular records table: 100,000 records by Time (seconds of
// the day read from the shown time, AM and PM honoured) and by Other Party
// (the shown number and name, numeric-aware), with the table's own sort
// against @tanstack/table-core's sorted row model over the same keys:
//   node bench/cellular_table/table_sort.mjs [rows]
// (after npm ci in frontend/). Both read their keys through the table's cell
// texts in a fresh run each round. Prints the median of 3 rounds of each, the
// ratios and the peak heap.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../frontend/package.json"));
const { createTable, getCoreRowModel, getSortedRowModel } = require("@tanstack/table-core");
const count = Number(process.argv[2] ?? 100_000);
const ROUNDS = 3;

// The table's modules read the page's settings when loaded: Node stands in for the window.
globalThis.window ??= globalThis;
vm.runInThisContext(
  bundleForPage(
    { "COL, sortKey, sortRows": "cellular/table/cellularTable.ts", formatInstantInZone: "model/zones.ts" },
    "(globalThis as any).__table = { COL, sortKey, sortRows, formatInstantInZone };",
  ),
);
const { COL, sortKey, sortRows, formatInstantInZone } = globalThis.__table;

function records(n) {
  let seed = 11;
  const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const person = { key: "p", label: "(312) 555-0100", carrier: "att", network: "att", color: "#2563eb", number: "13125550100", productionDate: "", events: [], places: new Map() };
  return Array.from({ length: n }, (_, i) => {
    const event = {
      id: `r${i}`,
      kind: "voice",
      start: new Date(Date.UTC(2024, 2, 1) + Math.floor(next() * 90 * 86_400_000)).toISOString(),
      other: i % 11 === 0 ? "" : `1312555${String(Math.floor(next() * 10_000)).padStart(4, "0")}`,
      cells: [],
    };
    return { key: `p|${event.id}`, person, event };
  });
}

const rows = records(count);
const names = new Map([...Array(300)].map((_, i) => [`1312555${String(i * 30).padStart(4, "0")}`, `Name ${i}`]));
// The case's formatter, cached per time as the page's would not be: both sides pay it once per row.
const ctx = () => {
  const shown = new Map();
  return {
    formatTime: (iso) => shown.get(iso) ?? shown.set(iso, formatInstantInZone(Date.parse(iso), "America/Chicago")).get(iso),
    durationStyle: "mmss",
    names,
    nameRecord: Object.fromEntries(names),
    towers: new Map(),
  };
};

function tanstack(id, c) {
  const state = { sorting: [{ id: "key", desc: false }], columnPinning: {}, columnVisibility: {}, columnOrder: [] };
  const table = createTable({
    data: rows,
    columns: [{ id: "key", accessorFn: (row) => sortKey(id, row, c), sortingFn: id === COL.time ? "basic" : "alphanumeric", sortUndefined: "last" }],
    state,
    onStateChange: () => {},
    renderFallbackValue: null,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
  });
  return table.getSortedRowModel().rows.length;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
let peak = process.memoryUsage().heapUsed;
const time = (work) => {
  const start = performance.now();
  const out = work();
  peak = Math.max(peak, process.memoryUsage().heapUsed);
  if (!out) throw new Error("nothing sorted");
  return performance.now() - start;
};

for (const [label, id] of [["Time", COL.time], ["Other Party", COL.other]]) {
  const ours = [];
  const theirs = [];
  for (let round = 0; round < ROUNDS; round++) {
    ours.push(time(() => sortRows(rows, id, false, ctx()).length));
    theirs.push(time(() => tanstack(id, ctx())));
  }
  console.log(`${count.toLocaleString("en-US")} records by ${label} (median of ${ROUNDS}): Zarvo ${median(ours).toFixed(0)} ms, @tanstack/table-core ${median(theirs).toFixed(0)} ms; ratio ${(median(ours) / median(theirs)).toFixed(2)}`);
}
console.log(`peak heap ${(peak / 2 ** 20).toFixed(0)} MiB`);
