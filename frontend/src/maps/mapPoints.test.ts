// @vitest-environment node
import { distanceText, inArea, planPoints, pointsInArea, summaryText, type Area, type MappedPoint } from "./mapPoints";

const at = (key: string, latitude: number, longitude: number): MappedPoint => ({ key, latitude, longitude });

describe("the area filter", () => {
  const points = [at("a", 0, 0), at("b", 0, 0.001), at("c", 1, 1)];
  it.each<[string, Area, string[]]>([
    ["nothing for no area", { kind: "none" }, []],
    ["nothing for a circle of radius 0, not even its centre", { kind: "circle", latitude: 0, longitude: 0, radiusMeters: 0 }, []],
    ["the points within the radius", { kind: "circle", latitude: 0, longitude: 0, radiusMeters: 120 }, ["a", "b"]],
    ["the points inside bounds", { kind: "bounds", north: 2, south: 0.5, east: 2, west: 0.5 }, ["c"]],
  ])("keeps %s", (_what, area, keys) => {
    expect(pointsInArea(points, area).map((p) => p.key)).toEqual(keys);
  });

  it("keeps points on both sides of bounds across the antimeridian, and nothing between", () => {
    const across: Area = { kind: "bounds", north: 10, south: -10, west: 170, east: -170 };
    expect([179.5, -179.5, 170, -170, 0, 169.9, -169.9].map((lon) => inArea(across, 0, lon))).toEqual([true, true, true, true, false, false, false]);
  });
});

describe("what a map of points draws", () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => at(`p${i}`, 10 + i * 1e-5, 20));
  it("draws 2,000 points as they are and clusters 2,001", () => {
    expect(planPoints(many(2000), { kind: "none" }, new Set())).toMatchObject({ clustered: false, labelsPossible: true });
    expect(planPoints(many(2000), { kind: "none" }, new Set()).individual).toHaveLength(2000);
    expect(planPoints(many(2001), { kind: "none" }, new Set())).toMatchObject({ clustered: true, individual: [], inside: 0 });
  });

  it.each([
    [40, 40, true],
    [41, 41, false],
    [3000, 3000, false],
    [3001, 0, true],
  ])("an area holding %i points draws %i of them, labels possible %s", (inside, drawn, labels) => {
    const points = many(5000);
    const area: Area = { kind: "bounds", north: points[inside - 1].latitude, south: 0, east: 21, west: 19 };
    const plan = planPoints(points, area, new Set());
    expect([plan.inside, plan.individual.length, plan.labelsPossible]).toEqual([inside, drawn, labels]);
  });

  it("draws selected points even outside the area and counts them against the label limit", () => {
    const plan = planPoints(many(2500), { kind: "none" }, new Set(["p7", "p9"]));
    expect(plan.individual.map((p) => p.key)).toEqual(["p7", "p9"]);
    expect(plan.labelsPossible).toBe(true);
  });
});

describe("the summary line", () => {
  const circle = (radiusMeters: number): Area => ({ kind: "circle", latitude: 0, longitude: 0, radiusMeters });
  const view: Area = { kind: "bounds", north: 1, south: 0, east: 1, west: 0 };
  it.each([
    [{ clustered: true, total: 2001, area: { kind: "none" } as Area, inside: 0, selected: 0 }, "2,001 points, clustered. Draw an area or show this view to see individual points."],
    [{ clustered: true, total: 1, area: { kind: "none" } as Area, inside: 0, selected: 0 }, "1 point, clustered. Draw an area or show this view to see individual points."],
    [{ clustered: true, total: 50000, area: view, inside: 0, selected: 0 }, "No points in this view."],
    [
      { clustered: true, total: 50000, area: circle(1500), inside: 3001, selected: 0 },
      "3,001 of 50,000 in this circle - too many to draw individually, still clustered. Narrow the area. Radius 1.50 km.",
    ],
    [{ clustered: true, total: 50000, area: circle(250.4), inside: 40, selected: 1 }, "40 of 50,000 in this circle. Radius 250 m. 1 point selected."],
    [
      { clustered: false, total: 12, area: { kind: "none" } as Area, inside: 12, selected: 0, labelsShown: true, labelsClosed: 2, beforeFilters: 20 },
      "12 mapped points. 2 labels closed; click a point to bring its label back. Showing 12 of 20 after the map's filters.",
    ],
    [{ clustered: false, total: 1, area: { kind: "none" } as Area, inside: 1, selected: 0 }, "1 mapped point"],
  ])("%j reads %j", (input, text) => {
    expect(summaryText(input)).toBe(text);
  });

  it.each([
    [999.4, "999 m"],
    [1000, "1.00 km"],
    [9994, "9.99 km"],
    [12_345, "12.3 km"],
  ])("a distance of %d m reads %s", (m, text) => {
    expect(distanceText(m)).toBe(text);
  });
});
