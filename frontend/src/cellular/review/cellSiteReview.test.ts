import { describe, expect, test } from "vitest";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import type { ListCells, ListEntry } from "../model/cellPlacement";
import {
  hasWarnings,
  listChanges,
  listChangesText,
  listUsage,
  mappedMessages,
  monthCheck,
  newTold,
  placedFromText,
  reviewPerson,
  warnedMonthCount,
  type Pins,
} from "./cellSiteReview";

const NO_PINS: Pins = new Map();

function person(key: string, events: CellEvent[], places: CellPlace[] = [], extra: Partial<CellularPerson> = {}): CellularPerson {
  return {
    key,
    label: `(555) 010-${key}`,
    carrier: "att",
    network: "att",
    color: "#000",
    events,
    places: new Map(places.map((p) => [p.cell, p])),
    productionDate: "",
    number: `1555010${key}`,
    ...extra,
  };
}

const call = (id: string, start: string, ...cells: string[]): CellEvent => ({
  id,
  kind: "voice",
  direction: "outgoing",
  start,
  cells: cells.map((cell) => ({ cell })),
});

const entry = (id: string, asOf: string, carrier = "att"): ListEntry => ({ id, carrier, as_of: asOf, label: `${carrier} ${asOf}` });

function list(id: string, asOf: string, cells: Record<string, [number, number]>, carrier = "att"): ListCells {
  const [year, month] = asOf.split("-").map(Number);
  return {
    entry: entry(id, asOf, carrier),
    time: Date.UTC(year, month - 1, 1),
    cells: new Map(Object.entries(cells).map(([cell, [latitude, longitude]]) => [cell, { cell, latitude, longitude }])),
  };
}

const byNetwork = (...lists: ListCells[]) => new Map([["att", lists]]);
const entries = (lists: ListCells[]) => lists.map((l) => l.entry);

