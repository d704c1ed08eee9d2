import { describe, expect, test } from "vitest";
import { installMockShell } from "../../shell/mock";
import type { Profile } from "../../model/types";
import {
  buildTowerSites,
  cellLabel,
  cellTech,
  cellsNotFound,
  compareEvents,
  durationShort,
  durationText,
  formatNumber,
  loadCellularPerson,
  mappable,
  mappableByDefault,
  normaliseNumber,
  notMappedEligible,
  passesFilter,
  placedCells,
  recordNotes,
  recordTechText,
  splitFeatures,
  taBand,
  uniquePersonKeys,
  unplacedReason,
  verizonTimeText,
  ZERO_BYTE_TEXT,
  type CellEvent,
  type CellPlace,
  type CellularPerson,
} from "./cellularRecords";

const place = (cell: string, latitude: number, longitude: number, extra: Partial<CellPlace> = {}): CellPlace => ({
  cell,
  latitude,
  longitude,
  ...extra,
});

function person(events: CellEvent[], places: CellPlace[] = [], extra: Partial<CellularPerson> = {}): CellularPerson {
  return {
    key: "p1",
    label: "Target",
    carrier: "att",
    network: "att",
    color: "#2563eb",
    events,
    places: new Map(places.map((p) => [p.cell, p])),
    productionDate: "",
    number: "5551234567",
    ...extra,
  };
}

const profile = (raw: Record<string, unknown>, extra: Partial<Profile> = {}): Profile =>
  ({ id: "15551234567", provider: "att", displayName: "Subscriber", raw, ...extra }) as unknown as Profile;

describe("cell names and technologies", () => {
  test.each([
    ["12345678901", undefined, "tmobile", "3014081-3125", "5G"],
    ["12345678901", undefined, "verizon", "753520-7221", "5G"],
    ["12345678901", undefined, "dish", "12056327-53", "5G"],
    ["268435455", undefined, "att", "1048575-255", "4G"],
    ["268435456", undefined, "att", "262144-0", "5G"],
    ["1106200", { tech: "5G NR" }, "tmobile", "270-280", "5G"],
    ["enb:512", undefined, "att", "eNodeB 512", "4G"],
    ["GNB:77", undefined, "att", "gNodeB 77", "5G"],
    ["310-410-1234-5678", undefined, "att", "310-410-1234-5678", ""],
    ["1234-5678", undefined, "verizon", "1234-5678", "3G"],
    ["1106200", { tech: " lte " }, "att", "4321-24", "4G"],
    ["1106200", { tech: "UMTS" }, "att", "4321-24", "3G"],
    ["1106200", { tech: "roaming" }, "att", "4321-24", ""],
  ] as const)("%s on %s", (cell, at, carrier, label, tech) => {
    expect(cellLabel(cell, at, carrier)).toBe(label);
    expect(cellTech(cell, at, carrier)).toBe(tech);
  });

  test("a record's Tech text follows its handovers without repeats, else its own radio", () => {
    const who = person([], [place("1106200", 1, 1, { tech: "LTE" }), place("12345678901", 1, 1)]);
    const cells = [{ cell: "1106200" }, { cell: "1106201" }, { cell: "12345678901" }];
    expect(recordTechText(who, { id: "a", kind: "voice", cells })).toBe("4G → 5G");
    expect(recordTechText(who, { id: "b", kind: "data", network: "Wi-Fi" })).toBe("Wi-Fi");
    expect(recordTechText(who, { id: "c", kind: "data", network: "LTE-M" })).toBe("");
  });
});

describe("numbers, durations and distances", () => {
  test.each([
    ["5551234567", "15551234567", "(555) 123-4567"],
    ["+1 (555) 123-4567", "15551234567", "(555) 123-4567"],
    ["1234567", "1234567", "1234567"],
    ["25551234567", "25551234567", "25551234567"],
  ])("%s", (text, normalised, formatted) => {
    expect(normaliseNumber(text)).toBe(normalised);
    expect(formatNumber(text)).toBe(formatted);
  });

  test("durations", () => {
    expect(durationText(65, "mmss")).toBe("1:05");
    expect(durationText(undefined, "mmss")).toBe("");
    expect(durationShort(3725.4)).toBe("1hr 2min 5sec");
    expect(durationShort(3600)).toBe("1hr");
    expect(durationShort(-4)).toBe("0sec");
  });

  test.each([
    [{ id: "a", kind: "ta", network: "4G", ta_metres: 676 }, 676, 754.07],
    [{ id: "b", kind: "ta", network: "5G", ta: 3 }, 117.12, 156.16],
    [{ id: "c", kind: "ta", ta: 2 }, 156.14, 234.21],
    [{ id: "d", kind: "ta", network: "Wi-Fi", ta_metres: 500 }, 500, 578.07],
  ])("timing-advance band of %o", (event, inner, outer) => {
    const band = taBand(event as CellEvent)!;
    expect(band.inner).toBeCloseTo(inner, 6);
    expect(band.outer).toBeCloseTo(outer, 6);
  });

  test("only timing-advance records with a distance have a band", () => {
    expect(taBand({ id: "a", kind: "voice", ta: 3 })).toBeUndefined();
    expect(taBand({ id: "b", kind: "ta" })).toBeUndefined();
  });
});

