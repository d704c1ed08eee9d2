// The shapes the cellular map draws and tests against: sectors and
// timing-advance bands on the sphere, bearings, the polygon-against-circle
// test, antennas grouped into towers, and tower numbers spread apart where
// they would overlap. Nothing here draws.

import { distanceMeters, EARTH_RADIUS_M } from "../../maps/mapPoints";
import { isFiniteNumber, type CellPlace } from "./cellularBase";

export { distanceMeters as haversineMetres };

/** [latitude, longitude] */
export type LatLon = [number, number];

export interface SectorSpec {
  azimuth: number;
  beamwidth: number;
  arm: number;
  inset: number;
}

export type SectorOverride = Partial<SectorSpec>;

export interface SectorDefaults {
  arm: number;
  inset: number;
}

export const METRES_PER_MILE = 1609.344;
export const DEFAULT_ARM_METRES = 0.7 * METRES_PER_MILE;
export const DEFAULT_INSET = 0.25;
export const DEFAULT_BEAM = 120;
/** Local plane about a point: metres per degree of latitude, and of longitude at the equator. */
export const METRES_PER_DEGREE_LAT = 111132.954;
export const METRES_PER_DEGREE_LON = 111319.488;
export const TOWER_APART_METRES = 5;
const GRID_LAT = 0.00005;
const GRID_LON = 0.00015;
const LABEL_SEPARATION = 40;
/** Below this an inner radius is the tower itself. */
const INNER_AT_TOWER = 0.5;

const rad = (degrees: number) => (degrees * Math.PI) / 180;
const deg = (radians: number) => (radians * 180) / Math.PI;
const normaliseDegrees = (degrees: number) => ((degrees % 360) + 360) % 360;
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function sectorSpecOf(place: Pick<CellPlace, "azimuth" | "beamwidth"> | undefined, override: SectorOverride | undefined, defaults: SectorDefaults): SectorSpec | undefined {
  const azimuth = isFiniteNumber(override?.azimuth) ? override.azimuth : place?.azimuth;
  // A list's other beam widths are unreliable: every directional cell is drawn at the same width.
  const beamwidth = isFiniteNumber(override?.beamwidth) ? override.beamwidth : place?.beamwidth === 360 ? 360 : DEFAULT_BEAM;
  if (!isFiniteNumber(azimuth) && beamwidth < 360) return undefined;
  return {
    azimuth: normaliseDegrees(isFiniteNumber(azimuth) ? azimuth : 0),
    beamwidth: clamp(beamwidth, 1, 360),
    arm: Math.max(10, isFiniteNumber(override?.arm) ? override.arm : defaults.arm),
    inset: clamp(isFiniteNumber(override?.inset) ? override.inset : defaults.inset, 0, 1),
  };
}

/** A cell drawn as a full circle only because nothing gives its direction. */
export function noAzimuth(place: CellPlace | undefined, override: SectorOverride | undefined): boolean {
  if (!place) return false;
  if (isFiniteNumber(override?.azimuth) || (isFiniteNumber(override?.beamwidth) && override.beamwidth >= 360)) return false;
  if (isFiniteNumber(place.azimuth)) return false;
  return place.tower === true || place.beamwidth !== 360;
}

export function destinationPoint(lat: number, lon: number, bearing: number, metres: number): LatLon {
  const d = metres / EARTH_RADIUS_M;
  const lat1r = rad(lat);
  const theta = rad(bearing);
  const lat2r = Math.asin(Math.sin(lat1r) * Math.cos(d) + Math.cos(lat1r) * Math.sin(d) * Math.cos(theta));
  const lon2r = rad(lon) + Math.atan2(Math.sin(theta) * Math.sin(d) * Math.cos(lat1r), Math.cos(d) - Math.sin(lat1r) * Math.sin(lat2r));
  return [deg(lat2r), normaliseDegrees(deg(lon2r) + 180) - 180];
}

export function bearingDegrees(lat1: number, lon1: number, lat2: number, lon2: number): number {
  const lat1r = rad(lat1);
  const lat2r = rad(lat2);
  const dLon = rad(lon2 - lon1);
  const y = Math.sin(dLon) * Math.cos(lat2r);
  const x = Math.cos(lat1r) * Math.sin(lat2r) - Math.sin(lat1r) * Math.cos(lat2r) * Math.cos(dLon);
  return normaliseDegrees(deg(Math.atan2(y, x)));
}