describe("reviewing a person's records against the lists", () => {
  test("every month placed from its own list: no warnings, and each Months row says so", () => {
    const lists = [list("1", "2024-03", { "100": [40, -75], "101": [40.1, -75] }), list("2", "2024-04", { "100": [40, -75] })];
    const p = person("1111", [call("a", "2024-03-02T10:00:00Z", "100", "101"), call("b", "2024-03-20T10:00:00Z", "100"), call("c", "2024-04-05T10:00:00Z", "100")]);
    const review = reviewPerson(p, byNetwork(...lists), entries(lists), NO_PINS, false);
    expect(review.cells.map((c) => [c.month, c.cell, c.records, c.issue])).toEqual([
      ["2024-03", "100", 2, ""],
      ["2024-03", "101", 1, ""],
      ["2024-04", "100", 1, ""],
    ]);
    expect(review.months.map((m) => [m.month, m.records, placedFromText(review, m), monthCheck(m)])).toEqual([
      ["2024-03", 2, "March 2024 list", { missing: undefined, text: "Its own month's list" }],
      ["2024-04", 1, "April 2024 list", { missing: undefined, text: "Its own month's list" }],
    ]);
    expect(review.signature).toBe("3|2024-03-02T10:00:00Z|2024-04-05T10:00:00Z");
    expect(hasWarnings(review, {})).toBe(false);
    expect(warnedMonthCount([review], {})).toBe(0);
  });

  test("each issue in its order, with the month's counts and checks", () => {
    const lists = [
      list("3", "2024-03", { "100": [40, -75], "200": [41, -75], "300": [42, -75] }),
      // May's list lacks 200: it comes from March's then. June has no list at all.
      list("5", "2024-05", { "100": [40, -75], "300": [42, -75] }),
      list("old", "2022-01", { "400": [43, -75] }),
    ];
    const p = person(
      "2222",
      [
        call("a", "2024-04-10T10:00:00Z", "100"),
        call("b", "2024-05-10T10:00:00Z", "200", "300", "900"),
        call("c", "2024-06-10T10:00:00Z", "400"),
        call("d", "2024-05-11T10:00:00Z", "100"),
      ],
      [
        { cell: "900", latitude: 45, longitude: -70 },
        { cell: "400", latitude: 44, longitude: -70 },
      ],
    );
    const pins: Pins = new Map([["att|300", "3"]]);
    const review = reviewPerson(p, byNetwork(...lists), entries(lists), pins, false);
    expect(review.cells.map((c) => [c.month, c.cell, c.issue, c.placed?.label])).toEqual([
      ["2024-04", "100", "other-month", "March 2024"],
      ["2024-05", "100", "", "May 2024"],
      ["2024-05", "200", "not-in-month", "March 2024"],
      ["2024-05", "300", "chosen", "March 2024"],
      ["2024-05", "900", "no-list", "Records"],
      ["2024-06", "400", "far", "January 2022"],
    ]);
    expect(review.cells[3].holders.map((h) => h.label)).toEqual(["March 2024", "May 2024"]);
    expect(review.counts).toEqual({ otherMonth: 1, notInMonth: 1, noList: 1, chosen: 1, far: 1, farWithRecords: 1 });
    const rows = review.months.map((m) => [m.month, m.records, placedFromText(review, m), monthCheck(m)]);
    expect(rows).toEqual([
      ["2024-04", 1, "March 2024 list", { missing: "No April 2024 AT&T list in the database. Import one if you have it.", text: "" }],
      [
        "2024-05",
        2,
        "May 2024 list, March 2024 list, the return's own locations, as you chose",
        { missing: undefined, text: "1 cell not in the May 2024 list: see below. 1 cell in no list. 1 cell placed as you chose: see below." },
      ],
      [
        "2024-06",
        1,
        "January 2022 list",
        { missing: "No June 2024 AT&T list in the database. Import one if you have it.", text: "1 cell in no list near its records: see below." },
      ],
    ]);
    // April (another month's list) and May (a cell its list lacks, one in no list) are warned; June's far cell is not.
    expect(warnedMonthCount([review], {})).toBe(2);
    // The return's own place, when told to, for a far cell.
    const told = reviewPerson(p, byNetwork(...lists), entries(lists), pins, true);
    expect(told.cells.find((c) => c.cell === "400")?.placed).toMatchObject({ from: "records", far: true });
  });

  test("a cell the return places while another month's list holds it counts against the month", () => {
    const lists = [list("3", "2024-03", { "100": [40, -75] })];
    // Produced near the record, so the return's own place wins over a list a year away.
    const p = person("3333", [call("a", "2025-03-10T10:00:00Z", "100")], [{ cell: "100", latitude: 40.5, longitude: -75 }], { productionDate: "2025-03-20" });
    expect(reviewPerson(p, byNetwork(...lists), entries(lists), NO_PINS, false).cells[0]).toMatchObject({ issue: "other-month", hasOwn: true });
    const withMonth = [...lists, list("4", "2025-03", { "999": [1, 1] })];
    expect(reviewPerson(p, byNetwork(...withMonth), entries(withMonth), NO_PINS, false).cells[0].issue).toBe("not-in-month");
  });

  test("acknowledging keeps the warnings away until records are added", () => {
    const lists = [list("3", "2024-03", { "100": [40, -75] })];
    const events = [call("a", "2024-04-10T10:00:00Z", "100")];
    const review = reviewPerson(person("4444", events), byNetwork(...lists), entries(lists), NO_PINS, false);
    expect(hasWarnings(review, {})).toBe(true);
    const acks = { "4444": review.signature };
    expect(hasWarnings(review, acks)).toBe(false);
    expect(warnedMonthCount([review], acks)).toBe(0);
    const more = reviewPerson(person("4444", [...events, call("b", "2024-04-12T10:00:00Z", "100")]), byNetwork(...lists), entries(lists), NO_PINS, false);
    expect(hasWarnings(more, acks)).toBe(true);
    expect(warnedMonthCount([more], acks)).toBe(1);
  });
});

describe("messages as records are mapped", () => {
  const lists = [list("3", "2024-03", { "100": [40, -75], "101": [40, -75.1] })];
  const p = person("5555", [call("a", "2024-04-10T10:00:00Z", "100", "101"), call("b", "2024-04-11T10:00:00Z", "100"), call("c", "2024-05-02T10:00:00Z", "100")]);
  const review = reviewPerson(p, byNetwork(...lists), entries(lists), NO_PINS, false);
  const keys = (...ids: string[]) => new Set(ids.map((id) => `5555|${id}`));

  test("once per person, list and month a session; none once acknowledged", () => {
    const told = newTold();
    expect(mappedMessages([review], keys("b"), {}, {}, told)).toEqual({
      messages: ["1 cell of (555) 010-5555's April 2024 records was matched to the March 2024 list."],
      review: true,
    });
    expect(mappedMessages([review], keys("a", "b"), {}, {}, told).messages).toEqual([]);
    // The month not told yet, under the number's name.
    expect(mappedMessages([review], keys("a", "c"), {}, { "15550105555": "Ann" }, told).messages).toEqual([
      "1 cell of Ann (555) 010-5555's May 2024 records was matched to the March 2024 list.",
    ]);
    const fresh = newTold();
    expect(mappedMessages([review], keys("a", "c"), {}, {}, fresh).messages).toEqual([
      "3 cells of (555) 010-5555's April 2024, May 2024 records were matched to the March 2024 list.",
    ]);
    expect(mappedMessages([review], keys("a"), { "5555": review.signature }, {}, newTold())).toEqual({ messages: [], review: false });
  });

  test("AT&T's rollover sessions are told of once", () => {
    const session = (id: string): CellEvent => ({ ...call(id, "2024-03-05T10:00:00Z", "100"), kind: "data", rollover: true });
    const q = person("6666", [session("r1"), session("r2"), session("r3")]);
    const rolled = reviewPerson(q, byNetwork(...lists), entries(lists), NO_PINS, false);
    const told = newTold();
    expect(mappedMessages([rolled], new Set(["6666|r1", "6666|r2"]), {}, {}, told)).toEqual({
      messages: [
        "2 rollover sessions were mapped: the first cell of each (in red in the table) is not mapped. It is carried over from the session before, which reached AT&T's time cap.",
      ],
      review: false,
    });
    expect(mappedMessages([rolled], new Set(["6666|r3"]), {}, {}, told).messages).toEqual([]);
    expect(mappedMessages([rolled], new Set(["6666|r3"]), {}, {}, newTold()).messages[0]).toMatch(/^A rollover session was mapped: its first cell/);
  });
});

