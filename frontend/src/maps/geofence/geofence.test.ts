import { beforeEach, describe, expect, it } from "vitest";
import { caseStore } from "../../storage/caseStore";
import { isCaseScopedKey } from "../../storage/caseScope";
import type { Profile } from "../../model/types";
import {
  accountLabel,
  DEFAULT_FILTERS,
  devicesCsvName,
  fixKey,
  fixPasses,
  introduction,
  listedDevices,
  marksKey,
  minutesText,
  passageOf,
  pressedStatus,
  readFilters,
  readGeofence,
  readMarks,
  sourceCounts,
  storeMark,
  toggledWindow,
  writeFilters,
  type GeofenceFilters,
} from "./geofence";

const RAW = {
  areas: [
    {
      id: "A",
      polygon: [
        [40, -75],
        [40, -74.99],
        [40.01, -74.99],
      ],
      center: [40.005, -74.995],
    },
  ],
  searches: [
    { label: "10", ref: "G-10", from: "2024-01-05T10:00:00Z", to: "2024-01-05T11:00:00Z" },
    { label: "2", ref: "G-2", from: "2024-01-06T10:00:00Z", to: "2024-01-06T11:00:00Z" },
  ],
  devices: [
    { id: "dev-late", window: "2", first_in: "2024-01-06T10:30:00Z", accounts: [] },
    { id: "dev-none", window: "2", accounts: [] },
    { id: "dev-early", window: "2", first_in: "2024-01-06T10:05:00Z", step2: 3, accounts: ["1", "2"] },
    { id: "dev-ten", window: "10", first_in: "2024-01-05T10:10:00Z", accounts: ["2"] },
  ],
  records: [
    { d: 0, t: "2024-01-06T10:00:00Z", lat: 40.03, lon: -74.9, r: 40, s: "WIFI", st: [2], in: false },
    { d: 0, t: "2024-01-06T10:30:00.250Z", lat: 40.005, lon: -74.995, r: 12, s: "GPS", st: [1, 2], in: true },
    { d: 0, t: "2024-01-06T10:45:00Z", lat: 40.006, lon: -74.996, s: "wifi", st: [1], in: true },
    { d: 0, t: "2024-01-06T12:20:00Z", lat: 40.006, lon: -74.996, r: 300, s: "bluetooth", st: [1], in: true },
    { d: 0, t: "2024-01-06T12:40:00Z", lat: 40.05, lon: -74.9, r: 5, s: "GPS", st: [2], in: false },
    { d: 3, t: "2024-01-05T10:10:00Z", lat: 40.004, lon: -74.994, r: 8, s: "CELL", st: [1], in: true },
    { d: 3, t: "2024-01-05T10:10:00Z", lat: 40.004, lon: -74.994, r: 8, s: "CELL", st: [1], in: true },
    { d: 9, t: "2024-01-05T10:10:00Z", lat: 1, lon: 1, st: [1] },
  ],
  accounts: ["1", "2"],
};
const data = readGeofence(RAW);
const filters = (over: Partial<GeofenceFilters> = {}): GeofenceFilters => ({ ...DEFAULT_FILTERS, ...over });

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
});

describe("the fix filter", () => {
  const shown = (over: Partial<GeofenceFilters>) => data.fixes.filter((f) => fixPasses(f, filters(over))).map((f) => f.index);
  it.each([
    ["every fix by default", {}, [0, 1, 2, 3, 4, 5, 6]],
    ["a radius limit puts away fixes without a radius and larger ones", { maxRadius: 25 }, [1, 4, 5, 6]],
    ["an unknown source counts as not given", { sources: ["UNKNOWN" as const] }, [3]],
    ["step 1 alone keeps a fix of both steps", { step2: false }, [1, 2, 3, 5, 6]],
    ["step 2 alone", { step1: false }, [0, 1, 4]],
    ["neither step shows nothing", { step1: false, step2: false }, []],
  ])("%s", (_name, over, expected) => expect(shown(over)).toEqual(expected));

  it("counts each source over the devices' fixes whatever the radius limit", () => {
    const counts = sourceCounts(data.fixes, new Set([0]));
    expect(counts).toEqual({ GPS: 2, WIFI: 2, CELL: 0, MANUAL: 0, UNKNOWN: 1 });
  });

  it("drops a fix of a device the return does not list", () => {
    expect(data.fixes.map((f) => f.index)).not.toContain(7);
  });
});

