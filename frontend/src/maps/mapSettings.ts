// The maps' machine-wide settings in local storage. Every reader falls back to
// its default on a missing or unreadable value; writes go through the shared
// setting writer, which drops a failed write.
import { readSetting, writeSetting } from "../storage/settings";

export const mapKeys = {
  pictureShape: "zarvodesk.map-picture-shape.v1",
  style: "zarvo.map-style.v1",
  heatSaturation: "zarvo.heat-saturation.v1",
  services: "zarvo.map-services.v1",
  defaultCenter: "zarvo.map-default-center.v1",
  calloutFont: "zarvo.map-callout-font-size.v1",
  associateFont: "zarvo.map-associate-callout-font-size.v1",
  legendFonts: "zarvo.map-legend-font-sizes.v2",
  legendFontOld: "zarvo.map-legend-font-size.v1",
  boxColors: "zarvo.map-box-colors.v1",
  recentColors: "zarvo.recent-colors.v1",
  locationsLegend: "zarvo.map-locations-legend.v1",
  streetTilesPath: "zarvo.street-tiles-path.v1",
  satelliteStreetNames: "zarvo.satellite-street-names.v1",
} as const;

export const sideWidthKey = (key: string) => `zarvo.map-side-panel-width.${key}`;

export const CALLOUT_FONT_DEFAULT_CHANGED = "zarvo-callout-font-default-changed";
export const ASSOCIATE_FONT_DEFAULT_CHANGED = "zarvo-associate-font-default-changed";

export function readJsonSetting(key: string): unknown {
  const text = readSetting(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// ---- picture shape

export type PictureShape = "full" | "16:9" | "4:3";

export const pictureShapeFrom = (value: unknown): PictureShape => (value === "16:9" || value === "4:3" ? value : "full");

export const readPictureShape = () => pictureShapeFrom(readSetting(mapKeys.pictureShape));
export const writePictureShape = (shape: PictureShape) => writeSetting(mapKeys.pictureShape, shape);

// ---- base map and heat

export type MapStyle = "streets" | "satellite" | "zarvo";

export const mapStyleFrom = (value: unknown): MapStyle => (value === "streets" || value === "satellite" ? value : "zarvo");

export const readMapStyle = () => mapStyleFrom(readSetting(mapKeys.style));
export const writeMapStyle = (style: MapStyle) => writeSetting(mapKeys.style, style);

export function heatSaturationFrom(value: unknown): number {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) && n >= 0.05 && n <= 1 ? n : 1;
}

export const readHeatSaturation = () => heatSaturationFrom(readSetting(mapKeys.heatSaturation));
export const writeHeatSaturation = (n: number) => writeSetting(mapKeys.heatSaturation, String(n));

export interface MapServices {
  /** Raster street tiles; "/{z}/{x}/{y}.png" follows, "{s}" is a lettered sub-domain. */
  streets: string;
  /** The imagery map service; "/tile/..." and "/tilemap/..." follow. */
  imagery: string;
  /** The program's own vector tile service, once there is one. */
  vector: string;
}

export const DEFAULT_MAP_SERVICES: MapServices = {
  streets: "https://{s}.tile.openstreetmap.org",
  imagery: "https://server.arcgisonline.com/ArcGIS/rest/services/World_Imagery/MapServer",
  vector: "",
};

/** An address is kept only when it is an http or https address; a trailing slash is dropped. */
function serviceAddress(value: unknown, fallback: string): string {
  if (typeof value !== "string") return fallback;
  const trimmed = value.trim().replace(/\/+$/, "");
  return /^https?:\/\/[^\s]+$/i.test(trimmed) ? trimmed : fallback;
}

export function mapServicesFrom(value: unknown): MapServices {
  const v = isObject(value) ? value : {};
  return {
    streets: serviceAddress(v.streets, DEFAULT_MAP_SERVICES.streets),
    imagery: serviceAddress(v.imagery, DEFAULT_MAP_SERVICES.imagery),
    vector: serviceAddress(v.vector, DEFAULT_MAP_SERVICES.vector),
  };
}

export const readMapServices = () => mapServicesFrom(readJsonSetting(mapKeys.services));

/** The local street-map file, when one is set; else the streets come from the tile service. */
export function readStreetTilesPath(): string | null {
  const path = readSetting(mapKeys.streetTilesPath)?.trim();
  return path ? path : null;
}

/** Street names over the satellite pictures: on unless turned off. */
export const readSatelliteStreetNames = () => readSetting(mapKeys.satelliteStreetNames) !== "false";
export const writeSatelliteStreetNames = (on: boolean) => writeSetting(mapKeys.satelliteStreetNames, on ? "true" : "false");

export interface LatLng {
  latitude: number;
  longitude: number;
}

/** The middle of the contiguous United States: a neutral start for a map with nothing on it. */
export const NEUTRAL_CENTER: LatLng = { latitude: 39.8283, longitude: -98.5795 };

export const validLatLng = (lat: unknown, lon: unknown): boolean =>
  typeof lat === "number" && typeof lon === "number" && Number.isFinite(lat) && Number.isFinite(lon) && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;

export function defaultCenterFrom(value: unknown): LatLng {
  if (isObject(value) && validLatLng(value.latitude, value.longitude)) return { latitude: value.latitude as number, longitude: value.longitude as number };
  return NEUTRAL_CENTER;
}

export const readDefaultCenter = () => defaultCenterFrom(readJsonSetting(mapKeys.defaultCenter));

// ---- side column

export function readSideWidth(key: string): number | null {
  const n = Number(readSetting(sideWidthKey(key)));
  return Number.isFinite(n) && n > 0 ? n : null;
}

export const writeSideWidth = (key: string, width: number | null) => writeSetting(sideWidthKey(key), width === null ? null : String(Math.round(width)));

// ---- font sizes

export const CALLOUT_FONT_STANDARD = 15;
export const LEGEND_FONT_STANDARD = 12;

/** A whole size from 8 to 32; anything else is no size at all. */
export function fontSizeFrom(value: unknown): number | null {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isInteger(n) && n >= 8 && n <= 32 ? n : null;
}

export const readCalloutFontDefault = () => fontSizeFrom(readSetting(mapKeys.calloutFont)) ?? CALLOUT_FONT_STANDARD;

export function writeCalloutFontDefault(size: number): void {
  writeSetting(mapKeys.calloutFont, size === CALLOUT_FONT_STANDARD ? null : String(size));
  window.dispatchEvent(new Event(CALLOUT_FONT_DEFAULT_CHANGED));
}

export const readAssociateFontDefault = () => fontSizeFrom(readSetting(mapKeys.associateFont));

export function writeAssociateFontDefault(size: number | null): void {
  writeSetting(mapKeys.associateFont, size === null ? null : String(size));
  window.dispatchEvent(new Event(ASSOCIATE_FONT_DEFAULT_CHANGED));
}

export function readLegendFontDefault(id: string): number {
  const sizes = readJsonSetting(mapKeys.legendFonts);
  const own = isObject(sizes) ? fontSizeFrom(sizes[id]) : null;
  return own ?? fontSizeFrom(readSetting(mapKeys.legendFontOld)) ?? LEGEND_FONT_STANDARD;
}

/** Null removes this box's own default. */
export function writeLegendFontDefault(id: string, size: number | null): void {
  const sizes = readJsonSetting(mapKeys.legendFonts);
  const next: Record<string, unknown> = isObject(sizes) ? { ...sizes } : {};
  if (size === null) delete next[id];
  else next[id] = size;
  writeSetting(mapKeys.legendFonts, Object.keys(next).length ? JSON.stringify(next) : null);
}
