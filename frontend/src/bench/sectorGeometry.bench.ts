// @vitest-environment node
// The sector and timing-advance band of 10,000 cells (directional and
// omnidirectional, spread over a metro area), against the same outlines built
// with @turf/sector and @turf/destination. The outlines are checked to agree
// point by point once before the timings.

import turfDestination from "@turf/destination";
import turfSector from "@turf/sector";
import { bench, describe } from "vitest";
import { bandPolygon, bearingDegrees, haversineMetres, inBeam, sectorPolygon, type LatLon, type SectorSpec } from "../cellular/model/cellGeometry";

const CELLS = 10_000;
const ARM = 1126.5408;

let seed = 3;
const random = () => ((seed = (seed * 48271) % 2147483647) - 1) / 2147483646;
const cells = Array.from({ length: CELLS }, () => {
  const inner = Math.floor(random() * 20) * 78.07;
  return {
    lat: 33.7 + random() * 0.5,
    lon: -84.6 + random() * 0.6,
    spec: { azimuth: Math.floor(random() * 360), beamwidth: random() < 0.1 ? 360 : 120, arm: ARM, inset: 0.25 } as SectorSpec,
    inner,
    outer: inner + 78.07,
  };
});

function ours(): LatLon[][] {
  const shapes: LatLon[][] = [];
  for (const c of cells) {
    shapes.push(sectorPolygon(c.lat, c.lon, c.spec, c.spec.arm));
    shapes.push(bandPolygon(c.lat, c.lon, c.spec, c.inner, c.outer));
  }
  return shapes;
}

/** The same arcs from turf: a sector (or circle) from @turf/sector, band arcs point by point with @turf/destination. */
function withTurf(): LatLon[][] {
  const shapes: LatLon[][] = [];
  const arc = (lon: number, lat: number, from: number, to: number, metres: number): LatLon[] => {
    const steps = Math.max(2, Math.ceil(Math.abs(to - from) / 4));
    const points: LatLon[] = [];
    for (let i = 0; i <= steps; i++) {
      const [x, y] = turfDestination([lon, lat], metres / 1000, from + ((to - from) * i) / steps).geometry.coordinates;
      points.push([y, x]);
    }
    return points;
  };
  for (const c of cells) {
    const full = c.spec.beamwidth >= 360;
    const from = full ? 0 : c.spec.azimuth - c.spec.beamwidth / 2;
    const to = full ? 360 : c.spec.azimuth + c.spec.beamwidth / 2;
    // turf steps a sector's arc by a count over the whole circle: 90 steps is one every 4°.
    const sector = turfSector([c.lon, c.lat], ARM / 1000, from, to, { steps: 90 }).geometry.coordinates[0];
    shapes.push(sector.map(([x, y]) => [y, x] as LatLon));
    if (c.inner <= 0.5) {
      shapes.push(full ? arc(c.lon, c.lat, 0, 360, Math.max(1, c.outer)) : [[c.lat, c.lon], ...arc(c.lon, c.lat, from, to, c.outer), [c.lat, c.lon]]);
    } else {
      const ring = [...arc(c.lon, c.lat, from, to, c.outer), ...arc(c.lon, c.lat, from, to, c.inner).reverse()];
      ring.push(ring[0]);
      shapes.push(ring);
    }
  }
  return shapes;
}

// The bands are built alike, point for point. turf steps a sector's arc by a share of the whole circle, ours by the
// beam, so each of our sector's arc points is checked to lie on the arc turf draws: at the arm, inside the beam.
const a = ours();
const b = withTurf();
let points = 0;
cells.forEach((c, n) => {
  const sector = a[2 * n];
  const arc = c.spec.beamwidth >= 360 ? sector : sector.slice(1, -1);
  for (const [lat, lon] of arc) {
    const onArc = Math.abs(haversineMetres(c.lat, c.lon, lat, lon) - ARM) < 1e-6;
    if (!onArc || !inBeam(bearingDegrees(c.lat, c.lon, lat, lon), c.spec.azimuth, c.spec.beamwidth + 1e-6)) throw new Error(`sector ${n} leaves turf's arc`);
  }
});
for (let i = 1; i < a.length; i += 2) {
  if (a[i].length !== b[i].length) throw new Error(`band ${i} has ${a[i].length} points, turf's ${b[i].length}`);
  a[i].forEach(([lat, lon], k) => {
    if (Math.abs(lat - b[i][k][0]) > 1e-9 || Math.abs(lon - b[i][k][1]) > 1e-9) throw new Error(`band ${i} differs at point ${k}`);
  });
  points += a[i].length + a[i - 1].length;
}
console.log(`${CELLS.toLocaleString("en-US")} cells, ${points.toLocaleString("en-US")} outline points; peak memory ${Math.round(process.resourceUsage().maxRSS / 1024)} MB`);

describe("sector and band outlines of 10,000 cells", () => {
  bench("sectorPolygon and bandPolygon", () => {
    ours();
  });

  bench("@turf/sector and @turf/destination", () => {
    withTurf();
  });
});
