// Zarvo Streets inside a Leaflet map: the vector street map drawn by the map
// library on a canvas that follows the Leaflet map, whole or as names only in
// a pane of its own over the satellite pictures.
import { maplibreGL } from "@maplibre/maplibre-gl-leaflet";
import L from "leaflet";
import { escapeXml } from "../places";
import { streetAttribution, streetStyle } from "./streetStyle";
import { houseNumberAttribution, houseNumberSources, resolveStreetTiles } from "./streetTiles";
import { drawMissingIcons, setUpMapLibrary, trackMap } from "./zarvoStreetsGL";

export const NAMES_PANE = "zarvo-street-names";

function namesPane(map: L.Map): string {
  if (!map.getPane(NAMES_PANE)) {
    const pane = map.createPane(NAMES_PANE);
    pane.style.zIndex = "250";
    pane.style.pointerEvents = "none";
  }
  return NAMES_PANE;
}

/**
 * The street-map layer for `map`; rejects with the reason when the style
 * cannot be put together (the local file not served, no tile service).
 */
export async function zarvoStreetsLayer(map: L.Map, namesOnly: boolean): Promise<L.Layer> {
  setUpMapLibrary();
  const tiles = await resolveStreetTiles();
  const style = streetStyle({ origin: window.location.origin, tiles, namesOnly });
  const layer = maplibreGL({
    style,
    pane: namesOnly ? namesPane(map) : "tilePane",
    interactive: false,
    // The screenshot reads the canvas after the frame was drawn.
    canvasContextAttributes: { preserveDrawingBuffer: true },
    attributionControl: { customAttribution: streetAttribution(namesOnly) },
  } as L.LeafletMaplibreGLOptions);
  if (tiles.kind === "server") {
    let credit = "";
    layer.on("add", () => {
      const gl = layer.getMaplibreMap();
      gl.on("idle", async () => {
        const numbers = gl.getLayer("county_addresses") ? gl.queryRenderedFeatures({ layers: ["county_addresses"] }) : [];
        const next = houseNumberAttribution(
          await houseNumberSources(tiles.host),
          numbers.map((f) => f.properties?.s),
        );
        if (next === credit) return;
        const control = map.attributionControl;
        if (credit) control?.removeAttribution(escapeXml(credit));
        credit = next;
        if (credit) control?.addAttribution(escapeXml(credit));
      });
    });
  }
  layer.on("add", () => {
    drawMissingIcons(layer.getMaplibreMap());
    trackMap(layer.getMaplibreMap());
  });
  return layer;
}
