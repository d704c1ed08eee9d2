import { profileKey, startCaseTemplate } from "../../model/caseFile";
import { withPlaceLookups, type ListCells } from "../model/cellPlacement";
import { carrierText, loadCellularPerson, placeOfRef, recordNotes } from "../model/cellularRecords";
import { cellularKind, towerDumpProfileEntry, withTowerDumpProfile } from "./towerDumpProfile";
import type { DeviceSummary, SearchPlace } from "./towerDumpSearch";

test.each([
  [{ kind: "tower", event: "MO", uses: [{ cell: "1" }] }, "voice"],
  [{ kind: "tower", event: "mSOriginatingSMSinMSC", uses: [] }, "sms"],
  [{ kind: "tower", event: "DATA", uses: [] }, "data"],
  [{ kind: "area", est_lat: 33.7, est_lon: -84.3, uses: [] }, "location"],
  // A dump record never becomes an estimate, whatever it holds.
  [{ kind: "tower", est_lat: 33.7, est_lon: -84.3, event: "MT", uses: [] }, "voice"],
  [{ kind: "area", uses: [{ cell: "1", distance_m: 640 }] }, "ta"],
])("the store record %j is a %s record", (record, kind) => {
  expect(cellularKind(record)).toBe(kind);
});

const place = (id: string, name: string): SearchPlace => ({
  id,
  name,
  latitude: 0,
  longitude: 0,
  radius_m: 500,
  from_utc: "2024-03-01T15:00:00Z",
  to_utc: "2024-03-01T16:00:00Z",
  sections: [1],
  source: "dumps",
});
const summary: DeviceSummary = {
  device: "15550400001",
  device_from: "number",
  apns: ["broadband"],
  models: ["Example Phone 12"],
  imsis: ["310410000400001"],
  matched_as: null,
  places: [{ id: "a", hits: 2, first_utc: "", last_utc: "", via: ["dumped"], carriers: ["att"] }],
};
const listOf = (carrier: string, cells: Record<string, { latitude: number; longitude: number }>): ListCells => ({
  entry: { id: `${carrier}-list`, carrier, as_of: "2024-03", label: `${carrier} list` },
  time: Date.UTC(2024, 2, 1),
  cells: new Map(Object.entries(cells).map(([cell, at]) => [cell, { cell, ...at }])),
});
const records = [
  {
    id: 1,
    kind: "tower",
    carrier: "att",
    event: "MO",
    direction: "outgoing",
    at_utc: "2024-03-01T15:00:00Z",
    associate: "15550409999",
    imei: "356000000400001",
    file: "a.csv",
    uses: [{ cell: "678", tech: "4G" }],
  },
  { id: 2, kind: "tower", carrier: "att", event: "DATA", at_utc: "2024-03-01T15:40:00Z", imei: "356000000400001", file: "a.csv", uses: [{ cell: "999" }] },
];

test("a saved device names the places it was found at with their records there, and holds every record and the cells it used", () => {
  const entry = towerDumpProfileEntry(
    summary,
    records,
    [
      { ...records[0], location: "a" },
      { ...records[1], location: "a" },
    ],
    [place("a", "Site 1"), place("b", "Site 2")],
    new Map([["att:678", { latitude: 33.7, longitude: -84.3, azimuth: 120, beamwidth: 65 }]]),
    new Date("2024-04-01T00:00:00Z"),
  );
  expect(entry).toMatchObject({ provider: "tdas", profile_id: "15550400001", carrier: "att", phone_number: "15550400001", imeis: ["356000000400001"] });
  expect(entry.tower_dump).toEqual({
    apns: ["broadband"],
    models: ["Example Phone 12"],
    saved_at: "2024-04-01T00:00:00.000Z",
    locations: [{ id: "a", name: "Site 1", from_utc: "2024-03-01T15:00:00Z", to_utc: "2024-03-01T16:00:00Z", records: 2 }],
  });
  expect(entry.cell_events).toEqual([
    {
      id: "a.csv:1",
      kind: "voice",
      start: "2024-03-01T15:00:00Z",
      carrier: "att",
      cells: [{ cell: "678", network: "att" }],
      direction: "outgoing",
      other: "15550409999",
      network: "4G",
      file: "a.csv",
    },
    { id: "a.csv:2", kind: "data", start: "2024-03-01T15:40:00Z", carrier: "att", cells: [{ cell: "999", network: "att" }], file: "a.csv" },
  ]);
  expect(entry.cell_index).toEqual([{ cell: "678", latitude: 33.7, longitude: -84.3, azimuth: 120, beamwidth: 65 }]);

  // Saved twice, the device is one profile of the TD / AS RESULTS group, the later one.
  const once = withTowerDumpProfile(startCaseTemplate(), entry)!;
  const twice = withTowerDumpProfile(once.caseFile, { ...entry, carrier: "tmobile" })!;
  expect(twice.key).toBe("tdas:15550400001");
  const group = twice.caseFile.providers.find((g) => g.key === "tdas")!;
  expect(group.profiles.map((p) => [p.id, p.raw.carrier])).toEqual([["15550400001", "tmobile"]]);
});

test("a device seen on two carriers has each record's cells placed from its own carrier's lists", async () => {
  const twoCarriers: DeviceSummary = { ...summary, places: [...summary.places, { id: "b", hits: 1, first_utc: "", last_utc: "", via: ["dumped"], carriers: ["tmobile"] }] };
  const onTmobile = { id: 3, kind: "tower", carrier: "tmobile", event: "mSOriginating", at_utc: "2024-03-01T16:00:00Z", file: "b.xlsx", uses: [{ cell: "777" }] };
  const entry = towerDumpProfileEntry(
    twoCarriers,
    [records[0], onTmobile],
    [],
    [place("a", "Site 1"), place("b", "Site 2")],
    new Map([["att:678", { latitude: 33.7, longitude: -84.3 }]]),
  );
  const saved = withTowerDumpProfile(startCaseTemplate(), entry)!;
  const profile = saved.caseFile.providers.flatMap((g) => g.profiles).find((p) => profileKey(p) === saved.key)!;
  const [person] = withPlaceLookups(
    [await loadCellularPerson(profile, "#2563eb")],
    new Map([
      // The same cell number on both networks: only T-Mobile's is the record's.
      ["att", [listOf("att", { "777": { latitude: 10, longitude: 10 } })]],
      ["tmobile", [listOf("tmobile", { "777": { latitude: 33.8012, longitude: -84.4103 } })]],
    ]),
  );
  expect(person.carrier).toBe("att");
  const placed = person.events.map((event) => [event.id, placeOfRef(person, event, event.cells![0])?.latitude]);
  expect(placed).toEqual([
    ["a.csv:1", 33.7],
    ["b.xlsx:3", 33.8012],
  ]);
  // Each record is its own dump's carrier's, roaming on no other network.
  expect(person.events.map((event) => [carrierText(person, event), recordNotes(person, event, (t) => t)])).toEqual([
    ["AT&T", ""],
    ["T-Mobile", ""],
  ]);
});
