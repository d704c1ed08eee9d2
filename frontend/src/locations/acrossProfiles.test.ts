// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { CasePoint } from "../profiles/sections/locationRecords";
import { acrossCsvRows, coLocatedLine, listPoints, nearHover, shownNear, sortPoints, type AcrossFilters } from "./acrossProfiles";

const MINUTE = 60_000;
const T0 = Date.UTC(2024, 4, 2, 15);

const point = (key: string, account: string, latitude: number, longitude: number, time: number | null, extra: Partial<CasePoint> = {}): CasePoint => ({
  key,
  profileKey: `snapchat:${account}`,
  provider: "Snapchat",
  account,
  accountName: account,
  accountId: account,
  description: `At ${key}`,
  record: { label: `At ${key}`, dateTime: time === null ? undefined : new Date(time).toISOString() },
  latitude,
  longitude,
  time,
  kind: "location",
  dataSet: "records",
  ...extra,
});

const filters = (over: Partial<AcrossFilters> = {}): AcrossFilters => ({
  hiddenSets: new Set(),
  bounds: { start: "", end: "" },
  zone: "UTC",
  accounts: new Set(),
  provider: "",
  account: "",
  description: "",
  coLocated: true,
  windowMinutes: 5,
  miles: 0.25,
  mustContain: new Set(),
  search: "",
  ...over,
});

// A meets B near the park; A meets C elsewhere; all three meet at the square.
const points = [
  point("a-park", "A", 40.0, -75.0, T0),
  point("b-park", "B", 40.0001, -75.0, T0 + MINUTE),
  point("a-pier", "A", 41.0, -75.0, T0 + 60 * MINUTE),
  point("c-pier", "C", 41.0001, -75.0, T0 + 61 * MINUTE),
  point("a-square", "A", 42.0, -75.0, T0 + 120 * MINUTE),
  point("b-square", "B", 42.0, -75.0001, T0 + 121 * MINUTE),
  point("c-square", "C", 42.0001, -75.0, T0 + 122 * MINUTE),
  point("untimed", "B", 40.0, -75.0, null, { radiusMeters: undefined }),
];
const keys = (list: readonly CasePoint[]) => list.map((p) => p.key);

describe("listing the case's points", () => {
  it("lists a point without a time with the switch off, and never pairs it", () => {
    expect(keys(listPoints(points, filters({ coLocated: false })).listed)).toContain("untimed");
    const on = listPoints(points, filters());
    expect(keys(on.listed)).not.toContain("untimed");
    expect(on.near.has("untimed")).toBe(false);
  });

  it("with two accounts that must be there keeps only points whose group holds both", () => {
    const both = listPoints(points, filters({ mustContain: new Set(["snapchat:B", "snapchat:C"]) }));
    expect(keys(both.listed).sort()).toEqual(["a-square", "b-square", "c-square"]);
    expect(coLocatedLine(both.qualifying, 3, 2)).toBe("3 points from 3 accounts");
    const withA = listPoints(points, filters({ mustContain: new Set(["snapchat:A"]) }));
    expect(keys(withA.listed).sort()).toEqual(["a-park", "a-pier", "a-square", "b-park", "b-square", "c-pier", "c-square"]);
  });

  it("pairs the chosen accounts' points among themselves for the table", () => {
    const chosen = listPoints(points, filters({ accounts: new Set(["snapchat:A", "snapchat:C"]) }));
    expect(keys(chosen.listed).sort()).toEqual(["a-pier", "a-square", "c-pier", "c-square"]);
    expect(chosen.near.get("a-square")!.map((n) => n.point.key)).toEqual(["c-square"]);
    // The chips still count against every account.
    expect(chosen.nearAll.get("a-square")!.map((n) => n.point.key)).toEqual(["b-square", "c-square"]);
  });

  it("says why nothing is co-located, and which accounts are left out", () => {
    const apart = listPoints(points, filters({ windowMinutes: 0 }));
    expect(apart.listed).toEqual([]);
    expect(coLocatedLine(apart.qualifying, 3, 0)).toBe("No two accounts were this close");
    expect(coLocatedLine(apart.qualifying, 3, 1)).toBe("Nothing co-located includes every account it must contain");
    expect(coLocatedLine(new Map([["snapchat:A", 1]]), 3, 0)).toBe("1 point from 1 account. 2 accounts have nothing that qualifies and are hidden above.");
    expect(
      coLocatedLine(
        new Map([
          ["snapchat:A", 2],
          ["snapchat:B", 1],
        ]),
        3,
        0,
      ),
    ).toBe("3 points from 2 accounts. 1 account has nothing that qualifies and is hidden above.");
  });

  it("filters by data set, search and column value before pairing", () => {
    const photos = points.map((p) => (p.key === "b-park" ? { ...p, dataSet: "photos" } : p));
    expect(keys(listPoints(photos, filters({ hiddenSets: new Set(["photos"]) })).listed)).not.toContain("a-park");
    expect(keys(listPoints(points, filters({ coLocated: false, search: "41.0001" })).listed)).toEqual(["c-pier"]);
    expect(keys(listPoints(points, filters({ coLocated: false, description: "At untimed" })).listed)).toEqual(["untimed"]);
  });
});

