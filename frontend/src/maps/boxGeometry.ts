// Where callouts and movable boxes sit on the map area.
import type { Point, Rect, Size } from "./callouts/autoArrange";

export const BOX_INSIDE = 8;
/** The strip along the map's right edge that its controls (zoom, fit, layers and the rest) stand in. */
export const MAP_CONTROLS_WIDTH = 56;
/** A box whose size is not measured yet counts as this. */
export const SMALLEST_BOX: Size = { width: 120, height: 32 };

/** Callout number n, before anything moved it: alternately right and left of its point, in three heights. */
export function defaultCalloutOffset(n: number, width: number): Point {
  return {
    x: n % 2 === 0 ? 34 : -(Math.max(width, 150) + 20),
    y: -70 + (n % 3) * 30,
  };
}

/** Picture callout number n, before anything moved it: right of its point when n is even, else left, in three heights. */
export function pictureCalloutOffset(n: number): Point {
  return { x: n % 2 === 0 ? 34 : -230, y: -120 + (n % 3) * 34 };
}

/**
 * The box's top-left corner at anchor + offset, kept 8 px inside the area and
 * left of the map's controls (as a box of at least 120 x 32): a box under the
 * controls could not be closed, nor its lines read.
 */
export function clampCallout(anchor: Point, offset: Point, size: Size, area: Size): Point {
  const w = Math.max(size.width, SMALLEST_BOX.width);
  const h = Math.max(size.height, SMALLEST_BOX.height);
  const along = (at: number, extent: number, room: number) => Math.max(BOX_INSIDE, Math.min(at, room - BOX_INSIDE - extent));
  return { x: along(anchor.x + offset.x, w, area.width - MAP_CONTROLS_WIDTH), y: along(anchor.y + offset.y, h, area.height) };
}

/**
 * Where the connector leaves its point: out along the line to the box's centre
 * by the distance to the edge of the clearance box, plus 3 px.
 */
export function connectorStart(anchor: Point, target: Point, clearance?: Size): Point {
  const dx = target.x - anchor.x;
  const dy = target.y - anchor.y;
  const length = Math.hypot(dx, dy);
  if (length === 0) return anchor;
  const ux = dx / length;
  const uy = dy / length;
  const halfW = (clearance?.width ?? 0) / 2;
  const halfH = (clearance?.height ?? 0) / 2;
  const toEdge = Math.min(ux ? halfW / Math.abs(ux) : Infinity, uy ? halfH / Math.abs(uy) : Infinity);
  const out = Math.min(length, (Number.isFinite(toEdge) ? toEdge : 0) + 3);
  return { x: anchor.x + ux * out, y: anchor.y + uy * out };
}

export const insideArea = (p: Point, area: Size) => p.x >= 0 && p.y >= 0 && p.x <= area.width && p.y <= area.height;

export type Corner = "bottom-left" | "bottom-right" | "top-left" | "top-right";

export type BoxPlace = { corner: Corner } | { left: number; top: number };

/** A corner's top-left point; the upper right keeps clear of the map controls. */
export function cornerPosition(corner: Corner, box: Size, parent: Size): Point {
  const top = corner.startsWith("bottom") ? parent.height - 28 - box.height : 12;
  const fromRight = corner === "top-right" ? MAP_CONTROLS_WIDTH : 12;
  const left = corner.endsWith("left") ? 12 : parent.width - fromRight - box.width;
  return { x: left, y: top };
}

/** A dragged position, kept inside its parent. */
export function clampInside(at: Point, box: Size, parent: Size): Point {
  return {
    x: Math.max(0, Math.min(at.x, parent.width - box.width)),
    y: Math.max(0, Math.min(at.y, parent.height - box.height)),
  };
}

/**
 * The font scale that fits a box into the map's height: 1 while it fits, never
 * below 0.25; small changes are ignored, and it does not grow while the box
 * fills nearly all the room.
 */
export function fitFontScale(current: number, naturalHeight: number, parentHeight: number, overhang: number): number {
  const available = parentHeight - 40 - Math.max(0, overhang);
  const wanted = naturalHeight <= 2 ? 1 : Math.min(1, Math.max(0.25, (available - 2) / (naturalHeight - 2)));
  if (Math.abs(wanted - current) < 0.02) return current;
  const filled = (naturalHeight * current) / available;
  if (wanted > current && filled > 0.95 && current < 1) return current;
  return wanted;
}

export const rectOf = (el: Element, origin: DOMRect): Rect => {
  const r = el.getBoundingClientRect();
  return { left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height };
};

/** What a callout should not cover: the boxes and controls on the map, and apart the markers (each a control). */
const MAP_OBSTACLES = ".map-obstacle, .leaflet-control-scale, .leaflet-control-attribution";
const MAP_MARKERS = ".leaflet-marker-icon";

/** The obstacles and the markers in the map area, in the area's own coordinates. */
export function mapObstacles(area: Element): { obstacles: Rect[]; markers: Rect[] } {
  const origin = area.getBoundingClientRect();
  const rects = (selector: string) => [...area.querySelectorAll(selector)].map((el) => rectOf(el, origin)).filter((r) => r.width > 0 && r.height > 0);
  return { obstacles: rects(MAP_OBSTACLES), markers: rects(MAP_MARKERS) };
}

// A fit keeps the records this far inside the map, and as far again clear of the controls along its right edge
// and of a bar over its foot; half as far below a note over its top.
const FIT_PADDING = 70;

/** The padding of a fit to the records, given the foot a bar takes over the map and the head a note takes. */
export function fitSides(foot: number, head = 0) {
  return {
    paddingTopLeft: [FIT_PADDING, Math.max(FIT_PADDING, head + FIT_PADDING / 2)] as [number, number],
    paddingBottomRight: [FIT_PADDING + MAP_CONTROLS_WIDTH, FIT_PADDING + foot] as [number, number],
  };
}

// ---- pictures in callouts

export interface ImageAdjustment {
  /** Quarter turns clockwise, 1 to 3; absent for none. */
  turns?: number;
  /** Size steps of 16 px; absent for none. */
  steps?: number;
}

const IMAGE_STEP = 16;
const IMAGE_LEAST = 72;
const IMAGE_MOST = 400;
const TURNED_WIDEST = 500;

export const imageHeight = (base: number, steps = 0) => Math.min(IMAGE_MOST, Math.max(IMAGE_LEAST, base + steps * IMAGE_STEP));

export function turnImage(adjustment: ImageAdjustment, by: 1 | -1): ImageAdjustment {
  const turns = ((((adjustment.turns ?? 0) + by) % 4) + 4) % 4;
  const { turns: _, ...rest } = adjustment;
  return turns ? { ...rest, turns } : rest;
}

/** One size step larger or smaller; a step that would not change the height is not counted. */
export function stepImage(adjustment: ImageAdjustment, base: number, by: 1 | -1): ImageAdjustment {
  const now = adjustment.steps ?? 0;
  if (imageHeight(base, now + by) === imageHeight(base, now)) return adjustment;
  const { steps: _, ...rest } = adjustment;
  return now + by ? { ...rest, steps: now + by } : rest;
}

/**
 * The frame of a picture turned a quarter: as tall as the wanted height and
 * as wide as its turned shape needs, both scaled down so the width stays within 500 px.
 */
export function turnedFrame(height: number, naturalWidth: number, naturalHeight: number): Size {
  const width = (height * naturalHeight) / naturalWidth;
  const scale = width > TURNED_WIDEST ? TURNED_WIDEST / width : 1;
  return { width: width * scale, height: height * scale };
}
