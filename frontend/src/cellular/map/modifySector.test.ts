import { describe, expect, test } from "vitest";
import type { CellPlace, CellularPerson } from "../model/cellularBase";
import { buildTowerSites, recordKey } from "../model/cellularRecords";
import { overrideOf, sectorCells, sectorMenuHeading, startFields, startTicked, withOverrides } from "./modifySector";
import { sectorDrawings } from "./sectorLayers";

const TOWER = { latitude: 41.88, longitude: -87.63 };
const person = (places: CellPlace[]): CellularPerson => ({
  key: "p",
  label: "p",
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "",
  productionDate: "",
  places: new Map(places.map((p) => [p.cell, p])),
  events: places.map((p, i) => ({ id: `e${i}`, kind: "voice", start: `2024-03-01T10:0${i}:00Z`, cells: [{ cell: p.cell }] })),
});
const drawingsOf = (places: CellPlace[], overrides = {}) => {
  const p = person(places);
  const sites = buildTowerSites([p], new Set(p.events.map((e) => recordKey(p, e))), "all");
  return sectorDrawings(sites, [p], { overrides, armMetres: 1609.344, inset: 0.25, phoneSteps: true });
};

describe("the cells of a sector", () => {
  const drawings = drawingsOf([
    { cell: "256", ...TOWER, azimuth: 120 },
    { cell: "257", ...TOWER, azimuth: 120 },
    { cell: "258", ...TOWER, azimuth: 240 },
    { cell: "999", latitude: 42, longitude: -88, azimuth: 120 },
  ]);

  test("the clicked cell and the others on its tower with the same azimuth", () => {
    const clicked = drawings.find((d) => d.cell === "257")!;
    const cells = sectorCells(clicked, drawings);
    expect(cells).toEqual(["257", "256"]);
    expect(sectorMenuHeading(cells, clicked)).toBe("Sector 1-1 and 1 more cell");
  });

  test("every cell ticked at first when the clicked one has a direction, else only it", () => {
    const [lone] = drawingsOf([{ cell: "300", ...TOWER }]);
    expect(startTicked(["300", "301"], lone, {})).toEqual(["300"]);
    expect(startTicked(["300", "301"], lone, { 300: { arm: 100 } })).toEqual(["300", "301"]);
    expect(startTicked(["256", "257"], drawings[0], {})).toEqual(["256", "257"]);
  });
});

describe("the dialog's values", () => {
  test("it starts at what is drawn; a cell drawn as a circle for want of an azimuth starts at 0° and 120°", () => {
    expect(startFields(drawingsOf([{ cell: "1", ...TOWER, azimuth: 45.25 }])[0])).toEqual({ azimuth: "45.3", beamwidth: "120", armMiles: "1", insetPercent: "25" });
    expect(startFields(drawingsOf([{ cell: "1", ...TOWER }])[0])).toEqual({ azimuth: "0", beamwidth: "120", armMiles: "1", insetPercent: "25" });
    expect(startFields(drawingsOf([{ cell: "1", ...TOWER, beamwidth: 360 }])[0])).toMatchObject({ beamwidth: "360" });
  });

  test.each([
    [
      { azimuth: "90", beamwidth: "60", armMiles: "2", insetPercent: "50" },
      { azimuth: 90, beamwidth: 60, arm: 2 * 1609.344, inset: 0.5 },
    ],
    [{ azimuth: "360", beamwidth: "60", armMiles: "2", insetPercent: "50" }, undefined],
    [{ azimuth: "90", beamwidth: "0", armMiles: "2", insetPercent: "50" }, undefined],
    [{ azimuth: "90", beamwidth: "60", armMiles: "0.01", insetPercent: "50" }, undefined],
    [{ azimuth: "90", beamwidth: "60", armMiles: "2", insetPercent: "" }, undefined],
  ])("%j saves %j", (fields, override) => {
    expect(overrideOf(fields)).toEqual(override);
  });

  test("saving sets every ticked cell's override; resetting removes only theirs", () => {
    const set = withOverrides({ 9: { arm: 5 } }, ["1", "2"], { azimuth: 10, beamwidth: 60, arm: 100, inset: 0.1 });
    expect(set).toEqual({ 9: { arm: 5 }, 1: { azimuth: 10, beamwidth: 60, arm: 100, inset: 0.1 }, 2: { azimuth: 10, beamwidth: 60, arm: 100, inset: 0.1 } });
    expect(withOverrides(set, ["1"])).toEqual({ 9: { arm: 5 }, 2: { azimuth: 10, beamwidth: 60, arm: 100, inset: 0.1 } });
  });
});
