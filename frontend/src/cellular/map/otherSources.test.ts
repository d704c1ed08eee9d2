import { describe, expect, test } from "vitest";
import type { CaseFile, Profile } from "../../model/types";
import type { CasePoint } from "../../profiles/sections/locationRecords";
import type { CellularPerson } from "../model/cellularBase";
import { heatChoices, heatInputOf, heatRecords, type HeatScope } from "./heatModes";
import { PLATE_READER_COLOR, ratingChoices, sourceName, sourcePeople, sourceProfiles } from "./otherSources";
import { PALETTE } from "../model/mapRecords";
import { connectorKind, estimateLines, estimatesOf, estimateTitle, sourcePointLines, sourcePointsOf } from "./pointLayers";
import { DEFAULT_ARM_METRES, DEFAULT_INSET } from "../model/cellGeometry";

const profile = (provider: string, id: string) => ({ provider, id }) as Profile;
const caseOf = (...profiles: Profile[]) => ({ providers: [{ profiles }] }) as unknown as CaseFile;

const point = (profileKey: string, provider: string, over: Partial<CasePoint> = {}, rating?: string): CasePoint =>
  ({
    key: `${profileKey}|0`,
    profileKey,
    provider,
    account: "ann@example.com",
    accountName: "ann@example.com",
    accountId: "1",
    description: "Wi-Fi fix",
    record: { rating },
    latitude: 41.9,
    longitude: -87.6,
    radiusMeters: 30,
    time: Date.UTC(2024, 4, 1, 15),
    kind: "location",
    dataSet: "records",
    ...over,
  }) as CasePoint;

describe("the case's other location sources", () => {
  test("every profile but the map's own, the carriers' and the batch searches' is a source", () => {
    const shown = profile("att", "15550101111");
    const found = sourceProfiles(caseOf(shown, profile("tmobile", "2"), profile("google", "g1"), profile("batch_search", "b1"), profile("flock", "f1"), profile("Boost", "3")), [
      shown,
    ]);
    expect(found.map((p) => `${p.provider}:${p.id}`)).toEqual(["google:g1", "flock:f1"]);
    expect(sourceProfiles(undefined, [shown])).toEqual([]);
  });

  test("each source is a person of points, plate readers in their colour, a stored colour winning", () => {
    const people = sourcePeople(
      [
        point("google:g1", "Google", {}, "Most Reliable"),
        point("flock:f1", "Flock", { radiusMeters: undefined, time: null, flockRead: { plate: "ABC123" } }),
        point("google:g1", "Google", { latitude: 42 }),
      ],
      { "src:google:g1": "#123456" },
    );
    expect(people.map((p) => [p.key, p.label, p.color, p.events.length, p.source?.rated])).toEqual([
      ["src:google:g1", "Google ann@example.com", "#123456", 2, true],
      ["src:flock:f1", "Flock ann@example.com", PLATE_READER_COLOR, 1, false],
    ]);
    expect(people[0].events[0]).toMatchObject({
      id: "p0",
      kind: "point",
      start: "2024-05-01T15:00:00.000Z",
      label: "Wi-Fi fix",
      rating: "Most Reliable",
      fix: { latitude: 41.9, longitude: -87.6, method: "Wi-Fi fix", accuracy: 30 },
    });
    expect(people[1].events[0]).toMatchObject({ id: "p0", start: "", fix: { accuracy: undefined } });
    // Without a stored colour a source is in none of the numbers' colours.
    const [unstored] = sourcePeople([point("google:g1", "Google")], {});
    expect(PALETTE).not.toContain(unstored.color);
  });

  test.each([
    ["Flock", "Flock"],
    ["ufdr", "Device extraction"],
    ["life360", "Life360"],
    ["", "Location source"],
  ])("%s goes by %s", (provider, name) => expect(sourceName(provider)).toBe(name));
});

const target = (events: CellularPerson["events"]): CellularPerson => ({
  key: "att:1",
  label: "(555) 010-1111",
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "15550101111",
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41, longitude: -87, azimuth: 0 }]]),
  events,
});

test("the rating choices count the points: known ratings in order, then others, then Not Rated", () => {
  const events = ["Poor", "Most Reliable", "Poor", "Guessed", undefined].map((rating, i) => ({ id: `p${i}`, kind: "point", rating }) as CellularPerson["events"][number]);
  expect(ratingChoices(events).map(({ label, count }) => [label, count])).toEqual([
    ["Most Reliable", 1],
    ["Reasonable", 0],
    ["OK", 0],
    ["Poor", 2],
    ["Terrible", 0],
    ["Guessed", 1],
    ["Not Rated", 1],
  ]);
  expect(ratingChoices([])[0].explanation).toMatch(/good accuracy/);
});

