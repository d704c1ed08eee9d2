import { afterEach, describe, expect, it, vi } from "vitest";
import type { CaseFile } from "../../model/types";
import {
  addressesToFind,
  associateProximity,
  associatesOf,
  findAddresses,
  houseLines,
  MAPS_FIRST,
  namesFromFiles,
  placeAssociates,
  proximityCells,
  proximityMatches,
  type FindDeps,
  type Geocode,
} from "./associates";
import { METRES_PER_DEGREE_LAT, METRES_PER_DEGREE_LON } from "../model/cellGeometry";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";

const batchProfile = (id: string, vendor: string, associates: unknown[]) => ({
  provider: "batch_search",
  id,
  displayName: vendor,
  raw: { batch_search: { vendor_name: vendor, file: `${id}.csv`, associates } },
});
const caseOf = (...profiles: unknown[]) => ({ providers: [{ provider: "batch_search", profiles }] }) as unknown as CaseFile;

const BIRCH = "12 Birch Rd, Springfield, IL 62704";
const ELM = "40 Elm St., Springfield, IL 62701";

const entries = associatesOf(
  caseOf(
    batchProfile("first", "Acme People Data", [
      {
        label: "(555) 010-0101",
        names: ["Avery Stone", "A. Stone"],
        addresses: [
          { text: BIRCH, street_level: true },
          { text: "Springfield, IL", street_level: false },
          { text: "7 Oak Ave, Springfield, IL", street_level: true, latitude: "39.8", longitude: "-89.6" },
        ],
      },
      { label: "555-010-0202", names: ["Casey Moor"], addresses: [{ text: ELM, street_level: true }] },
    ]),
    // A second vendor naming the first number again with the same address spelled otherwise.
    batchProfile("second", "Other Vendor", [{ label: "+1 555 010 0101", names: ["Avery S."], addresses: [{ text: "12 BIRCH RD  Springfield IL 62704", street_level: true }] }]),
  ),
);

describe("placing associates' addresses", () => {
  it("places each number and address once, the file's coordinates first, and skips what nothing places", () => {
    const geocodes: Record<string, Geocode> = {
      "12 birch rd springfield il 62704": { latitude: 39.78, longitude: -89.65, by: "nominatim", exact: false, matched: "Birch Road", at: "2024-01-01T00:00:00Z" },
      // The file's own coordinates win over a geocode of the same address.
      "7 oak ave springfield il": { latitude: 1, longitude: 1, by: "census", exact: true, matched: "", at: "2024-01-01T00:00:00Z" },
      "40 elm st springfield il 62701": { by: "census", failed: true, at: "2024-01-01T00:00:00Z" },
    };
    const places = placeAssociates(entries, geocodes);
    expect(places.map((p) => [p.key, p.placedBy, p.exact, p.latitude, p.vendor])).toEqual([
      ["15550100101|12 birch rd springfield il 62704", "nominatim", false, 39.78, "Acme People Data"],
      ["15550100101|7 oak ave springfield il", "file", true, 39.8, "Acme People Data"],
    ]);
    expect(places[0]).toMatchObject({ name: "Avery Stone", numberLabel: "(555) 010-0101", profileKey: "batch_search:first" });
  });

  it("asks only for street addresses without coordinates, once each, the failed ones only when retrying", () => {
    const failed: Record<string, Geocode> = { "40 elm st springfield il 62701": { by: "nominatim", failed: true, at: "x" } };
    expect(addressesToFind(entries, {}, false).map((a) => a.id)).toEqual(["12 birch rd springfield il 62704", "40 elm st springfield il 62701"]);
    expect(addressesToFind(entries, failed, false).map((a) => a.id)).toEqual(["12 birch rd springfield il 62704"]);
    expect(addressesToFind(entries, failed, true).map((a) => a.id)).toEqual(["12 birch rd springfield il 62704", "40 elm st springfield il 62701"]);
    // The whole text stands for the street when the file gives no parts.
    expect(addressesToFind(entries, {}, false)[0]).toMatchObject({ street: BIRCH, city: "", state: "", zip: "" });
  });
});

