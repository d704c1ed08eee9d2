// Drawings on a map: the stored shapes of each kind of map, their style, the
// geometry that squares, moves and turns them, and their measurements.
import { caseStore } from "../../storage/caseStore";
import { readSetting, writeSetting } from "../../storage/settings";
import { distanceMeters, EARTH_RADIUS_M } from "../mapPoints";

export type DrawingKind = "line" | "route" | "arrow" | "freehand" | "rectangle" | "square" | "polygon" | "circle";
export type Dash = "solid" | "dashed" | "dotted";
export type ArrowEnds = "none" | "end" | "both";
export type Units = "imperial" | "metric";
export type LatLngTuple = [number, number];

export interface DrawingStyle {
  color: string;
  width: number;
  dash: Dash;
  fill: boolean;
  fillOpacity: number;
  arrowEnds: ArrowEnds;
  arrowHead: "filled" | "open";
  measure: boolean;
  units: Units;
  labelSize: number;
}

export interface Drawing {
  id: string;
  kind: DrawingKind;
  points: LatLngTuple[];
  radius?: number;
  label: string;
  style: DrawingStyle;
}

export const TOOLS: Array<{ kind: DrawingKind; label: string; hint: string }> = [
  { kind: "line", label: "Line", hint: "Click where the line starts, then where it ends." },
  { kind: "route", label: "Route", hint: "Click each waypoint in turn; double-click the last one to finish." },
  { kind: "arrow", label: "Arrow", hint: "Click where the arrow starts, then where it points." },
  { kind: "freehand", label: "Freehand", hint: "Hold the mouse button down and draw; let go to finish." },
  { kind: "rectangle", label: "Rectangle", hint: "Click one corner, move to size it, click the opposite corner." },
  { kind: "square", label: "Square", hint: "Click one corner, move to size it, click again." },
  { kind: "polygon", label: "Polygon", hint: "Click each corner in turn; double-click the last one, or click the first, to close it." },
  { kind: "circle", label: "Circle", hint: "Click the center, move to grow it, click again to set its size." },
];

export const kindLabel = (kind: DrawingKind) => TOOLS.find((t) => t.kind === kind)!.label;

const CLOSED: ReadonlySet<DrawingKind> = new Set(["rectangle", "square", "polygon", "circle"]);
export const isClosed = (kind: DrawingKind) => CLOSED.has(kind);
export const isLineKind = (kind: DrawingKind) => !CLOSED.has(kind);

export const DRAW_COLORS = ["#e11d2e", "#f97316", "#facc15", "#16a34a", "#0891b2", "#2563eb", "#7c3aed", "#db2777", "#0f172a", "#ffffff"];
export const DRAW_WIDTHS = [2, 3, 4, 6, 8, 12];

export const DEFAULT_STYLE: DrawingStyle = {
  color: "#e11d2e",
  width: 4,
  dash: "solid",
  fill: true,
  fillOpacity: 0.15,
  arrowEnds: "end",
  arrowHead: "filled",
  measure: false,
  units: "imperial",
  labelSize: 14,
};

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const numberIn = (v: unknown, min: number, max: number, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : fallback);
const oneOf = <T extends string>(v: unknown, allowed: readonly T[], fallback: T): T => (allowed.includes(v as T) ? (v as T) : fallback);

export function styleFrom(value: unknown): DrawingStyle {
  const s = isObject(value) ? value : {};
  const d = DEFAULT_STYLE;
  return {
    color: typeof s.color === "string" && /^#[0-9a-fA-F]{6}$/.test(s.color) ? s.color : d.color,
    width: numberIn(s.width, 1, 24, d.width),
    dash: oneOf(s.dash, ["solid", "dashed", "dotted"], d.dash),
    fill: typeof s.fill === "boolean" ? s.fill : d.fill,
    fillOpacity: numberIn(s.fillOpacity, 0, 1, d.fillOpacity),
    arrowEnds: oneOf(s.arrowEnds, ["none", "end", "both"], d.arrowEnds),
    arrowHead: oneOf(s.arrowHead, ["filled", "open"], d.arrowHead),
    measure: typeof s.measure === "boolean" ? s.measure : d.measure,
    units: oneOf(s.units, ["imperial", "metric"], d.units),
    labelSize: numberIn(s.labelSize, 8, 40, d.labelSize),
  };
}

