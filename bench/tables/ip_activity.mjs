// The IP ACTIVITY table over an IP log of 1,000,000 rows in Debian's Chromium,
// after the whole log has been read: sorting it by address and back by time,
// and typing part of an address into the IP filter, each until the table is
// drawn again; against sorting and filtering a precomputed array of the same
// rows' keys:
//   node bench/tables/ip_activity.mjs [rows]
// (after npm ci in frontend/). Prints the times and the ratios.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const rowCount = Number(process.argv[2] ?? 1_000_000);
const script = bundleForPage(
  {
    IpActivitySection: "profiles/sections/IpActivitySection.tsx",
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

const KINDS = ["Login", "Session", "Message Sent", "Password Change"];

function rowsOf(count: number) {
  const next = seeded(11);
  const byte = () => Math.floor(next() * 256);
  return Array.from({ length: count }, (_, i) => {
    const v6 = next() < 0.2;
    const ip = v6
      ? "2001:db8:" + byte().toString(16) + ":" + byte().toString(16) + "::" + (i % 65536).toString(16)
      : byte() + "." + byte() + "." + byte() + "." + byte();
    return {
      ip,
      type: KINDS[i % KINDS.length],
      dateTime: new Date(Date.UTC(2023, 0, 1) + Math.floor(next() * 365 * 86_400_000)).toISOString(),
      count: 1,
    };
  });
}

const settle = async () => {
  for (let i = 0; i < 3; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

function setInput(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

(globalThis as any).__ipBench = async (count: number, typed: string) => {
  const rows = rowsOf(count);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const range = () => host.querySelector(".page-bar-range")?.textContent ?? "";
  const firstAddress = () => host.querySelector(".ip-activity-table tbody tr td:nth-child(2)")?.textContent ?? "";
  const drawStart = performance.now();
  root.render(createElement(IpActivitySection, { rows, allRows: rows, logState: "complete", logTotal: count, isMeta: false, zone: "UTC" }));
  while (!range()) await new Promise((r) => setTimeout(r, 0));
  const firstDraw = performance.now() - drawStart;
  // The mount's own effects run before the first click.
  await new Promise((r) => setTimeout(r, 200));

  const header = (label: string) => [...host.querySelectorAll<HTMLButtonElement>(".sort-button")].find((b) => b.textContent!.startsWith(label))!;
  const timed = async (act: () => void) => {
    const start = performance.now();
    act();
    await settle();
    return performance.now() - start;
  };
  const byAddress = await timed(() => header("IP Address").click());
  const firstSorted = firstAddress();
  const byTime = await timed(() => header("Date/Time").click());

  host.querySelector<HTMLButtonElement>('button[aria-label="Filter by IP Address"]')!.click();
  await settle();
  const input = document.querySelector<HTMLInputElement>('input[aria-label="IP Address contains"]')!;
  const keystrokes: number[] = [];
  for (let i = 1; i <= typed.length; i++) keystrokes.push(await timed(() => setInput(input, typed.slice(0, i))));
  const shownRange = range();
  root.unmount();

  // The reference: each row's lower-cased address and time made beforehand,
  // the addresses sorted with the same collation, the times as numbers.
  const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });
  const keys = rows.map((row, i) => ({ i, address: row.ip.toLowerCase(), time: Date.parse(row.dateTime) }));
  const refAddressStart = performance.now();
  const sorted = keys.slice().sort((a, b) => collator.compare(a.address, b.address));
  const refAddress = performance.now() - refAddressStart;
  const refTimeStart = performance.now();
  keys.slice().sort((a, b) => b.time - a.time);
  const refTime = performance.now() - refTimeStart;
  const refKeys: number[] = [];
  let found = 0;
  for (let i = 1; i <= typed.length; i++) {
    const needle = typed.slice(0, i);
    const start = performance.now();
    found = keys.filter((key) => key.address.includes(needle)).length;
    refKeys.push(performance.now() - start);
  }
  return { firstDraw, byAddress, byTime, keystrokes, shownRange, firstSorted, refFirst: rows[sorted[0].i].ip, refAddress, refTime, refKeys, found };
};
`,
  { production: true },
);

await withBundlePage(script, async (page) => {
  const r = await page.evaluate(([n, typed]) => globalThis.__ipBench(n, typed), [rowCount, "10.2"]);
  if (!r.shownRange.endsWith(` of ${r.found.toLocaleString("en-US")}`)) throw new Error(`the table says "${r.shownRange}", the scan found ${r.found}`);
  if (r.firstSorted !== r.refFirst) throw new Error(`the table's first address is ${r.firstSorted}, the reference's ${r.refFirst}`);
  const sum = (list) => list.reduce((a, b) => a + b, 0);
  console.log(`${rowCount.toLocaleString("en-US")} rows; the table first drawn in ${r.firstDraw.toFixed(0)} ms; "${r.shownRange}" for "10.2"`);
  console.log(`sort by address: the table ${r.byAddress.toFixed(0)} ms, the precomputed keys sorted ${r.refAddress.toFixed(0)} ms, ratio ${(r.byAddress / r.refAddress).toFixed(2)}`);
  console.log(`back to time order: the table ${r.byTime.toFixed(0)} ms, the precomputed times sorted ${r.refTime.toFixed(0)} ms, ratio ${(r.byTime / r.refTime).toFixed(2)}`);
  console.log(`IP filter, 4 keystrokes: the table ${sum(r.keystrokes).toFixed(0)} ms, the precomputed addresses scanned ${sum(r.refKeys).toFixed(0)} ms, ratio ${(sum(r.keystrokes) / sum(r.refKeys)).toFixed(2)}`);
});
