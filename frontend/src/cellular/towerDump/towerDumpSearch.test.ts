import type { Profile } from "../../model/types";
import {
  DEFAULT_SETTINGS,
  descriptionOf,
  filterSummaries,
  knownCells,
  matchedText,
  placeProblem,
  placesAfterReading,
  placesOfDumps,
  searchRequest,
  sectionsSearchedByNone,
  storeTimeOfWall,
  targetOf,
  wallOfStoreTime,
  type DeviceSummary,
} from "./towerDumpSearch";
import { towerDumpTargets } from "./towerDumpTargets";

// The store compares windows with its "YYYY-MM-DDTHH:MM:SSZ" texts: "…T17:00:00.000Z" would sort before
// "…T17:00:00Z" and drop the record of the window's last second.
test.each([
  ["2024-03-01T10:00", "America/Chicago", "2024-03-01T16:00:00Z"],
  ["2024-03-01T11:00:00", "America/Chicago", "2024-03-01T17:00:00Z"],
  ["2024-07-01T11:00:00", "America/Chicago", "2024-07-01T16:00:00Z"],
  ["2024-03-01T11:00:00", "UTC", "2024-03-01T11:00:00Z"],
  // The hour the clocks skip reads at the offset before the change.
  ["2024-03-10T02:30:00", "America/Chicago", "2024-03-10T08:30:00Z"],
  ["", "UTC", ""],
  ["not a time", "UTC", ""],
])("the wall time %j of %s is stored as %j", (wall, zone, stored) => {
  expect(storeTimeOfWall(wall, zone)).toBe(stored);
});

test("a stored time shown in the zone reads back as itself", () => {
  for (const [stored, zone] of [
    ["2024-03-01T17:00:00Z", "America/Chicago"],
    ["2024-11-03T06:30:00Z", "America/Chicago"],
    ["2024-03-01T17:00:59Z", "UTC"],
  ]) {
    expect(storeTimeOfWall(wallOfStoreTime(stored, zone), zone)).toBe(stored);
  }
  expect(wallOfStoreTime("2024-03-01T17:00:00Z", "America/Chicago")).toBe("2024-03-01T11:00:00");
});

const description = descriptionOf({
  files: [
    { id: 1, name: "a.csv", carrier: "att", kind: "tower", format: "csv", records: 3 },
    { id: 2, name: "b.xlsx", carrier: "tmobile", kind: "tower", format: "xlsx", records: 4 },
    { id: 3, name: "c.csv", carrier: "att", kind: "area", format: "csv", records: 1 },
  ],
  sections: [
    { id: 1, file_id: 1, carrier: "att", kind: "tower", records: 2, from_utc: "2024-03-01T15:00:00Z", to_utc: "2024-03-01T15:40:00Z" },
    { id: 2, file_id: 2, carrier: "tmobile", kind: "tower", records: 4, from_utc: "2024-03-01T16:00:00Z", to_utc: "2024-03-01T17:00:01Z" },
    { id: 3, file_id: 3, carrier: "att", kind: "area", records: 1, from_utc: "2024-03-01T15:10:00Z", to_utc: "2024-03-01T15:10:00Z" },
    { id: 4, file_id: 1, carrier: "att", kind: "tower", records: 1, from_utc: "2024-03-01T14:00:00Z", to_utc: "2024-03-01T14:30:00Z" },
  ],
  cells: [
    { key: "att:1", carrier: "att", cell: "1" },
    { key: "att:2", carrier: "att", cell: "2" },
    { key: "tmobile:7", carrier: "tmobile", cell: "7" },
    { key: "tmobile:8", carrier: "tmobile", cell: "8" },
  ],
  section_cells: { "1": ["att:1", "att:2"], "2": ["tmobile:7", "tmobile:8"], "4": ["att:1"] },
  locations: [{ key: "att:1", carrier: "att", cell: "1", latitude: 33.7485, longitude: -84.3875, azimuth: 120, beamwidth: 65 }],
  unplaced_sections: [2],
});

test("the dumps give one place per site: its sections, and a window from their first to their last record", () => {
  const database = new Map([
    ["tmobile:7", { latitude: 33.8012, longitude: -84.4103, azimuth: 0, beamwidth: 65 }],
    ["tmobile:8", { latitude: 33.8012, longitude: -84.4103, azimuth: 120, beamwidth: 65 }],
    // The dump's own place of a cell wins over the list's.
    ["att:1", { latitude: 1, longitude: 1 }],
  ]);
  const cells = knownCells(description, database);
  expect(cells.get("att:1")).toMatchObject({ latitude: 33.7485, longitude: -84.3875 });
  const places = placesOfDumps(description, cells);
  expect(places.map((p) => [p.name, p.latitude, p.longitude, p.sections, p.from_utc, p.to_utc])).toEqual([
    ["Site 1", 33.7485, -84.3875, [1, 4], "2024-03-01T14:00:00Z", "2024-03-01T15:40:00Z"],
    ["Site 2", 33.8012, -84.4103, [2], "2024-03-01T16:00:00Z", "2024-03-01T17:00:01Z"],
  ]);
  expect(sectionsSearchedByNone(description, places).map((s) => s.id)).toEqual([3]);
  // Without the list, site B's section is searched by no place.
  const alone = placesOfDumps(description, knownCells(description, new Map()));
  expect(sectionsSearchedByNone(description, alone).map((s) => s.id)).toEqual([2, 3]);
});

