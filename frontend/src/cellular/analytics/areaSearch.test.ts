import { describe, expect, test } from "vitest";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import { destinationPoint } from "../model/cellGeometry";
import { recordKey } from "../model/cellularRecords";
import type { MapRow } from "../model/mapRecords";
import { areaGroups, areaMatch, areaMatches, areaSummary, radiusText, searchedText, visits, type AreaOptions } from "./areaSearch";

const CENTRE = { latitude: 41.88, longitude: -87.63 };
const at = (bearing: number, metres: number) => {
  const [latitude, longitude] = destinationPoint(CENTRE.latitude, CENTRE.longitude, bearing, metres);
  return { latitude, longitude };
};

const person = (key: string, events: Partial<CellEvent>[], places: CellPlace[] = [], extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: key,
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "",
  productionDate: "",
  places: new Map(places.map((p) => [p.cell, p])),
  events: events.map((e, i) => ({ id: `e${i}`, kind: "voice", start: `2024-03-01T10:0${i}:00Z`, ...e })),
  ...extra,
});

const rowsOf = (...people: CellularPerson[]): MapRow[] => people.flatMap((p) => p.events.map((event) => ({ key: recordKey(p, event), person: p, event })));

const options: AreaOptions = { by: "reach", handovers: "all", overrides: {}, arm: 1000, inset: 0.25 };

describe("whether a record is in the area", () => {
  // A tower 300 m north of the centre of a 400 m circle.
  const tower = (cell: string, extra: Partial<CellPlace> = {}): CellPlace => ({ cell, ...at(0, 300), azimuth: 0, beamwidth: 120, ...extra });

  test.each([
    // An estimate's accuracy counts: 500 m off with 200 m accuracy reaches a 400 m circle (500 <= 600).
    [
      "estimate off by less than the accuracy",
      { kind: "data", fix: { ...at(90, 500), accuracy: 200 } },
      {},
      "estimate",
      /^Location estimate 0\.31 mi from the center \(accuracy 0\.12 mi\)$/,
    ],
    ["the same estimate with precise locations only", { kind: "data", fix: { ...at(90, 500), accuracy: 200 } }, { maxAccuracy: 400 }, "estimate", /./],
    ["a precision location with its method", { kind: "location", fix: { ...at(90, 100), accuracy: 50, method: "GPS" } }, {}, "estimate", /^GPS /],
    ["a point by its label", { kind: "point", label: "Photo taken", fix: at(180, 350) }, {}, "point", /^Photo taken 0\.22 mi from the center$/],
  ] as const)("%s matches", (_, event, extra, how, why) => {
    const [row] = rowsOf(person("p", [event as Partial<CellEvent>]));
    const match = areaMatch(row, CENTRE, 400, { ...options, ...extra });
    expect(match?.how).toBe(how);
    expect(match?.why).toMatch(why);
  });

  test.each([
    ["an estimate less precise than the radius when those are left out", { kind: "location", fix: { ...at(90, 100), accuracy: 500 } }, { maxAccuracy: 400 }],
    ["an estimate too far even with its accuracy", { kind: "location", fix: { ...at(90, 700), accuracy: 200 } }, {}],
    // A location record that misses never falls back to a cell.
    ["a point outside, though its record names a cell", { kind: "point", fix: at(90, 900), cells: [{ cell: "A" }] }, {}],
  ] as const)("%s does not match", (_, event, extra) => {
    const [row] = rowsOf(person("p", [event as Partial<CellEvent>], [tower("A")]));
    expect(areaMatch(row, CENTRE, 400, { ...options, ...extra })).toBeUndefined();
  });

  test("a timing-advance band lying outside fails by reach and is not tried as its sector; the tower inside matches by tower", () => {
    // Facing away from the centre, its band from 1 km out: the sector itself would reach the circle at the tower.
    const ta = person("p", [{ kind: "ta", ta_metres: 1000, network: "4G", cells: [{ cell: "A" }] }], [tower("A")]);
    const [row] = rowsOf(ta);
    expect(areaMatch(row, CENTRE, 400, options)).toBeUndefined();
    expect(areaMatch(row, CENTRE, 400, { ...options, by: "tower" })).toMatchObject({ how: "tower", why: "Tower 0.19 mi from the center" });
    // A band close in crosses the area.
    const near = person("q", [{ kind: "ta", ta: 0, network: "4G", cells: [{ cell: "A" }] }], [tower("A")]);
    expect(areaMatch(rowsOf(near)[0], CENTRE, 400, options)).toMatchObject({
      how: "arc",
      why: "Timing advance arc 0.00 mi to 0.05 mi from the tower crosses the area (tower 0.19 mi away)",
    });
  });

  test.each([
    ["facing the centre", { azimuth: 180 }, "Sector facing 180° reaches the area (tower 0.75 mi away)"],
    ["with no azimuth, tested as a full circle", { azimuth: undefined }, "Sector with no direction given reaches the area (tower 0.75 mi away)"],
    ["all round", { azimuth: undefined, beamwidth: 360 }, "Sector all round reaches the area (tower 0.75 mi away)"],
    ["facing away", { azimuth: 0 }, undefined],
  ] as const)("a sector %s", (_, extra, why) => {
    // 1.2 km north: a 1 km arm reaches a 400 m circle only when it points south or all round.
    const far = { ...tower("A", extra as Partial<CellPlace>), ...at(0, 1200) };
    const [row] = rowsOf(person("p", [{ cells: [{ cell: "A" }] }], [far]));
    expect(areaMatch(row, CENTRE, 400, options)?.why).toBe(why);
  });

  test("a sector facing away from the circle does not reach it, and the first reaching cell decides", () => {
    const away = { cell: "A", ...at(0, 1200), azimuth: 0, beamwidth: 120 };
    const toward = { cell: "B", ...at(0, 1200), azimuth: 180, beamwidth: 120 };
    const p = person("p", [{ cells: [{ cell: "A" }] }, { cells: [{ cell: "A" }, { cell: "B" }] }], [away, toward]);
    const [one, two] = rowsOf(p);
    expect(areaMatch(one, CENTRE, 400, options)).toBeUndefined();
    expect(areaMatch(two, CENTRE, 400, options)?.why).toBe("Sector facing 180° reaches the area (tower 0.75 mi away)");
    // Only the start tower under "Start Tower".
    expect(areaMatch(two, CENTRE, 400, { ...options, handovers: "start" })).toBeUndefined();
  });

  test("matches follow the moment they start, whatever the time text's form, then the key", () => {
    const p = person("p", [
      { start: "2024-03-01T10:00:00.5Z", fix: CENTRE, kind: "location" },
      { start: "2024-03-01T05:00:00-06:00", fix: CENTRE, kind: "location" },
      { start: "2024-03-01T10:00:00Z", fix: CENTRE, kind: "location" },
      { start: "2024-03-01T10:00:00Z", fix: CENTRE, kind: "location" },
    ]);
    // As text the "-06:00" record (11:00 UTC) would come first, and the half second before the whole one.
    expect(areaMatches(rowsOf(p), CENTRE, 400, options).map((m) => m.event.id)).toEqual(["e2", "e3", "e0", "e1"]);
  });
});