describe("naming the associates' numbers", () => {
  it("takes each number's first name from the files and keeps the user's own", () => {
    expect(namesFromFiles(entries, { "15550100202": "Moor (landlord)" })).toEqual({ "15550100101": "Avery Stone" });
  });
});

describe("finding addresses", () => {
  afterEach(() => vi.useRealTimers());

  function deps(call: FindDeps["call"], overrides: Partial<FindDeps> = {}) {
    const statuses: string[] = [];
    const stored: Record<string, Geocode> = {};
    const d: FindDeps = {
      mapsAllowed: () => true,
      askForMaps: vi.fn(),
      confirm: vi.fn(async () => true),
      call,
      wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
      status: (t) => statuses.push(t),
      store: (found) => Object.assign(stored, found),
      now: () => new Date("2024-06-01T12:00:00Z"),
      ...overrides,
    };
    return { d, statuses, stored };
  }

  it("sends every address to the other lookup, 1,100 ms apart, when the Census call fails", async () => {
    vi.useFakeTimers({ now: 0 });
    const calls: Array<{ command: string; args: Record<string, unknown>; at: number }> = [];
    const { d, statuses, stored } = deps(async (command, args) => {
      calls.push({ command, args, at: Date.now() });
      if (command === "census_geocode") throw new Error("Failed to run the Census lookup: timed out");
      return args.address === BIRCH
        ? JSON.stringify({ ok: true, latitude: 39.78, longitude: -89.65, label: "12 Birch Road", streetOnly: true })
        : JSON.stringify({ ok: false, error: "no place" });
    });
    const run = findAddresses(entries, {}, false, d);
    await vi.runAllTimersAsync();
    expect(await run).toEqual({ found: 1, asked: 2 });
    expect(calls.map((c) => [c.command, c.args.address ?? null, c.at])).toEqual([
      ["census_geocode", null, 0],
      ["geocode_address", BIRCH, 0],
      ["geocode_address", ELM, 1100],
    ]);
    expect(d.confirm).toHaveBeenCalledWith(expect.stringMatching(/^Find 2 street addresses on the map\?/), { title: "Find the associates' addresses?", okLabel: "Find Them" });
    expect(statuses).toEqual([
      "Asking the Census Bureau for 2 addresses...",
      "The Census Bureau's geocoder could not be reached (Failed to run the Census lookup: timed out); trying OpenStreetMap.",
      "Asking OpenStreetMap for the 2 the Census could not place: 1 of 2...",
      "Asking OpenStreetMap for the 2 the Census could not place: 2 of 2...",
      "1 of 2 addresses found; 1 could not be placed.",
    ]);
    expect(stored).toEqual({
      "12 birch rd springfield il 62704": { latitude: 39.78, longitude: -89.65, by: "nominatim", exact: false, matched: "12 Birch Road", at: "2024-06-01T12:00:00.000Z" },
      "40 elm st springfield il 62701": { by: "nominatim", failed: true, at: "2024-06-01T12:00:00.000Z" },
    });
  });

  it("keeps what the Census places and asks the other lookup only for the rest", async () => {
    const calls: string[] = [];
    const { d, stored, statuses } = deps(async (command, args) => {
      calls.push(command);
      if (command === "census_geocode") {
        expect(args.addresses).toEqual([
          { id: "12 birch rd springfield il 62704", street: BIRCH, city: "", state: "", zip: "" },
          { id: "40 elm st springfield il 62701", street: ELM, city: "", state: "", zip: "" },
        ]);
        return JSON.stringify([
          { id: "12 birch rd springfield il 62704", match: true, exact: true, matched: "12 BIRCH RD", latitude: 39.78, longitude: -89.65 },
          { id: "40 elm st springfield il 62701", match: false },
        ]);
      }
      throw new Error("OpenStreetMap's lookup service answered HTTP 503");
    });
    await findAddresses(entries, {}, false, { ...d, wait: async () => {} });
    expect(calls).toEqual(["census_geocode", "geocode_address"]);
    expect(stored["12 birch rd springfield il 62704"]).toMatchObject({ by: "census", exact: true, matched: "12 BIRCH RD" });
    expect(stored["40 elm st springfield il 62701"]).toMatchObject({ by: "nominatim", failed: true });
    expect(statuses.at(-1)).toBe("1 of 2 addresses found; 1 could not be placed.");
  });

  it("sends nothing without map access or the user's yes", async () => {
    const call = vi.fn(async () => "[]");
    const off = deps(call, { mapsAllowed: () => false });
    expect(await findAddresses(entries, {}, false, off.d)).toBeNull();
    expect(off.d.askForMaps).toHaveBeenCalledOnce();
    expect(off.statuses).toEqual([MAPS_FIRST]);
    const declined = deps(call, { confirm: async () => false });
    expect(await findAddresses(entries, {}, false, declined.d)).toBeNull();
    expect(call).not.toHaveBeenCalled();
  });
});

