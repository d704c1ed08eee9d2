import { caseStore } from "../../storage/caseStore";
import {
  DEFAULT_STYLE,
  drawingsFrom,
  drawingsKey,
  labelPoint,
  rectangleCorners,
  reshapedBox,
  lengthText,
  measurementText,
  movedBy,
  readDrawings,
  squareCorners,
  styleFrom,
  toPixels,
  turned,
  writeDrawings,
  type Drawing,
  type LatLngTuple,
} from "./drawings";

beforeEach(() => localStorage.clear());

const line = (points: LatLngTuple[], extra: Partial<Drawing> = {}): Drawing => ({
  id: "d1",
  kind: "line",
  points,
  label: "",
  style: DEFAULT_STYLE,
  ...extra,
});

describe("stored drawings", () => {
  it("skips what cannot be drawn and keeps the rest", () => {
    const stored = [
      {
        id: "ok",
        kind: "route",
        points: [
          [1, 2],
          [3, 4],
        ],
      },
      {
        id: "unknown",
        kind: "spiral",
        points: [
          [1, 2],
          [3, 4],
        ],
      },
      {
        id: "short",
        kind: "polygon",
        points: [
          [1, 2],
          [3, 4],
        ],
      },
      {
        id: "bad-points",
        kind: "polygon",
        points: [
          [1, 2],
          [3, 4],
          [95, 4],
          ["x", 1],
        ],
      },
      { id: "no-radius", kind: "circle", points: [[1, 2]] },
      { id: "huge", kind: "circle", points: [[1, 2]], radius: 20_000_001 },
      {
        id: "circle",
        kind: "circle",
        points: [
          [1, 2],
          [5, 5],
        ],
        radius: 50,
      },
      {
        kind: "line",
        points: [
          [0, 0],
          [0, 540],
        ],
      },
      "not a drawing",
    ];
    const read = drawingsFrom(stored);
    expect(read.map((d) => (d.id.startsWith("drawing-") ? "new id" : d.id))).toEqual(["ok", "circle", "new id"]);
    expect(read[1].points).toEqual([[1, 2]]);
    expect(read[2].id).toMatch(/^drawing-[0-9a-z]+-[0-9a-z]{6}$/);
  });

  it.each([null, {}, "[]", 7])("reads %j as no drawings", (value) => {
    expect(drawingsFrom(value)).toEqual([]);
  });

  it("falls back to each style field's default, and clamps numbers into range", () => {
    expect(styleFrom({ color: "red", width: 99, dash: "wavy", fillOpacity: -1, arrowEnds: "both", units: "metric", labelSize: 3 })).toEqual({
      ...DEFAULT_STYLE,
      width: 24,
      fillOpacity: 0,
      arrowEnds: "both",
      units: "metric",
      labelSize: 8,
    });
  });

  it("keeps a kind's list under its own key and removes the key with the last drawing", () => {
    expect(drawingsKey("  Location   Map ")).toBe("zarvodesk.map-drawings.v1:location-map");
    expect(drawingsKey("  ")).toBe("zarvodesk.map-drawings.v1:map");
    writeDrawings("Location Map", [
      line([
        [0, 0],
        [1, 1],
      ]),
    ]);
    expect(readDrawings("location map")).toHaveLength(1);
    writeDrawings("Location Map", []);
    expect(caseStore.get("zarvodesk.map-drawings.v1:location-map")).toBeNull();
    caseStore.set(drawingsKey("broken"), "{not json");
    expect(readDrawings("broken")).toEqual([]);
  });
});

describe("measurements", () => {
  // One mile along the equator: 1,609.344 m over the haversine radius.
  const mileDegrees = (1609.344 / 6_371_008.8) * (180 / Math.PI);
  it.each([
    [
      line([
        [0, 0],
        [0, mileDegrees],
      ]),
      "imperial",
      "1.00 mi",
    ],
    [
      line([
        [0, 0],
        [0, mileDegrees],
      ]),
      "metric",
      "1.61 km",
    ],
    [{ kind: "circle", points: [[0, 0]], radius: 100 }, "metric", "Radius 100 m · 3.14 ha"],
    [{ kind: "circle", points: [[0, 0]], radius: 50 }, "metric", "Radius 50 m · 7,854 m²"],
    [{ kind: "circle", points: [[0, 0]], radius: 50 }, "imperial", "Radius 164 ft · 1.94 acres"],
    [{ kind: "circle", points: [[0, 0]], radius: 2000 }, "metric", "Radius 2.00 km · 12.57 km²"],
  ] as const)("%j in %s reads %s", (shape, units, text) => {
    expect(measurementText(shape as Drawing, units)).toBe(text);
  });

  it.each([
    [10, "metric", "10 m"],
    [999.6, "metric", "1,000 m"],
    [15_000, "metric", "15.0 km"],
    [304.8, "imperial", "1,000 ft"],
    [20_000, "imperial", "12.4 mi"],
  ] as const)("a length of %d m in %s reads %s", (m, units, text) => {
    expect(lengthText(m, units)).toBe(text);
  });

  it("measures four square kilometres near the equator as a closed shape", () => {
    const d = (2000 / 6_371_008.8) * (180 / Math.PI);
    const square = {
      kind: "polygon" as const,
      points: [
        [0, 0],
        [0, d],
        [d, d],
        [d, 0],
      ] as LatLngTuple[],
    };
    expect(measurementText(square, "metric")).toBe("4.00 km²");
    expect(measurementText(square, "imperial")).toBe("1.54 sq mi");
    const small = { kind: "rectangle" as const, points: square.points.map(([a, b]) => [a / 100, b / 100]) as LatLngTuple[] };
    expect(measurementText(small, "metric")).toBe("400 m²");
    expect(measurementText(small, "imperial")).toBe("4,306 sq ft");
  });
});

