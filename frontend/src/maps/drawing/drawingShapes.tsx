// The shapes of the drawing tools as the map draws them: their paths, arrow
// heads, labels and the draft a tool makes under the pointer.
import L from "leaflet";
import { Circle, CircleMarker, Polygon, Polyline, Tooltip } from "react-leaflet";
import {
  isClosed,
  isLineKind,
  labelPoint,
  measurementText,
  rectangleCorners,
  squareCorners,
  type Drawing,
  type DrawingKind,
  type DrawingStyle,
  type LatLngTuple,
} from "./drawings";
import { distanceMeters } from "../mapPoints";

export const PAN_FROM = 4;
export const DOUBLE_CLICK_MS = 350;
export const DOUBLE_CLICK_PX = 8;
export const SHAPE_MENU_WIDTH = 236;

export interface ScreenPoint {
  x: number;
  y: number;
}

export const apart = (a: ScreenPoint, b: ScreenPoint) => Math.hypot(a.x - b.x, a.y - b.y);
export const pair = (ll: L.LatLng): LatLngTuple => [ll.lat, ll.lng];

/** Keys typed into a field are the field's. */
export const typingIn = (target: EventTarget | null) => target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));

/** The shape a draft of a tool makes, ending at `end` (the pointer). */
export function draftShape(kind: DrawingKind, points: readonly LatLngTuple[], end: LatLngTuple | null): Pick<Drawing, "kind" | "points" | "radius"> | null {
  if (points.length === 0) return null;
  const last = end ?? points[points.length - 1];
  switch (kind) {
    case "rectangle":
      return { kind, points: rectangleCorners(points[0], last) };
    case "square":
      return { kind, points: squareCorners(points[0], last) };
    case "circle":
      return { kind, points: [points[0]], radius: distanceMeters(points[0][0], points[0][1], last[0], last[1]) };
    case "line":
    case "arrow":
      return { kind, points: [points[0], last] };
    default:
      return { kind, points: end ? [...points, end] : [...points] };
  }
}

const dashArray = (style: DrawingStyle) => (style.dash === "dashed" ? `${style.width * 3} ${style.width * 2}` : style.dash === "dotted" ? `1 ${style.width * 2}` : undefined);

const pathStyle = (d: Pick<Drawing, "kind" | "style">) => ({
  color: d.style.color,
  weight: d.style.width,
  dashArray: dashArray(d.style),
  lineCap: "round" as const,
  lineJoin: "round" as const,
  fill: isClosed(d.kind) && d.style.fill,
  fillColor: d.style.color,
  fillOpacity: d.style.fillOpacity,
});

/** Arrowheads in screen pixels at the current zoom, as map polygons or strokes. */
function arrowHeads(map: L.Map, d: Drawing): Array<{ tip: LatLngTuple[]; filled: boolean }> {
  if (!isLineKind(d.kind) || d.style.arrowEnds === "none" || d.points.length < 2) return [];
  const px = d.points.map((p) => map.latLngToLayerPoint(p));
  const length = Math.max(10, 3.5 * d.style.width);
  const half = 0.55 * length;
  const head = (order: L.Point[]) => {
    const tip = order[0];
    const from = order.slice(1).find((p) => p.distanceTo(tip) >= 1);
    if (!from) return null;
    const ux = (tip.x - from.x) / from.distanceTo(tip);
    const uy = (tip.y - from.y) / from.distanceTo(tip);
    const bx = tip.x - ux * length;
    const by = tip.y - uy * length;
    const left = L.point(bx - uy * half, by + ux * half);
    const right = L.point(bx + uy * half, by - ux * half);
    const filled = d.style.arrowHead === "filled";
    const corners = filled ? [left, tip, right] : [left, tip, right];
    return { tip: corners.map((p) => pair(map.layerPointToLatLng(p))), filled };
  };
  const out = [head([...px].reverse())];
  if (d.style.arrowEnds === "both") out.push(head(px));
  return out.filter((h): h is { tip: LatLngTuple[]; filled: boolean } => h !== null);
}

