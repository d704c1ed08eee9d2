import { describe, expect, test } from "vitest";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import { bearingDegrees, destinationPoint, haversineMetres } from "../model/cellGeometry";
import { heatChoices, heatInputOf, TOWER_FREQUENCY_HEAT } from "../map/heatModes";
import {
  badgeAt,
  OPEN_PANEL_TEXT,
  rankedLines,
  rankedName,
  rankTowers,
  TICK_SOME_TEXT,
  TOWER_FREQUENCY_HEADER,
  towerFrequencyName,
  towerFrequencyRows,
  topTowersScene,
  towerUse,
} from "./towerUse";

const TOWER = { latitude: 41.88, longitude: -87.63 };
// A point this many metres east of the tower.
const east = (metres: number) => {
  const [latitude, longitude] = destinationPoint(TOWER.latitude, TOWER.longitude, 90, metres);
  return { latitude, longitude };
};
const place = (cell: string, extra: Partial<CellPlace> = {}): CellPlace => ({ cell, ...TOWER, azimuth: 90, beamwidth: 120, ...extra });

let ids = 0;
const event = (cells: string[], extra: Partial<CellEvent> = {}): CellEvent => ({
  id: `e${ids++}`,
  kind: "voice",
  start: "2024-03-01T10:00:00Z",
  cells: cells.map((cell) => ({ cell })),
  ...extra,
});
const person = (key: string, events: CellEvent[], places: CellPlace[], extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: key,
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "",
  productionDate: "",
  places: new Map(places.map((p) => [p.cell, p])),
  events,
  ...extra,
});
const options = { overrides: {}, armMetres: 1000, inset: 0.25, phoneSteps: true };

describe("sectors: one direction on one tower, or on towers within 50 m", () => {
  test.each([
    ["the same azimuth on towers 30 m apart", [place("A"), place("B", east(30))], ["at:41.88000,-87.63000|az:90"]],
    ["the same azimuth on towers 80 m apart", [place("A"), place("B", east(80))], [expect.stringMatching(/\|az:90$/), expect.stringMatching(/\|az:90$/)]],
    ["azimuths 90 and 90.4, rounded alike", [place("A"), place("B", { azimuth: 90.4 })], ["at:41.88000,-87.63000|az:90"]],
    ["azimuths 90 and 91 on one tower", [place("A"), place("B", { azimuth: 91 })], ["at:41.88000,-87.63000|az:90", "at:41.88000,-87.63000|az:91"]],
    [
      "a cell without azimuth and one of beamwidth 360",
      [place("A", { azimuth: undefined }), place("B", { beamwidth: 360 })],
      ["at:41.88000,-87.63000|cell:A", "at:41.88000,-87.63000|cell:B"],
    ],
  ])("%s", (_, places, keys) => {
    const p = person(
      "p",
      places.map((pl) => event([pl.cell])),
      places,
    );
    const rows = towerUse([p], {}, "all", "sector");
    expect(rows.map((r) => r.key)).toEqual(keys);
    expect(rows.reduce((n, r) => n + r.total, 0)).toBe(places.length);
  });

  test("two sectors of one azimuth 30 m apart are one Top Towers row with both cells, drawn on the first cell and badged inside its shading", () => {
    expect(haversineMetres(TOWER.latitude, TOWER.longitude, east(30).latitude, east(30).longitude)).toBeCloseTo(30, 3);
    const p = person("p", [event(["A"]), event(["B"]), event(["B"])], [place("A", { site_name: "North Mast", sector: "Alpha" }), place("B", east(30))]);
    const [row, ...rest] = rankTowers(towerUse([p], {}, "all", "sector"));
    expect(rest).toEqual([]);
    expect(row.use).toMatchObject({ total: 3, cells: ["A", "B"], cellCounts: { A: 1, B: 2 }, azimuth: 90, ...TOWER });
    expect(rankedName(row.use)).toBe("North Mast · 90°");
    expect(rankedLines(row, [p], {}, (iso) => iso)[0]).toBe("Cells A (1), B (2) · Sector Alpha, facing 90°");
    // 0.55 × arm × inset out along the azimuth.
    const [lat, lon] = badgeAt(row.use, options);
    expect(haversineMetres(TOWER.latitude, TOWER.longitude, lat, lon)).toBeCloseTo(0.55 * 1000 * 0.25, 1);
    expect(bearingDegrees(TOWER.latitude, TOWER.longitude, lat, lon)).toBeCloseTo(90, 1);
    // A cell row's badge stands at its tower.
    const round = towerUse([person("q", [event(["C"])], [place("C", { beamwidth: 360 })])], {}, "all", "sector");
    expect(badgeAt(round[0], options)).toEqual([TOWER.latitude, TOWER.longitude]);
  });
});

