// The Zarvo Streets style: the basemap layers with the program's own colours,
// the land-use detail, track and path dashes, every named point of interest
// with its icon, the county house numbers of the tile service, and the
// names-only variant drawn over satellite pictures. Fonts and icons come from
// the page's own map assets, never from a remote address.
import { layers as basemapLayers, namedFlavor, type Flavor } from "@protomaps/basemaps";
import type { ExpressionSpecification, FilterSpecification, LayerSpecification, StyleSpecification } from "maplibre-gl";

export const STREET_SOURCE = "protomaps";
export const ADDRESS_SOURCE = "addresses";

/** Where the street tiles come from: a local PMTiles file served to the page, or the tile service. */
export type StreetTiles = { kind: "file"; url: string } | { kind: "server"; host: string };

const COLOURS: Partial<Flavor> = {
  background: "#f4efe6",
  earth: "#f4efe6",
  water: "#a4cdee",
  park_a: "#d8eac4",
  park_b: "#cde4b5",
  buildings: "#e2d9cc",
  wood_a: "#d3e6bf",
  wood_b: "#c6dfae",
  highway: "#fcd27e",
  scrub_a: "#dbe9c6",
  scrub_b: "#d2e4bb",
  highway_casing_early: "#e3ab4f",
  highway_casing_late: "#e3ab4f",
  bridges_highway_casing: "#e3ab4f",
  pedestrian: "#efe9dd",
  bridges_highway: "#fcd27e",
  hospital: "#f5e3e1",
  tunnel_highway: "#fde2ad",
  tunnel_highway_casing: "#e9c07f",
  school: "#f1e8d6",
  link: "#fde3a8",
  link_casing: "#e7bf7a",
  industrial: "#ebe5da",
  major: "#ffffff",
  bridges_major: "#ffffff",
  minor_a: "#ffffff",
  minor_b: "#ffffff",
  aerodrome: "#e9e4ea",
  major_casing_early: "#d8cdbd",
  major_casing_late: "#d8cdbd",
  minor_service: "#fbf9f5",
  minor_service_casing: "#d3c7b5",
  bridges_major_casing: "#d0c4b2",
  minor_casing: "#e0d7c9",
  other: "#f7f3ec",
  railway: "#b9b1a6",
  boundaries: "#b6a6c4",
  roads_label_minor: "#6b6258",
  roads_label_minor_halo: "#ffffff",
  roads_label_major: "#4f473e",
  roads_label_major_halo: "#ffffff",
  subplace_label: "#7a7066",
  city_label: "#3d362f",
  address_label: "#8a8075",
};

/** Kinds of point of interest with an icon of their own name in the sprite. */
export const POI_ICONS = [
  "aerodrome",
  "animal",
  "artwork",
  "attraction",
  "bar",
  "beach",
  "beauty",
  "bench",
  "books",
  "building",
  "bus_stop",
  "cafe",
  "clothes",
  "convenience",
  "drinking_water",
  "electronics",
  "fast_food",
  "ferry_terminal",
  "forest",
  "garden",
  "library",
  "marina",
  "museum",
  "park",
  "peak",
  "post_office",
  "restaurant",
  "school",
  "stadium",
  "supermarket",
  "theatre",
  "toilets",
  "university",
  "zoo",
] as const;

/** The label layers names-only mode keeps (the house numbers join them). */
export const NAME_LAYERS = [
  "roads_labels_minor",
  "roads_labels_major",
  "roads_shields",
  "water_waterway_label",
  "water_label_lakes",
  "water_label_ocean",
  "places_subplace",
  "places_locality",
  "places_region",
  "places_country",
] as const;

const DETAIL_COLOURS: Array<[string[], string]> = [
  [["residential"], "#ebe4d8"],
  [["commercial", "retail"], "#f1e0db"],
  [["farmland", "farmyard", "orchard", "vineyard", "meadow"], "#edf0d4"],
  [["pitch", "recreation_ground"], "#cfe6bf"],
  [["wetland"], "#d4e6dc"],
];
const DETAIL_KINDS = [...DETAIL_COLOURS.flatMap(([kinds]) => kinds), "bare_rock"];

const landuseDetail: LayerSpecification = {
  id: "landuse_zarvo_detail",
  type: "fill",
  source: STREET_SOURCE,
  "source-layer": "landuse",
  filter: ["in", ["get", "kind"], ["literal", DETAIL_KINDS]],
  paint: {
    "fill-color": ["case", ...DETAIL_COLOURS.flatMap(([kinds, colour]) => [["in", ["get", "kind"], ["literal", kinds]], colour]), "#e3dcd2"] as unknown as ExpressionSpecification,
    "fill-opacity": ["interpolate", ["linear"], ["zoom"], 10, 0, 12, 1],
  },
};

