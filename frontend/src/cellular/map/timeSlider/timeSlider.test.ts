import type { CellEvent, CellularPerson } from "../../model/cellularBase";
import { recordKey } from "../../model/cellularRecords";
import type { MapRow } from "../../model/mapRecords";
import { defaultPlaybackSettings, withGroup } from "../../../maps/timeSlider/playback";
import { insideMargin, playbackRecords, strongest } from "./timeSlider";

const person = (key: string, events: Partial<CellEvent>[], extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: key,
  carrier: "att",
  network: "att",
  color: "#112233",
  number: "",
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41, longitude: -87 }]]),
  events: events.map((e, i) => ({ id: `e${i}`, kind: "voice", cells: [{ cell: "c1" }], start: `2024-05-01T10:0${i}:00Z`, ...e })),
  ...extra,
});
const rowsOf = (...people: CellularPerson[]): MapRow[] => people.flatMap((p) => p.events.map((event) => ({ key: recordKey(p, event), person: p, event })));
const none = { mapped: new Set<string>(), fixMapped: new Set<string>() };

const target = person("att:1", [
  { id: "call", duration: 90 },
  { id: "text", kind: "sms" },
  { id: "session", kind: "data" },
  { id: "precise", kind: "location", cells: [], fix: { latitude: 41.1, longitude: -87.1, accuracy: 30 } },
  { id: "vague", kind: "location", cells: [], fix: { latitude: 41.1, longitude: -87.1 } },
  // No cell of its own, only the carrier's estimate.
  { id: "estimated", cells: [], fix: { latitude: 41.2, longitude: -87.2 } },
  { id: "undated", start: "" },
  { id: "unplaced", cells: [{ cell: "nowhere" }] },
]);
const source = person("src:google:ann", [{ id: "visit", kind: "point", cells: [], fix: { latitude: 41.3, longitude: -87.3 } }], {
  label: "Google ann",
  color: "#f542e3",
  source: { profileKey: "google:ann", provider: "google", account: "ann", rated: false },
});
const key = (p: CellularPerson, id: string) => `${p.key}|${id}`;

test("every record the table shows that maps plays, in its group; messages and data are counted but off", () => {
  const played = playbackRecords(rowsOf(target, source), defaultPlaybackSettings(), none);
  expect(played.groups.map((g) => [g.id, g.label, g.count, g.on])).toEqual([
    ["voice", "Voice", 1, true],
    ["precision", "Precision Location", 2, true],
    ["messages", "Messages", 1, false],
    ["data", "Data", 1, false],
    ["source:src:google:ann", "Google ann", 1, true],
  ]);
  expect(played.groups.at(-1)?.color).toBe("#f542e3");
  expect(played.items.map((i) => i.key)).toEqual([key(target, "call"), key(source, "visit"), key(target, "precise"), key(target, "estimated")]);
  expect([...played.cells]).toEqual([key(target, "call"), key(target, "precise"), key(source, "visit")]);
  expect([...played.fixes]).toEqual([key(target, "estimated")]);
  const call = played.items[0];
  expect(call.end - call.start).toBe(90_000);
  expect([played.longest, played.end]).toEqual([90_000, Date.parse("2024-05-01T10:05:00Z")]);
});

test("a group turned on plays, one turned off does not, and its records are still counted", () => {
  const settings = withGroup(withGroup(defaultPlaybackSettings(), "messages", true), "voice", false);
  const played = playbackRecords(rowsOf(target), settings, none);
  expect(played.items.map((i) => i.key)).toEqual([key(target, "text"), key(target, "precise"), key(target, "estimated")]);
  expect(played.groups.find((g) => g.id === "voice")).toMatchObject({ count: 1, on: false });
});

test("with Only ticked, a record plays when it is ticked and maps, an estimate when it is ticked", () => {
  const settings = { ...defaultPlaybackSettings(), onlyTicked: true };
  const mapped = new Set([key(target, "precise"), key(target, "unplaced"), key(target, "estimated")]);
  // The ticked record with no placed cell does not play, nor the record ticked whose estimate is not.
  const played = playbackRecords(rowsOf(target, source), settings, { mapped, fixMapped: new Set() });
  expect(played.items.map((i) => i.key)).toEqual([key(target, "precise")]);
  expect([...played.cells]).toEqual([key(target, "precise")]);
  const withEstimate = playbackRecords(rowsOf(target, source), settings, { mapped, fixMapped: new Set([key(target, "estimated")]) });
  expect(withEstimate.items.map((i) => i.key)).toEqual([key(target, "precise"), key(target, "estimated")]);
  expect([...withEstimate.fixes]).toEqual([key(target, "estimated")]);
  expect(played.groups.map((g) => [g.id, g.count])).toEqual([["precision", 1]]);
});

test("a record a T-Mobile return flags as doubtful plays only when ticked", () => {
  const doubtful = person("tmobile:2", [{ id: "abnormal", direction: "incoming", features: ["Abnormal release"] }], { carrier: "tmobile", network: "tmobile" });
  expect(playbackRecords(rowsOf(doubtful), defaultPlaybackSettings(), none).items).toEqual([]);
  const ticked = { mapped: new Set([key(doubtful, "abnormal")]), fixMapped: new Set<string>() };
  expect(playbackRecords(rowsOf(doubtful), { ...defaultPlaybackSettings(), onlyTicked: true }, ticked).items).toHaveLength(1);
});

test("a shape is as strong as its strongest record on the map", () => {
  const activities = target.events.slice(0, 2).map((event) => ({ person: target, event, cell: "c1", place: { cell: "c1" }, at: "", order: 0, carrier: "att" }));
  expect(
    strongest(
      activities,
      new Map([
        [key(target, "call"), 0.4],
        [key(target, "text"), 0.7],
      ]),
    ),
  ).toBe(0.7);
  expect(strongest(activities, new Map())).toBe(0);
});

test.each([
  [[41.5, -87.5], true],
  [[41.05, -87.5], false],
  [[41.5, -87.95], false],
  [[42.5, -87.5], false],
])("%s lies inside the view less 15 %% each side: %s", (at, inside) => {
  expect(insideMargin({ south: 41, west: -88, north: 42, east: -87 }, at as [number, number], 0.15)).toBe(inside);
});
