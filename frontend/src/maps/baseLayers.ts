// The map's background: street tiles, satellite pictures drawn from the best
// level the imagery service has, or nothing at all while maps may not reach
// their services.
import L from "leaflet";
import { ImageryLevels, piecePlacement } from "./imagery";
import type { MapServices, MapStyle } from "./mapSettings";

export const BASE_MAPS: ReadonlyArray<{ value: MapStyle; label: string; title: string }> = [
  { value: "streets", label: "OpenStreet", title: "OpenStreetMap's own street map, from its tile server" },
  { value: "satellite", label: "Satellite", title: "Esri's satellite pictures" },
  { value: "zarvo", label: "Zarvo Streets", title: "The program's own street map from its own map server (needs Map Access)" },
];

const NATIVE_MAX_ZOOM = 19;
const MAX_ZOOM = 20;

export const PICTURE_FAILED = "The satellite picture could not be loaded.";

const OSM_ATTRIBUTION = '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';

// One level chooser per imagery service for the page's life, so its tile maps are asked for once.
const chooserByService = new Map<string, ImageryLevels>();

export function imageryLevels(service: string): ImageryLevels {
  let levels = chooserByService.get(service);
  if (!levels) chooserByService.set(service, (levels = new ImageryLevels(service)));
  return levels;
}

const wrap = (x: number, z: number) => {
  const n = 2 ** z;
  return ((x % n) + n) % n;
};

/** A tile layer of the imagery service that enlarges a coarser picture where the finest has none. */
function imageryLayer(levels: ImageryLevels): L.GridLayer {
  const Layer: new (options: L.GridLayerOptions) => L.GridLayer = L.GridLayer.extend({
    createTile(coords: L.Coords, done: L.DoneCallback) {
      const tile = document.createElement("div");
      tile.className = "imagery-tile";
      const x = wrap(coords.x, coords.z);
      tile.dataset.tile = `${coords.z}/${x}/${coords.y}`;
      void levels.choose(coords.z, x, coords.y).then((choice) => {
        const picture = document.createElement("img");
        const place = piecePlacement(coords.z, x, coords.y, choice.level);
        picture.alt = "";
        picture.crossOrigin = "anonymous";
        picture.style.width = picture.style.height = `${place.size}px`;
        picture.style.left = `${place.left}px`;
        picture.style.top = `${place.top}px`;
        picture.onload = () => done(undefined, tile);
        picture.onerror = () => done(new Error(PICTURE_FAILED), tile);
        picture.src = levels.tileUrl(choice.level, choice.x, choice.y);
        tile.appendChild(picture);
      });
      return tile;
    },
  });
  return new Layer({ maxNativeZoom: NATIVE_MAX_ZOOM, maxZoom: MAX_ZOOM, attribution: "Tiles &copy; Esri" });
}

/** The layer to show, or null for the plain background. */
export function baseLayer(style: MapStyle, allowed: boolean, services: MapServices): L.Layer | null {
  if (!allowed) return null;
  if (style === "streets")
    return L.tileLayer(`${services.streets}/{z}/{x}/{y}.png`, {
      maxNativeZoom: NATIVE_MAX_ZOOM,
      maxZoom: MAX_ZOOM,
      crossOrigin: "anonymous",
      attribution: OSM_ATTRIBUTION,
    });
  if (style === "satellite") return imageryLayer(imageryLevels(services.imagery));
  // Zarvo Streets is a layer of its own, loaded with the map library.
  return null;
}
