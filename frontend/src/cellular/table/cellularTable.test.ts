import { afterEach, describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import {
  applyFilters,
  cellPicked,
  choiceMatches,
  COL,
  filterChoices,
  handoverLines,
  locationButton,
  measureWidths,
  okPicks,
  readTableHeight,
  secondsOfDay,
  shownColumns,
  sortRows,
  TABLE_HEIGHT_KEY,
  togglePick,
  type CellContext,
} from "./cellularTable";
import type { MapRow } from "../model/mapRecords";

const person = (extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key: "p",
  label: "P",
  carrier: "att",
  network: "att",
  color: "#000000",
  number: "13125550100",
  productionDate: "",
  places: new Map([
    ["c1", { cell: "c1", latitude: 41, longitude: -87 }],
    ["c2", { cell: "c2", latitude: 41.1, longitude: -87 }],
  ]),
  events: [],
  ...extra,
});
const P = person();
let n = 0;
const row = (event: Partial<CellEvent>, p = P): MapRow => {
  const e = { id: `e${n++}`, kind: "voice", ...event } as CellEvent;
  return { key: `${p.key}|${e.id}`, person: p, event: e };
};

// The formatter shows the time text the record carries, so the tests state the times the table reads.
const ctx: CellContext = {
  formatTime: (iso) => `May 1, 2024, ${iso}`,
  durationStyle: "mmss",
  names: new Map(),
  nameRecord: {},
  towers: new Map(),
};
const ids = (rows: readonly MapRow[]) => rows.map((r) => r.event.id);

describe("sorting", () => {
  test.each([
    ["9:05:00 AM", 9 * 3600 + 300],
    ["12:30:00 PM", 12 * 3600 + 1800],
    ["12:05:00 AM", 300],
    ["11:59:00 PM CDT", 23 * 3600 + 59 * 60],
    ["21:05", 21 * 3600 + 300],
    ["no clock", undefined],
  ])("%s is second %s of the day", (text, seconds) => expect(secondsOfDay(text)).toBe(seconds));

  test("Time goes by the time of day with AM and PM, whatever the date", () => {
    const rows = [
      row({ id: "ten", start: "10:00:00 AM" }),
      row({ id: "nine", start: "9:05:00 AM" }),
      row({ id: "half12", start: "12:30:00 PM" }),
      row({ id: "noonish", start: "11:59:00 AM" }),
    ];
    expect(ids(sortRows(rows, COL.time, false, ctx))).toEqual(["nine", "ten", "noonish", "half12"]);
  });

  test("missing values last both ways; ties keep their order; numbers as numbers; texts numeric-aware without case", () => {
    const rows = [row({ id: "none" }), row({ id: "d9", duration: 9 }), row({ id: "d100", duration: 100 }), row({ id: "d9b", duration: 9 })];
    expect(ids(sortRows(rows, COL.duration, false, ctx))).toEqual(["d9", "d9b", "d100", "none"]);
    expect(ids(sortRows(rows, COL.duration, true, ctx))).toEqual(["d100", "d9", "d9b", "none"]);
    const texts = [row({ id: "b10", charging_id: "id10" }), row({ id: "blank" }), row({ id: "a9", charging_id: "ID9" })];
    expect(ids(sortRows(texts, COL.charging, false, ctx))).toEqual(["a9", "b10", "blank"]);
    expect(ids(sortRows(texts, COL.charging, true, ctx))).toEqual(["b10", "a9", "blank"]);
  });

  test("points go after the other rows in their own order, except by the columns they sort in", () => {
    const rows = [
      row({ id: "pt2", kind: "point", duration: 1, start: "2024-05-01T08:00:00Z", fix: { latitude: 2, longitude: 0 } }),
      row({ id: "v", duration: 50, start: "2024-05-01T09:00:00Z" }),
      row({ id: "pt1", kind: "point", duration: 2, start: "2024-05-01T07:00:00Z", fix: { latitude: 1, longitude: 0 } }),
    ];
    expect(ids(sortRows(rows, COL.duration, true, ctx))).toEqual(["v", "pt2", "pt1"]);
    expect(ids(sortRows(rows, COL.duration, false, ctx))).toEqual(["v", "pt2", "pt1"]);
    expect(ids(sortRows(rows, COL.date, false, ctx))).toEqual(["pt1", "pt2", "v"]);
    expect(ids(sortRows(rows, COL.latitude, false, ctx))).toEqual(["pt1", "pt2", "v"]);
  });

  test("Precision: radii ascending, an estimate without one after them, no estimate last", () => {
    const rows = [
      row({ id: "none" }),
      row({ id: "high", fix: { latitude: 1, longitude: 1, confidence: "High" } }),
      row({ id: "r90", fix: { latitude: 1, longitude: 1, accuracy: 90 } }),
      row({ id: "r12", fix: { latitude: 1, longitude: 1, accuracy: 12 } }),
    ];
    expect(ids(sortRows(rows, COL.precision, false, ctx))).toEqual(["r12", "r90", "high", "none"]);
  });
});

