import L from "leaflet";
import { beforeAll, describe, expect, test } from "vitest";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import type { ListEntry } from "../model/cellPlacement";
import { drawSiteDots } from "./CellSiteDots";
import { chooseDotList, dotCarriers, dotsSummary, dotTitle, mappedNetworks, mappedTime, ownPlaceDots, widenBox } from "./cellSiteDots";

const person = (key: string, network: string, events: Partial<CellEvent>[], places: CellPlace[] = []): CellularPerson => ({
  key,
  label: key,
  carrier: network,
  network,
  color: "#2563eb",
  number: "",
  productionDate: "",
  places: new Map(places.map((p) => [p.cell, p])),
  events: events.map((e, i) => ({ id: `e${i}`, kind: "voice", ...e })),
});
const list = (id: string, carrier: string, as_of: string): ListEntry => ({ id, carrier, as_of, label: `${carrier} ${as_of}` });

describe("which carriers' cell sites are drawn", () => {
  const att = person("a", "att", [{ start: "2024-03-01T10:00:00Z", cells: [{ cell: "1" }, { cell: "2", network: "tmobile" }] }]);

  test("with Auto and nothing ticked, no carrier is shown until a record is", () => {
    expect(dotCarriers([], true, mappedNetworks([att], new Set()))).toEqual([]);
    expect(dotCarriers(["verizon"], true, mappedNetworks([att], new Set(["a|e0"])))).toEqual(["att", "tmobile", "verizon"]);
    expect(dotCarriers(["verizon"], false, ["att"])).toEqual(["verizon"]);
  });

  test.each([
    [[], false, "Off"],
    [[], true, "Auto"],
    [["att", "verizon"], true, "Auto, AT&T, Verizon"],
  ])("summary of %j with Auto %s: %s", (chosen, auto, text) => {
    expect(dotsSummary(chosen, auto)).toBe(text);
  });
});

describe("the list a carrier's dots come from", () => {
  const lists = [list("3", "att", "2024-06"), list("1", "att", "2023-12"), list("2", "att", "2024-02-15"), list("9", "verizon", "2020-01")];

  test.each([
    ["the last dated at or before the records", Date.UTC(2024, 4, 10), "2", "February 15, 2024 list"],
    ["a list dated the same day counts as before", Date.UTC(2024, 5, 1), "3", "June 2024 list"],
    ["the first after them when none is earlier", Date.UTC(2023, 0, 1), "1", "December 2023 list, the nearest after"],
  ])("%s", (_, time, id, from) => {
    const chosen = chooseDotList(lists, "att", time);
    expect(chosen.list?.id).toBe(id);
    expect(chosen.from).toBe(from);
  });

  test("a carrier without any list shows the returns' own locations", () => {
    expect(chooseDotList(lists, "tmobile", 0)).toEqual({ from: "the return's own locations" });
  });

  test("the time is the median start of the carrier's ticked records, else of all ticked ones", () => {
    const a = person(
      "a",
      "att",
      ["2024-01-01", "2024-03-01", "2024-09-01"].map((start) => ({ start, cells: [{ cell: "1" }] })),
    );
    const v = person("v", "verizon", [{ start: "2022-05-05", cells: [{ cell: "1" }] }]);
    const ticked = new Set(["a|e0", "a|e1", "a|e2", "v|e0"]);
    expect(mappedTime([a, v], ticked, "att")).toBe(Date.UTC(2024, 2, 1));
    expect(mappedTime([a, v], new Set(["a|e0", "a|e1"]), "tmobile")).toBe(Date.UTC(2024, 0, 1));
    expect(mappedTime([a, v], new Set(), "att", 42)).toBe(42);
  });
});

describe("the box asked for and the returns' own dots", () => {
  test("the view grown by a quarter of its size on every side", () => {
    expect(widenBox({ south: 40, west: -88, north: 42, east: -84 })).toEqual({ south: 39.5, west: -89, north: 42.5, east: -83 });
  });

  test("the returns' places of the network in the box, one dot per position with its cells counted", () => {
    const here = { latitude: 41.880001, longitude: -87.630001, site_name: "Lakeside", address: "1 Main St" };
    const people = [
      person("a", "att", [], [{ cell: "1", ...here }, { cell: "2", ...here, latitude: 41.880004 }, { cell: "3", latitude: 45, longitude: -87.63 }, { cell: "4" }]),
      person("a2", "att", [], [{ cell: "1", ...here }]),
      person("t", "tmobile", [], [{ cell: "9", ...here }]),
    ];
    const dots = ownPlaceDots(people, "att", { south: 41, west: -88, north: 42, east: -87 });
    expect(dots).toEqual([{ ...here, cells: 2 }]);
    expect(dotTitle("att", dots[0], "the return's own locations")).toBe("AT&T cell site: Lakeside - 1 Main St (2 cells, the return's own locations)");
  });
});

// The page has no canvas drawing here: every drawing call of the dots' canvas does nothing.
beforeAll(() => {
  HTMLCanvasElement.prototype.getContext = (() => new Proxy({}, { get: (target: Record<string, unknown>, key: string) => target[key] ?? (() => {}) })) as never;
});

test("a cell site's name and address from a list are text in its tooltip, never markup", () => {
  const div = document.createElement("div");
  document.body.appendChild(div);
  const map = L.map(div, { center: [41.9, -87.6], zoom: 12, preferCanvas: false });
  const dot = { latitude: 41.9, longitude: -87.6, site_name: "<img src=x onerror=alert(1)>", address: "1 <b>Main</b> St", cells: 2 };
  const remove = drawSiteDots(map, [{ carrier: "att", dots: [dot], more: false, from: "March 2024 list" }], {});
  const markers: L.CircleMarker[] = [];
  map.eachLayer((layer) => {
    if (layer instanceof L.CircleMarker) markers.push(layer);
  });
  expect(markers).toHaveLength(1);
  const content = (markers[0].getTooltip() as unknown as { _content: (layer: L.Layer) => HTMLElement })._content(markers[0]);
  expect(content.children).toHaveLength(0);
  expect(content.textContent).toBe("AT&T cell site: <img src=x onerror=alert(1)> - 1 <b>Main</b> St (2 cells, March 2024 list)");
  expect(map.getPane("cellular-site-dots")?.style.zIndex).toBe("350");
  remove();
  map.remove();
});
