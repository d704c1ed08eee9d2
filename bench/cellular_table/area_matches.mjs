// Events in This Area over 100,000 records: which records' sectors (or
// timing-advance bands, or estimates) reach a half-mile circle, with the
// map's own test against the same records tested with @turf/circle and
// @turf/boolean-intersects on the same sector and band polygons:
//   node bench/cellular_table/area_matches.mjs [records]
// (after npm ci in frontend/). Both sides build each record's polygon from its
// cell the same way and differ only in the reach test. Prints the median of
// 3 rounds of each, the ratio, the matches (which must agree but for records
// at the circle's very edge, where a 64-sided circle and a true one part) and
// the peak heap.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";
import { bundleForPage } from "../../tests/e2e/pageBundle.mjs";

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../frontend/package.json"));
const circle = require("@turf/circle").default;
const booleanIntersects = require("@turf/boolean-intersects").default;
const count = Number(process.argv[2] ?? 100_000);
const ROUNDS = 3;

// The modules read the page's settings when called: Node stands in for the window.
globalThis.window ??= globalThis;
vm.runInThisContext(
  bundleForPage(
    {
      areaMatches: "cellular/analytics/areaSearch.ts",
      "bandPolygon, sectorPolygon": "cellular/model/cellGeometry.ts",
      "placedCells, taBand": "cellular/model/cellularRecords.ts",
      shapeOf: "cellular/map/sectorLayers.ts",
    },
    "(globalThis as any).__area = { areaMatches, bandPolygon, sectorPolygon, placedCells, taBand, shapeOf };",
  ),
);
const { areaMatches, bandPolygon, sectorPolygon, placedCells, taBand, shapeOf } = globalThis.__area;

const CENTRE = { latitude: 41.88, longitude: -87.63 };
const RADIUS = 804.672;
const OPTIONS = { by: "reach", handovers: "all", overrides: {}, arm: 1126.5408, inset: 0.25 };

// Three-sector towers over a county around the centre; records on one or two cells, a tenth timing advance, a tenth with an estimate.
function rows(n) {
  let seed = 7;
  const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 2 ** 32;
  const places = new Map();
  for (let t = 0; t < 4000; t++) {
    const latitude = 41.7 + next() * 0.36;
    const longitude = -87.85 + next() * 0.44;
    for (let s = 0; s < 3; s++) places.set(`${t}-${s}`, { cell: `${t}-${s}`, latitude, longitude, azimuth: s * 120 + 30, beamwidth: 120 });
  }
  const cells = [...places.keys()];
  const person = { key: "p", label: "p", carrier: "att", network: "att", color: "#2563eb", number: "", productionDate: "", events: [], places };
  return Array.from({ length: n }, (_, i) => {
    const pick = () => ({ cell: cells[Math.floor(next() * cells.length)] });
    const kind = i % 10 === 0 ? "ta" : "voice";
    const event = {
      id: `r${i}`,
      kind,
      start: new Date(Date.UTC(2024, 2, 1) + i * 30_000).toISOString(),
      cells: i % 3 === 0 ? [pick(), pick()] : [pick()],
      ...(kind === "ta" ? { ta: Math.floor(next() * 20), network: "4G" } : {}),
      ...(i % 10 === 5 ? { fix: { latitude: 41.7 + next() * 0.36, longitude: -87.85 + next() * 0.44, accuracy: 50 + next() * 400 } } : {}),
    };
    return { key: `p|${event.id}`, person, event };
  });
}

// The same rule with turf's test: the estimate against the circle widened by its accuracy, else each placed cell's band or sector.
function turfMatches(list) {
  const found = [];
  const area = circle([CENTRE.longitude, CENTRE.latitude], RADIUS / 1000, { steps: 64 });
  const defaults = { overrides: OPTIONS.overrides, armMetres: OPTIONS.arm, inset: OPTIONS.inset };
  const polygon = (ring) => ({ type: "Feature", properties: {}, geometry: { type: "Polygon", coordinates: [closed(ring.map(([lat, lon]) => [lon, lat]))] } });
  for (const row of list) {
    const { event, person } = row;
    const fix = event.fix;
    if (fix) {
      const reach = circle([CENTRE.longitude, CENTRE.latitude], (RADIUS + fix.accuracy) / 1000, { steps: 64 });
      if (booleanIntersects(reach, { type: "Feature", properties: {}, geometry: { type: "Point", coordinates: [fix.longitude, fix.latitude] } })) {
        found.push(row.key);
        continue;
      }
    }
    const band = taBand(event);
    for (const { ref, place } of placedCells(event, person.places, OPTIONS.handovers)) {
      const { shape } = shapeOf(place, ref.cell, defaults);
      const ring = band ? bandPolygon(place.latitude, place.longitude, shape, band.inner, band.outer) : sectorPolygon(place.latitude, place.longitude, shape, shape.arm);
      if (booleanIntersects(area, polygon(ring))) {
        found.push(row.key);
        break;
      }
    }
  }
  return found;
}

function closed(ring) {
  const [a, b] = [ring[0], ring[ring.length - 1]];
  return a[0] === b[0] && a[1] === b[1] ? ring : [...ring, a];
}

const list = rows(count);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
let peak = process.memoryUsage().heapUsed;
const time = (work) => {
  const start = performance.now();
  const out = work();
  peak = Math.max(peak, process.memoryUsage().heapUsed);
  return { ms: performance.now() - start, out };
};
const ours = [];
const theirs = [];
let oursFound = [];
let theirsFound = [];
for (let round = 0; round < ROUNDS; round++) {
  const a = time(() => areaMatches(list, CENTRE, RADIUS, OPTIONS));
  ours.push(a.ms);
  oursFound = a.out;
  const b = time(() => turfMatches(list));
  theirs.push(b.ms);
  theirsFound = b.out;
}
const mine = new Set(oursFound.map((m) => m.key));
const turfs = new Set(theirsFound);
const apart = theirsFound.filter((k) => !mine.has(k)).length + oursFound.filter((m) => !turfs.has(m.key)).length;
console.log(
  `areaMatches over ${count.toLocaleString("en-US")} records (median of ${ROUNDS}): Zarvo ${median(ours).toFixed(0)} ms, ` +
    `@turf/boolean-intersects with @turf/circle ${median(theirs).toFixed(0)} ms; ${oursFound.length.toLocaleString("en-US")} matches ` +
    `(${apart} found by one side only)`,
);
console.log(`ratio Zarvo / turf: ${(median(ours) / median(theirs)).toFixed(2)}; peak heap ${(peak / 2 ** 20).toFixed(0)} MiB`);
