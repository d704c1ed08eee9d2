// A record section of 100,000 rows in Debian's Chromium: typing a search into
// it, then opening a value filter over what the search left, each until the
// table is drawn again; against scanning a precomputed lower-cased array of
// the same rows' texts (and counting a precomputed array of the column's
// values for the filter):
//   node bench/tables/record_section.mjs [rows]
// (after npm ci in frontend/). The first keystroke makes each row's search
// text; later ones reuse it. Prints the times and the ratios.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const rowCount = Number(process.argv[2] ?? 100_000);
const script = bundleForPage(
  {
    RecordSection: "tables/RecordSection.tsx",
    createElement: "../node_modules/react/index.js",
    createRoot: "../node_modules/react-dom/client.js",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const WORDS = "meet call photo zebra crossing tonight money send address phone later where car house park street harbour dock".split(" ");
const APPS = Array.from({ length: 150 }, (_, i) => "App " + i);

function rowsOf(count: number) {
  const next = seeded(7);
  const pick = <T,>(list: T[]) => list[Math.floor(next() * list.length)];
  return Array.from({ length: count }, (_, i) => ({
    time: new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString(),
    app: pick(APPS),
    kind: pick(["visit", "search", "download", "bookmark"]),
    title: Array.from({ length: 8 }, () => pick(WORDS)).join(" "),
    url: "https://example.org/" + pick(WORDS) + "/" + i,
    source: "History.db | Table: urls | row " + i,
  }));
}

const COLUMNS: [string, string][] = [["time", "Time"], ["app", "App"], ["kind", "Kind"], ["title", "Title"], ["url", "URL"]];

const OPENINGS = 7;

const settle = async () => {
  for (let i = 0; i < 3; i++) await Promise.resolve();
};

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function setInput(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

(globalThis as any).__sectionBench = async (count: number) => {
  const rows = rowsOf(count);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const drawStart = performance.now();
  root.render(createElement(RecordSection, { title: "Web History", rows, columns: COLUMNS, zone: "UTC", linkKeys: ["url"] }));
  const matching = () => host.querySelector(".matching-count")?.textContent ?? "";
  while (!matching()) await new Promise((r) => setTimeout(r, 0));
  const firstDraw = performance.now() - drawStart;

  const typed = "zebra street";
  const keystrokes = Array.from({ length: typed.length }, (_, i) => typed.slice(0, i + 1));
  const input = host.querySelector<HTMLInputElement>("input[type=search]")!;
  const ours: number[] = [];
  const shownCounts: string[] = [];
  for (const text of keystrokes) {
    // An input event's update is drawn in a microtask after it.
    const start = performance.now();
    setInput(input, text);
    await settle();
    ours.push(performance.now() - start);
    shownCounts.push(matching());
  }

  // The filter is opened and closed again a few times; the median is kept.
  const filterButton = host.querySelector<HTMLButtonElement>('button[aria-label="Filter by App"]')!;
  const opens: number[] = [];
  let listed = 0;
  for (let round = 0; round < OPENINGS; round++) {
    const openStart = performance.now();
    filterButton.click();
    await settle();
    const menu = document.querySelector('[role=listbox][aria-label="Filter by App"]');
    if (!menu) throw new Error("the value filter did not open");
    opens.push(performance.now() - openStart);
    listed = menu.querySelectorAll("[role=option]").length;
    filterButton.click();
    await settle();
  }
  root.unmount();

  // The reference: each row's JSON text, lower-cased beforehand, scanned per keystroke.
  const buildStart = performance.now();
  const texts = rows.map((row) => JSON.stringify(row).toLowerCase());
  const build = performance.now() - buildStart;
  const theirs: number[] = [];
  let found = 0;
  const ROUNDS = 5;
  for (const text of keystrokes) {
    const start = performance.now();
    for (let r = 0; r < ROUNDS; r++) found = texts.filter((t) => t.includes(text)).length;
    theirs.push((performance.now() - start) / ROUNDS);
  }
  // And the filter's values: a precomputed array of the column's values, counted and ordered.
  const apps = rows.map((row) => row.app);
  const counting: number[] = [];
  for (let round = 0; round < OPENINGS; round++) {
    const countStart = performance.now();
    const counts = new Map<string, number>();
    for (const app of apps) counts.set(app, (counts.get(app) ?? 0) + 1);
    [...counts].sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]));
    counting.push(performance.now() - countStart);
  }
  return { firstDraw, ours, shownCounts, found, openFilter: median(opens), listed, build, theirs, countValues: median(counting) };
};
`,
  { production: true },
);

await withBundlePage(script, async (page) => {
  const r = await page.evaluate((n) => globalThis.__sectionBench(n), rowCount);
  const last = r.shownCounts.at(-1);
  if (last !== `${r.found.toLocaleString("en-US")} matching records`) throw new Error(`the section says "${last}", the scan found ${r.found}`);
  const later = median(r.ours.slice(1));
  const scanLater = median(r.theirs.slice(1));
  console.log(`${rowCount.toLocaleString("en-US")} rows; the section first drawn in ${r.firstDraw.toFixed(0)} ms; "${last}" for the whole search`);
  console.log(`first keystroke (row texts made): RecordSection ${r.ours[0].toFixed(1)} ms, making and scanning the precomputed array ${(r.build + r.theirs[0]).toFixed(1)} ms, ratio ${(r.ours[0] / (r.build + r.theirs[0])).toFixed(2)}`);
  console.log(`later keystrokes (median): RecordSection ${later.toFixed(1)} ms, precomputed scan ${scanLater.toFixed(1)} ms, ratio ${(later / scanLater).toFixed(2)}`);
  console.log(`value filter opened (median of 7; ${r.listed} values listed): RecordSection ${r.openFilter.toFixed(1)} ms, counting and ordering a precomputed array of the column's values ${r.countValues.toFixed(1)} ms, ratio ${(r.openFilter / r.countValues).toFixed(2)}`);
});

function median(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