describe("geometry in zoom-20 pixels", () => {
  const px = (p: LatLngTuple) => toPixels(p);
  it("squares a shape dragged up and left on its longer side, keeping the first corner", () => {
    const start: LatLngTuple = [40, -75];
    const corners = squareCorners(start, [40.001, -75.003]);
    expect(corners[0]).toEqual(start);
    const a = px(corners[0]);
    const c = px(corners[2]);
    expect(c.x).toBeLessThan(a.x);
    expect(c.y).toBeLessThan(a.y);
    expect(Math.abs(c.x - a.x)).toBeCloseTo(Math.abs(c.y - a.y), 6);
    expect(px(corners[1]).y).toBeCloseTo(a.y, 6);
    expect(px(corners[3]).x).toBeCloseTo(a.x, 6);
  });

  it("reshapes a corner of a turned rectangle along its own sides, the opposite corner kept; a square stays square", () => {
    const turnedBox = turned(rectangleCorners([40, -75], [39.999, -74.998]), [39.9995, -74.999], Math.PI / 6);
    const far = px(turnedBox[2]);
    const reshaped = reshapedBox(turnedBox, 2, { x: far.x + 400, y: far.y + 100 }, false);
    expect(reshaped[0]).toEqual(turnedBox[0]);
    const side = (a: LatLngTuple, b: LatLngTuple) => ({ x: px(b).x - px(a).x, y: px(b).y - px(a).y });
    const dot = (u: { x: number; y: number }, v: { x: number; y: number }) => u.x * v.x + u.y * v.y;
    // Still a rectangle: its sides meet at right angles, one of them as turned as before.
    expect(dot(side(reshaped[0], reshaped[1]), side(reshaped[1], reshaped[2]))).toBeCloseTo(0, 0);
    const before = side(turnedBox[0], turnedBox[1]);
    const after = side(reshaped[0], reshaped[1]);
    expect(Math.atan2(after.y, after.x)).toBeCloseTo(Math.atan2(before.y, before.x), 6);

    const square = reshapedBox(squareCorners([40, -75], [39.999, -74.999]), 2, { x: far.x + 400, y: far.y + 100 }, true);
    const a = side(square[0], square[1]);
    const b = side(square[1], square[2]);
    expect(Math.hypot(a.x, a.y)).toBeCloseTo(Math.hypot(b.x, b.y), 3);
  });

  it("moves by pixels and turns a quarter turn about a point", () => {
    const p: LatLngTuple = [40, -75];
    const moved = px(movedBy([p], 24, 24)[0]);
    expect(moved.x - px(p).x).toBeCloseTo(24, 6);
    expect(moved.y - px(p).y).toBeCloseTo(24, 6);
    const about: LatLngTuple = [40, -75.001];
    const q = px(turned([p], about, Math.PI / 2)[0]);
    const c = px(about);
    expect(q.x - c.x).toBeCloseTo(0, 4);
    expect(q.y - c.y).toBeCloseTo(px(p).x - c.x, 4);
  });

  it("puts the label halfway along a line, at the mean of a closed shape and at a circle's centre", () => {
    expect(
      labelPoint({
        kind: "route",
        points: [
          [0, 0],
          [0, 1],
          [0, 3],
        ],
      })[1],
    ).toBeCloseTo(1.5, 6);
    expect(
      labelPoint({
        kind: "polygon",
        points: [
          [0, 0],
          [0, 3],
          [3, 0],
        ],
      }),
    ).toEqual([1, 1]);
    expect(labelPoint({ kind: "circle", points: [[5, 6]] })).toEqual([5, 6]);
  });
});
