import { describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "./cellularBase";
import { UNPLACED_TEXTS } from "./cellularRecords";
import { filterRows, focusKeys, focusOf, newTaZero, periodUtc, rowsToMapAll, type RowFilter } from "./mapRecords";

const person = (key: string, events: Partial<CellEvent>[], extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: key,
  carrier: "att",
  network: "att",
  color: "#000000",
  number: "",
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41, longitude: -87 }]]),
  events: events.map((e, i) => ({ id: `e${i}`, kind: "voice", cells: [{ cell: "c1" }], ...e })),
  ...extra,
});

const filter = (over: Partial<RowFilter> = {}): RowFilter => ({
  kinds: new Set(["voice", "data", "sms", "mms", "ta"]),
  showIms: false,
  from: "",
  to: "",
  zone: "UTC",
  hidden: new Set(),
  mappableOnly: false,
  hideTa0: false,
  ...over,
});

describe("the period", () => {
  test.each([
    ["2024-05-01T10:00", "America/Chicago", "2024-05-01T15:00:00Z"],
    ["2024-05-01T10:00:30", "America/Chicago", "2024-05-01T15:00:30Z"],
    ["2024-01-15T10:00", "America/Chicago", "2024-01-15T16:00:00Z"],
    ["2024-05-01T10:00", "UTC", "2024-05-01T10:00:00Z"],
    ["", "UTC", undefined],
    ["yesterday", "UTC", undefined],
  ])("%s in %s is %s", (local, zone, utc) => expect(periodUtc(local, zone)).toBe(utc));

  test("1 May 2024 10:00 in Chicago keeps the 14:59 record out and the 15:00 one in", () => {
    const p = person("p", [{ start: "2024-05-01T14:59:59Z" }, { start: "2024-05-01T15:00:00Z" }, { start: "2024-05-01T10:00:00-05:00" }]);
    const rows = filterRows([p], filter({ from: "2024-05-01T10:00", zone: "America/Chicago" }));
    expect(rows.map((r) => r.event.id).sort()).toEqual(["e1", "e2"]);
  });
});

describe("the table's rows", () => {
  test("the kinds, IMS, hidden people, ratings, Mappable only and Hide TA 0 each leave records out", () => {
    const target = person("t", [
      { kind: "voice", start: "2024-03-01T10:00:00Z" },
      { kind: "location", start: "2024-03-01T10:01:00Z" },
      { kind: "voice", ims: true, start: "2024-03-01T10:02:00Z" },
      { kind: "ta", ta: 0, ta_zero: true, start: "2024-03-01T10:03:00Z" },
      { kind: "sms", cells: [], start: "2024-03-01T10:04:00Z" },
    ]);
    const source = person(
      "src:google:1",
      [
        { kind: "point", rating: "high", start: "2024-03-01T09:00:00Z", cells: [], fix: { latitude: 1, longitude: 2 } },
        { kind: "point", rating: "low", start: "2024-03-01T09:01:00Z", cells: [], fix: { latitude: 1, longitude: 2 } },
      ],
      { source: { profileKey: "google:1", provider: "google", account: "a", rated: true } },
    );
    const ids = (over: Partial<RowFilter>) => filterRows([target, source], filter(over)).map((r) => r.key);
    expect(ids({})).toEqual(["src:google:1|e0", "src:google:1|e1", "t|e0", "t|e3", "t|e4"]);
    expect(ids({ ratingsOn: new Set(["high"]) })).toEqual(["src:google:1|e0", "t|e0", "t|e3", "t|e4"]);
    expect(ids({ showIms: true, kinds: new Set(["voice"]) })).toEqual(["src:google:1|e0", "src:google:1|e1", "t|e0", "t|e2"]);
    expect(ids({ hideTa0: true, hidden: new Set(["src:google:1"]) })).toEqual(["t|e0", "t|e4"]);
    expect(ids({ mappableOnly: true, hidden: new Set(["src:google:1"]) })).toEqual(["t|e0", "t|e3"]);
  });

  test("rows are ordered by start across people, then by key", () => {
    const a = person("a", [{ start: "2024-03-01T10:05:00Z" }, { start: "2024-03-01T10:00:00Z" }]);
    const b = person("b", [{ start: "2024-03-01T10:00:00Z" }, { start: "2024-03-01T09:00:00+00:00" }]);
    expect(filterRows([a, b], filter()).map((r) => r.key)).toEqual(["b|e1", "a|e1", "b|e0", "a|e0"]);
  });

  test("a focus maps every record but the IMS ones; Map All takes only what maps by default", () => {
    const p = person("p", [{ ims: true }, { ims: true }]);
    expect(focusKeys(p)).toEqual([]);
    const q = person("q", [{}, { cells: [] }, { ims: true }]);
    expect(focusKeys(q)).toEqual(["q|e0", "q|e1"]);
    // The record without a cell and the IMS one are listed but not mapped by Map All.
    expect(rowsToMapAll(filterRows([q], filter({ showIms: true })))).toEqual(["q|e0"]);
  });
});

test("the timing advance 0 notice is for a record of TA 0 not ticked before", () => {
  const p = person("p", [
    { kind: "ta", ta: 0, ta_zero: true },
    { kind: "ta", ta: 3 },
  ]);
  const rows = filterRows([p], filter());
  expect(newTaZero(["p|e1"], new Set(), rows)).toBe(false);
  expect(newTaZero(["p|e0", "p|e1"], new Set(), rows)).toBe(true);
  expect(newTaZero(["p|e0", "p|e1"], new Set(["p|e0"]), rows)).toBe(false);
});

test.each([
  ["a record on a placed cell goes to that cell", { cells: [{ cell: "gone" }, { cell: "c1" }] }, { go: [41, -87] }],
  ["an IMS record says why it is not drawn", { ims: true }, { hint: `Nothing to map: ${UNPLACED_TEXTS.ims}` }],
  ["a record without a placed cell has none", { cells: [{ cell: "gone" }] }, { hint: "Nothing to map: the record has no cell site." }],
])("a row clicked: %s", (_, event, outcome) => {
  const p = person("p", [event]);
  const [row] = filterRows([p], filter({ showIms: true }));
  expect(focusOf(row)).toEqual(outcome);
});