// A tower with a sector facing north and one facing south; addresses measured from it.
const TOWER = { latitude: 41.88, longitude: -87.63 };
const north = (metres: number) => ({ latitude: TOWER.latitude + metres / METRES_PER_DEGREE_LAT, longitude: TOWER.longitude });
const east = (metres: number) => ({ latitude: TOWER.latitude, longitude: TOWER.longitude + metres / (METRES_PER_DEGREE_LON * Math.cos((TOWER.latitude * Math.PI) / 180)) });

function target(events: CellEvent[]): CellularPerson {
  const places = new Map<string, CellPlace>([
    ["N", { cell: "N", ...TOWER, azimuth: 0 }],
    ["S", { cell: "S", ...TOWER, azimuth: 180 }],
  ]);
  return { key: "att:1", label: "(555) 000-0001", carrier: "att", network: "att", color: "#000", events, places, productionDate: "", number: "15550000001" };
}

function placeAt(number: string, at: { latitude: number; longitude: number }) {
  const associate = { number, label: number, names: [`Name ${number}`], addresses: [], carrier: "", line_type: "", emails: [] };
  return {
    key: `${number}|x`,
    number,
    numberLabel: number,
    name: associate.names[0],
    address: `Address of ${number}`,
    ...at,
    placedBy: "census" as const,
    exact: true,
    vendor: "V",
    file: "v.csv",
    profileKey: "batch_search:v",
    associate,
  };
}