describe("counting records at towers", () => {
  const far = { ...place("F", { latitude: 41.9, longitude: -87.6 }), site_name: "Far" };
  const places = [place("A", { site_name: "Main St" }), place("B"), far];
  const target = person(
    "t1",
    [
      // Handed from A to B (one sector) and on to the far tower.
      event(["A", "B", "F"], { start: "2024-03-01T09:00:00Z" }),
      event(["A"], { kind: "sms", start: "2024-03-01T11:00:00Z" }),
      event(["B"], { kind: "ta", start: "2024-03-01T08:00:00Z" }),
      // Never counted: a precision location, and a record outside the period below.
      event(["A"], { kind: "location" }),
      event(["A"], { start: "2024-03-02T10:00:00Z" }),
    ],
    places,
  );
  const other = person("t2", [event(["A"], { kind: "data", start: "2024-03-01T12:00:00Z" })], places);
  const source = person("src:google", [event(["A"], { kind: "point" })], places, { source: { profileKey: "google:x", provider: "google", account: "x", rated: false } });
  const period = { toUtc: "2024-03-01T23:59:59Z" };

  test("a record counts once per key, each placed cell in its cell's count; only targets' non-location records in the period", () => {
    const [near, away] = towerUse([target, other, source], period, "all", "sector");
    expect(near).toMatchObject({
      key: "at:41.88000,-87.63000|az:90",
      total: 4,
      kinds: { voice: 1, sms: 1, ta: 1, data: 1 },
      cellCounts: { A: 3, B: 2 },
      targets: ["t1", "t2"],
      first: "2024-03-01T08:00:00Z",
      last: "2024-03-01T12:00:00Z",
      name: "Main St",
    });
    expect(away).toMatchObject({ key: "at:41.90000,-87.60000|az:90", total: 1, cellCounts: { F: 1 } });
  });

  test("by tower under Start Tower, only the cell each record began on", () => {
    const rows = towerUse([target], {}, "start", "tower");
    expect(rows.map((r) => [r.key, r.total])).toEqual([["at:41.88000,-87.63000", 4]]);
  });

  test("most used first, then by key", () => {
    const p = person("p", [event(["F"]), event(["B"]), event(["F"])], places);
    expect(towerUse([p], {}, "all", "tower").map((r) => [r.key, r.total])).toEqual([
      ["at:41.90000,-87.60000", 2],
      ["at:41.88000,-87.63000", 1],
    ]);
  });

  test("the export has the 15 headers, coordinates to 6 decimals, counts as numbers and the targets' titles", () => {
    const named = { ...target, number: "15550101111", label: "(555) 010-1111" };
    const rows = towerFrequencyRows(towerUse([named, other], period, "all", "tower"), [named, other], { "15550101111": "Ann" }, (iso) => `at ${iso}`);
    expect(TOWER_FREQUENCY_HEADER).toHaveLength(15);
    expect(rows[0]).toEqual([
      1,
      "A, B",
      "Main St",
      "",
      41.88,
      -87.63,
      4,
      1,
      1,
      0,
      1,
      1,
      "Ann (555) 010-1111 (AT&T); t2 (AT&T)",
      "at 2024-03-01T08:00:00Z",
      "at 2024-03-01T12:00:00Z",
    ]);
    expect(rows[0]).toHaveLength(15);
    expect(towerFrequencyName(named)).toBe("Tower Frequency (555) 010-1111");
    expect(towerFrequencyName(undefined)).toBe("Tower Frequency");
  });

  test("a ranked row's summary: cells, records by kind, first and last use and the targets", () => {
    const [row] = rankTowers(towerUse([target, other], period, "all", "sector"));
    expect(rankedLines(row, [target, other], {}, (iso) => iso.slice(11, 16))).toEqual([
      "Cells A (3), B (2) · Sector facing 90°",
      "4 records: 1 voice, 1 SMS, 1 data, 1 signaling",
      "First use 08:00",
      "Last use 12:00",
      "Targets: t1 (AT&T), t2 (AT&T)",
    ]);
  });
});