/** Both ends included, in equal steps of at most 4°. */
export function arcPoints(lat: number, lon: number, from: number, to: number, metres: number): LatLon[] {
  const steps = Math.max(2, Math.ceil(Math.abs(to - from) / 4));
  const points: LatLon[] = [];
  for (let i = 0; i <= steps; i++) points.push(destinationPoint(lat, lon, from + ((to - from) * i) / steps, metres));
  return points;
}

const beamEnds = (spec: SectorSpec): [number, number] => (spec.beamwidth >= 360 ? [0, 360] : [spec.azimuth - spec.beamwidth / 2, spec.azimuth + spec.beamwidth / 2]);

export function sectorPolygon(lat: number, lon: number, spec: SectorSpec, metres: number): LatLon[] {
  const [from, to] = beamEnds(spec);
  const arc = arcPoints(lat, lon, from, to, metres);
  return spec.beamwidth >= 360 ? arc : [[lat, lon], ...arc, [lat, lon]];
}

/** The part of the beam between two distances from the tower. */
export function bandPolygon(lat: number, lon: number, spec: SectorSpec, inner: number, outer: number): LatLon[] {
  const far = Math.max(1, outer);
  if (inner <= INNER_AT_TOWER) return sectorPolygon(lat, lon, spec, far);
  const [from, to] = beamEnds(spec);
  const ring = [...arcPoints(lat, lon, from, to, far), ...arcPoints(lat, lon, from, to, inner).reverse()];
  ring.push(ring[0]);
  return ring;
}

export interface Band {
  inner: number;
  outer: number;
}

/** What is left of [low, high] once the bands' spans are taken out; pieces of no length are dropped. */
export function subtractSpans(low: number, high: number, bands: readonly Band[]): Array<[number, number]> {
  let pieces: Array<[number, number]> = [[low, high]];
  for (const band of bands) {
    const next: Array<[number, number]> = [];
    for (const [a, b] of pieces) {
      if (band.outer <= a || band.inner >= b) {
        next.push([a, b]);
        continue;
      }
      if (band.inner > a) next.push([a, band.inner]);
      if (band.outer < b) next.push([band.outer, b]);
    }
    pieces = next;
  }
  return pieces;
}

/**
 * The outline of a shaded band with other bands cut out of it: its arcs
 * (each left out when another band covers its radius) and, for a directional
 * beam, the uncovered spans of its two radial edges. Lines, not a ring.
 */
export function bandEdges(lat: number, lon: number, spec: SectorSpec, inner: number, outer: number, bands: readonly Band[]): LatLon[][] {
  const covered = (radius: number) => bands.some((band) => band.inner <= radius && radius <= band.outer);
  const [from, to] = beamEnds(spec);
  const lines: LatLon[][] = [];
  if (!covered(outer)) lines.push(arcPoints(lat, lon, from, to, outer));
  if (inner > INNER_AT_TOWER && !covered(inner)) lines.push(arcPoints(lat, lon, from, to, inner));
  if (spec.beamwidth < 360) {
    const start = inner > INNER_AT_TOWER ? inner : 0;
    for (const bearing of [from, to])
      for (const [a, b] of subtractSpans(start, outer, bands)) lines.push([destinationPoint(lat, lon, bearing, a), destinationPoint(lat, lon, bearing, b)]);
  }
  return lines;
}

export function inBeam(bearing: number, azimuth: number, beamwidth: number): boolean {
  if (beamwidth >= 360) return true;
  return Math.abs(((((bearing - azimuth + 540) % 360) + 360) % 360) - 180) <= beamwidth / 2;
}

/** Whether a polygon ([lat, lon] points) covers the centre or passes within the radius of it. */
export function polygonReachesCircle(centre: { latitude: number; longitude: number }, radius: number, polygon: readonly LatLon[]): boolean {
  if (polygon.length < 2) return false;
  const lonScale = METRES_PER_DEGREE_LON * Math.cos(rad(centre.latitude));
  const xy = polygon.map(([lat, lon]) => [(lon - centre.longitude) * lonScale, (lat - centre.latitude) * METRES_PER_DEGREE_LAT]);
  let inside = false;
  for (let i = 0, j = xy.length - 1; i < xy.length; j = i++) {
    const [xi, yi] = xy[i];
    const [xj, yj] = xy[j];
    if (yi > 0 !== yj > 0 && 0 < ((xj - xi) * (0 - yi)) / (yj - yi) + xi) inside = !inside;
  }
  if (inside) return true;
  for (let i = 0; i + 1 < xy.length; i++) if (distanceToSegment(xy[i], xy[i + 1]) <= radius) return true;
  return false;
}

