// The sizes and places the map window works out: the slide shapes, the side
// column, where a right-click menu opens, and when the fit positions changed.
import type { PictureShape } from "./mapSettings";

export const SHAPE_RATIO: Record<Exclude<PictureShape, "full">, number> = { "16:9": 16 / 9, "4:3": 4 / 3 };

export interface SlideRoom {
  /** Room for the picture beside the side column. */
  availableWidth: number;
  availableHeight: number;
  /** Between the header and the map (the options bar), plus the bottom panel. */
  barHeight: number;
  headerHeight: number;
  /** The picture's top and bottom borders. */
  border: number;
}

export const MIN_MAP_HEIGHT = 160;

/** The picture of a slide shape: its width, and the height left for the map under the header. */
export function slideSize(ratio: number, room: SlideRoom): { width: number; mapHeight: number } {
  const width = Math.floor(Math.max(0, Math.min(room.availableWidth, (room.availableHeight - room.barHeight) * ratio)));
  const mapHeight = Math.max(MIN_MAP_HEIGHT, Math.round(width / ratio) - room.headerHeight - room.border);
  return { width, mapHeight };
}

export const SIDE_MIN = 300;
export const SIDE_MAX = 900;

/** At least 300 px, but never past 900 px or 60 % of the window, which wins over the least. */
export function clampSideWidth(width: number, windowWidth: number): number {
  const most = Math.min(SIDE_MAX, Math.round(0.6 * windowWidth));
  return Math.round(Math.min(most, Math.max(SIDE_MIN, width)));
}

/** A column whose content is wider than itself by more than 1 px grows by the overflow. */
export function grownSideWidth(width: number, overflow: number, windowWidth: number): number {
  return overflow > 1 ? clampSideWidth(width + overflow, windowWidth) : width;
}

export const MENU_MARGIN = 8;
export const MAP_MENU_WIDTH = 236;
export const FLYOUT_WIDTH = 198;

/** The height the map menu keeps free for itself. */
export const mapMenuHeight = (pointSection: boolean, restoreEntry: boolean) => (pointSection ? 370 : 262) + (restoreEntry ? 29 : 0);

export const PLACE_MENU = { width: 224, height: 120 };
export const HEADER_MENU = { width: 240, height: 60 };
export const legendMenuSize = (nameForm: boolean) => ({ width: 260, height: (nameForm ? 190 : 90) + 170 });

/** The top-left corner of a menu opened at (x, y), kept 8 px inside an area of the given size. */
export function placeMenu(x: number, y: number, menu: { width: number; height: number }, area: { width: number; height: number }): { left: number; top: number } {
  const along = (at: number, size: number, room: number) => Math.max(MENU_MARGIN, Math.min(at, room - MENU_MARGIN - size));
  return { left: along(x, menu.width, area.width), top: along(y, menu.height, area.height) };
}

/** Flyouts open to the left when they would pass the map's right edge. */
export const flyoutsLeft = (menuLeft: number, menuWidth: number, areaWidth: number) => menuLeft + menuWidth + FLYOUT_WIDTH > areaWidth;

/** Latitude and longitude. */
export type LatLngPair = readonly [number, number];

/**
 * The count and a hash of every coordinate to seven decimals: a list that moved
 * by less than that, or was rebuilt with the same points, gives the same key.
 */
export function fitKey(positions: readonly LatLngPair[]): string {
  let hash = 0x811c9dc5;
  const mix = (n: number) => {
    // Both halves of the scaled coordinate: 180 degrees times 10^7 passes 32 bits.
    const scaled = Math.round(n * 1e7);
    for (const part of [scaled % 0x10000, Math.floor(scaled / 0x10000)]) {
      hash ^= part & 0xffffffff;
      hash = Math.imul(hash, 0x01000193) >>> 0;
    }
  };
  for (const [latitude, longitude] of positions) {
    mix(latitude);
    mix(longitude);
  }
  return `${positions.length}:${hash.toString(16)}`;
}