const randomTail = () => Array.from({ length: 6 }, () => "0123456789abcdefghijklmnopqrstuvwxyz"[Math.floor(Math.random() * 36)]).join("");

/** A record id: the prefix, the time in base 36 and six random base-36 characters. */
export const newId = (prefix: string) => `${prefix}-${Date.now().toString(36)}-${randomTail()}`;

const KINDS: DrawingKind[] = TOOLS.map((t) => t.kind);
const fewestPoints = (kind: DrawingKind) => (kind === "circle" ? 1 : isClosed(kind) ? 3 : 2);

function pointFrom(value: unknown): LatLngTuple | null {
  if (!Array.isArray(value) || value.length < 2) return null;
  const [lat, lon] = value;
  if (typeof lat !== "number" || typeof lon !== "number" || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  return Math.abs(lat) <= 90 && Math.abs(lon) <= 540 ? [lat, lon] : null;
}

/** One stored drawing, or null when it cannot be drawn. */
export function drawingFrom(value: unknown): Drawing | null {
  if (!isObject(value) || !KINDS.includes(value.kind as DrawingKind)) return null;
  const kind = value.kind as DrawingKind;
  const points = (Array.isArray(value.points) ? value.points : []).map(pointFrom).filter((p): p is LatLngTuple => p !== null);
  if (points.length < fewestPoints(kind)) return null;
  const drawing: Drawing = {
    id: typeof value.id === "string" && value.id !== "" ? value.id : newId("drawing"),
    kind,
    points: kind === "circle" ? points.slice(0, 1) : points,
    label: typeof value.label === "string" ? value.label : "",
    style: styleFrom(value.style),
  };
  if (kind === "circle") {
    const r = value.radius;
    if (typeof r !== "number" || !Number.isFinite(r) || r < 0.1 || r > 20_000_000) return null;
    drawing.radius = r;
  }
  return drawing;
}

export const drawingsFrom = (value: unknown): Drawing[] => (Array.isArray(value) ? value.map(drawingFrom).filter((d): d is Drawing => d !== null) : []);

/** The case-scoped key of a kind of map's drawings. */
export function drawingsKey(kind: string): string {
  const name = kind.trim().toLowerCase().replace(/\s+/g, "-") || "map";
  return `zarvodesk.map-drawings.v1:${name}`;
}

export function readDrawings(kind: string): Drawing[] {
  const text = caseStore.get(drawingsKey(kind));
  if (text === null) return [];
  try {
    return drawingsFrom(JSON.parse(text));
  } catch {
    return [];
  }
}

export function writeDrawings(kind: string, drawings: readonly Drawing[]): void {
  if (drawings.length === 0) caseStore.remove(drawingsKey(kind));
  else caseStore.set(drawingsKey(kind), JSON.stringify(drawings));
}

/** Copies one kind's drawings to another (none when the source has none). */
export function copyDrawings(from: string, to: string): void {
  if (drawingsKey(from) === drawingsKey(to)) return;
  writeDrawings(to, readDrawings(from));
}

export const DRAW_STYLE_KEY = "zarvo.map-draw-style.v1";

export function readDrawStyle(): DrawingStyle {
  const text = readSetting(DRAW_STYLE_KEY);
  try {
    return styleFrom(text === null ? undefined : JSON.parse(text));
  } catch {
    return styleFrom(undefined);
  }
}
export const writeDrawStyle = (style: DrawingStyle) => writeSetting(DRAW_STYLE_KEY, JSON.stringify(style));

// ---- geometry in Web Mercator pixels at zoom 20

const WORLD = 256 * 2 ** 20;

export function toPixels([lat, lon]: LatLngTuple): { x: number; y: number } {
  const s = Math.sin((Math.max(-85.05112878, Math.min(85.05112878, lat)) * Math.PI) / 180);
  return { x: ((lon + 180) / 360) * WORLD, y: (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI)) * WORLD };
}

