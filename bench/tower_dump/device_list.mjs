// The tower-dump window's device list in Debian's Chromium: drawing 5,000
// device summaries, then filtering them by typed digits one digit at a time,
// against a list of the same rows drawn by @tanstack/react-virtual and
// filtered the same way, in the same page:
//   node bench/tower_dump/device_list.mjs [devices]
// (after npm ci in frontend/). Each time runs from the change (the list
// given, or a digit typed) to the frame that shows its first row. Prints the
// median of each, the ratios and the page's peak script heap.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const count = Number(process.argv[2] ?? 5_000);
const script = bundleForPage(
  {
    "createElement as h, useState, useRef": "../node_modules/react/index.js",
    createRoot: "../node_modules/react-dom/client.js",
    flushSync: "../node_modules/react-dom/index.js",
    useVirtualizer: "../node_modules/@tanstack/react-virtual/dist/esm/index.js",
    "default as TowerDumpDevices": "cellular/towerDump/TowerDumpDevices.tsx",
    "filterSummaries": "cellular/towerDump/towerDumpSearch.ts",
  },
  `
const COUNT = ${count};
const devices = Array.from({ length: COUNT }, (_, n) => ({
  device: "1555" + String(n * 7919 % 10_000_000).padStart(7, "0"),
  device_from: "number",
  apns: n % 3 ? [] : ["broadband"],
  models: n % 4 ? [] : ["Example Phone 12"],
  imsis: ["310410" + String(n).padStart(9, "0")],
  matched_as: null,
  places: [
    { id: "a", hits: 1 + (n % 3), first_utc: "2024-03-01T15:00:00Z", last_utc: "2024-03-01T15:20:00Z", via: ["dumped"], carriers: ["att"] },
    { id: "b", hits: 1, first_utc: "2024-03-01T16:00:00Z", last_utc: "2024-03-01T16:00:00Z", via: ["facing"], carriers: ["tmobile"] },
  ],
}));

// The reference: the same rows and the same columns, filtered by the same rule, drawn by the virtualizer.
function Reference({ rows }: { rows: any[] }) {
  const [typed, setTyped] = useState("");
  const parent = useRef<HTMLDivElement>(null);
  const listed = filterSummaries(rows, typed);
  const virtual = useVirtualizer({ count: listed.length, getScrollElement: () => parent.current, estimateSize: () => 30, overscan: 6 });
  return h("div", null,
    h("input", { "aria-label": "Filter by digits", value: typed, onChange: (e: any) => setTyped(e.target.value) }),
    h("div", { ref: parent, style: { height: "390px", overflow: "auto" } },
      h("div", { style: { height: virtual.getTotalSize() + "px", position: "relative" } },
        virtual.getVirtualItems().map((item: any) => {
          const d = listed[item.index];
          return h("div", { key: d.device, "data-device": d.device, style: { position: "absolute", top: 0, left: 0, right: 0, height: "30px", transform: "translateY(" + item.start + "px)", display: "flex", gap: "8px", whiteSpace: "nowrap" } },
            h("span", null, d.device),
            h("span", null, d.places.map((p: any) => p.id + " (" + p.hits + ")").join(", ")),
            h("span", null, d.places[0].first_utc),
            h("span", null, d.places.at(-1).last_utc),
            h("span", null, [...new Set(d.places.flatMap((p: any) => p.via))].join(", ")),
            h("span", null, [...new Set(d.places.flatMap((p: any) => p.carriers))].join(", ")),
            h("span", null, [d.imsis.join(", "), d.apns.join(", "), d.models.join(", ")].filter(Boolean).join(" · ")),
            h("button", { type: "button" }, "Records"));
        }))));
}

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const typeInto = (input: HTMLInputElement, value: string) => {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
};
const firstShown = (box: HTMLElement) => box.querySelector("[data-device]")?.getAttribute("data-device") ?? null;

async function run(kind: "window" | "reference", digits: string[]) {
  const box = document.createElement("div");
  box.style.cssText = "width:1200px;height:500px;overflow:hidden";
  document.body.append(box);
  const root = createRoot(box);
  const start = performance.now();
  flushSync(() =>
    root.render(kind === "window"
      ? h(TowerDumpDevices, { devices, targets: [], zone: "UTC", placeName: (id: string) => id, onRecords: () => {} })
      : h(Reference, { rows: devices })),
  );
  await frame();
  const drawn = performance.now() - start;
  const input = box.querySelector("input") as HTMLInputElement;
  const typed: number[] = [];
  let text = "";
  for (const digit of digits) {
    text += digit;
    const expected = filterSummaries(devices, text)[0]?.device ?? null;
    const at = performance.now();
    typeInto(input, text);
    for (let i = 0; i < 600 && firstShown(box) !== expected; i++) await frame();
    await frame();
    typed.push(performance.now() - at);
  }
  root.unmount();
  box.remove();
  return { drawn, typed };
}

(window as any).deviceListBench = async (rounds: number, digits: string[]) => {
  const out: any = { window: [], reference: [] };
  for (let r = 0; r < rounds; r++) {
    for (const kind of ["window", "reference"] as const) out[kind].push(await run(kind, digits));
  }
  return out;
};
`,
  { production: true },
);

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const DIGITS = ["5", "5", "5", "0", "1", "2", "3"];
const result = await withBundlePage(
  script,
  async (page) => {
    const runs = await page.evaluate(({ rounds, digits }) => window.deviceListBench(rounds, digits), { rounds: 7, digits: DIGITS });
    const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
    const metrics = await (await page.context().newCDPSession(page)).send("Performance.getMetrics").catch(() => ({ metrics: [] }));
    return { runs, heap, metrics };
  },
  { viewport: { width: 1280, height: 800 }, preciseMemory: true },
);

const summary = (kind) => ({
  drawn: median(result.runs[kind].map((r) => r.drawn)),
  typed: median(result.runs[kind].flatMap((r) => r.typed)),
});
const own = summary("window");
const reference = summary("reference");
const peak = result.metrics.metrics?.find((m) => m.name === "JSHeapTotalSize")?.value ?? result.heap;
console.log(`${count} device summaries in Chromium, median of 7 rounds:`);
console.log(`  draw:  window ${own.drawn.toFixed(1)} ms, @tanstack/react-virtual ${reference.drawn.toFixed(1)} ms, ratio ${(own.drawn / reference.drawn).toFixed(2)}`);
console.log(`  typed digit: window ${own.typed.toFixed(1)} ms, @tanstack/react-virtual ${reference.typed.toFixed(1)} ms, ratio ${(own.typed / reference.typed).toFixed(2)}`);
console.log(`  the page's script heap afterwards ${(peak / 2 ** 20).toFixed(1)} MB`);