/** The line's points, shortened before filled heads so the line does not poke through them. */
function shortenedLine(map: L.Map, d: Drawing): LatLngTuple[] {
  if (!isLineKind(d.kind) || d.style.arrowEnds === "none" || d.style.arrowHead !== "filled" || d.points.length < 2) return d.points;
  const length = Math.max(10, 3.5 * d.style.width);
  const trim = (points: LatLngTuple[]) => {
    const tip = map.latLngToLayerPoint(points[points.length - 1]);
    const prev = map.latLngToLayerPoint(points[points.length - 2]);
    const segment = tip.distanceTo(prev);
    if (segment <= length) return points;
    const t = (segment - 0.7 * length) / segment;
    const end = L.point(prev.x + (tip.x - prev.x) * t, prev.y + (tip.y - prev.y) * t);
    return [...points.slice(0, -1), pair(map.layerPointToLatLng(end))];
  };
  let points = trim([...d.points]);
  if (d.style.arrowEnds === "both") points = trim(points.reverse()).reverse();
  return points;
}

function ShapeTag({ d }: { d: Drawing }) {
  const measure = d.style.measure ? measurementText(d, d.style.units) : "";
  if (!d.label && !measure) return null;
  return (
    <CircleMarker center={labelPoint(d)} radius={0} interactive={false} pathOptions={{ opacity: 0, fillOpacity: 0 }}>
      <Tooltip permanent direction="center" className="map-drawing-tag" interactive={false}>
        <span style={{ fontSize: d.style.labelSize }}>
          {d.label && <span className="map-drawing-label">{d.label}</span>}
          {measure && <span className="map-drawing-measure">{measure}</span>}
        </span>
      </Tooltip>
    </CircleMarker>
  );
}

export function Shape({
  map,
  d,
  clickable,
  selected,
  onSelect,
  onMenu,
}: {
  map: L.Map;
  d: Drawing;
  clickable: boolean;
  selected: boolean;
  onSelect: () => void;
  onMenu: (e: L.LeafletMouseEvent) => void;
}) {
  // Interactivity and classes are fixed when Leaflet makes a path, so they are props here, not styles.
  const style = pathStyle(d);
  const seen = { interactive: false, className: selected ? "map-drawing map-drawing-selected" : "map-drawing" };
  const hitStyle = { color: "#000000", opacity: 0, fillOpacity: 0, weight: Math.max(16, d.style.width + 14) };
  const hitKey = `hit:${clickable}`;
  const hit = { interactive: clickable, className: "map-drawing-hit", bubblingMouseEvents: false };
  const events = {
    click: (e: L.LeafletMouseEvent) => {
      L.DomEvent.stopPropagation(e);
      onSelect();
    },
    contextmenu: (e: L.LeafletMouseEvent) => {
      L.DomEvent.stopPropagation(e);
      e.originalEvent.preventDefault();
      onMenu(e);
    },
  };
  if (d.kind === "circle")
    return (
      <>
        <Circle key={seen.className} center={d.points[0]} radius={d.radius ?? 1} pathOptions={style} {...seen} />
        <Circle center={d.points[0]} radius={d.radius ?? 1} key={hitKey} pathOptions={{ ...hitStyle, fill: true }} eventHandlers={events} {...hit} />
        <ShapeTag d={d} />
      </>
    );
  if (isClosed(d.kind))
    return (
      <>
        <Polygon key={seen.className} positions={d.points} pathOptions={style} {...seen} />
        <Polygon positions={d.points} key={hitKey} pathOptions={{ ...hitStyle, fill: true }} eventHandlers={events} {...hit} />
        <ShapeTag d={d} />
      </>
    );
  return (
    <>
      <Polyline key={seen.className} positions={shortenedLine(map, d)} pathOptions={style} {...seen} />
      {arrowHeads(map, d).map((h, i) =>
        h.filled ? (
          <Polygon key={i} positions={h.tip} interactive={false} pathOptions={{ color: d.style.color, weight: 1, fillColor: d.style.color, fillOpacity: 1 }} />
        ) : (
          <Polyline key={i} positions={h.tip} interactive={false} pathOptions={{ color: d.style.color, weight: d.style.width, lineCap: "round", lineJoin: "round" }} />
        ),
      )}
      <Polyline key={hitKey} positions={d.points} pathOptions={hitStyle} eventHandlers={events} {...hit} />
      <ShapeTag d={d} />
    </>
  );
}