describe("what each list places", () => {
  test("usage counts distinct records and cells; a pin moves them to the chosen list", () => {
    const lists = [list("3", "2024-03", { "100": [40, -75], "101": [40, -75.1] }), list("4", "2024-04", { "100": [40, -75] })];
    const people = [person("7777", [call("a", "2024-03-10T10:00:00Z", "100", "101"), call("b", "2024-03-11T10:00:00Z", "100"), call("c", "2024-04-02T10:00:00Z", "100")])];
    expect(listUsage(people, byNetwork(...lists), NO_PINS, false)).toEqual({ "3": { records: 2, cells: 2 }, "4": { records: 1, cells: 1 } });
    expect(listUsage(people, byNetwork(...lists), new Map([["att|100", "4"]]), false)).toEqual({ "3": { records: 1, cells: 1 }, "4": { records: 3, cells: 1 } });
  });
});

describe("lists that change where records are placed", () => {
  const march = list("3", "2024-03", { "100": [40, -75], "200": [41, -75] });
  const people = [
    person("8888", [
      ...Array.from({ length: 5 }, (_, i) => call(`s${i}`, `2024-04-0${i + 1}T10:00:00Z`, "100")),
      call("m1", "2024-04-06T10:00:00Z", "200"),
      call("m2", "2024-04-07T10:00:00Z", "200"),
    ]),
  ];

  test.each([
    ["five records at the same spot", list("4", "2024-04", { "100": [40.000001, -75] }), [], "5 records now use AT&T's April 2024 list. None of them moved."],
    [
      "some of them moved, one ticked",
      list("4", "2024-04", { "100": [40, -75], "200": [41.5, -75] }),
      ["8888|m1"],
      "7 records now use AT&T's April 2024 list. 2 of them moved to a different place (1 on the map now).",
    ],
    ["every record of several moved", list("4", "2024-04", { "200": [41.5, -75] }), [], "2 records now use AT&T's April 2024 list. All of them moved to a different place."],
  ])("%s", (_, april, ticked, text) => {
    const changes = listChanges(people, ["3"], byNetwork(march, april), NO_PINS, new Set(ticked), false);
    expect(listChangesText(changes)).toBe(text);
  });

  test("one record, the order of the lists, the ones past three, and lists already seen", () => {
    const one = [person("9999", [call("x", "2024-04-01T10:00:00Z", "100")])];
    const april = list("4", "2024-04", { "100": [40, -75] });
    expect(listChangesText(listChanges(one, ["3"], byNetwork(march, april), NO_PINS, new Set(), false))).toBe("1 record now uses AT&T's April 2024 list. It did not move.");
    expect(listChanges(one, ["3", "4"], byNetwork(march, april), NO_PINS, new Set(), false)).toEqual([]);
    // A record's own month each: four new lists, the one that moves most first.
    const months = ["05", "06", "07", "08"];
    const spread = [
      person("1212", [...months.map((m) => call(`p${m}`, `2024-${m}-01T10:00:00Z`, "100")), call("q1", "2024-08-02T10:00:00Z", "200"), call("q2", "2024-08-03T10:00:00Z", "200")]),
    ];
    const lists = months.map((m) => list(m, `2024-${m}`, m === "08" ? { "100": [40, -75], "200": [42, -75] } : { "100": [40, -75] }));
    expect(listChangesText(listChanges(spread, ["3"], byNetwork(march, ...lists), NO_PINS, new Set(), false))).toBe(
      "3 records now use AT&T's August 2024 list. 2 of them moved to a different place. " +
        "1 record now uses AT&T's May 2024 list. It did not move. 1 record now uses AT&T's June 2024 list. It did not move. " +
        "1 more list also changed records.",
    );
  });

  test("a pinned cell stays where it was chosen", () => {
    const april = list("4", "2024-04", { "100": [40.5, -75] });
    expect(listChanges(people, ["3"], byNetwork(march, april), new Map([["att|100", "3"]]), new Set(), false)).toEqual([]);
  });
});