/** Distance from the origin to the segment a-b on the plane. */
function distanceToSegment([ax, ay]: number[], [bx, by]: number[]): number {
  const dx = bx - ax;
  const dy = by - ay;
  const length2 = dx * dx + dy * dy;
  const t = length2 === 0 ? 0 : clamp(-(ax * dx + ay * dy) / length2, 0, 1);
  return Math.hypot(ax + t * dx, ay + t * dy);
}

const COMPASS = [
  "north",
  "north-northeast",
  "northeast",
  "east-northeast",
  "east",
  "east-southeast",
  "southeast",
  "south-southeast",
  "south",
  "south-southwest",
  "southwest",
  "west-southwest",
  "west",
  "west-northwest",
  "northwest",
  "north-northwest",
];

export const compassName = (degrees: number): string => COMPASS[Math.round(normaliseDegrees(degrees) / 22.5) % 16];

const HEAT_STOPS: Array<[number, [number, number, number]]> = [
  [0, [59, 130, 246]],
  [0.25, [34, 197, 94]],
  [0.5, [234, 179, 8]],
  [0.75, [249, 115, 22]],
  [1, [220, 38, 38]],
];

/** The ramp of ranked towers, blue through green, yellow and orange to red. */
export function heatColour(share: number): string {
  const s = clamp(Number.isFinite(share) ? share : 0, 0, 1);
  let i = 0;
  while (i < HEAT_STOPS.length - 2 && s > HEAT_STOPS[i + 1][0]) i++;
  const [s0, c0] = HEAT_STOPS[i];
  const [s1, c1] = HEAT_STOPS[i + 1];
  const t = (s - s0) / (s1 - s0);
  const hex = c0.map((c, k) =>
    Math.round(c + (c1[k] - c) * t)
      .toString(16)
      .padStart(2, "0"),
  );
  return `#${hex.join("")}`;
}

export const positionKey = (place: { latitude: number; longitude: number }): string => `${place.latitude.toFixed(5)},${place.longitude.toFixed(5)}`;

/** Tower key of each position ("<latitude>,<longitude>" to 5 decimals). */
export type TowerGroups = Map<string, string>;

/**
 * Antennas within 5 m of a tower's first position are one tower. Busier
 * positions go first, so a tower is keyed by the position with most cells.
 * Separated towers give each of their positions a key of its own.
 */
export function groupTowers(places: Iterable<{ cell: string; latitude?: number; longitude?: number }>, towersApart: ReadonlySet<string> = new Set()): TowerGroups {
  const positions = new Map<string, Set<string>>();
  for (const place of places) {
    if (!isFiniteNumber(place.latitude) || !isFiniteNumber(place.longitude)) continue;
    const key = positionKey(place as { latitude: number; longitude: number });
    let cells = positions.get(key);
    if (!cells) positions.set(key, (cells = new Set()));
    cells.add(place.cell);
  }
  const ordered = [...positions].sort(([a, x], [b, y]) => y.size - x.size || (a < b ? -1 : a > b ? 1 : 0));
  const grid = new Map<string, Array<{ key: string; lat: number; lon: number }>>();
  const square = (row: number, col: number) => `${row}:${col}`;
  const groups: TowerGroups = new Map();
  for (const [key] of ordered) {
    const [lat, lon] = key.split(",").map(Number);
    const row = Math.floor(lat / GRID_LAT);
    const col = Math.floor(lon / GRID_LON);
    let nearest: string | undefined;
    let best = Infinity;
    for (let r = row - 1; r <= row + 1; r++)
      for (let c = col - 1; c <= col + 1; c++)
        for (const tower of grid.get(square(r, c)) ?? []) {
          const dy = (lat - tower.lat) * METRES_PER_DEGREE_LAT;
          const dx = (lon - tower.lon) * METRES_PER_DEGREE_LAT * Math.cos(rad((lat + tower.lat) / 2));
          const metres = Math.hypot(dx, dy);
          if (metres <= TOWER_APART_METRES && metres < best) {
            best = metres;
            nearest = tower.key;
          }
        }
    if (nearest === undefined) {
      nearest = `at:${key}`;
      const own = square(row, col);
      const held = grid.get(own);
      const tower = { key: nearest, lat, lon };
      if (held) held.push(tower);
      else grid.set(own, [tower]);
    }
    groups.set(key, nearest);
  }
  for (const [key, tower] of groups) if (towersApart.has(tower)) groups.set(key, `${tower}~${key}`);
  return groups;
}

