// Which mapped points a map draws one by one and which it leaves to the
// cluster layer, the areas that pick points out of a cluster view, and the
// summary line that says what the map shows.

export const EARTH_RADIUS_M = 6_371_008.8;
/** More points than this are clustered. */
export const CLUSTER_ABOVE = 2000;
/** An area holding more points than this stays clustered. */
export const AREA_DRAWN_MOST = 3000;
/** Labels only while at most this many points are drawn one by one in the cluster view. */
export const LABELS_MOST = 40;

export interface MappedPoint {
  key: string;
  latitude: number;
  longitude: number;
  color?: string;
  radiusMeters?: number;
  /** What the point's popup says of its record. */
  label?: string;
  detail?: string;
  time?: string;
  sourceType?: string;
  rating?: string;
}

export type Area =
  { kind: "none" } | { kind: "circle"; latitude: number; longitude: number; radiusMeters: number } | { kind: "bounds"; north: number; south: number; east: number; west: number };

const rad = (deg: number) => (deg * Math.PI) / 180;

/** Great-circle distance in metres (haversine). */
export function distanceMeters(aLat: number, aLon: number, bLat: number, bLon: number): number {
  const dLat = rad(bLat - aLat);
  const dLon = rad(bLon - aLon);
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(rad(aLat)) * Math.cos(rad(bLat)) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

export function inArea(area: Area, latitude: number, longitude: number): boolean {
  switch (area.kind) {
    case "none":
      return false;
    case "circle":
      return area.radiusMeters > 0 && distanceMeters(area.latitude, area.longitude, latitude, longitude) <= area.radiusMeters;
    case "bounds": {
      if (latitude < area.south || latitude > area.north) return false;
      // A west beyond the east is a range across the antimeridian.
      return area.west > area.east ? longitude >= area.west || longitude <= area.east : longitude >= area.west && longitude <= area.east;
    }
  }
}

export const pointsInArea = <P extends MappedPoint>(points: readonly P[], area: Area): P[] =>
  area.kind === "none" ? [] : points.filter((p) => inArea(area, p.latitude, p.longitude));

/** What a map of these points draws: everything, or clusters with the points picked out of them. */
export interface PointPlan<P> {
  clustered: boolean;
  /** Points drawn as their own markers. */
  individual: P[];
  /** Points inside the area (in the cluster view). */
  inside: number;
  labelsPossible: boolean;
}

export function planPoints<P extends MappedPoint>(points: readonly P[], area: Area, selected: ReadonlySet<string>): PointPlan<P> {
  if (points.length <= CLUSTER_ABOVE) return { clustered: false, individual: [...points], inside: points.length, labelsPossible: true };
  const inside = pointsInArea(points, area);
  const drawn = new Set(inside.length <= AREA_DRAWN_MOST ? inside.map((p) => p.key) : []);
  for (const key of selected) drawn.add(key);
  const individual = points.filter((p) => drawn.has(p.key));
  return { clustered: true, individual, inside: inside.length, labelsPossible: individual.length <= LABELS_MOST };
}

const count = (n: number) => n.toLocaleString();
const plural = (n: number, one: string, many = `${one}s`) => `${count(n)} ${n === 1 ? one : many}`;

/** Below 1,000 m whole metres, below 10 km two decimals of a kilometre, else one. */
export function distanceText(meters: number): string {
  if (meters < 1000) return `${count(Math.round(meters))} m`;
  const km = meters / 1000;
  return `${km.toLocaleString(undefined, { minimumFractionDigits: km < 10 ? 2 : 1, maximumFractionDigits: km < 10 ? 2 : 1 })} km`;
}

export interface SummaryInput {
  clustered: boolean;
  total: number;
  area: Area;
  inside: number;
  selected: number;
  labelsShown?: boolean;
  labelsClosed?: number;
  /** Points before the map's filters, when they hid some. */
  beforeFilters?: number;
}

export function summaryText(s: SummaryInput): string {
  if (s.clustered && s.area.kind === "none") return `${plural(s.total, "point")}, clustered. Draw an area or show this view to see individual points.`;
  if (s.clustered) {
    const where = s.area.kind === "circle" ? "in this circle" : "in this view";
    let text =
      s.inside === 0
        ? `No points ${where}.`
        : s.inside > AREA_DRAWN_MOST
          ? `${count(s.inside)} of ${count(s.total)} ${where} - too many to draw individually, still clustered. Narrow the area.`
          : `${count(s.inside)} of ${count(s.total)} ${where}.`;
    if (s.area.kind === "circle") text += ` Radius ${distanceText(s.area.radiusMeters)}.`;
    if (s.selected > 0) text += ` ${plural(s.selected, "point")} selected.`;
    return text;
  }
  let text = `${count(s.total)} mapped ${s.total === 1 ? "point" : "points"}`;
  if (s.labelsShown && (s.labelsClosed ?? 0) > 0) text += `. ${plural(s.labelsClosed!, "label")} closed; click a point to bring its label back.`;
  if (s.beforeFilters !== undefined && s.beforeFilters > s.total) text += ` Showing ${count(s.total)} of ${count(s.beforeFilters)} after the map's filters.`;
  return text;
}