describe("the device list", () => {
  const ids = (over: Partial<GeofenceFilters>, marks = {}) => listedDevices(data, marks, filters(over)).map((d) => d.id);
  it("lists devices by window label in number order, then by first entry, those never inside last", () => {
    expect(ids({})).toEqual(["dev-early", "dev-late", "dev-none", "dev-ten"]);
  });
  it.each([
    ["a chosen window", { windows: ["10"] }, ["dev-ten"]],
    ["candidates", { marks: "candidate" as const }, ["dev-none"]],
    ["ruled out", { marks: "ruled_out" as const }, ["dev-ten"]],
    ["not yet marked: a note alone is no mark", { marks: "unmarked" as const }, ["dev-early", "dev-late"]],
  ])("keeps %s", (_name, over, expected) => {
    const marks = { "dev-none": { status: "candidate" as const }, "dev-ten": { status: "ruled_out" as const }, "dev-late": { note: "seen" } };
    expect(ids(over, marks)).toEqual(expected);
  });

  it("takes the window filter away when every chip is on again", () => {
    const all = ["10", "2"];
    const off = toggledWindow([], "2", all);
    expect(off).toEqual(["10"]);
    expect(toggledWindow(off, "2", all)).toEqual([]);
    expect(toggledWindow(["10"], "10", all)).toEqual([]);
  });
});

describe("a device's passage", () => {
  const fixesOf = (device: number, over: Partial<GeofenceFilters> = {}) => data.fixes.filter((f) => f.device === device && fixPasses(f, filters(over)));

  it("finds the first and last fixes inside and the fixes either side, in time order", () => {
    const shuffled = [...fixesOf(0)].reverse();
    const passage = passageOf(shuffled);
    expect(passage).toMatchObject({ count: 5, inside: 3, minutesInside: 110 });
    expect([passage.before?.index, passage.firstIn?.index, passage.lastIn?.index, passage.after?.index]).toEqual([0, 1, 3, 4]);
    expect(minutesText(passage.minutesInside!)).toBe("1 hr 50 min");
    expect(minutesText(15)).toBe("15 min");
  });

  it("has no fix inside when the shown fixes are all outside", () => {
    const passage = passageOf(fixesOf(0, { step1: false, sources: ["WIFI"] }));
    expect(passage).toEqual({ count: 1, inside: 0 });
  });

  it("has nothing before or after when the first and last fixes are inside", () => {
    const passage = passageOf(fixesOf(3));
    expect(passage.before).toBeUndefined();
    expect(passage.after).toBeUndefined();
    expect(passage.minutesInside).toBe(0);
  });
});

describe("marks", () => {
  const profile = "G-1001";

  it("are kept with the case, a device only while it has a status or a note", () => {
    expect(isCaseScopedKey(marksKey(profile))).toBe(true);
    storeMark(profile, "dev-a", { status: "candidate" });
    storeMark(profile, "dev-b", { note: "  " });
    storeMark(profile, "dev-c", { status: "ruled_out", note: "left early" });
    expect(readMarks(profile)).toEqual({ "dev-a": { status: "candidate" }, "dev-c": { status: "ruled_out", note: "left early" } });
    expect(JSON.parse(caseStore.collectForSave()[marksKey(profile)])).toEqual({ marks: readMarks(profile) });
    expect(readMarks("other")).toEqual({});
  });

  it("a second press of the same mark unmarks, and without a note drops the device; no device left leaves no entry", () => {
    storeMark(profile, "dev-a", { status: "ruled_out" });
    storeMark(profile, "dev-b", { status: "candidate", note: "kept" });
    const again = pressedStatus(readMarks(profile)["dev-a"].status, "ruled_out");
    expect(again).toBeUndefined();
    expect(pressedStatus("candidate", "ruled_out")).toBe("ruled_out");
    storeMark(profile, "dev-a", { status: again });
    storeMark(profile, "dev-b", { status: undefined, note: "kept" });
    expect(readMarks(profile)).toEqual({ "dev-b": { note: "kept" } });
    storeMark(profile, "dev-b", { note: "" });
    expect(caseStore.get(marksKey(profile))).toBeNull();
  });

  it("read a damaged entry as no marks and leave out unknown statuses", () => {
    caseStore.set(marksKey(profile), "{not json");
    expect(readMarks(profile)).toEqual({});
    caseStore.set(marksKey(profile), JSON.stringify({ marks: { a: { status: "maybe" }, b: { status: "maybe", note: "n" }, c: 4 } }));
    expect(readMarks(profile)).toEqual({ b: { note: "n" } });
  });
});

