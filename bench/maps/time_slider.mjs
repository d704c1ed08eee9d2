// The Time Slider's tick: which of 200,000 records are on the map at an
// instant and how faded (`shownAt`), with a half-hour fade and with records
// kept for good, against @flatten-js/interval-tree holding each record as
// the span from its start to its end plus the fade, searched at the same
// instants with the same opacities worked out:
//   node bench/maps/time_slider.mjs [records] [ticks]
// (after npm ci in frontend/). The instants are those of a playback at 60x,
// a tick every 100 ms of playback, and a drag across the whole span. Both
// answers are checked to agree. Prints the median and 95th percentile of a
// tick, their ratios, the tree's build time and the peak heap.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../frontend/package.json"));
const IntervalTree = require("@flatten-js/interval-tree").default;
const count = Number(process.argv[2] ?? 200_000);
const tickCount = Number(process.argv[3] ?? 400);

// The model reads this computer's settings when loaded: Node stands in for the window.
globalThis.window ??= globalThis;
vm.runInThisContext(
  bundleForPage({ "normaliseItems, itemSpan, shownAt, MIN_OPACITY": "maps/timeSlider/playback.ts" }, "(globalThis as any).__playback = { normaliseItems, itemSpan, shownAt, MIN_OPACITY };"),
);
const { normaliseItems, itemSpan, shownAt, MIN_OPACITY } = globalThis.__playback;

// Three months of a phone's records: calls of up to 20 minutes, texts of none, data sessions of up to an hour.
let seed = 7;
const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
const from = Date.UTC(2024, 2, 1);
const span = 90 * 86_400_000;
const items = normaliseItems(
  Array.from({ length: count }, (_, i) => {
    const start = from + Math.floor(next() * span);
    const kind = next();
    const seconds = kind < 0.5 ? Math.floor(next() * 1200) : kind < 0.8 ? 0 : Math.floor(next() * 3600);
    return { key: `p|r${i}`, start, end: start + seconds * 1000 };
  }),
);
const { end, longest } = itemSpan(items);

// A minute of playback at 60x from a busy moment, then a drag from the first record to the last.
const instants = [];
const played = from + span / 3;
for (let i = 0; i < tickCount / 2; i++) instants.push(played + i * 100 * 60);
for (let i = 0; i < tickCount / 2; i++) instants.push(items[0].start + Math.floor(((end - items[0].start) * i) / (tickCount / 2 - 1)));

function treeOf(fadeSeconds) {
  const tree = new IntervalTree();
  const reach = fadeSeconds === Infinity ? Number.MAX_SAFE_INTEGER : fadeSeconds * 1000;
  for (const item of items) tree.insert([item.start, Math.min(Number.MAX_SAFE_INTEGER, item.end + reach)], item);
  return tree;
}

// The same answer from the tree: what it finds at t, each with its opacity, in start then key order.
function treeShown(tree, t, fadeSeconds) {
  const fadeMs = fadeSeconds * 1000;
  const found = tree.search([t, t]);
  found.sort((a, b) => a.start - b.start || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  const shown = new Map();
  for (const item of found) {
    if (t <= item.end || fadeSeconds === Infinity) shown.set(item.key, 1);
    else shown.set(item.key, Math.max(MIN_OPACITY, Math.round((1 - ((t - item.end) / fadeMs) * 0.85) * 10) / 10));
  }
  return shown;
}

const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[Math.floor(list.length / 2)];
const p95 = (list) => sorted(list)[Math.floor(list.length * 0.95)];
let peak = process.memoryUsage().heapUsed;
const sameAnswer = (a, b) => a.size === b.size && [...a].every(([k, v]) => b.get(k) === v);

for (const [label, fade] of [["a half-hour fade", 1800], ["records kept for good", Infinity]]) {
  const built = performance.now();
  const tree = treeOf(fade);
  const buildMs = performance.now() - built;
  const ours = [];
  const theirs = [];
  let most = 0;
  for (const [i, t] of instants.entries()) {
    let start = performance.now();
    const a = shownAt(items, t, fade, longest);
    ours.push(performance.now() - start);
    start = performance.now();
    const b = treeShown(tree, t, fade);
    theirs.push(performance.now() - start);
    most = Math.max(most, a.size);
    if (i % 50 === 0) {
      if (!sameAnswer(a, b)) throw new Error(`the answers differ at ${new Date(t).toISOString()}: ${a.size} against ${b.size}`);
      peak = Math.max(peak, process.memoryUsage().heapUsed);
    }
  }
  console.log(
    `${count.toLocaleString("en-US")} records, ${label}, ${instants.length} ticks (up to ${most.toLocaleString("en-US")} shown): ` +
      `shownAt median ${median(ours).toFixed(3)} ms, p95 ${p95(ours).toFixed(3)} ms; ` +
      `@flatten-js/interval-tree median ${median(theirs).toFixed(3)} ms, p95 ${p95(theirs).toFixed(3)} ms (built in ${buildMs.toFixed(0)} ms); ` +
      `ratio median ${(median(ours) / median(theirs)).toFixed(2)}, p95 ${(p95(ours) / p95(theirs)).toFixed(2)}`,
  );
}
console.log(`peak heap ${(peak / 2 ** 20).toFixed(0)} MiB`);