describe("estimates and points drawn", () => {
  const person = target([
    { id: "loc", kind: "location", start: "2024-05-01T10:00:00Z", fix: { latitude: 41.1, longitude: -87.1, accuracy: 120 } },
    { id: "loose", kind: "location", start: "2024-05-01T10:01:00Z", fix: { latitude: 41.1, longitude: -87.1 } },
    { id: "call", kind: "voice", start: "2024-05-01T10:02:00Z", cells: [{ cell: "c1" }], fix: { latitude: 41.2, longitude: -87.2, method: "AFLT", confidence: "90%" } },
  ]);

  test("a precision location with an accuracy when ticked, an estimate on another record only when its estimate is ticked", () => {
    const keys = (mapped: string[], fixes: string[]) => estimatesOf([person], new Set(mapped), new Set(fixes), {}).map((p) => p.event.id);
    expect(keys(["att:1|loc", "att:1|loose", "att:1|call"], [])).toEqual(["loc"]);
    expect(keys([], ["att:1|call"])).toEqual(["call"]);
    expect(estimatesOf([person], new Set(["att:1|loc"]), new Set(), { "att:1": "#ff0000" })[0].color).toBe("#ff0000");
  });

  test("their tooltips and callout lines say what the record gives", () => {
    const [precise, estimate] = estimatesOf([person], new Set(["att:1|loc"]), new Set(["att:1|call"]), {});
    expect(estimateTitle(precise, "May 1")).toBe("May 1 - Precision location, likely better than 120 m");
    expect(estimateTitle(estimate, "May 1")).toBe("May 1 - AFLT, no radius given");
    expect(estimateLines(precise)).toEqual(["Precision location", "Latitude 41.100000", "Longitude -87.100000", "Radius 120 m (0.07 mi)"]);
    expect(estimateLines(estimate).at(-1)).toBe("Radius: none given (90% confidence)");
  });

  test("a source point's callout leaves out the lines turned off", () => {
    const [source] = sourcePeople([point("google:g1", "Google", { calloutFields: [{ label: "Place", value: "Cafe" }] })], {});
    const [drawn] = sourcePointsOf([source, person], new Set(["src:google:g1|p0", "att:1|loc"]));
    expect(sourcePointLines(drawn, new Set())).toEqual(["Wi-Fi fix", "Place: Cafe", "Radius 30 m (0.02 mi)", "41.900000, -87.600000", "Google ann@example.com"]);
    expect(sourcePointLines(drawn, new Set(["Radius", "Lat/Long", "Source"]))).toEqual(["Wi-Fi fix", "Place: Cafe"]);
  });

  test("a source's point goes with its provider's connectors, an estimate with the carriers' records'", () => {
    const [source] = sourcePeople([point("google:g1", " Google")], {});
    const [drawn] = sourcePointsOf([source], new Set(["src:google:g1|p0"]));
    const [estimate] = estimatesOf([person], new Set(["att:1|loc"]), new Set(), {});
    expect([connectorKind(drawn), connectorKind(estimate)]).toEqual(["google", "cellular"]);
  });
});

describe("the heat", () => {
  const [google, flock] = sourcePeople([point("google:g1", "Google", {}, "Poor"), point("flock:f1", "Flock", { time: Date.UTC(2024, 4, 1, 18) })], {});
  const person = target([
    { id: "call", kind: "voice", start: "2024-05-01T14:59:00Z", cells: [{ cell: "c1" }] },
    { id: "band", kind: "ta", start: "2024-05-01T16:00:00Z", ta: 2, ta_metres: 300, network: "4G", cells: [{ cell: "c1" }] },
  ]);
  const scope = (over: Partial<HeatScope>): HeatScope => ({
    from: "all",
    rows: [],
    hidden: new Set(),
    ratingsOn: new Set(["Most Reliable", ""]),
    period: { from: "", to: "" },
    zone: "America/Chicago",
    ...over,
  });

  test("only the modes the loaded records can fill are offered", () => {
    expect(heatChoices([person]).map((c) => c.label)).toEqual(["Towers", "Timing advance arcs"]);
    expect(heatChoices([google]).map((c) => c.label)).toEqual(["Google locations"]);
    expect(heatChoices([person, google, flock]).map((c) => c.label)).toEqual(["Towers", "Timing advance arcs", "Google locations", "Flock locations", "All other sources"]);
  });

  test.each([
    ["every record shown, rated points only of the ratings on", scope({}), ["att:1|call", "att:1|band", "src:flock:f1|p0"]],
    ["the table's rows as they are", scope({ from: "table", rows: ["att:1|band"] }), ["att:1|band"]],
    [
      "a period in the chosen zone: 10:00 in Chicago is 15:00 UTC",
      scope({ from: "period", period: { from: "2024-05-01T10:00", to: "2024-05-01T12:00" } }),
      ["att:1|band", "src:google:g1|p0"],
    ],
    ["a hidden person's records are left out", scope({ hidden: new Set(["att:1"]) }), ["src:flock:f1|p0"]],
  ])("From: %s", (_, given, keys) => expect([...heatRecords([person, google, flock], given)]).toEqual(keys));

  test("a source's heat is its points in scope; the towers' is the sectors'", () => {
    const all = new Set(["att:1|call", "att:1|band", "src:google:g1|p0", "src:flock:f1|p0"]);
    const options = { overrides: {}, armMetres: DEFAULT_ARM_METRES, inset: DEFAULT_INSET, phoneSteps: true };
    expect(heatInputOf([person, google, flock], "source:Flock", all, "all", options).points).toHaveLength(1);
    expect(heatInputOf([person, google, flock], "sources", all, "all", options).points).toHaveLength(2);
    const towers = heatInputOf([person, google, flock], "towers", all, "all", options);
    expect(towers.points).toEqual([]);
    expect(towers.shapes).toHaveLength(1);
    expect(towers.shapes![0].weight).toBe(2);
  });
});