test("after a reading, an edited site keeps its edits and gains the sections read since; sections removed leave every place", () => {
  const cells = knownCells(description, new Map());
  const [site] = placesOfDumps(description, cells);
  const kept = [
    { ...site, name: "Scene", radius_m: 80, sections: [1] },
    { ...site, id: "place:own", name: "Own", source: "user" as const, sections: [1, 3, 9] },
    { ...site, id: "site:gone", name: "Gone" },
  ];
  const grown = { ...site, sections: [1, 4, 7] };
  const after = placesAfterReading(kept, [grown], description);
  // Section 4 was known (unticked at the site), 7 is new; 9 is no longer in the store.
  expect(after.map((p) => [p.id, p.name, p.radius_m, p.sections])).toEqual([
    [site.id, "Scene", 80, [1, 7]],
    ["place:own", "Own", site.radius_m, [1, 3]],
  ]);
  expect(placesAfterReading(null, [grown], description)).toEqual([grown]);
});

test("a place without a point, a radius or a whole window is refused before the search, in words", () => {
  const [site] = placesOfDumps(description, knownCells(description, new Map()));
  expect(placeProblem(site)).toBe("");
  expect(
    [
      { latitude: Number.NaN },
      { longitude: 200 },
      { radius_m: 0 },
      { radius_m: Number.NaN },
      { to_utc: "" },
      { from_utc: "2024-03-01T16:00:00Z", to_utc: "2024-03-01T15:59:59Z" },
    ].map((change) => placeProblem({ ...site, ...change })),
  ).toEqual([
    "Site 1 has no point: type its latitude and longitude, or choose it on the map.",
    "Site 1 has no point: type its latitude and longitude, or choose it on the map.",
    "Site 1 needs a radius of more than 0 metres.",
    "Site 1 needs a radius of more than 0 metres.",
    "Site 1 needs a time window: give it a From and a To.",
    "Site 1 ends before it starts: its To is earlier than its From.",
  ]);
});

test("the request names each place's cells, keeps required ids of places only, and sends a number of three digits or more", () => {
  const cells = knownCells(description, new Map());
  const places = placesOfDumps(description, cells);
  const settings = { ...DEFAULT_SETTINGS, required: [places[0].id, "gone"], query: "(55)" };
  const request = searchRequest("/s.sqlite", places, cells, settings);
  expect(request).toMatchObject({ store: "/s.sqlite", min_locations: 2, required: [places[0].id], facing_only: false });
  expect(request).not.toHaveProperty("query");
  expect((request.locations as Array<{ cells: unknown }>)[0].cells).toEqual({ "att:1": { latitude: 33.7485, longitude: -84.3875, azimuth: 120, beamwidth: 65 } });
  expect(searchRequest("/s.sqlite", places, cells, { ...settings, query: "(555) 01" }, { key: "15550100001", allRecords: true })).toMatchObject({
    query: "(555) 01",
    device: "15550100001",
    all_records: true,
  });
});

test("a list shorter than what matched says so", () => {
  const summary = (device: string): DeviceSummary => ({ device, device_from: "number", apns: [], models: [], imsis: [], matched_as: null, places: [] });
  expect(matchedText({ matched: 1, devices: [summary("1")] })).toBe("1 device matched");
  expect(matchedText({ matched: 5001, devices: Array.from({ length: 5000 }, (_, n) => summary(String(n))) })).toBe(
    "5,001 devices matched; only the first 5,000 are listed. Narrow the search (more places, a required place or a number) to see the rest.",
  );
});

test("typed digits filter the listed devices by their key or IMSI from three digits on", () => {
  const devices: DeviceSummary[] = [
    { device: "15550400001", device_from: "number", apns: [], models: [], imsis: ["310410000400001"], matched_as: null, places: [] },
    { device: "imsi:310260000400003", device_from: "imsi-only", apns: [], models: [], imsis: ["310260000400003"], matched_as: null, places: [] },
  ];
  expect(filterSummaries(devices, "55").length).toBe(2);
  expect(filterSummaries(devices, "(555) 04").map((d) => d.device)).toEqual(["15550400001"]);
  expect(filterSummaries(devices, "2600004").map((d) => d.device)).toEqual(["imsi:310260000400003"]);
});

test("targets are the carrier profiles with a number, matched to a device on its last ten digits", () => {
  const profile = (provider: string, raw: Record<string, unknown>, displayName = "") => ({ provider, raw, displayName }) as unknown as Profile;
  const targets = towerDumpTargets([
    profile("att", { phone_number: "(555) 040-0001", phone_label: "Suspect", subscriber: { name: "Pat Doe" } }),
    profile("tmobile", { phone_number: "" }),
    profile("tdas", { phone_number: "5550400002" }),
    profile("verizon", { phone_number: "5550400003" }, "Verizon line"),
  ]);
  expect(targets).toEqual([
    { number: "(555) 040-0001", label: "Suspect", subscriber: "Pat Doe" },
    { number: "5550400003", label: "Verizon line", subscriber: "" },
  ]);
  expect(targetOf("15550400001", targets)?.label).toBe("Suspect");
  expect(targetOf("imsi:5550400001", targets)).toBeUndefined();
  expect(targetOf("15550400009", targets)).toBeUndefined();
});