describe("column filters", () => {
  const rows = [
    row({ other: "3125550111", charging_id: " 9 " }),
    row({ other: "(312) 555-0111", charging_id: "10" }),
    row({ other: "alice@example.com" }),
    row({ other: "ALICE@example.com", fix: { latitude: 1, longitude: 1, accuracy: 120.4 } }),
    row({ fix: { latitude: 1, longitude: 1, confidence: "Low" } }),
    row({ fix: { latitude: 1, longitude: 1, accuracy: 8 } }),
    row({ fix: { latitude: 1, longitude: 1, confidence: "High" } }),
  ];

  test("choices: keyed by number or lower-cased text, in each filter's order, blanks last", () => {
    expect(filterChoices("other", rows, new Map([["13125550111", "Bob"]]))).toEqual([
      { key: "13125550111", label: "(312) 555-0111 (Bob)", count: 2 },
      { key: "alice@example.com", label: "alice@example.com", count: 2 },
      { key: "", label: "(Blanks)", count: 3 },
    ]);
    expect(filterChoices("charging", rows, new Map()).map((c) => c.key)).toEqual(["9", "10", ""]);
    expect(filterChoices("precision", rows, new Map()).map((c) => c.label)).toEqual(["±8 m", "±120 m", "High", "Low", "(Blanks)"]);
  });

  test("each filter applies; a filter's own choices come from what the others leave", () => {
    const filters = { other: new Set(["13125550111"]), charging: new Set(["10"]) };
    expect(applyFilters(rows, filters)).toHaveLength(1);
    expect(applyFilters(rows, filters, "charging")).toHaveLength(2);
  });

  test.each([
    ["without a search, the ticked ones", { ticked: ["a", "b"], results: null, allTickedAtSearch: false }, ["a", "b"]],
    ["every choice ticked removes the filter", { ticked: ["a", "b", "c", "d"], results: null, allTickedAtSearch: false }, null],
    ["all ticked as the search began: the ticked results", { ticked: ["a", "b", "c", "d"], results: ["b", "c"], allTickedAtSearch: true }, ["b", "c"]],
    ["nothing ticked: every result", { ticked: [], results: ["c"], allTickedAtSearch: false }, ["c"]],
    ["some ticked before the search: the ticked ones", { ticked: ["a", "d"], results: ["c"], allTickedAtSearch: false }, ["a", "d"]],
    ["a search whose results are every choice", { ticked: [], results: ["a", "b", "c", "d"], allTickedAtSearch: false }, null],
  ])("OK: %s", (_, args, expected) => {
    const picked = okPicks({ all: ["a", "b", "c", "d"], ...args, ticked: new Set(args.ticked) });
    expect(picked === null ? null : [...picked]).toEqual(expected);
  });

  test.each([
    ["bob", true],
    ["555-0111", true],
    ["(312) 5550111", true],
    ["3125550111x", false],
    ["alice", false],
  ])("search %s", (query, found) => expect(choiceMatches({ key: "k", label: "(312) 555-0111 (Bob)", count: 1 }, query)).toBe(found));
});

