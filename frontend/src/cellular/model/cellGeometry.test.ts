import turfBearing from "@turf/bearing";
import turfDestination from "@turf/destination";
import turfSector from "@turf/sector";
import { describe, expect, test } from "vitest";
import { distanceMeters } from "../../maps/mapPoints";
import {
  arcPoints,
  bandEdges,
  bandPolygon,
  bearingDegrees,
  compassName,
  destinationPoint,
  groupTowers,
  heatColour,
  inBeam,
  noAzimuth,
  polygonReachesCircle,
  sectorPolygon,
  sectorSpecOf,
  spreadSiteNumbers,
  subtractSpans,
  type LatLon,
} from "./cellGeometry";

const defaults = { arm: 1126.5408, inset: 0.25 };
const TOWER: LatLon = [40.7128, -74.006];

describe("sector specs", () => {
  test.each([
    [{ azimuth: 90, beamwidth: 65 }, undefined, { azimuth: 90, beamwidth: 120, arm: 1126.5408, inset: 0.25 }],
    [{ azimuth: -30, beamwidth: 360 }, undefined, { azimuth: 330, beamwidth: 360 }],
    [{ beamwidth: 360 }, undefined, { azimuth: 0, beamwidth: 360 }],
    [{ azimuth: 10 }, { arm: 5, inset: 3, beamwidth: 500 }, { arm: 10, inset: 1, beamwidth: 360 }],
    [{}, { azimuth: 725, beamwidth: 0 }, { azimuth: 5, beamwidth: 1 }],
  ])("%o with %o", (place, override, expected) => {
    expect(sectorSpecOf(place, override, defaults)).toMatchObject(expected);
  });

  test("no direction and no full beam: no spec, and the cell is flagged", () => {
    expect(sectorSpecOf({ beamwidth: 65 }, undefined, defaults)).toBeUndefined();
    expect(noAzimuth({ cell: "1", beamwidth: 65 }, undefined)).toBe(true);
    expect(noAzimuth({ cell: "1", beamwidth: 360 }, undefined)).toBe(false);
    expect(noAzimuth({ cell: "1", beamwidth: 360, tower: true }, undefined)).toBe(true);
    expect(noAzimuth({ cell: "1" }, { beamwidth: 360 })).toBe(false);
    expect(noAzimuth({ cell: "1", azimuth: 0 }, undefined)).toBe(false);
  });
});