describe("Top Towers in 3D and as heat", () => {
  const places = [place("A"), place("B", { latitude: 41.9 }), place("R", { latitude: 41.95, beamwidth: 360 })];
  const p = person("p", [event(["A"]), event(["A"]), event(["A"]), event(["A"]), event(["B"]), event(["B"]), event(["R"])], places);
  const rows = rankTowers(towerUse([p], {}, "all", "sector"));

  test("shares against the first row, coloured on the ramp", () => {
    expect(rows.map((r) => [r.rank, r.share, r.color])).toEqual([
      [1, 1, "#dc2626"],
      [2, 0.5, "#eab308"],
      [3, 0.25, "#22c55e"],
    ]);
  });

  test("only the ticked rows rise: as tall as they are used, never under 40 m, badged beyond the arm", () => {
    const ticked = new Set([rows[0].use.key, rows[2].use.key]);
    const scene = topTowersScene(rows, ticked, options, (row) => [`${row.use.total} records`]);
    expect(scene.columns.map((c) => [c.group, c.height, c.color])).toEqual([
      [rows[0].use.key, 750, "#dc2626"],
      [rows[2].use.key, 187.5, "#22c55e"],
    ]);
    const tall = topTowersScene(rows, new Set([rows[2].use.key]), { ...options, armMetres: 100 }, () => []);
    expect(tall.columns[0].height).toBe(75);
    const low = topTowersScene([{ ...rows[2], share: 0.01 }], new Set([rows[2].use.key]), options, () => []);
    expect(low.columns[0].height).toBe(40);
    const [badge] = scene.badges;
    expect(badge.text).toBe("#1");
    expect(haversineMetres(TOWER.latitude, TOWER.longitude, badge.latitude, badge.longitude)).toBeCloseTo(1120, 0);
    // The all-round cell's badge stands where the flat map puts it, at its tower.
    expect([scene.badges[1].latitude, scene.badges[1].longitude]).toEqual([41.95, TOWER.longitude]);
    expect(scene.details[rows[0].use.key]).toEqual({ title: "#1 most used sector", color: "#dc2626", lines: ["4 records"] });
    expect(scene.details[rows[2].use.key].title).toBe("#3 most used cell");
    // A directional footprint is narrowed 7° each side and starts 0.08 of the arm out.
    const bearings = scene.columns[0].positions.map(([lat, lon]) => bearingDegrees(TOWER.latitude, TOWER.longitude, lat, lon));
    expect(Math.min(...bearings)).toBeCloseTo(37, 0);
    expect(Math.max(...bearings)).toBeCloseTo(143, 0);
    const reach = scene.columns[0].positions.map(([lat, lon]) => haversineMetres(TOWER.latitude, TOWER.longitude, lat, lon));
    expect(Math.min(...reach)).toBeCloseTo(80, 0);
  });

  test.each([
    ["nothing ticked", rows, TICK_SOME_TEXT],
    ["the panel closed", null, OPEN_PANEL_TEXT],
  ])("with %s the scene says what to do", (_, list, text) => {
    expect(topTowersScene(list, new Set(), options, () => [])).toEqual({ columns: [], badges: [], details: {}, empty: text });
  });

  test("Tower Frequency's towers are a heat mode only once sent, each cell's sector weighted by its uses", () => {
    expect(heatChoices([p]).map((c) => c.value)).not.toContain(TOWER_FREQUENCY_HEAT.value);
    expect(heatChoices([p], true).at(-1)).toEqual(TOWER_FREQUENCY_HEAT);
    const byTower = towerUse([p], {}, "all", "tower");
    const heat = heatInputOf([p], TOWER_FREQUENCY_HEAT.value, new Set(), "all", options, byTower);
    expect(heat.shapes?.map((s) => s.weight)).toEqual([4, 2, 1]);
  });
});