test("visits: a match less than an hour after the one before joins its visit, per person", () => {
  const fix = { ...CENTRE, accuracy: 10 };
  const a = person("a", [
    { kind: "location", start: "2024-03-01T10:00:00Z", fix },
    { kind: "location", start: "2024-03-01T10:59:00Z", fix },
    { kind: "location", start: "2024-03-01T12:00:00Z", fix },
  ]);
  const b = person("b", [{ kind: "location", start: "2024-03-01T10:30:00Z", fix }]);
  const found = visits(areaMatches(rowsOf(a, b), CENTRE, 400, options));
  expect(found.map((v) => [v.person.key, v.first.event.start, v.last.event.start, v.count])).toEqual([
    ["a", "2024-03-01T10:00:00Z", "2024-03-01T10:59:00Z", 2],
    ["b", "2024-03-01T10:30:00Z", "2024-03-01T10:30:00Z", 1],
    ["a", "2024-03-01T12:00:00Z", "2024-03-01T12:00:00Z", 1],
  ]);
});

test.each([
  [402.336, "mi", "0.25 miles"],
  [1609.344, "mi", "1.00 mile"],
  [152.4, "ft", "500 feet"],
  [1.2, "m", "1 meter"],
  [1234.4, "m", "1,234 meters"],
] as const)("radius %d in %s reads %s", (metres, unit, text) => expect(radiusText(metres, unit)).toBe(text));

