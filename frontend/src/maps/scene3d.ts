// What the 3D view draws, as data for the map library: the raised columns of
// a scene as polygons with their height, colour and group, and the base
// style of the view (a plain ground, with the map's pictures under it when
// maps may reach their services).
import type { FeatureCollection, Polygon } from "geojson";
import type { StyleSpecification } from "maplibre-gl";
import type { MapServices, MapStyle } from "./mapSettings";

export type LatLngPair = readonly [number, number];

export interface Column3D {
  id: string;
  /** The footprint, latitude and longitude pairs; at least three. */
  positions: LatLngPair[];
  /** Metres. */
  height: number;
  color: string;
  group: string;
}

export interface Badge3D {
  text: string;
  color: string;
  group: string;
  latitude: number;
  longitude: number;
}

export interface Scene3D {
  columns: Column3D[];
  badges: Badge3D[];
  details: Record<string, { title: string; color: string; lines: string[] }>;
  /** Shown over the view when there are no columns. */
  empty?: string;
}

export const GROUND = "#e2e8f0";

export const SKY = {
  "sky-color": "#5b9be0",
  "horizon-color": "#d6e8f8",
  "fog-color": "#e6eff8",
  "sky-horizon-blend": 0.55,
  "horizon-fog-blend": 0.6,
  "fog-ground-blend": 0.85,
  "atmosphere-blend": 0,
} as const;

const validPair = (p: LatLngPair) => Number.isFinite(p[0]) && Number.isFinite(p[1]) && Math.abs(p[0]) <= 90 && Math.abs(p[1]) <= 540;

/** One polygon per column with three positions or more, longitude first, its ring closed once. */
export function raisedFeatures(columns: readonly Column3D[]): FeatureCollection<Polygon> {
  const features: FeatureCollection<Polygon>["features"] = [];
  for (const c of columns) {
    const ring = c.positions.filter(validPair).map(([lat, lon]) => [lon, lat]);
    const closed = ring.length > 1 && ring[0][0] === ring.at(-1)![0] && ring[0][1] === ring.at(-1)![1];
    if ((closed ? ring.length - 1 : ring.length) < 3) continue;
    if (!closed) ring.push([...ring[0]]);
    features.push({
      type: "Feature",
      id: features.length,
      properties: { id: c.id, height: Math.max(0, c.height), color: c.color, group: c.group },
      geometry: { type: "Polygon", coordinates: [ring] },
    });
  }
  return { type: "FeatureCollection", features };
}

/** The ground, and with Map Access the satellite pictures or the raster street tiles under it all. */
export function baseStyle3D(options: { style: MapStyle; allowed: boolean; services: MapServices; origin: string }): StyleSpecification {
  const { style, allowed, services, origin } = options;
  const base: StyleSpecification = {
    version: 8,
    // The names merged in over the pictures draw with the page's own fonts and icons.
    glyphs: `${origin}/map-assets/fonts/{fontstack}/{range}.pbf`,
    sprite: `${origin}/map-assets/sprites/light`,
    sky: { ...SKY },
    sources: {},
    layers: [{ id: "ground", type: "background", paint: { "background-color": GROUND } }],
  };
  if (!allowed) return base;
  const tiles = style === "satellite" ? ["zarvo-imagery://{z}/{x}/{y}"] : ["a", "b", "c"].map((s) => `${services.streets.replace("{s}", s)}/{z}/{x}/{y}.png`);
  base.sources.base = {
    type: "raster",
    tiles,
    tileSize: 256,
    maxzoom: 19,
    attribution: style === "satellite" ? "Tiles © Esri" : "© OpenStreetMap contributors",
  };
  base.layers.push({ id: "base", type: "raster", source: "base" });
  return base;
}

/** The base style with a names-only street style on top: its sources added, its layers last, the sky kept. */
export function withNames(base: StyleSpecification, names: StyleSpecification): StyleSpecification {
  return { ...base, sources: { ...base.sources, ...names.sources }, layers: [...base.layers, ...names.layers] };
}
