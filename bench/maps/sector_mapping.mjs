// Mapping 5,000 records on the cellular map in Debian's Chromium, each
// record on two cells of its own (about 10,000 sectors over 3,334 towers):
// the map's layers as the window draws them (towers numbered, sectors shaded
// with their radial edges and outlines) against the same sectors made with
// @turf/sector and drawn as plain Leaflet polygons:
//   node bench/maps/sector_mapping.mjs [records]
// (after npm ci in frontend/). Times run from ticking the records to the
// drawn frame. Prints the median of each, the ratio and the page's peak
// script heap.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const count = Number(process.argv[2] ?? 5_000);
const script = bundleForPage(
  {
    "default as L": "../node_modules/leaflet/dist/leaflet-src.js",
    "createElement, Fragment": "../node_modules/react/index.js",
    createRoot: "../node_modules/react-dom/client.js",
    flushSync: "../node_modules/react-dom/index.js",
    MapContainer: "../node_modules/react-leaflet/lib/index.js",
    CellularLayers: "cellular/map/CellularLayers.tsx",
    "buildTowerSites, recordKey": "cellular/model/cellularRecords.ts",
    "sectorDrawings, taArcs": "cellular/map/sectorLayers.ts",
    "default as sector": "../node_modules/@turf/sector/dist/esm/index.js",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const ARM = 1126.5408;
const INSET = 0.25;
const OPTIONS = { overrides: {}, armMetres: ARM, inset: INSET, phoneSteps: true };

/** Two numbers whose records each use two cells, three sectors to a tower, towers over a county. */
function people(records: number) {
  const next = seeded(3);
  const towers = Math.ceil((records * 2) / 3);
  const places: any[] = [];
  for (let t = 0; t < towers; t++) {
    const latitude = 41.6 + next() * 0.6;
    const longitude = -88.1 + next() * 0.9;
    for (let s = 0; s < 3; s++) places.push({ cell: String(t * 256 + s), latitude, longitude, azimuth: s * 120 + 10, beamwidth: 120 });
  }
  const half = Math.ceil(records / 2);
  return [0, 1].map((p) => {
    const mine = places.slice(p * half * 2, (p + 1) * half * 2);
    const events = Array.from({ length: mine.length / 2 }, (_, i) => ({
      id: "r" + i,
      kind: "voice",
      start: new Date(Date.UTC(2024, 2, 1) + i * 60_000).toISOString(),
      cells: [{ cell: mine[2 * i].cell }, { cell: mine[2 * i + 1].cell }],
    }));
    return { key: "p" + p, label: "p" + p, carrier: "att", network: "att", color: p ? "#dc2626" : "#2563eb", number: "", productionDate: "", events, places: new Map(mine.map((m: any) => [m.cell, m])) };
  });
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const heap = () => ((performance as any).memory?.usedJSHeapSize ?? 0) as number;
function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
function host() {
  document.body.innerHTML = "";
  const div = document.createElement("div");
  div.style.cssText = "width:1280px;height:800px";
  document.body.appendChild(div);
  return div;
}

(globalThis as any).__sectorBench = async (records: number) => {
  const folks = people(records) as any[];
  const all = new Set<string>(folks.flatMap((p) => p.events.map((e: any) => recordKey(p, e))));
  let peak = heap();
  let drawn = 0;
  const rounds = 5;

  const ours: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const root = createRoot(host());
    const view = (layers: any) =>
      createElement(MapContainer, { center: [41.9, -87.65], zoom: 10, zoomAnimation: false, fadeAnimation: false, style: { width: 1280, height: 800 } }, layers);
    flushSync(() => root.render(view(null)));
    await frame();
    const start = performance.now();
    const sites = buildTowerSites(folks, all, "all");
    const drawings = sectorDrawings(sites, folks, OPTIONS);
    const arcs = taArcs(sites, OPTIONS);
    flushSync(() =>
      root.render(view(createElement(CellularLayers, { sites, drawings, arcs, overrides: {}, numberSize: 22, onModify: () => {}, onReset: () => {}, onNumberColor: () => {} }))),
    );
    await frame();
    ours.push(performance.now() - start);
    drawn = drawings.length;
    peak = Math.max(peak, heap());
    root.unmount();
  }

  const theirs: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const map = L.map(host(), { center: [41.9, -87.65], zoom: 10, zoomAnimation: false, fadeAnimation: false });
    await frame();
    const start = performance.now();
    for (const person of folks)
      for (const place of person.places.values()) {
        const shape = sector([place.longitude, place.latitude], (ARM * INSET) / 1000, place.azimuth - 60, place.azimuth + 60, { steps: 30 });
        const ring = shape.geometry.coordinates[0].map(([lon, lat]: number[]) => [lat, lon]);
        L.polygon(ring, { stroke: false, fillColor: person.color, fillOpacity: 0.22 }).addTo(map);
      }
    await frame();
    theirs.push(performance.now() - start);
    peak = Math.max(peak, heap());
    map.remove();
  }
  return { ours: median(ours), theirs: median(theirs), drawn, peak };
};
`,
  { production: true },
);

await withBundlePage(
  script,
  async (page) => {
    const r = await page.evaluate((n) => globalThis.__sectorBench(n), count);
    console.log(`${count.toLocaleString("en-US")} records mapped, ${r.drawn.toLocaleString("en-US")} sectors (median of 5): Zarvo ${r.ours.toFixed(0)} ms, @turf/sector as plain Leaflet polygons ${r.theirs.toFixed(0)} ms`);
    console.log(`ratio Zarvo / turf polygons: ${(r.ours / r.theirs).toFixed(2)}; peak script heap ${(r.peak / 2 ** 20).toFixed(0)} MiB`);
  },
  { viewport: { width: 1280, height: 800 }, preciseMemory: true, heapMb: 4096 },
);
