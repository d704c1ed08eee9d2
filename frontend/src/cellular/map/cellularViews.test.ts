import { describe, expect, test } from "vitest";
import { newViewId, saveByName, savedMapOf, viewStateOf } from "./cellularViews";

describe("saving a cellular map or perspective under a name", () => {
  const list = [
    { id: "a1", name: "Morning", savedAt: "2024-01-01" },
    { id: "b2", name: "Evening", savedAt: "2024-01-02" },
  ];

  test.each([
    ["a name equal but for case replaces that entry, keeping its id and place", "MORNING ", ["a1", "b2"], "a1"],
    ["a new name is added at the end", "Night", ["a1", "b2", "new"], "new"],
  ])("%s", (_, name, ids, savedId) => {
    const { list: next, saved } = saveByName(list, { id: "new", name, savedAt: "2024-02-01" });
    expect(next.map((v) => v.id)).toEqual(ids);
    expect(saved).toMatchObject({ id: savedId, name, savedAt: "2024-02-01" });
    expect(next.length).toBe(ids.length);
  });

  test("ids are base-36 time and five random base-36 characters", () => {
    const id = newViewId(Date.UTC(2024, 4, 1), () => 0.5);
    expect(id).toBe(`${Date.UTC(2024, 4, 1).toString(36)}iiiii`);
  });
});

describe("a saved map read back", () => {
  test("what it kept comes back, and a member missing or unreadable takes its default", () => {
    const state = {
      mapped: ["p|1", "p|2"],
      kinds: ["voice"],
      showIms: true,
      from: "2024-05-01T10:00",
      to: "",
      calloutOffsets: { s1: { x: 4, y: -2 } },
      openSites: ["s1"],
      held: ["p|2"],
      fixes: ["p|3"],
      openFixes: ["fix:p|3"],
      openPoints: ["point:src:google:1|p0"],
      hiddenRadii: ["src:google:1|p0"],
      ratingsOn: ["Most Reliable", ""],
      handovers: "start" as const,
      cellPicks: { "p|1": [1] },
      areaCircle: { latitude: 41.9, longitude: -87.6, radius: 402.336, unit: "ft" as const, labelAt: [41.91, -87.6] as [number, number], searched: "Searched <all>." },
    };
    const saved = savedMapOf("Morning", { center: [41.9, -87.6], zoom: 14 }, state, "2024-05-02T00:00:00Z");
    expect(viewStateOf(JSON.parse(JSON.stringify(saved)))).toEqual(state);
    expect(
      viewStateOf({
        ...saved,
        mapped: "p|1",
        kinds: [3],
        showIms: "yes",
        from: 5,
        calloutOffsets: { s1: { x: "4", y: 1 }, s2: { x: 1, y: 2 } },
        openSites: "s1",
        handovers: "both",
        cellPicks: { "p|1": [-1], "p|2": [0, 2], "p|3": [] },
        areaCircle: { latitude: 41.9, longitude: -87.6, radius: -1, unit: "ft" },
      }),
    ).toEqual({
      mapped: [],
      kinds: ["voice", "data", "sms", "mms", "ta"],
      showIms: false,
      from: "",
      to: "",
      calloutOffsets: { s2: { x: 1, y: 2 } },
      openSites: [],
      held: ["p|2"],
      fixes: ["p|3"],
      openFixes: ["fix:p|3"],
      openPoints: ["point:src:google:1|p0"],
      hiddenRadii: ["src:google:1|p0"],
      ratingsOn: ["Most Reliable", ""],
      handovers: undefined,
      cellPicks: { "p|2": [0, 2] },
    });
    // A circle keeps what it can of itself: an unknown unit reads as miles, a label position that is not one is left out.
    expect(viewStateOf({ ...saved, areaCircle: { latitude: 1, longitude: 2, radius: 3, unit: "yd", labelAt: ["x", 1], searched: 4 } }).areaCircle).toEqual({
      latitude: 1,
      longitude: 2,
      radius: 3,
      unit: "mi",
    });
    // A map saved before these members existed.
    const { held: _h, fixes: _f, openFixes: _o, openPoints: _p, hiddenRadii: _r, ratingsOn: _n, handovers: _d, cellPicks: _c, ...older } = saved;
    expect(viewStateOf(older)).toMatchObject({ held: [], fixes: [], openFixes: [], openPoints: [], hiddenRadii: [], ratingsOn: undefined, handovers: undefined, cellPicks: {} });
  });
});