export function fromPixels({ x, y }: { x: number; y: number }): LatLngTuple {
  const lon = (x / WORLD) * 360 - 180;
  const n = Math.PI - (2 * Math.PI * y) / WORLD;
  return [(Math.atan(Math.sinh(n)) * 180) / Math.PI, lon];
}

/** The rectangle's four corners from one corner to the opposite one. */
export const rectangleCorners = (start: LatLngTuple, end: LatLngTuple): LatLngTuple[] => [start, [start[0], end[1]], end, [end[0], start[1]]];

/** The end corner moved so that both sides equal the longer one, in the drag's direction. */
export function squareEnd(start: LatLngTuple, end: LatLngTuple): LatLngTuple {
  const a = toPixels(start);
  const b = toPixels(end);
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const side = Math.max(Math.abs(dx), Math.abs(dy));
  return fromPixels({ x: a.x + (dx < 0 ? -side : side), y: a.y + (dy < 0 ? -side : side) });
}

export const squareCorners = (start: LatLngTuple, end: LatLngTuple) => rectangleCorners(start, squareEnd(start, end));

const winding = (points: readonly LatLngTuple[], index: number) => [index, (index + 1) % points.length, (index + 2) % points.length, (index + 3) % points.length];

/** Corner `index` of a rectangle dragged to a pixel point, the opposite corner and the sides' directions kept. */
export function reshapedBox(points: readonly LatLngTuple[], index: number, to: { x: number; y: number }, square: boolean): LatLngTuple[] {
  const [i, next, opposite, prev] = winding(points, index);
  const O = toPixels(points[opposite]);
  const axis = (k: number, fallback: { x: number; y: number }) => {
    const p = toPixels(points[k]);
    const len = Math.hypot(p.x - O.x, p.y - O.y);
    return len > 1e-9 ? { x: (p.x - O.x) / len, y: (p.y - O.y) / len } : fallback;
  };
  // Corner `next` shares a side with the opposite corner, and so does `prev`.
  const a = axis(next, { x: 0, y: 1 });
  const b = axis(prev, { x: 1, y: 0 });
  const dx = to.x - O.x;
  const dy = to.y - O.y;
  let da = dx * a.x + dy * a.y;
  let db = dx * b.x + dy * b.y;
  if (square) {
    const side = Math.max(Math.abs(da), Math.abs(db));
    da = Math.sign(da || 1) * side;
    db = Math.sign(db || 1) * side;
  }
  const out: LatLngTuple[] = [...points];
  out[opposite] = points[opposite];
  out[next] = fromPixels({ x: O.x + da * a.x, y: O.y + da * a.y });
  out[prev] = fromPixels({ x: O.x + db * b.x, y: O.y + db * b.y });
  out[i] = fromPixels({ x: O.x + da * a.x + db * b.x, y: O.y + da * a.y + db * b.y });
  return out;
}

function pathLength(points: readonly LatLngTuple[]): number {
  let total = 0;
  for (let i = 1; i < points.length; i++) total += distanceMeters(points[i - 1][0], points[i - 1][1], points[i][0], points[i][1]);
  return total;
}

/** Where a shape's label sits: a circle's centre, the mean of a closed shape, halfway along a line. */
export function labelPoint(d: Pick<Drawing, "kind" | "points">): LatLngTuple {
  const pts = d.points;
  if (d.kind === "circle" || pts.length === 1) return pts[0];
  if (isClosed(d.kind)) return [pts.reduce((s, p) => s + p[0], 0) / pts.length, pts.reduce((s, p) => s + p[1], 0) / pts.length];
  const half = pathLength(pts) / 2;
  let walked = 0;
  for (let i = 1; i < pts.length; i++) {
    const step = distanceMeters(pts[i - 1][0], pts[i - 1][1], pts[i][0], pts[i][1]);
    if (walked + step >= half && step > 0) {
      const t = (half - walked) / step;
      return [pts[i - 1][0] + (pts[i][0] - pts[i - 1][0]) * t, pts[i - 1][1] + (pts[i][1] - pts[i - 1][1]) * t];
    }
    walked += step;
  }
  return pts[0];
}