describe("what can be placed", () => {
  const places = [place("100", 40, -75)];

  test("a data session with 0 bytes one way is never placed, even with its cell listed", () => {
    const who = person([], places);
    for (const bytes of [
      { bytes_up: 0, bytes_down: 900 },
      { bytes_up: 900, bytes_down: 0 },
    ]) {
      const event: CellEvent = { id: "d", kind: "data", cells: [{ cell: "100" }], ...bytes };
      expect(placedCells(event, who.places, "all")).toEqual([]);
      expect(mappable(who, event)).toBe(false);
      expect(cellsNotFound(who, event)).toEqual([]);
      expect(unplacedReason(event)).toBe(ZERO_BYTE_TEXT);
    }
    const ims: CellEvent = { id: "i", kind: "data", ims: true, bytes_up: 0, cells: [{ cell: "100" }] };
    expect(unplacedReason(ims)).toBe("IMS session: never mapped.");
  });

  test("a cell without coordinates stays placeable until a list places it; a Wi-Fi cell never is", () => {
    const waiting: CellEvent = { id: "n", kind: "voice", direction: "outgoing", cells: [{ cell: "200", unplaced: "no_coordinates" }] };
    const wifi: CellEvent = { id: "w", kind: "voice", direction: "outgoing", cells: [{ cell: "100", unplaced: "wifi_cell" }] };
    const before = person([waiting, wifi], places);
    expect(cellsNotFound(before, waiting)).toEqual(["200"]);
    expect(mappable(before, waiting)).toBe(false);
    const lookup = (cell: string) => (cell === "200" ? place("200", 41, -75) : undefined);
    const after = { ...before, lookup };
    expect(mappable(after, waiting)).toBe(true);
    expect(mappable(after, wifi)).toBe(false);
    expect(unplacedReason(wifi)).toBe("Wi-Fi: no cell site.");
  });

  test("handovers, picks and the lookup's time and network", () => {
    const asked: unknown[][] = [];
    const lookup = (cell: string, time: string, network?: string) => {
      asked.push([cell, time, network]);
      return place(cell, 1, 2);
    };
    const event: CellEvent = {
      id: "v",
      kind: "voice",
      start: "2024-03-01T10:00:00Z",
      cells: [{ cell: "1" }, { cell: "2", at: "2024-03-01T10:01:00Z", network: "tmobile" }, { cell: "3", network: "sprint" }],
    };
    expect(placedCells(event, new Map(), "start", lookup).map((p) => p.order)).toEqual([0]);
    expect(placedCells(event, new Map(), "all", lookup, [2, 1]).map((p) => p.order)).toEqual([2, 1]);
    expect(asked).toEqual([
      ["1", "2024-03-01T10:00:00Z", undefined],
      ["3", "2024-03-01T10:00:00Z", undefined],
      ["2", "2024-03-01T10:01:00Z", "tmobile"],
    ]);
  });

  test("doubtful records are mappable but left out of map-all", () => {
    const tmobile = person([], places, { carrier: "tmobile", network: "tmobile" });
    const cells = [{ cell: "100" }];
    const unreachable: CellEvent = { id: "u", kind: "voice", direction: "outgoing", duration: 30, cells, features: ["Service 02b, 1A"] };
    const abnormal: CellEvent = { id: "a", kind: "voice", direction: "incoming", cells, features: ["Call ended ABNORMAL"] };
    const plain: CellEvent = { id: "p", kind: "voice", direction: "incoming", duration: 12, cells, features: ["Call ended ABNORMAL"] };
    for (const event of [unreachable, abnormal]) {
      expect(mappable(tmobile, event)).toBe(true);
      expect(mappableByDefault(tmobile, event)).toBe(false);
      expect(mappableByDefault({ ...tmobile, carrier: "att" }, event)).toBe(true);
    }
    expect(mappableByDefault(tmobile, plain)).toBe(true);
    const flow = person([], places, { carrier: "flow", network: "flow" });
    expect(mappableByDefault(flow, { id: "f", kind: "data", start: "2024-03-01T10:05:00.000Z", cells })).toBe(false);
    expect(mappableByDefault(flow, { id: "g", kind: "data", start: "2024-03-01T10:05:01Z", cells })).toBe(true);
  });

  test("texts and toll records stay tickable into Not Mapped", () => {
    const who = person([], places);
    expect(notMappedEligible(who, { id: "s", kind: "sms", cells: [{ cell: "9" }] })).toBe(true);
    expect(notMappedEligible(who, { id: "t", kind: "voice", unplaced: "toll_record" })).toBe(true);
    expect(notMappedEligible(who, { id: "v", kind: "voice", cells: [{ cell: "9" }] })).toBe(false);
    expect(notMappedEligible(who, { id: "m", kind: "sms", cells: [{ cell: "100" }] })).toBe(false);
  });
});