describe("points on the sphere against turf", () => {
  test.each([
    [0, 500],
    [137.5, 3000],
    [271, 12_000],
  ])("destination along %s° for %s m, and the bearing back", (bearing, metres) => {
    const [lat, lon] = destinationPoint(TOWER[0], TOWER[1], bearing, metres);
    const [tLon, tLat] = turfDestination([TOWER[1], TOWER[0]], metres / 1000, bearing, { units: "kilometers" }).geometry.coordinates;
    // turf's earth is 6,371,008.8 m too.
    expect(lat).toBeCloseTo(tLat, 9);
    expect(lon).toBeCloseTo(tLon, 9);
    expect(distanceMeters(TOWER[0], TOWER[1], lat, lon)).toBeCloseTo(metres, 3);
    const turfBack = (turfBearing([TOWER[1], TOWER[0]], [lon, lat]) + 360) % 360;
    expect(bearingDegrees(TOWER[0], TOWER[1], lat, lon)).toBeCloseTo(turfBack, 9);
  });

  test("longitudes across the antimeridian come back into [-180, 180)", () => {
    expect(destinationPoint(0, 179.999, 90, 1000)[1]).toBeCloseTo(-179.992, 3);
  });

  test("arcs step at most 4° and keep both ends", () => {
    expect(arcPoints(0, 0, 0, 6, 100)).toHaveLength(3);
    expect(arcPoints(0, 0, 0, 360, 100)).toHaveLength(91);
    expect(arcPoints(0, 0, 30, 150, 100)).toHaveLength(31);
  });

  test("a sector's outline lies on turf's sector of the same beam", () => {
    const spec = sectorSpecOf({ azimuth: 90 }, undefined, defaults)!;
    const ours = sectorPolygon(TOWER[0], TOWER[1], spec, 1000);
    expect(ours[0]).toEqual(TOWER);
    expect(ours[ours.length - 1]).toEqual(TOWER);
    const theirs = turfSector([TOWER[1], TOWER[0]], 1, 30, 150, { steps: 64 }).geometry.coordinates[0];
    for (const [lat, lon] of ours.slice(1, -1)) {
      expect(distanceMeters(TOWER[0], TOWER[1], lat, lon)).toBeCloseTo(1000, 3);
      expect(inBeam(bearingDegrees(TOWER[0], TOWER[1], lat, lon), 90, 120.000001)).toBe(true);
    }
    // The two outlines share their ends on the beam's edges.
    const edge = theirs[1];
    const ourEdge = ours[1];
    expect(ourEdge[0]).toBeCloseTo(edge[1], 9);
    expect(ourEdge[1]).toBeCloseTo(edge[0], 9);
  });

  test("bands: a ring between two radii, or the plain sector when the inner radius is the tower", () => {
    const spec = { azimuth: 0, beamwidth: 120, arm: 1000, inset: 0.25 };
    const band = bandPolygon(TOWER[0], TOWER[1], spec, 117.12, 156.16);
    expect(band[0]).toEqual(band[band.length - 1]);
    const radii = band.map(([lat, lon]) => Math.round(distanceMeters(TOWER[0], TOWER[1], lat, lon) * 100) / 100);
    expect(new Set(radii)).toEqual(new Set([117.12, 156.16]));
    expect(bandPolygon(TOWER[0], TOWER[1], spec, 0.4, 0.2)).toEqual(sectorPolygon(TOWER[0], TOWER[1], spec, 1));
  });
});

describe("band edges with other bands cut out", () => {
  test.each([
    [0, 100, [], [[0, 100]]],
    [
      0,
      100,
      [{ inner: 20, outer: 40 }],
      [
        [0, 20],
        [40, 100],
      ],
    ],
    [0, 100, [{ inner: 100, outer: 150 }], [[0, 100]]],
    [
      0,
      100,
      [
        { inner: -5, outer: 0 },
        { inner: 90, outer: 100 },
      ],
      [[0, 90]],
    ],
    [
      0,
      100,
      [
        { inner: 10, outer: 30 },
        { inner: 20, outer: 60 },
      ],
      [
        [0, 10],
        [60, 100],
      ],
    ],
    [0, 100, [{ inner: 0, outer: 100 }], []],
  ])("[%s, %s] less %o", (low, high, bands, pieces) => {
    expect(subtractSpans(low, high, bands)).toEqual(pieces);
  });

  test("arcs under another band are left out, and radial edges run only where no band covers them", () => {
    const spec = { azimuth: 0, beamwidth: 120, arm: 1000, inset: 0.25 };
    const lines = bandEdges(TOWER[0], TOWER[1], spec, 200, 400, [{ inner: 350, outer: 500 }]);
    // inner arc, and one radial piece (200 to 350) on each side
    expect(lines).toHaveLength(3);
    const radial = lines.filter((line) => line.length === 2);
    for (const [a, b] of radial) {
      expect(distanceMeters(TOWER[0], TOWER[1], ...a)).toBeCloseTo(200, 3);
      expect(distanceMeters(TOWER[0], TOWER[1], ...b)).toBeCloseTo(350, 3);
    }
    const circle = bandEdges(TOWER[0], TOWER[1], { ...spec, beamwidth: 360 }, 0, 400, []);
    expect(circle).toHaveLength(1);
  });
});