describe("the filters kept on this computer", () => {
  it("keep only the sources and the radius limit", () => {
    writeFilters(filters({ sources: ["GPS", "CELL"], maxRadius: 50, step1: false, windows: ["2"], marks: "candidate" }));
    expect(JSON.parse(localStorage.getItem("zarvo.geofence-filters.v1")!)).toEqual({ maxRadius: 50, sources: ["GPS", "CELL"] });
    expect(readFilters()).toEqual(filters({ sources: ["GPS", "CELL"], maxRadius: 50 }));
  });

  it.each([
    ["not JSON", "{", DEFAULT_FILTERS],
    ["unknown sources and a bad radius", '{"sources":["LASER","GPS"],"maxRadius":-3}', filters({ sources: ["GPS"] })],
    ["a list that is no list", '{"sources":"GPS","maxRadius":"25"}', filters({ maxRadius: 25 })],
  ])("read %s as far as it can", (_name, stored, expected) => {
    localStorage.setItem("zarvo.geofence-filters.v1", stored);
    expect(readFilters()).toEqual(expected);
  });
});

describe("texts and keys", () => {
  it("introduce the return in the singular where a count is one", () => {
    expect(introduction(data)).toBe(
      "2 windows on one fence, 4 devices by their Reverse Location Obfuscated IDs (new in every production: one phone in two windows has two). " +
        "Step 2 context for 1 device; step 3 named 2 devices as 2 Google accounts.",
    );
    expect(introduction(readGeofence({ searches: [{}], areas: [{}, {}] }))).toBe(
      "1 window on 2 fences, 0 devices by their Reverse Location Obfuscated IDs (new in every production: one phone in two windows has two). No step 2 context; no step 3 accounts.",
    );
  });

  it("keys two identical fixes of a device apart", () => {
    const [a, b] = data.fixes.filter((f) => f.device === 3);
    expect(fixKey(data, a)).not.toBe(fixKey(data, b));
  });

  it("names the CSV with a profile id that cannot make a path", () => {
    expect(devicesCsvName("G-1001")).toBe("Geofence devices - G-1001.csv");
    expect(devicesCsvName("2024/01:A")).toBe("Geofence devices - 2024 01 A.csv");
  });
});

describe("step 3 accounts among the case's Google profiles", () => {
  const google = (id: string, contact: Partial<Profile["contact"]>, raw: Record<string, unknown> = {}) =>
    ({ id, provider: "google", contact: { names: [], emails: [], ...contact }, raw }) as unknown as Profile;
  const profiles = [
    google("110000000000000000007", { name: "Gail Example", emails: ["gail@example.com", "g2@example.com"] }, { google_account_ids: ["111"] }),
    google("222", { names: ["Hal Example"] }),
    google("333", {}),
  ];
  it.each([
    ["found by the ids a profile was named from", "111", "gail@example.com", "Gail Example · gail@example.com · Google Account ID 111"],
    ["found by profile id, named without an address", "222", "Hal Example", "Hal Example · Google Account ID 222"],
    ["found with neither", "333", "333", "Google Account ID 333"],
    ["not in the case", "999", "999", "Google Account ID (its return is not in this case)"],
  ])("%s", (_name, id, shown, detail) => expect(accountLabel(id, profiles)).toEqual({ id, shown, detail }));
});
