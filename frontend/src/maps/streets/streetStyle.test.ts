// @vitest-environment node
import { createExpression, featureFilter } from "@maplibre/maplibre-gl-style-spec";
import type { LayerSpecification } from "maplibre-gl";
import { describe, expect, it } from "vitest";
import { NAME_LAYERS, streetLayers, streetStyle } from "./streetStyle";

const ORIGIN = "http://127.0.0.1:4100";
const layerOf = (list: LayerSpecification[], id: string) => {
  const found = list.find((l) => l.id === id);
  if (!found) throw new Error(`no layer ${id}`);
  return found as LayerSpecification & { paint?: Record<string, unknown>; layout?: Record<string, unknown>; filter?: unknown };
};

/** A paint or layout value worked out for one feature at a zoom. */
function valueFor(spec: unknown, properties: Record<string, unknown>, zoom = 14, type = "color") {
  const parsed = createExpression(spec, "layers[0].paint.value", {
    type,
    "property-type": "data-driven",
    expression: { interpolated: true, parameters: ["zoom", "feature"] },
  } as never);
  if (parsed.result !== "success") throw new Error(JSON.stringify(parsed.value));
  const value = parsed.value.evaluate({ zoom }, { type: "Point", properties } as never);
  if (type !== "color") return value;
  const { r, g, b } = value as unknown as { r: number; g: number; b: number };
  return (
    "#" +
    [r, g, b]
      .map((c) =>
        Math.round(c * 255)
          .toString(16)
          .padStart(2, "0"),
      )
      .join("")
  );
}

const shows = (filter: unknown, properties: Record<string, unknown>, zoom = 16) =>
  featureFilter(filter as never, "layers[0].filter").filter({ zoom }, { type: 1, properties } as never);

describe("the street style", () => {
  const full = streetLayers({ addresses: true, namesOnly: false });
  const ids = full.map((l) => l.id);

  it("puts the land-use detail under the parks, in its colours, fading in from zoom 10 to 12", () => {
    expect(ids.indexOf("landuse_zarvo_detail")).toBe(ids.indexOf("landuse_park") - 1);
    const detail = layerOf(full, "landuse_zarvo_detail");
    for (const [kind, colour] of [
      ["residential", "#ebe4d8"],
      ["retail", "#f1e0db"],
      ["vineyard", "#edf0d4"],
      ["recreation_ground", "#cfe6bf"],
      ["wetland", "#d4e6dc"],
      ["bare_rock", "#e3dcd2"],
    ])
      expect(valueFor(detail.paint!["fill-color"], { kind }), kind).toBe(colour);
    expect(shows(detail.filter, { kind: "residential" })).toBe(true);
    expect(shows(detail.filter, { kind: "park" })).toBe(false);
    const opacity = (zoom: number) => valueFor(detail.paint!["fill-opacity"], {}, zoom, "number");
    expect([opacity(9), opacity(11), opacity(13)]).toEqual([0, 0.5, 1]);
  });

  it("dashes tracks and paths in their own colours", () => {
    for (const id of ["roads_other", "roads_bridges_other"]) {
      const layer = layerOf(full, id);
      expect(layer.paint!["line-dasharray"]).toEqual([2, 1.5]);
      expect(valueFor(layer.paint!["line-color"], { kind_detail: "track" })).toBe("#a07a4f");
      expect(valueFor(layer.paint!["line-color"], { kind_detail: "footway" })).toBe("#c8786b");
      expect(valueFor(layer.paint!["line-width"], {}, 16, "number")).toBeCloseTo(1.4);
    }
  });

  it("shows every named point of interest with its own icon, else the town spot; unnamed ones keep the basemap's rule", () => {
    const pois = layerOf(full, "pois");
    const cases: Array<[Record<string, unknown>, boolean, string]> = [
      [{ kind: "cafe", name: "Blue Cup", min_zoom: 14 }, true, "cafe"],
      [{ kind: "cafe", min_zoom: 14 }, true, "cafe"],
      [{ kind: "dentist", name: "Smile Care", min_zoom: 14 }, true, "townspot"],
      [{ kind: "dentist", min_zoom: 14 }, false, "townspot"],
      [{ kind: "station", name: "Union", min_zoom: 14 }, true, "train_station"],
      // Still too far out for its own zoom.
      [{ kind: "dentist", name: "Smile Care", min_zoom: 18 }, false, "townspot"],
    ];
    for (const [feature, shown, icon] of cases) {
      expect(shows(pois.filter, feature), JSON.stringify(feature)).toBe(shown);
      expect(String(valueFor(pois.layout!["icon-image"], feature, 16, "resolvedImage"))).toBe(icon);
    }
    expect(valueFor(pois.paint!["text-color"], { kind: "dentist" })).toBe("#5f574e");
    expect(valueFor(pois.paint!["text-color"], { kind: "cafe" })).not.toBe("#5f574e");
  });

  it("draws the county house numbers right after the basemap's, from zoom 17, only from the service", () => {
    expect(ids.indexOf("county_addresses")).toBe(ids.indexOf("address_label") + 1);
    const numbers = layerOf(full, "county_addresses");
    expect(numbers).toMatchObject({ source: "addresses", "source-layer": "addresses", minzoom: 17 });
    expect(numbers.layout).toMatchObject({ "text-field": ["get", "n"], "text-font": ["Noto Sans Regular"], "text-size": 11, "text-padding": 10 });
    expect(streetLayers({ addresses: false, namesOnly: false }).some((l) => l.id === "county_addresses")).toBe(false);
  });

  it("keeps only the names in names-only mode, white on a dark halo except the shields", () => {
    const names = streetLayers({ addresses: true, namesOnly: true });
    expect(names.map((l) => l.id).sort()).toEqual([...NAME_LAYERS, "county_addresses"].sort());
    for (const layer of names as Array<LayerSpecification & { paint?: Record<string, unknown> }>) {
      if (layer.id === "roads_shields") expect(layer.paint?.["text-color"]).not.toBe("#ffffff");
      else expect(layer.paint).toMatchObject({ "text-color": "#ffffff", "text-halo-color": "rgba(15, 23, 42, 0.85)", "text-halo-width": 1.6 });
    }
  });

  it("takes its fonts and icons from the page and names no remote address with a local file", () => {
    const style = streetStyle({ origin: ORIGIN, tiles: { kind: "file", url: `${ORIGIN.replace("4100", "4200")}/media/7/streets.pmtiles` }, namesOnly: false });
    expect(style.glyphs).toBe(`${ORIGIN}/map-assets/fonts/{fontstack}/{range}.pbf`);
    expect(style.sprite).toBe(`${ORIGIN}/map-assets/sprites/light`);
    expect(style.sources).toEqual({ protomaps: { type: "vector", url: "pmtiles://http://127.0.0.1:4200/media/7/streets.pmtiles" } });
    const addresses = JSON.stringify(style).match(/https?:\/\/[^"/]+/g) ?? [];
    expect(addresses.filter((a) => !a.startsWith("http://127.0.0.1:"))).toEqual([]);

    const served = streetStyle({ origin: ORIGIN, tiles: { kind: "server", host: "http://tiles.test" }, namesOnly: true });
    expect(served.sources).toMatchObject({
      protomaps: { tiles: ["http://tiles.test/v1/{z}/{x}/{y}.mvt?c=2"], maxzoom: 15 },
      addresses: { tiles: ["http://tiles.test/v1/addresses/{z}/{x}/{y}.mvt?c=1"], minzoom: 16, maxzoom: 16 },
    });
  });
});