test("the groups searched, with counts, sources by label after the record groups", () => {
  const source = (key: string, label: string) =>
    person(key, [{ kind: "point", fix: CENTRE }], [], { label, source: { profileKey: key, provider: "google", account: key, rated: false } });
  const rows = rowsOf(person("p", [{ kind: "sms" }, { kind: "ta" }, { kind: "voice" }, { kind: "data" }]), source("s2", "Photos"), source("s1", "Google Timeline"));
  expect(areaGroups(rows).map((g) => `${g.label} ${g.count}`)).toEqual(["Calls and texts (CDR) 2", "Data sessions 1", "Timing advance 1", "Google Timeline 1", "Photos 1"]);
});

test("the searched text names a part searched, the filters, groups and precision", () => {
  expect(searchedText({ searched: 12, leftByFilters: 12, filters: [], groups: [], dates: "" })).toBe(
    "Searched across the active filters: the 12 records the table's filters leave.",
  );
  expect(
    searchedText({ searched: 3, leftByFilters: 1200, filters: ["from a to b", "mappable records only"], groups: ["Data sessions"], precise: "0.25 miles", dates: "x to y" }),
  ).toBe(
    "Searched across the active filters: 3 of the 1,200 records the table's filters leave (from a to b; mappable records only), Data sessions only; locations less precise than 0.25 miles left out. Records searched: x to y.",
  );
});

describe("the summary", () => {
  const p = person("p", [
    { kind: "voice", direction: "outgoing", other: "3125550199", duration: 63, start: "2024-03-01T10:00:00Z", fix: { ...CENTRE, accuracy: 5, method: "A&B <fix>" } },
    { kind: "data", start: "2024-03-01T10:20:00Z", fix: { ...CENTRE, accuracy: 5 } },
  ]);
  const input = {
    matches: areaMatches(rowsOf(p), CENTRE, 400, options),
    centre: { ...CENTRE, label: `Joe's "Bar" & Grill` },
    radius: 402.336,
    unit: "mi" as const,
    by: "reach" as const,
    searched: "Searched <all>.",
    title: () => "Target <1>",
    formatTime: (iso: string) => iso.slice(11, 16),
    names: new Map([["13125550199", "Ann & Co"]]),
  };

  test("text: head, per person its visits and records", () => {
    expect(areaSummary(input).text).toBe(
      [
        `Events within 0.25 miles of Joe's "Bar" & Grill (41.880000, -87.630000)`,
        "Matched by the sector, timing advance arc or location estimate reaching the area.",
        "Searched <all>.",
        "",
        "Target <1>: 2 records",
        "Visits:",
        "  10:00 to 10:20 (2 records)",
        "Records:",
        "  10:00  Voice Call, outgoing, (312) 555-0199 (Ann & Co), 1min 3sec  -  A&B <fix> 0.00 mi from the center (accuracy 0.00 mi)",
        "  10:20  Data Session  -  Location estimate 0.00 mi from the center (accuracy 0.00 mi)",
      ].join("\n"),
    );
    expect(areaSummary({ ...input, matches: [], by: "tower" }).text).toMatch(/Matched by the tower standing in the area\.\nSearched <all>\.\n\nNo records in the area\.$/);
  });

  test("HTML escapes every name, number and description it holds", () => {
    const { html } = areaSummary(input);
    const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
    expect(doc.body.querySelector("p")?.textContent).toContain(`Joe's "Bar" & Grill`);
    expect(doc.body.querySelector("b")?.textContent).toBe("Target <1>");
    const tables = doc.body.querySelectorAll("table");
    expect([...tables[0].querySelectorAll("th")].map((th) => th.textContent)).toEqual(["Visit from", "To", "Records"]);
    const records = [...tables[1].querySelectorAll("tr")].map((tr) => [...tr.children].map((c) => c.textContent));
    expect(records[0]).toEqual(["Date and time", "Record", "In the area by"]);
    expect(records[1]).toEqual(["10:00", "Voice Call, outgoing, (312) 555-0199 (Ann & Co), 1min 3sec", "A&B <fix> 0.00 mi from the center (accuracy 0.00 mi)"]);
    // Nothing of the texts became markup.
    expect(doc.body.querySelector("fix, b b")).toBeNull();
    expect(html).not.toMatch(/<1>|<fix>|& Co|"Bar"/);
  });
});
