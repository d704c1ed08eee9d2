import { installMockShell } from "../../shell/mock";
import { caseStore } from "../../storage/caseStore";
import { keepPlaces } from "./towerDumpSearch";
import { cardOfDescription, cardTime, countsText, deleteOperation, describeOperation, newOperation, towerDumpOperations } from "./towerDumpOperations";

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
});

test.each([
  ["2024-03-01T14:05:00Z", "America/New_York", "03/01/2024 9:05 AM EST"],
  ["2024-07-04T00:30:00Z", "America/Los_Angeles", "07/03/2024 5:30 PM PDT"],
  ["2024-07-04T12:00:00Z", "UTC", "07/04/2024 12:00 PM UTC"],
  // A zone the platform does not know falls back to UTC rather than failing the card.
  ["2024-07-04T00:00:00Z", "Nowhere/Else", "07/04/2024 12:00 AM UTC"],
  ["yesterday-ish", "UTC", "yesterday-ish"],
  ["  ", "UTC", "-"],
])("the card time of %j in %s is %s", (value, zone, shown) => {
  expect(cardTime(value, zone)).toBe(shown);
});

test("a description gives the card: carriers in the order read, the first and last record, and its counts", () => {
  const card = cardOfDescription({
    files: [{ carrier: "tmobile" }, { carrier: "att" }, { carrier: "" }],
    sections: [
      { carrier: "tmobile", from_utc: "2024-03-01T15:00:00Z", to_utc: "2024-03-01T16:00:00Z" },
      { carrier: "att", from_utc: "2024-03-01T14:00:00Z", to_utc: "2024-03-01T15:30:00Z" },
      { carrier: "att", from_utc: null, to_utc: null },
    ],
    // Three cells the dumps place, two of them sectors of one site, and one without a position: two sites.
    locations: [
      { latitude: 33.8012, longitude: -84.4103 },
      { latitude: 33.80120001, longitude: -84.4103 },
      { latitude: 33.75, longitude: -84.39 },
      { latitude: null, longitude: null },
    ],
    totals: { records: 1 },
  });
  expect(card).toEqual({ carriers: ["tmobile", "att"], from: "2024-03-01T14:00:00Z", to: "2024-03-01T16:00:00Z", files: 3, records: 1, locations: 2 });
  expect(countsText(card)).toBe("3 files · 1 record · 2 locations");
  expect(countsText({ ...card, records: null, locations: 1 })).toBe("Reading… · 1 location");
  expect(cardOfDescription({})).toEqual({ carriers: [], from: "", to: "", files: 0, records: 0, locations: 0 });
});

test("the card counts the places the window keeps once it kept them, as the window shows them", async () => {
  const shell = installMockShell();
  shell.handle("tower_dump", (args) =>
    args.action === "new_store"
      ? "/data/tower-dump-stores/tower-dump-1.sqlite"
      : { files: [{ carrier: "att" }], locations: [{ latitude: 33.8, longitude: -84.4 }], totals: { records: 4 } },
  );
  const operation = await newOperation();
  expect((await describeOperation(operation)).locations).toBe(1);
  // The window found a second site from the cell-site database.
  const place = { id: "", name: "", latitude: 0, longitude: 0, radius_m: 500, from_utc: "", to_utc: "", sections: [], source: "dumps" as const };
  keepPlaces(operation.id, [
    { ...place, id: "site:a" },
    { ...place, id: "site:b" },
  ]);
  expect(countsText(towerDumpOperations()[0].card)).toBe("1 file · 4 records · 2 locations");
  expect((await describeOperation(operation)).locations).toBe(2);
});

test("operations are made with a store of their own, read back whatever else the entries hold, and deleted with every entry", async () => {
  const shell = installMockShell();
  let n = 0;
  shell.handle("tower_dump", () => `/data/tower-dump-stores/tower-dump-${++n}.sqlite`);
  const first = await newOperation();
  const second = await newOperation();
  // Operations made one after the other differ, also within one tick of the clock.
  const third = await newOperation();
  expect(new Set([first.id, second.id, third.id]).size).toBe(3);
  deleteOperation(third.id);
  expect(first.id).toBe("first");
  expect(caseStore.get("zarvodesk.tower-dump.v1")).toBe(JSON.stringify({ store: "/data/tower-dump-stores/tower-dump-1.sqlite" }));
  expect(caseStore.get(`zarvodesk.tower-dump.v1:op:${second.id}`)).toBe(JSON.stringify({ store: "/data/tower-dump-stores/tower-dump-2.sqlite" }));
  // An unreadable card reads as none; an entry without a store is no operation.
  caseStore.set("zarvodesk.tower-dump.v1:card", "{not json");
  caseStore.set("zarvodesk.tower-dump.v1:operations", JSON.stringify(["first", second.id, "ghost", 7]));
  caseStore.set("zarvodesk.tower-dump.v1:op:ghost", JSON.stringify({ places: {} }));
  expect(towerDumpOperations().map((o) => [o.id, o.card])).toEqual([
    ["first", null],
    [second.id, null],
  ]);
  caseStore.set(`zarvodesk.tower-dump.v1:op:${second.id}:places`, "{}");
  deleteOperation(second.id);
  deleteOperation("ghost");
  deleteOperation("first");
  expect(Object.keys(caseStore.collect())).toEqual([]);
});
