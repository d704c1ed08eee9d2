// The map library for the street map and the 3D view, set up once per page:
// its worker from the page's own assets, the "pmtiles" protocol that reads a
// local street-map file in byte ranges, the "zarvo-imagery" satellite tiles,
// and the icons the sprite lacks.
import * as maplibregl from "maplibre-gl";
import "maplibre-gl/dist/maplibre-gl.css";
import workerUrl from "maplibre-gl/dist/maplibre-gl-worker.mjs?url";
import { Protocol } from "pmtiles";
import { imageryLevels } from "../baseLayers";
import { loadImageryTile } from "../imagery";
import { readMapServices } from "../mapSettings";
import { townhallIcon } from "./townhallIcon";

export { maplibregl };

let registered = false;

/** Registers the worker and the two protocols; later calls do nothing. */
export function setUpMapLibrary() {
  if (registered) return;
  registered = true;
  maplibregl.setWorkerUrl(new URL(workerUrl, window.location.href).href);
  const pmtiles = new Protocol();
  maplibregl.addProtocol("pmtiles", pmtiles.tile);
  maplibregl.addProtocol("zarvo-imagery", async (params, abort) => ({
    data: await loadImageryTile(imageryLevels(readMapServices().imagery), params.url, abort.signal),
  }));
}

/** Draws the icons a style asks for that the sprite does not hold. */
export function drawMissingIcons(map: maplibregl.Map) {
  map.on("styleimagemissing", (e: { id: string }) => {
    if (e.id === "townhall" && !map.hasImage("townhall")) map.addImage("townhall", townhallIcon(), { pixelRatio: 2 });
  });
}

/** The GL maps on the page now, for the browser tests' look at what they drew. */
export const liveMaps = new Set<maplibregl.Map>();

export function trackMap(map: maplibregl.Map) {
  liveMaps.add(map);
  map.on("remove", () => liveMaps.delete(map));
}

/** The features drawn on every live map in the given layers, with the icon each shows and the map's own class. */
export function renderedFeatures(layers: string[]) {
  const out: Array<{ map: string; layer: string; properties: Record<string, unknown>; icon: string | null }> = [];
  for (const map of liveMaps) {
    const name = map.getContainer().classList[0] ?? "";
    const present = layers.filter((id) => map.getLayer(id));
    if (present.length === 0) continue;
    for (const f of map.queryRenderedFeatures({ layers: present })) {
      const icon = (f.layer.layout as Record<string, unknown> | undefined)?.["icon-image"];
      out.push({ map: name, layer: f.layer.id, properties: { ...f.properties }, icon: icon == null ? null : String((icon as { name?: string }).name ?? icon) });
    }
  }
  return out;
}

/** The view of every live map: the browser tests read the 3D view's zoom and tilt. */
export const liveMapViews = () => [...liveMaps].map((m) => ({ zoom: m.getZoom(), pitch: m.getPitch(), container: m.getContainer().className }));
