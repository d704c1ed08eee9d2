// Drawing 100,000 geofence fixes in Debian's Chromium: the review window's fix
// layer (one canvas, fixes of a style in one path) against Leaflet's canvas
// renderer drawing the same circle markers in the same colours and opacities:
//   node bench/maps/geofence_fixes.mjs [fixes]
// (after npm ci in frontend/). Times the first drawn frame of each and a pan of
// 60 px with its redraw, and prints the medians, the ratios and the page's
// peak script heap.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";
import { panPageTools } from "./panPage.mjs";

const count = Number(process.argv[2] ?? 100_000);
const script = bundleForPage(
  {
    "default as L": "../node_modules/leaflet/dist/leaflet-src.js",
    FixLayer: "maps/fixLayer.ts",
    deviceColor: "maps/geofence/geofence.ts",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const FENCE = { south: 40.0, west: -75.0, north: 40.01, east: -74.99 };

/** Fixes of 400 devices: most inside the fence, the others (step 2 context) in the streets around it. */
function fixes(count: number) {
  const next = seeded(13);
  const styles = new Map<string, any>();
  const styleOf = (device: number, inside: boolean) => {
    const key = device + ":" + inside;
    let style = styles.get(key);
    if (!style) styles.set(key, (style = { color: deviceColor(device), radius: 4, weight: 1.5, fillOpacity: inside ? 0.85 : 0.15, opacity: 1 }));
    return style;
  };
  return Array.from({ length: count }, () => {
    const device = Math.floor(next() * 400);
    const inside = next() < 0.7;
    const lat = inside ? FENCE.south + next() * 0.01 : 39.99 + next() * 0.03;
    const lon = inside ? FENCE.west + next() * 0.01 : -75.01 + next() * 0.03;
    return { lat, lon, style: styleOf(device, inside) };
  });
}

${panPageTools}
const mapHere = () => freshMap([40.005, -74.995], 15);

(globalThis as any).__fixesBench = async (count: number) => {
  const list = fixes(count);
  let peak = heap();
  const firsts = { zarvo: [] as number[], leaflet: [] as number[] };
  let zarvoPan = 0;
  let leafletPan = 0;
  for (let round = 0; round < 5; round++) {
    let map = mapHere();
    let start = performance.now();
    const layer = new FixLayer(list).addTo(map);
    await frame();
    firsts.zarvo.push(performance.now() - start);
    if (round === 0) zarvoPan = await pans(map, 21);
    peak = Math.max(peak, heap());
    layer.remove();
    map.remove();

    map = mapHere();
    start = performance.now();
    const renderer = L.canvas();
    for (const f of list)
      L.circleMarker([f.lat, f.lon], { renderer, radius: f.style.radius, weight: f.style.weight, color: f.style.color, opacity: f.style.opacity, fillColor: f.style.color, fillOpacity: f.style.fillOpacity }).addTo(map);
    await frame();
    firsts.leaflet.push(performance.now() - start);
    if (round === 0) leafletPan = await pans(map, 21);
    peak = Math.max(peak, heap());
    map.remove();
  }
  return { zarvo: median(firsts.zarvo), leaflet: median(firsts.leaflet), zarvoPan, leafletPan, peak };
};
`,
);

await withBundlePage(
  script,
  async (page) => {
    const r = await page.evaluate((n) => globalThis.__fixesBench(n), count);
    const n = count.toLocaleString("en-US");
    console.log(`first frame of ${n} geofence fixes (median of 5): Zarvo ${r.zarvo.toFixed(1)} ms, Leaflet canvas circle markers ${r.leaflet.toFixed(1)} ms`);
    console.log(`pan with redraw (median of 21): Zarvo ${r.zarvoPan.toFixed(1)} ms, Leaflet canvas ${r.leafletPan.toFixed(1)} ms`);
    console.log(`ratio Zarvo / Leaflet canvas: first frame ${(r.zarvo / r.leaflet).toFixed(2)}, pan ${(r.zarvoPan / r.leafletPan).toFixed(2)}; peak script heap ${(r.peak / 2 ** 20).toFixed(0)} MiB`);
  },
  { viewport: { width: 1280, height: 800 }, preciseMemory: true },
);
