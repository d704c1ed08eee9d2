// Panning the cellular map over 15,000 cell-site dots in Debian's Chromium:
// the map's own dot layer against Leaflet's canvas renderer drawing the same
// circle markers with no pane, colours or tooltips of its own:
//   node bench/maps/site_dots_pan.mjs [dots]
// (after npm ci in frontend/). Each pan moves the view 60 px and waits for the
// redrawn frame. Prints the median pan of each, the ratio and the page's peak
// script heap.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";
import { panPageTools } from "./panPage.mjs";

const count = Number(process.argv[2] ?? 15_000);
const script = bundleForPage(
  {
    "default as L": "../node_modules/leaflet/dist/leaflet-src.js",
    drawSiteDots: "cellular/map/CellSiteDots.tsx",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** A carrier's sites over a metropolitan area, as a list answers one view. */
function sites(count: number) {
  const next = seeded(5);
  return Array.from({ length: count }, (_, i) => ({ latitude: 41.6 + next() * 0.6, longitude: -88.1 + next() * 0.9, site_name: "Site " + i, cells: 3 }));
}

${panPageTools}
const mapHere = () => freshMap([41.9, -87.65], 11);

(globalThis as any).__dotsBench = async (count: number) => {
  const dots = sites(count);
  let peak = heap();
  const rounds = 31;

  let map = mapHere();
  const remove = drawSiteDots(map, [{ carrier: "att", dots, more: false, from: "March 2024 list" }], {});
  await frame();
  const zarvo = await pans(map, rounds);
  peak = Math.max(peak, heap());
  remove();
  map.remove();

  map = mapHere();
  const renderer = L.canvas();
  for (const d of dots) L.circleMarker([d.latitude, d.longitude], { renderer, radius: 4, weight: 1, color: "#ffffff", fillColor: "#2563eb", fillOpacity: 0.92 }).addTo(map);
  await frame();
  const leaflet = await pans(map, rounds);
  peak = Math.max(peak, heap());
  map.remove();
  return { zarvo, leaflet, peak };
};
`,
);

await withBundlePage(
  script,
  async (page) => {
    const r = await page.evaluate((n) => globalThis.__dotsBench(n), count);
    console.log(`pan over ${count.toLocaleString("en-US")} cell-site dots (median of 31): Zarvo ${r.zarvo.toFixed(1)} ms, Leaflet canvas circle markers ${r.leaflet.toFixed(1)} ms`);
    console.log(`ratio Zarvo / Leaflet canvas: ${(r.zarvo / r.leaflet).toFixed(2)}; peak script heap ${(r.peak / 2 ** 20).toFixed(0)} MiB`);
  },
  { viewport: { width: 1280, height: 800 }, preciseMemory: true },
);