describe("associate proximity", () => {
  const options = { reachMiles: 2, handovers: "all" as const, overrides: {}, arm: 1000, inset: 0.25 };

  it("counts records on a sector facing the address and timing-advance bands over it, and keeps the nearest tower", () => {
    const person = target([
      { id: "1", kind: "voice", start: "2024-05-01T10:00:00Z", other: "5550100101", cells: [{ cell: "N" }] },
      { id: "2", kind: "voice", start: "2024-05-01T09:00:00Z", other: "5550100101", cells: [{ cell: "S" }] },
      // A band from 900 m: widened by half its width it passes over an address 1 km out.
      { id: "3", kind: "ta", start: "2024-05-01T11:00:00Z", network: "4G", ta_metres: 900, cells: [{ cell: "N" }] },
      // A band from 600 m does not reach it, and is not counted as a sector either.
      { id: "4", kind: "ta", start: "2024-05-01T12:00:00Z", network: "4G", ta_metres: 600, cells: [{ cell: "N" }] },
      // Left out: a session that moved nothing.
      { id: "5", kind: "data", start: "2024-05-01T13:00:00Z", bytes_up: 0, bytes_down: 10, cells: [{ cell: "N" }] },
    ]);
    const near = placeAt("5550100101", north(1000));
    // Beyond a 2-mile reach to the north: faced, but too far for a sector.
    const far = placeAt("5550100303", north(4000));
    const touched = placeAt("5550100202", east(500));
    const withTexts = target([...person.events, { id: "6", kind: "sms", start: "2024-05-02T00:00:00Z", other: "+1 (555) 010-0202" }]);
    const rows = associateProximity([far, touched, near], [withTexts], options);
    expect(rows.map((r) => [r.place.number, r.sectors, r.arcs, r.contacts, r.first, r.last])).toEqual([
      ["5550100101", 1, 1, 2, "2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z"],
      ["5550100202", 0, 0, 1, "", ""],
      ["5550100303", 0, 0, 0, "", ""],
    ]);
    expect(rows[0].nearest).toBeCloseTo(1000, -1);
    expect(rows[2].nearest).toBeCloseTo(4000, -1);
    const cells = proximityCells(rows, (iso) => `at ${iso}`);
    expect(cells[0]).toEqual(["5550100101", "Name 5550100101", "Address of 5550100101", "Census", 2, 1, 1, 0.62, "at 2024-05-01T10:00:00Z", "at 2024-05-01T11:00:00Z", "V"]);
    expect(cells[0]).toHaveLength(11);
  });

  it("counts an address a shorter reach leaves out, and a cell with no direction as facing every way", () => {
    const person = target([{ id: "1", kind: "voice", start: "2024-05-01T10:00:00Z", cells: [{ cell: "O" }] }]);
    person.places.set("O", { cell: "O", ...TOWER });
    const address = placeAt("5550100101", north(1200));
    expect(associateProximity([address], [person], options)[0].sectors).toBe(1);
    expect(associateProximity([address], [person], { ...options, reachMiles: 0.5 })[0].sectors).toBe(0);
  });
});

describe("searching the proximity rows", () => {
  it.each([
    ["555.010.0101", ["5550100101"]],
    ["0100", ["5550100101", "5550100202"]],
    ["stone", ["5550100101"]],
    ["a. st", ["5550100101"]],
    ["ELM", ["5550100202"]],
    ["springfield", ["5550100101", "5550100202"]],
    ["nobody", []],
  ])("%s", (search, numbers) => {
    const one = { ...placeAt("5550100101", TOWER), address: BIRCH };
    one.associate = { ...one.associate, names: ["Avery Stone", "A. Stone"] };
    const two = { ...placeAt("5550100202", TOWER), address: ELM };
    const rows = [one, two].map((place) => ({ place, contacts: 0, sectors: 0, arcs: 0, first: "", last: "" }));
    expect(proximityMatches(rows, search).map((r) => r.place.number)).toEqual(numbers);
  });
});

describe("a house's callout", () => {
  it("says who, where it came from, how it was placed and the targets' contacts", () => {
    const places = placeAssociates(entries, {
      "12 birch rd springfield il 62704": { latitude: 39.78, longitude: -89.65, by: "nominatim", exact: false, matched: "", at: "" },
    });
    const person = target([
      { id: "1", kind: "voice", start: "2024-05-01T10:00:00Z", other: "15550100101" },
      { id: "2", kind: "sms", start: "2024-05-03T10:00:00Z", other: "5550100101" },
    ]);
    const lines = houseLines(
      places[0],
      [person],
      (p) => `Target ${p.label}`,
      (iso) => iso.slice(0, 10),
    );
    expect(lines).toEqual([
      "(555) 010-0101",
      BIRCH,
      "Also: A. Stone",
      "Acme People Data",
      "Placed by OpenStreetMap (on the street, not the house)",
      "3 addresses in the file for this number",
      "With Target (555) 000-0001: 1 call, 1 text, 2024-05-01 to 2024-05-03",
    ]);
  });
});