export interface LabelPoint {
  key: string;
  x: number;
  y: number;
  /** Azimuths of the site's records, when known. */
  azimuths?: readonly number[];
}

/** The mean direction of distinct azimuths, or undefined when they cancel out. */
function meanAzimuth(azimuths: readonly number[] | undefined): number | undefined {
  const distinct = [...new Set((azimuths ?? []).filter(isFiniteNumber).map(normaliseDegrees))];
  if (distinct.length === 0) return undefined;
  let x = 0;
  let y = 0;
  for (const a of distinct) {
    x += Math.sin(rad(a));
    y += Math.cos(rad(a));
  }
  if (Math.hypot(x, y) / distinct.length < 0.3) return undefined;
  return normaliseDegrees(deg(Math.atan2(x, y)));
}

/**
 * Offsets (screen pixels, rounded) that move overlapping tower numbers apart:
 * each number of a crowded cluster goes out along its sector's direction, or
 * away from the cluster's centre, until no two are closer than the size.
 */
export function spreadSiteNumbers(points: readonly LabelPoint[], size: number): Map<string, { x: number; y: number }> {
  const offsets = new Map<string, { x: number; y: number }>();
  const near = size + 1;
  const parent = points.map((_, i) => i);
  const root = (i: number): number => (parent[i] === i ? i : (parent[i] = root(parent[i])));
  for (let i = 0; i < points.length; i++)
    for (let j = i + 1; j < points.length; j++) if (Math.hypot(points[i].x - points[j].x, points[i].y - points[j].y) < near) parent[root(i)] = root(j);
  const clusters = new Map<number, number[]>();
  points.forEach((_, i) => {
    const r = root(i);
    const held = clusters.get(r);
    if (held) held.push(i);
    else clusters.set(r, [i]);
  });
  for (const members of clusters.values()) {
    if (members.length < 2) continue;
    const cx = members.reduce((sum, i) => sum + points[i].x, 0) / members.length;
    const cy = members.reduce((sum, i) => sum + points[i].y, 0) / members.length;
    // Screen directions: 0° is up, clockwise, like an azimuth.
    const directions = members.map((i, index) => {
      const mean = meanAzimuth(points[i].azimuths);
      if (mean !== undefined) return mean;
      const dx = points[i].x - cx;
      const dy = points[i].y - cy;
      if (Math.hypot(dx, dy) > 0.5) return normaliseDegrees(deg(Math.atan2(dx, -dy)));
      return (360 * index) / members.length;
    });
    pushApart(directions);
    const offsetAt = (distance: number) => directions.map((d) => ({ x: Math.sin(rad(d)) * distance, y: -Math.cos(rad(d)) * distance }));
    let distance = size / 2;
    let placed = offsetAt(distance);
    const clear = () =>
      members.every((i, a) =>
        members.every((j, b) => b <= a || Math.hypot(points[i].x + placed[a].x - points[j].x - placed[b].x, points[i].y + placed[a].y - points[j].y - placed[b].y) >= near),
      );
    while (!clear() && distance + size / 10 <= size * 4 + 1e-9) {
      distance += size / 10;
      placed = offsetAt(distance);
    }
    members.forEach((i, a) => offsets.set(points[i].key, { x: Math.round(placed[a].x), y: Math.round(placed[a].y) }));
  }
  return offsets;
}

/** Neighbours around the circle closer than the label separation move apart by half the shortfall each, 12 times over. */
function pushApart(directions: number[]): void {
  if (directions.length < 2) return;
  for (let pass = 0; pass < 12; pass++) {
    const order = directions.map((_, i) => i).sort((a, b) => directions[a] - directions[b]);
    for (let k = 0; k < order.length; k++) {
      const a = order[k];
      const b = order[(k + 1) % order.length];
      const gap = normaliseDegrees(directions[b] - directions[a]);
      if (gap >= LABEL_SEPARATION) continue;
      const half = (LABEL_SEPARATION - gap) / 2;
      directions[a] = normaliseDegrees(directions[a] - half);
      directions[b] = normaliseDegrees(directions[b] + half);
    }
  }
}