const countyAddresses: LayerSpecification = {
  id: "county_addresses",
  type: "symbol",
  source: ADDRESS_SOURCE,
  "source-layer": "addresses",
  minzoom: 17,
  layout: {
    "text-field": ["get", "n"],
    "text-font": ["Noto Sans Regular"],
    "text-size": 11,
    "text-padding": 10,
  },
  paint: { "text-color": "#8a8075", "text-halo-color": "#ffffff", "text-halo-width": 1 },
};

/** Tracks and paths, dashed, in a width that grows with the zoom. */
function dashedOther(layer: LayerSpecification): LayerSpecification {
  if (layer.type !== "line") return layer;
  return {
    ...layer,
    paint: {
      ...layer.paint,
      "line-color": ["case", ["==", ["get", "kind_detail"], "track"], "#a07a4f", "#c8786b"],
      "line-dasharray": [2, 1.5],
      "line-width": ["interpolate", ["exponential", 1.4], ["zoom"], 13, 0.6, 16, 1.4, 18, 2.2, 20, 3.4],
    },
  };
}

/** Every named point of interest shows; each kind draws its own icon, the rest the town spot. */
function namedPois(layer: LayerSpecification): LayerSpecification {
  if (layer.type !== "symbol") return layer;
  const filter = layer.filter as unknown[] | undefined;
  const widened = Array.isArray(filter) && filter[0] === "all" && filter.length === 3 ? (["all", ["any", filter[1], ["has", "name"]], filter[2]] as FilterSpecification) : filter;
  const textColour = layer.paint?.["text-color"];
  const recoloured = Array.isArray(textColour) && textColour[0] === "case" ? [...textColour.slice(0, -1), "#5f574e"] : "#5f574e";
  return {
    ...layer,
    filter: widened as FilterSpecification,
    layout: {
      ...layer.layout,
      "icon-image": ["case", ["==", ["get", "kind"], "station"], "train_station", ["in", ["get", "kind"], ["literal", [...POI_ICONS]]], ["get", "kind"], "townspot"],
    },
    paint: { ...layer.paint, "text-color": recoloured as ExpressionSpecification },
  };
}

/** A label layer drawn over pictures: white text on a dark halo. */
function overPictures(layer: LayerSpecification): LayerSpecification {
  if (layer.type !== "symbol" || layer.id === "roads_shields") return layer;
  return {
    ...layer,
    paint: { ...layer.paint, "text-color": "#ffffff", "text-halo-color": "rgba(15, 23, 42, 0.85)", "text-halo-width": 1.6 },
  };
}

/** The layers of the style in drawing order. */
export function streetLayers(options: { addresses: boolean; namesOnly: boolean }): LayerSpecification[] {
  const flavor: Flavor = { ...namedFlavor("light"), ...COLOURS };
  const out: LayerSpecification[] = [];
  for (const layer of basemapLayers(STREET_SOURCE, flavor, { lang: "en" })) {
    if (layer.id === "landuse_park") out.push(landuseDetail);
    if (layer.id === "roads_other" || layer.id === "roads_bridges_other") out.push(dashedOther(layer));
    else if (layer.id === "pois") out.push(namedPois(layer));
    else out.push(layer);
    if (layer.id === "address_label" && options.addresses) out.push(countyAddresses);
  }
  if (!options.namesOnly) return out;
  const kept = new Set<string>([...NAME_LAYERS, "county_addresses"]);
  return out.filter((l) => kept.has(l.id)).map(overPictures);
}

export const STREET_ATTRIBUTION = 'Protomaps &copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a> contributors';

export const streetAttribution = (namesOnly: boolean) => (namesOnly ? `Names: ${STREET_ATTRIBUTION}` : STREET_ATTRIBUTION);

/** The whole style; `origin` is the page's own, where the fonts and icons are served. */
export function streetStyle(options: { origin: string; tiles: StreetTiles; namesOnly: boolean }): StyleSpecification {
  const { origin, tiles, namesOnly } = options;
  const sources: StyleSpecification["sources"] =
    tiles.kind === "file"
      ? { [STREET_SOURCE]: { type: "vector", url: `pmtiles://${tiles.url}` } }
      : {
          [STREET_SOURCE]: { type: "vector", tiles: [`${tiles.host}/v1/{z}/{x}/{y}.mvt?c=2`], minzoom: 0, maxzoom: 15 },
          [ADDRESS_SOURCE]: { type: "vector", tiles: [`${tiles.host}/v1/addresses/{z}/{x}/{y}.mvt?c=1`], minzoom: 16, maxzoom: 16 },
        };
  return {
    version: 8,
    glyphs: `${origin}/map-assets/fonts/{fontstack}/{range}.pbf`,
    sprite: `${origin}/map-assets/sprites/light`,
    sources,
    layers: streetLayers({ addresses: tiles.kind === "server", namesOnly }),
  };
}