describe("columns and widths", () => {
  test("optional columns show only with their data", () => {
    const headers = (rows: MapRow[], charging = false) => shownColumns(rows, charging).map((c) => c.header);
    const plain = headers([row({})]);
    expect(plain).not.toEqual(expect.arrayContaining(["IMSI"]));
    for (const absent of ["IMSI", "Latitude", "Radius", "Rating", "Seizure", "IP", "Charging ID", "Status"]) expect(plain).not.toContain(absent);
    expect(headers([row({ kind: "point", fix: { latitude: 1, longitude: 2 } })])).toEqual(expect.arrayContaining(["Latitude", "Longitude"]));
    expect(headers([row({ kind: "point", fix: { latitude: 1, longitude: 2 } })])).not.toContain("Radius");
    expect(headers([row({})], true)).toContain("Charging ID");
    expect(headers([row({ seizure: 3, imsi: "310" })])).toEqual(expect.arrayContaining(["Seizure", "IMSI"]));
    expect(headers([row({}, person({ carrier: "verizon" }))].map((r) => ({ ...r, event: { ...r.event, kind: "data" } })))).toContain("Status");
    expect(plain.at(-1)).toBe("Notes");
  });

  test("a sample of at most about 3,000 rows and 40 values a column is measured, within the caps", () => {
    const many = Array.from({ length: 9001 }, (_, i) => row({ other: String(10_000_000 + i), duration: i }));
    const measured: string[] = [];
    const widths = measureWidths(many, shownColumns(many), ctx, (text) => {
      measured.push(text);
      return text.length * 7;
    });
    const others = measured.filter((t) => /^1\d{7}$/.test(t));
    expect(others).toHaveLength(40);
    // 9,001 rows: every 4th is read.
    expect(others.every((t) => (Number(t) - 10_000_000) % 4 === 0)).toBe(true);
    expect(widths.get(COL.tick)).toBe(34);
    // The bold header is wider than any number.
    expect(widths.get(COL.other)).toBe("Other Party".length * 7 + 14);
    expect(widths.get(COL.notes)).toBeLessThanOrEqual(600);
    expect(measureWidths(many, shownColumns(many), ctx, null).get(COL.other)).toBe(110);
  });
});

describe("handovers", () => {
  const three = row({ start: "2024-05-01T10:00:00Z", cells: [{ cell: "c1", tot: 30 }, { cell: "c2", tot: 20 }, { cell: "nowhere" }] });

  test("one line per cell with its own time, tower and placing", () => {
    const lines = handoverLines(P, three.event, (i) => (i === 1 ? 5 : undefined));
    expect(lines.map((l) => [l.label, l.at, l.step, l.tower, l.placeable, l.note])).toEqual([
      ["First cell", "2024-05-01T10:00:00Z", "Start", undefined, true, ""],
      ["Handover 1 of 2", "2024-05-01T10:00:30Z", "Handover", 5, true, ""],
      ["Handover 2 of 2", "2024-05-01T10:00:50Z", "Handover", undefined, false, "Not placed"],
    ]);
  });

  test("under Start Tower only the first cell is picked; a tick starts from there", () => {
    expect([0, 1, 2].map((i) => cellPicked(i, undefined, "start"))).toEqual([true, false, false]);
    expect([0, 1, 2].map((i) => cellPicked(i, undefined, "all"))).toEqual([true, true, true]);
    expect(togglePick(3, 1, undefined, "start")).toEqual([0, 1]);
    expect(togglePick(3, 1, undefined, "all")).toEqual([0, 2]);
    expect(togglePick(3, 0, [0], "start")).toEqual([]);
  });
});

describe("the table's height", () => {
  afterEach(() => localStorage.clear());
  test.each([
    [null, 280],
    ["90", 140],
    ["410.4", 410],
    ["tall", 280],
  ])("stored %s reads %i", (stored, height) => {
    if (stored !== null) localStorage.setItem(TABLE_HEIGHT_KEY, stored);
    expect(readTableHeight()).toBe(height);
  });
});

test.each([
  [[], undefined],
  [["att:locdbor:1"], "Precision/LOCDBOR"],
  [["att:nelos:1"], "NELOS"],
  [["att:nelos:1", "att:locdbor:2"], "Precision/LOCDBOR + NELOS"],
])("precision-location records %j are offered as %s", (ids, label) => {
  const events = [{ id: "v", kind: "voice" }, ...ids.map((id) => ({ id, kind: "location" }))] as CellEvent[];
  const button = locationButton([person({ events })]);
  expect(button?.label).toBe(label);
  if (button) expect(button.title).toMatch(/ Off by default\. A timing advance row's estimate is mapped from its Precision column\.$/);
});