describe("people", () => {
  test("the records of a profile come whole from its store, in time order, with subpoena copies folded", async () => {
    const shell = installMockShell();
    const stored = [
      { id: "warrant_calls.xlsx:2", kind: "voice", start: "2024-03-01T10:00:00Z", other: "15550001111" },
      { id: "sub_2024_tolls.csv:7", kind: "voice", start: "2024-03-01T10:00:00Z", other: "15550001111", unplaced: "subpoena_toll", item: 7 },
      { id: "warrant_calls.xlsx:1", kind: "sms", start: "2024-03-01T10:00:00.5Z" },
      { id: "warrant_calls.xlsx:0", kind: "sms", start: "2024-03-01T09:59:59+00:00" },
      { kind: "voice", start: "2024-03-01T11:00:00Z" },
    ];
    shell.handle("read_record_store_page", ({ offset }) => JSON.stringify({ records: offset === 0 ? stored.map((record) => ({ bucket: "", record })) : [], total: stored.length }));
    const loaded = await loadCellularPerson(
      profile({
        cell_events_store: { path: "/case/cell_events.sqlite", field: "cell_events", count: 5 },
        phone_number: 15551234567,
        cell_index: [{ cell: 100, latitude: 40, longitude: -75 }],
        cellular_return: { production_date: "2024-04-02" },
      }),
      "#dc2626",
    );
    expect(loaded.events.map((e) => e.id)).toEqual(["warrant_calls.xlsx:0", "warrant_calls.xlsx:2", "warrant_calls.xlsx:1"]);
    expect(loaded.events[1].also).toEqual([{ file: "toll records sub_2024_tolls.csv", item: 7, kind: "voice" }]);
    expect(recordNotes(loaded, loaded.events[1], (t) => t)).toContain("Also in toll records sub_2024 row 7");
    expect(loaded).toMatchObject({ label: "Subscriber", carrier: "att", network: "att", number: "15551234567", productionDate: "2024-04-02" });
    expect(loaded.places.get("100")).toMatchObject({ latitude: 40 });
  });

  test("a device saved from a tower dump carries its own carrier", async () => {
    const loaded = await loadCellularPerson(profile({ carrier: "tmobile", phone_label: "Burner", cell_events: [] }, { provider: "tdas" }), "#000");
    expect(loaded).toMatchObject({ carrier: "tmobile", network: "tmobile", label: "Burner" });
  });

  test("keys taken already get the carrier, then a count", () => {
    const people = [person([], [], { key: "7" }), person([], [], { key: "7", carrier: "tmobile" }), person([], [], { key: "7", carrier: "tmobile" })];
    expect(uniquePersonKeys(people).map((p) => p.key)).toEqual(["7", "tmobile:7", "tmobile:7:2"]);
  });
});