describe("beams and circles", () => {
  test.each([
    [5, 350, 40, true],
    [331, 350, 40, true],
    [329, 350, 40, false],
    [180, 0, 359, false],
    [180, 0, 360, true],
  ])("bearing %s in a beam at %s of %s°: %s", (bearing, azimuth, beam, inside) => {
    expect(inBeam(bearing, azimuth, beam)).toBe(inside);
  });

  test("a polygon reaches a circle by covering its centre or passing within its radius", () => {
    const spec = { azimuth: 90, beamwidth: 120, arm: 1000, inset: 0.25 };
    const sector = sectorPolygon(TOWER[0], TOWER[1], spec, 1000);
    const at = (bearing: number, metres: number) => {
      const [latitude, longitude] = destinationPoint(TOWER[0], TOWER[1], bearing, metres);
      return { latitude, longitude };
    };
    expect(polygonReachesCircle(at(90, 500), 1, sector)).toBe(true);
    expect(polygonReachesCircle(at(90, 1100), 120, sector)).toBe(true);
    expect(polygonReachesCircle(at(90, 1100), 80, sector)).toBe(false);
    expect(polygonReachesCircle(at(270, 50), 40, sector)).toBe(false);
    expect(polygonReachesCircle(at(270, 50), 60, sector)).toBe(true);
    expect(polygonReachesCircle(at(90, 500), 1e6, [TOWER])).toBe(false);
  });

  test("compass names", () => {
    expect([0, 11.24, 11.26, 90, 202.5, 348.75, -10].map(compassName)).toEqual(["north", "north", "north-northeast", "east", "south-southwest", "north", "north"]);
  });

  test.each([
    [0, "#3b82f6"],
    [0.375, "#86bc33"],
    [0.5, "#eab308"],
    [1, "#dc2626"],
    [7, "#dc2626"],
    [-1, "#3b82f6"],
  ])("heat colour of %s", (share, colour) => {
    expect(heatColour(share)).toBe(colour);
  });
});

describe("towers", () => {
  const north = (metres: number) => TOWER[0] + metres / 111132.954;

  test.each([
    [[0, 4], 1],
    [[0, 6], 2],
    // The third is 8 m from the tower's first antenna: a tower of its own.
    [[0, 4, 8], 2],
  ])("antennas at %o m north are %s tower(s)", (offsets, towers) => {
    const places = offsets.map((m, i) => ({ cell: `c${i}`, latitude: north(m), longitude: TOWER[1] }));
    const groups = groupTowers(places);
    expect(new Set(groups.values()).size).toBe(towers);
  });

  test("the busiest position keys the tower; separated towers key each position", () => {
    const a = { latitude: TOWER[0], longitude: TOWER[1] };
    const b = { latitude: north(3), longitude: TOWER[1] };
    const places = [
      { cell: "1", ...a },
      { cell: "2", ...b },
      { cell: "3", ...b },
    ];
    const groups = groupTowers(places);
    const keyB = `${b.latitude.toFixed(5)},${b.longitude.toFixed(5)}`;
    const keyA = `${a.latitude.toFixed(5)},${a.longitude.toFixed(5)}`;
    expect(groups.get(keyA)).toBe(`at:${keyB}`);
    const apart = groupTowers(places, new Set([`at:${keyB}`]));
    expect(apart.get(keyA)).toBe(`at:${keyB}~${keyA}`);
    expect(apart.get(keyB)).toBe(`at:${keyB}~${keyB}`);
  });

  test("crowded numbers move out along their sectors until none overlap", () => {
    const points = [
      { key: "east", x: 100, y: 100, azimuths: [80, 100] },
      { key: "west", x: 101, y: 100, azimuths: [270] },
      { key: "cancel", x: 100, y: 101, azimuths: [0, 180] },
      { key: "alone", x: 400, y: 400 },
    ];
    const offsets = spreadSiteNumbers(points, 20);
    expect(offsets.has("alone")).toBe(false);
    const east = offsets.get("east")!;
    const west = offsets.get("west")!;
    expect(east.x).toBeGreaterThan(0);
    expect(west.x).toBeLessThan(0);
    const placed = points.slice(0, 3).map((p) => ({ x: p.x + offsets.get(p.key)!.x, y: p.y + offsets.get(p.key)!.y }));
    for (let i = 0; i < placed.length; i++)
      for (let j = i + 1; j < placed.length; j++) expect(Math.hypot(placed[i].x - placed[j].x, placed[i].y - placed[j].y)).toBeGreaterThanOrEqual(20);
  });
});