describe("the date range", () => {
  const local = point("local", "C", 10, 10, null, { record: { label: "Local", localDateTime: "2024-05-02 09:30:00", localTimeNote: "local time" } });
  it.each([
    [{ start: "2024-05-02T15:00", end: "2024-05-02T15:01" }, ["a-park", "b-park"]],
    [{ start: "2024-05-02T09:30", end: "2024-05-02T09:30" }, ["local"]],
    [{ start: "2024-05-02T17:00", end: "" }, ["a-square", "b-square", "c-square"]],
  ])("%o lists %o, a point of local time by its text, an untimed one never", (bounds, listed) => {
    expect(keys(listPoints([...points, local], filters({ coLocated: false, bounds })).listed)).toEqual(listed);
  });
});

describe("the near points shown", () => {
  const square = listPoints(points, filters()).near.get("a-square")!;

  it("prefers the nearest point of an account that must be there", () => {
    expect(shownNear(square, new Set())!.point.key).toBe("b-square");
    expect(shownNear(square, new Set(["snapchat:C"]))!.point.key).toBe("c-square");
  });

  it("lists up to twenty near points in the hover, then how many more", () => {
    expect(nearHover(square)).toBe("Snapchat B: 1 min apart, 27 ft\nSnapchat C: 2 min apart, 36 ft");
    const many = Array.from({ length: 23 }, () => square[0]);
    const lines = nearHover(many).split("\n");
    expect(lines).toHaveLength(21);
    expect(lines[20]).toBe("and 3 more");
  });

  it("sorts by the number of near points, then keeps the time order", () => {
    const { listed, near } = listPoints(points, filters());
    expect(keys(sortPoints(listed, { key: "near", ascending: false }, "newest", near)).slice(0, 3)).toEqual(["a-square", "b-square", "c-square"]);
    expect(keys(sortPoints(listPoints(points, filters({ coLocated: false })).listed, null, "oldest", near))).toEqual([
      "a-park",
      "b-park",
      "a-pier",
      "c-pier",
      "a-square",
      "b-square",
      "c-square",
      "untimed",
    ]);
  });
});

describe("the CSV", () => {
  it("writes the columns, n/a for no radius, and the near points with the switch on", () => {
    const { listed, near } = listPoints(points, filters({ mustContain: new Set(["snapchat:C"]) }));
    const rows = acrossCsvRows(sortPoints(listed, null, "oldest", near).slice(0, 1), "UTC", "UTC", near);
    expect(rows[0]).toEqual(["Date/Time (UTC)", "Provider", "Account", "Description", "Latitude", "Longitude", "Radius (meters)", "Co-located with"]);
    expect(rows[1].slice(1)).toEqual(["Snapchat", "A", "At a-pier", "41", "-75", "n/a", "Snapchat C: 1 min apart, 36 ft"]);
    const off = acrossCsvRows([{ ...points[0], radiusMeters: 12 }], "UTC", "UTC", null);
    expect(off[0]).toHaveLength(7);
    expect(off[1][6]).toBe("12");
  });
});
