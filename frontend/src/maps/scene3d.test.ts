import { describe, expect, it } from "vitest";
import { DEFAULT_MAP_SERVICES } from "./mapSettings";
import { baseStyle3D, raisedFeatures, withNames, type Column3D } from "./scene3d";

const column = (id: string, positions: Array<[number, number]>): Column3D => ({ id, positions, height: 120, color: "#dc2626", group: "g" });

describe("the 3D view's data", () => {
  it("raises columns of three positions or more, longitude first, each ring closed once", () => {
    const { features } = raisedFeatures([
      column("open", [
        [10, 20],
        [10, 21],
        [11, 21],
      ]),
      column("closed", [
        [1, 2],
        [1, 3],
        [2, 3],
        [1, 2],
      ]),
      column("two", [
        [5, 5],
        [5, 6],
      ]),
      column("two closed", [
        [5, 5],
        [5, 6],
        [5, 5],
      ]),
      column("bad point", [
        [5, 5],
        [95, 6],
        [6, 6],
      ]),
    ]);
    expect(features.map((f) => f.properties!.id)).toEqual(["open", "closed"]);
    expect(features[0].geometry.coordinates[0]).toEqual([
      [20, 10],
      [21, 10],
      [21, 11],
      [20, 10],
    ]);
    expect(features[1].geometry.coordinates[0]).toEqual([
      [2, 1],
      [3, 1],
      [3, 2],
      [2, 1],
    ]);
    expect(features[0].properties).toEqual({ id: "open", height: 120, color: "#dc2626", group: "g" });
  });

  it("draws only the ground without Map Access; with it, the pictures or the street tiles under the columns", () => {
    const origin = "http://127.0.0.1:9";
    const services = { ...DEFAULT_MAP_SERVICES, streets: "http://tiles.test/{s}" };
    const off = baseStyle3D({ style: "satellite", allowed: false, services, origin });
    expect(off.sources).toEqual({});
    expect(off.layers).toEqual([{ id: "ground", type: "background", paint: { "background-color": "#e2e8f0" } }]);
    expect(off.sky).toMatchObject({ "sky-color": "#5b9be0", "atmosphere-blend": 0 });

    const satellite = baseStyle3D({ style: "satellite", allowed: true, services, origin });
    expect(satellite.sources.base).toMatchObject({ type: "raster", tiles: ["zarvo-imagery://{z}/{x}/{y}"], tileSize: 256, maxzoom: 19, attribution: "Tiles © Esri" });
    const streets = baseStyle3D({ style: "zarvo", allowed: true, services, origin });
    expect((streets.sources.base as { tiles: string[] }).tiles).toEqual(["a", "b", "c"].map((s) => `http://tiles.test/${s}/{z}/{x}/{y}.png`));
    expect(streets.layers.map((l) => l.id)).toEqual(["ground", "base"]);

    const merged = withNames(satellite, {
      version: 8,
      sources: { protomaps: { type: "vector", url: "pmtiles://x" } },
      layers: [{ id: "places_locality", type: "symbol", source: "protomaps" }],
    });
    expect(merged.layers.map((l) => l.id)).toEqual(["ground", "base", "places_locality"]);
    expect(Object.keys(merged.sources)).toEqual(["base", "protomaps"]);
    expect(merged.sky).toEqual(satellite.sky);
  });
});