/** The points moved by a distance in zoom-20 pixels. */
export const movedBy = (points: readonly LatLngTuple[], dx: number, dy: number): LatLngTuple[] =>
  points.map((p) => {
    const q = toPixels(p);
    return fromPixels({ x: q.x + dx, y: q.y + dy });
  });

/** The shape moved so that its label point lands on the target. */
export function movedTo(d: Drawing, target: LatLngTuple): LatLngTuple[] {
  const from = toPixels(labelPoint(d));
  const to = toPixels(target);
  return movedBy(d.points, to.x - from.x, to.y - from.y);
}

/** The points turned about a centre by an angle in radians (clockwise on screen). */
export function turned(points: readonly LatLngTuple[], about: LatLngTuple, angle: number): LatLngTuple[] {
  const c = toPixels(about);
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return points.map((p) => {
    const q = toPixels(p);
    const x = q.x - c.x;
    const y = q.y - c.y;
    return fromPixels({ x: c.x + x * cos - y * sin, y: c.y + x * sin + y * cos });
  });
}

// ---- measurements

export function lengthText(meters: number, units: Units): string {
  const us = (n: number, digits: number) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
  if (units === "metric") {
    if (meters < 1000) return `${us(Math.round(meters), 0)} m`;
    const km = meters / 1000;
    return `${us(km, km < 10 ? 2 : 1)} km`;
  }
  const feet = meters * 3.280839895;
  if (feet < 1000) return `${us(Math.round(feet), 0)} ft`;
  const miles = feet / 5280;
  return `${us(miles, miles < 10 ? 2 : 1)} mi`;
}

export function areaText(squareMeters: number, units: Units): string {
  const us = (n: number, digits: number) => n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
  if (units === "metric") {
    if (squareMeters < 10_000) return `${us(Math.round(squareMeters), 0)} m²`;
    if (squareMeters < 1_000_000) return `${us(squareMeters / 10_000, 2)} ha`;
    return `${us(squareMeters / 1_000_000, 2)} km²`;
  }
  const sqft = squareMeters * 3.280839895 ** 2;
  if (sqft < 43_560) return `${us(Math.round(sqft), 0)} sq ft`;
  if (sqft < 27_878_400) return `${us(sqft / 43_560, 2)} acres`;
  return `${us(sqft / 27_878_400, 2)} sq mi`;
}

/** The shoelace area of points projected to metres about their mean latitude. */
export function polygonArea(points: readonly LatLngTuple[]): number {
  const meanLat = rad(points.reduce((s, p) => s + p[0], 0) / points.length);
  const xy = points.map(([lat, lon]) => [EARTH_RADIUS_M * rad(lon) * Math.cos(meanLat), EARTH_RADIUS_M * rad(lat)]);
  let twice = 0;
  for (let i = 0; i < xy.length; i++) {
    const [x1, y1] = xy[i];
    const [x2, y2] = xy[(i + 1) % xy.length];
    twice += x1 * y2 - x2 * y1;
  }
  return Math.abs(twice) / 2;
}

function rad(deg: number) {
  return (deg * Math.PI) / 180;
}

export function measurementText(d: Pick<Drawing, "kind" | "points" | "radius">, units: Units): string {
  if (d.kind === "circle") {
    const r = d.radius ?? 0;
    return `Radius ${lengthText(r, units)} · ${areaText(Math.PI * r * r, units)}`;
  }
  if (isClosed(d.kind)) return d.points.length >= 3 ? areaText(polygonArea(d.points), units) : "";
  return lengthText(pathLength(d.points), units);
}

/** The copied shape: one per session, for every map. */
let copied: Drawing | null = null;
export const copiedShape = () => copied;
export const copyShape = (d: Drawing) => {
  copied = structuredClone(d);
};