describe("times of mixed precision and offset form", () => {
  // As texts, "10:00:00Z" sorts after "10:00:00.5Z" and "+00:00" after "Z".
  const events: CellEvent[] = [
    { id: "c", kind: "voice", start: "2024-03-01T10:00:00.5Z", cells: [{ cell: "B" }] },
    { id: "b", kind: "voice", start: "2024-03-01T10:00:00Z", cells: [{ cell: "A" }] },
    { id: "a", kind: "voice", start: "2024-03-01T11:59:59+02:00", cells: [{ cell: "A" }] },
    { id: "d", kind: "voice", start: "2024-03-01T10:00:01Z", cells: [{ cell: "C" }] },
  ];
  const who = person(events, [place("A", 40, -75), place("B", 41, -75), place("C", 42, -75)]);

  test("records order by their moment, then by id", () => {
    expect([...events].sort(compareEvents).map((e) => e.id)).toEqual(["a", "b", "c", "d"]);
  });

  test.each([
    [{ fromUtc: "2024-03-01T10:00:00.000Z", toUtc: "2024-03-01T10:00:00.500+00:00" }, ["c", "b"]],
    [{ fromUtc: "2024-03-01T10:00:00.1Z" }, ["c", "d"]],
    [{ toUtc: "2024-03-01T10:00:00Z" }, ["b", "a"]],
    [{}, ["c", "b", "a", "d"]],
  ])("the period %o", (period, shown) => {
    const filter = { kinds: new Set(["voice"]), ...period };
    expect(events.filter((e) => passesFilter(who, e, filter)).map((e) => e.id)).toEqual(shown);
  });

  test("towers are numbered by their first use in time", () => {
    const sites = buildTowerSites([who], new Set(events.map((e) => `p1|${e.id}`)), "all");
    expect(sites.map((s) => [s.number, s.cells[0], s.first])).toEqual([
      [1, "A", "2024-03-01T11:59:59+02:00"],
      [2, "B", "2024-03-01T10:00:00.5Z"],
      [3, "C", "2024-03-01T10:00:01Z"],
    ]);
    expect(sites[0].activities.map((a) => a.event.id)).toEqual(["a", "b"]);
  });

  test("hidden people, kinds and IMS sessions; points pass any kind choice", () => {
    const ims: CellEvent = { id: "i", kind: "data", ims: true };
    const point: CellEvent = { id: "p", kind: "point" };
    expect(passesFilter(who, ims, { kinds: new Set(["data"]) })).toBe(false);
    expect(passesFilter(who, ims, { kinds: new Set(["data"]), showIms: true })).toBe(true);
    expect(passesFilter(who, point, { kinds: new Set() })).toBe(true);
    expect(passesFilter(who, point, { kinds: new Set(), hidden: new Set(["p1"]) })).toBe(false);
  });
});

describe("Verizon data sessions", () => {
  const format = (iso: string) => {
    const d = new Date(iso);
    return `${d.toISOString().slice(0, 10)} at ${d.toISOString().slice(11, 19)} UTC`;
  };

  test("a session with a Charging ID spans its duration", () => {
    const event: CellEvent = { id: "v", kind: "data", start: "2024-03-01T10:00:00Z", duration: 90, charging_id: "77" };
    expect(verizonTimeText(event, format)).toBe("Between 2024-03-01 at 10:00:00 and 10:01:30 UTC");
    const late = { ...event, start: "2024-03-01T23:59:30Z" };
    expect(verizonTimeText(late, format)).toBe("Between 2024-03-01 at 23:59:30 and 2024-03-02 00:01:00 UTC");
    expect(verizonTimeText({ ...event, charging_id: undefined }, format)).toBe("2024-03-01 at 10:00:00 UTC");
  });

  test("features split into details and reasons", () => {
    expect(splitFeatures(["IP 10.0.0.1", "Public IP 1.2.3.4", "12.5 MB", "Closed: normal", "A handover: x", "Roamed out; IP 10.0.0.2", "Charging ID reused"])).toEqual({
      details: ["Public IP 1.2.3.4", "12.5 MB", "Closed: normal"],
      reasons: ["Roamed out", "Charging ID reused"],
    });
  });

  test("the notes of an unmapped session give its reason, of a mapped one its basis", () => {
    const verizon = person([], [place("100", 40, -75)], { carrier: "verizon", network: "verizon" });
    const unmapped: CellEvent = { id: "u", kind: "data", bytes_up: 0, bytes_down: 3, features: ["Charging ID reused"] };
    expect(recordNotes(verizon, unmapped, format)).toBe(`Not mapped: ${ZERO_BYTE_TEXT} · Charging ID reused`);
    const mapped: CellEvent = {
      id: "m",
      kind: "data",
      start: "2024-03-01T10:00:00Z",
      cells: [{ cell: "100", unplaced: "no_coordinates" }],
      map_basis: { rule: "first_enodeb_in_records" },
    };
    expect(recordNotes(verizon, mapped, format)).toBe("Mapped: not the first event of its Charging ID, but the first time this eNodeB appears in all the records.");
  });
});
