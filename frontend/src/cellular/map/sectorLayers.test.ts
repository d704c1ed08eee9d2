import { describe, expect, test } from "vitest";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import { buildTowerSites, recordKey } from "../model/cellularRecords";
import { arcsAt, bandsUnder, heatShapes, sectorDrawings, stepSpan, taArcs } from "./sectorLayers";
import { destinationPoint } from "../model/cellGeometry";

const TOWER = { latitude: 41.88, longitude: -87.63 };
const place = (cell: string, extra: Partial<CellPlace> = {}): CellPlace => ({ cell, ...TOWER, azimuth: 90, beamwidth: 120, ...extra });

const person = (key: string, color: string, events: Partial<CellEvent>[], places: CellPlace[]): CellularPerson => ({
  key,
  label: key,
  carrier: "att",
  network: "att",
  color,
  number: "",
  productionDate: "",
  places: new Map(places.map((p) => [p.cell, p])),
  events: events.map((e, i) => ({ id: `e${i}`, kind: "voice", start: `2024-03-01T10:0${i}:00Z`, ...e })),
});

const options = { overrides: {}, armMetres: 1000, inset: 0.25, phoneSteps: true };
const sitesOf = (people: CellularPerson[]) => buildTowerSites(people, new Set(people.flatMap((p) => p.events.map((e) => recordKey(p, e)))), "all");

describe("sectors of numbers sharing one", () => {
  // The second number loads second though its record is earlier, and uses another cell on the same sector.
  const first = person("first", "#2563eb", [{ start: "2024-03-01T11:00:00Z", cells: [{ cell: "A" }] }], [place("A")]);
  const second = person(
    "second",
    "#dc2626",
    [{ start: "2024-03-01T09:00:00Z", cells: [{ cell: "B" }] }, { cells: [{ cell: "C" }] }],
    [place("B", { azimuth: 90.2 }), place("C", { azimuth: 91 })],
  );
  const people = [first, second];

  test("the first-loaded number is the outer ring and the second the wedge inside it", () => {
    const drawings = sectorDrawings(sitesOf(people), people, options);
    const onSector = drawings.filter((d) => d.cell !== "C");
    expect(onSector.map((d) => [d.person.key, d.step, d.steps])).toEqual([
      ["first", 0, 2],
      ["second", 1, 2],
    ]);
    const [outer, inner] = onSector.map(stepSpan);
    expect(outer).toEqual({ inner: 230, outer: 250 });
    expect(inner).toEqual({ inner: 0, outer: 230 });
    // Cell C points elsewhere (91° rounds apart from 90°): a sector of its own, shaded whole.
    expect(drawings.find((d) => d.cell === "C")).toMatchObject({ step: 0, steps: 1 });
  });

  test("without stepping each number shades the whole inset", () => {
    const drawings = sectorDrawings(sitesOf(people), people, { ...options, phoneSteps: false });
    expect(drawings.map(stepSpan)).toEqual(drawings.map(() => ({ inner: 0, outer: 250 })));
  });

  test("the shared sector takes the largest arm and inset; a number's second cell on it is not shaded again", () => {
    const again = person("first", "#2563eb", [{ cells: [{ cell: "A" }] }, { cells: [{ cell: "D" }] }], [place("A"), place("D")]);
    const drawings = sectorDrawings(sitesOf([again, second]), [again, second], { ...options, overrides: { B: { arm: 2000, inset: 0.5 } } });
    const shared = drawings.filter((d) => d.cell !== "C");
    expect(shared.map((d) => [d.cell, d.step, d.shaded, d.insetMetres, d.armMetres])).toEqual([
      ["A", 0, true, 1000, 2000],
      ["D", 0, false, 1000, 2000],
      ["B", 1, true, 1000, 2000],
    ]);
  });

  test("a cell without an azimuth is a full circle at the override's arm", () => {
    const lone = person("lone", "#000000", [{ cells: [{ cell: "X" }] }], [place("X", { azimuth: undefined })]);
    const [drawing] = sectorDrawings(sitesOf([lone]), [lone], { ...options, overrides: { X: { arm: 500 } } });
    expect(drawing).toMatchObject({ circle: true, shape: { beamwidth: 360, arm: 500, inset: 0.25 } });
  });
});

describe("timing-advance bands", () => {
  const ta = (value: number, extra: Partial<CellEvent> = {}): Partial<CellEvent> => ({ kind: "ta", ta: value, ta_zero: value === 0, cells: [{ cell: "A" }], ...extra });

  test("records of one cell, value and number are one band with their count", () => {
    const p = person("p", "#2563eb", [ta(3), ta(3), ta(4), ta(0)], [place("A")]);
    const q = person("q", "#dc2626", [ta(3)], [place("A")]);
    const arcs = taArcs(sitesOf([p, q]), options);
    expect(arcs.map((a) => [a.key, a.count, a.zero]).sort()).toEqual([
      ["A|0|p", 1, true],
      ["A|3|p", 2, false],
      ["A|3|q", 1, false],
      ["A|4|p", 1, false],
    ]);
    expect(arcs.find((a) => a.key === "A|3|p")?.inner).toBeCloseTo(3 * 78.07);
    const drawing = sectorDrawings(sitesOf([p, q]), [p, q], options)[0];
    expect(bandsUnder(drawing, arcs)).toHaveLength(4);
  });

  test("a click where three bands overlap lists the three, the last drawn first", () => {
    const p = person("p", "#2563eb", [ta(3, { ta_metres: 200 }), ta(4, { ta_metres: 210 }), ta(5, { ta_metres: 220 }), ta(9, { ta_metres: 600 })], [place("A")]);
    const arcs = taArcs(sitesOf([p]), options);
    const point = destinationPoint(TOWER.latitude, TOWER.longitude, 90, 240);
    expect(arcsAt(point, arcs).map((a) => a.ta)).toEqual([5, 4, 3]);
    expect(arcsAt(destinationPoint(TOWER.latitude, TOWER.longitude, 270, 240), arcs)).toEqual([]);
  });
});

describe("heat of the records", () => {
  const ta = (value: number): Partial<CellEvent> => ({ kind: "ta", ta: value, cells: [{ cell: "A" }] });
  // Two numbers on cell A (one record of each using it twice through handovers), one on cell B.
  const p = person("p", "#2563eb", [{ cells: [{ cell: "A" }, { cell: "A" }] }, { cells: [{ cell: "B" }] }, ta(3), ta(3)], [place("A"), place("B", { azimuth: 270 })]);
  const q = person("q", "#dc2626", [{ cells: [{ cell: "A" }] }, ta(3)], [place("A")]);

  test("towers: one sector per placed cell at its arm, weighted by its distinct records", () => {
    const shapes = heatShapes(sitesOf([p, q]), "towers", options);
    expect(shapes.map((s) => s.weight).sort()).toEqual([1, 5]);
    const far = Math.max(
      ...shapes[0].positions.map(([lat, lon]) => Math.hypot((lat - TOWER.latitude) * 111195, (lon - TOWER.longitude) * 111195 * Math.cos((TOWER.latitude * Math.PI) / 180))),
    );
    expect(far).toBeCloseTo(1000, -1);
  });

  test("timing advance: one band per cell and distance, the numbers' records summed", () => {
    expect(heatShapes(sitesOf([p, q]), "ta", options).map((s) => s.weight)).toEqual([3]);
    expect(heatShapes(sitesOf([p, q]), "off", options)).toEqual([]);
  });
});
