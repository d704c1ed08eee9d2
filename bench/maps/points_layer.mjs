// The map's points layer for 50,000 points in Debian's Chromium: the first
// drawn frame of the cluster view against bare Leaflet.markercluster addLayers
// and against supercluster's index and query of the same view, and the area
// filter of "Points in this view" against supercluster's query of that box:
//   node bench/maps/points_layer.mjs [points]
// (after npm ci in frontend/). Prints the median time of each and the ratios.
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";
import { withBundlePage } from "../page_bench.mjs";

const count = Number(process.argv[2] ?? 50_000);
const script = bundleForPage(
  {
    "default as L": "../node_modules/leaflet/dist/leaflet-src.js",
    "clusterLayer": "maps/clusterLayer.ts",
    "planPoints, pointsInArea": "maps/mapPoints.ts",
    "default as Supercluster": "../node_modules/supercluster/index.js",
  },
  `
function seeded(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Points crowding around forty places of one city, as a case's location records do. */
function crowd(count: number) {
  const next = seeded(11);
  const centres = Array.from({ length: 40 }, () => ({ lat: 38.8 + next() * 0.2, lon: -77.1 + next() * 0.25, spread: 0.0005 + next() * 0.01 }));
  return Array.from({ length: count }, (_, i) => {
    const c = centres[Math.floor(next() * centres.length)];
    const r = c.spread * Math.sqrt(-2 * Math.log(next() || 1e-9));
    const a = next() * 2 * Math.PI;
    return { key: "p" + i, latitude: c.lat + r * Math.sin(a), longitude: c.lon + r * Math.cos(a) };
  });
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

function median(list: number[]) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function time(run: () => Promise<void> | void, rounds: number) {
  await run();
  const times: number[] = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    await run();
    times.push(performance.now() - start);
  }
  return median(times);
}

function freshMap() {
  document.body.innerHTML = "";
  const div = document.createElement("div");
  div.style.cssText = "width:1280px;height:800px";
  document.body.appendChild(div);
  return L.map(div, { center: [38.9, -76.98], zoom: 12, maxZoom: 20, preferCanvas: false, zoomAnimation: false, fadeAnimation: false });
}

(globalThis as any).__pointsBench = async (count: number) => {
  const points = crowd(count);
  const none = { kind: "none" as const };

  // The cluster view as the map draws it: the plan, then every point into the chunked cluster layer.
  const zarvoFrame = await time(async () => {
    const map = freshMap();
    planPoints(points, none, new Set());
    const group = clusterLayer(points, () => {});
    const loaded = new Promise<void>((resolve) => {
      group.options.chunkProgress = (done: number, total: number) => done === total && resolve();
    });
    group.addTo(map);
    await loaded;
    await frame();
    map.remove();
  }, 5);

  const bareFrame = await time(async () => {
    const map = freshMap();
    const group = L.markerClusterGroup().addTo(map);
    group.addLayers(points.map((p) => L.circleMarker([p.latitude, p.longitude], { radius: 5 })));
    await frame();
    map.remove();
  }, 5);

  const map = freshMap();
  const b = map.getBounds();
  const bbox: [number, number, number, number] = [b.getWest(), b.getSouth(), b.getEast(), b.getNorth()];
  const features = points.map((p) => ({
    type: "Feature" as const,
    properties: { key: p.key },
    geometry: { type: "Point" as const, coordinates: [p.longitude, p.latitude] },
  }));
  let index = new Supercluster({ radius: 60, maxZoom: 16 });
  const superFrame = await time(() => {
    index = new Supercluster({ radius: 60, maxZoom: 16 }).load(features);
    index.getClusters(bbox, 12);
  }, 5);

  // "Points in this view" on a quarter of the city.
  const area = { kind: "bounds" as const, north: 38.95, south: 38.85, west: -77.05, east: -76.95 };
  let inside = 0;
  const zarvoArea = await time(() => {
    inside = pointsInArea(points, area).length;
  }, 25);
  let found = 0;
  const superArea = await time(() => {
    found = index.getClusters([area.west, area.south, area.east, area.north], 17).length;
  }, 25);
  map.remove();
  return { zarvoFrame, bareFrame, superFrame, zarvoArea, superArea, inside, found };
};
`,
);

await withBundlePage(script, async (page) => {
  const r = await page.evaluate((n) => globalThis.__pointsBench(n), count);
  if (r.inside !== r.found) throw new Error(`the area holds ${r.inside} points, supercluster found ${r.found}`);
  console.log(`first drawn frame of ${count} clustered points: Zarvo ${r.zarvoFrame.toFixed(1)} ms, ` +
    `bare markercluster addLayers ${r.bareFrame.toFixed(1)} ms, supercluster index and query ${r.superFrame.toFixed(1)} ms`);
  console.log(`ratio Zarvo / markercluster: ${(r.zarvoFrame / r.bareFrame).toFixed(2)}; Zarvo / supercluster: ${(r.zarvoFrame / r.superFrame).toFixed(2)}`);
  console.log(`area filter (${r.inside} of ${count} in view): Zarvo ${r.zarvoArea.toFixed(2)} ms, supercluster query ${r.superArea.toFixed(2)} ms`);
  console.log(`ratio Zarvo / supercluster: ${(r.zarvoArea / r.superArea).toFixed(2)}`);
}, { viewport: { width: 1280, height: 800 } });
