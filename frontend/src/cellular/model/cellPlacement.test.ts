import { describe, expect, test, vi } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { writeSetting } from "../../storage/settings";
import type { CellEvent, CellPlace, CellularPerson } from "./cellularBase";
import {
  borrowedNote,
  CELL_SITE_DB_CHANGED,
  CELL_SITE_DB_SETTING,
  cellKeyOf,
  chooseCellPlace,
  contributeReturnCells,
  farNote,
  loadPlacementLists,
  nodeIdOf,
  placeLabel,
  placeProvenance,
  readCellSiteDbSettings,
  towerListValue,
  watchCellSiteDb,
  withPlaceLookups,
  type ChosenPlace,
  type ListCells,
} from "./cellPlacement";

const FOLDER = "/cases/cell sites";

function person(key: string, events: CellEvent[], places: CellPlace[] = [], extra: Partial<CellularPerson> = {}): CellularPerson {
  return {
    key,
    label: key,
    carrier: "tmobile",
    network: "tmobile",
    color: "#000",
    events,
    places: new Map(places.map((p) => [p.cell, p])),
    productionDate: "",
    number: "5551234567",
    ...extra,
  };
}

const record = (id: string, start: string, cells: string[], extra: Partial<CellEvent> = {}): CellEvent => ({
  id,
  kind: "voice",
  direction: "outgoing",
  start,
  cells: cells.map((cell) => ({ cell })),
  ...extra,
});

describe("cell keys and node ids", () => {
  test.each([
    [" 000123 ", "123"],
    ["0", "0"],
    ["31041012345678901234", "12345678901234"],
    ["31099912345678901234", "31099912345678901234"],
    ["3104101234567", "3104101234567"],
    ["0310:0012-00A07-3", "310:12-0a7-3"],
    ["310:1-2", ""],
    ["ENB: 0042", "enb:42"],
    ["gnb:x", ""],
    ["A-0012-b_c", "a-12-bc"],
    ["cell #12", "12"],
  ])("%j is matched as %j", (id, key) => {
    expect(cellKeyOf(id)).toBe(key);
  });

  test.each([
    ["255", "att", ""],
    ["256", "att", "enb:1"],
    ["1106200", "att", "enb:4321"],
    ["268435456", "tmobile", "gnb:65536"],
    ["268435456", "verizon", "gnb:16384"],
    ["268435456", "att", "gnb:262144"],
    // The database splits Dish's 5G nodes by 4096, though Dish's labels use 1024.
    ["12345678901", "dish", "gnb:3014081"],
    ["enb:12", "att", ""],
    ["99999999999999999999", "att", ""],
  ])("%s on %s belongs to %j", (cell, carrier, node) => {
    expect(nodeIdOf(cell, carrier)).toBe(node);
  });
});

const listOf = (id: string, asOf: string, cells: Record<string, Partial<CellPlace>> = { "100": { latitude: 40, longitude: -75 } }): ListCells => {
  const [y, m = "1", d = "1"] = asOf.split("-");
  return {
    entry: { id, carrier: "tmobile", as_of: asOf, label: `list ${id}` },
    time: Date.UTC(+y, +m - 1, +d),
    cells: new Map(Object.entries(cells).map(([cell, p]) => [cell, { cell, ...p }])),
  };
};
const own = new Map([["100", { cell: "100", latitude: 41, longitude: -75 }]]);

describe("choosing a list for a record's time", () => {
  test.each([
    ["nearest earlier month within three", "2024-03-15T12:00:00Z", ["2024-01", "2024-04", "2024-05"], "January 2024", false],
    ["the latest at or before, in the record's month", "2024-03-10T00:00:00Z", ["2024-03-01", "2024-03-20"], "March 1, 2024", false],
    ["the month's only list, dated after", "2024-03-10T00:00:00Z", ["2024-03-20"], "March 20, 2024", true],
    ["the earliest of a month all after", "2024-03-10T00:00:00Z", ["2024-03-25", "2024-03-20"], "March 20, 2024", true],
    ["a month back before a month on", "2024-03-10T00:00:00Z", ["2024-04", "2024-02"], "February 2024", false],
    ["two months on", "2024-03-10T00:00:00Z", ["2024-05", "2023-11"], "May 2024", true],
    ["across the year", "2024-01-10T00:00:00Z", ["2023-10"], "October 2023", false],
  ])("%s", (_, time, asOfs, label, after) => {
    const lists = asOfs.map((asOf, i) => listOf(String(i + 1), asOf));
    const choice = chooseCellPlace("100", time, new Map(), lists, undefined)!;
    expect(choice).toMatchObject({ from: "list", label, after, far: false, pinned: false });
    expect(choice.place).toMatchObject({ cell: "100", latitude: 40 });
  });

  const yearBefore = [listOf("1", "2023-02"), listOf("2", "2023-03-20")];
  const time = "2024-03-15T00:00:00Z";

  test.each([
    ["produced 30 days after the record: the return's place", { productionDate: "2024-04-14" }, "records", undefined, false],
    ["produced 90 days after: the nearest list, far", { productionDate: "2024-06-13" }, "list", "March 20, 2023", true],
    ["far, told to use the records", { productionDate: "2024-06-13", farUseRecords: true }, "records", undefined, true],
    ["no production date", {}, "list", "March 20, 2023", true],
  ])("lists only a year before; %s", (_, options, from, label, far) => {
    const choice = chooseCellPlace("100", time, own, yearBefore, undefined, options)!;
    expect(choice).toMatchObject({ from, far });
    if (label) expect(choice.label).toBe(label);
  });

  test("pins choose a list or the records; a pin that matches nothing is ignored", () => {
    const lists = [listOf("1", "2024-03-01"), listOf("2", "2024-06-01")];
    expect(chooseCellPlace("100", time, own, lists, "2")).toMatchObject({ listId: "2", pinned: true, after: true });
    expect(chooseCellPlace("100", time, own, lists, "records")).toMatchObject({ from: "records", pinned: true });
    expect(chooseCellPlace("100", time, new Map(), lists, "records")).toMatchObject({ listId: "1", pinned: false });
    expect(chooseCellPlace("100", time, own, lists, "9")).toMatchObject({ listId: "1", pinned: false });
  });

  test("no list, no time, no place", () => {
    expect(chooseCellPlace("100", time, own, [], undefined)).toMatchObject({ from: "records", label: "Records", far: false });
    expect(chooseCellPlace("100", "", own, [listOf("1", "2030-01")], undefined)).toMatchObject({ listId: "1", after: false });
    expect(chooseCellPlace("200", time, own, [listOf("1", "2024-03")], undefined)).toBeUndefined();
    // A tie in distance goes to the earlier list.
    const tie = [listOf("1", "2024-09-01"), listOf("2", "2023-09-01")];
    expect(chooseCellPlace("100", "2024-03-02T00:00:00Z", new Map(), tie, undefined)).toMatchObject({ listId: "2", far: true });
  });

  test("a list matches the record's cell by key", () => {
    const choice = chooseCellPlace("310260000000100", time, new Map(), [listOf("1", "2024-03")], undefined)!;
    expect(choice.place.cell).toBe("310260000000100");
  });
});

/**
 * A cell-site database answering `lists`, `lookup` and `towers` as the
 * program does: the stored cells of each list, a node placed where its
 * lowest-numbered cell stands when its cells stand together.
 */
function fakeDatabase(shell: MockShell, lists: Array<{ id: number; carrier: string; as_of: string; cells: CellPlace[] }>, refuse?: (call: number) => boolean) {
  let calls = 0;
  shell.handle("cell_site_db", ({ action, args }) => {
    calls += 1;
    if (refuse?.(calls)) throw "database is locked";
    const a = args as { folder: string; carrier: string; cells?: string[]; towers?: string[] };
    if (action === "lists") return JSON.stringify(lists.map(({ cells: _cells, ...list }) => ({ ...list, label: `${list.carrier} ${list.as_of}`, skipped: 1 })));
    const own = lists.filter((list) => list.carrier === a.carrier);
    if (action === "lookup") {
      const wanted = new Set(a.cells);
      const rows = new Map<string, CellPlace & { lists: number[] }>();
      for (const list of own)
        for (const cell of list.cells)
          if (wanted.has(cell.cell)) {
            const key = `${cell.cell}|${cell.latitude}|${cell.longitude}`;
            const row = rows.get(key) ?? { ...cell, lists: [] };
            row.lists.push(list.id);
            rows.set(key, row);
          }
      return JSON.stringify([...rows.values()]);
    }
    if (action === "towers")
      return JSON.stringify(
        (a.towers ?? []).flatMap((node) => {
          const n = Number(node.slice(4));
          return own.flatMap((list) => {
            const inNode = list.cells.filter((c) => /^\d+$/.test(c.cell) && Math.floor(Number(c.cell) / 256) === n);
            if (inNode.length === 0) return [];
            const lowest = inNode.reduce((x, y) => (Number(y.cell) < Number(x.cell) ? y : x));
            return [{ cell: node, latitude: lowest.latitude, longitude: lowest.longitude, tech: "LTE", lists: [list.id] }];
          });
        }),
      );
    throw `Unknown cell site database action: ${action}`;
  });
}

const sector = (cell: string, azimuth: number, latitude = 40.0001, longitude = -75.0002): CellPlace => ({
  cell,
  latitude,
  longitude,
  azimuth,
  beamwidth: 65,
  sector: "1",
});

describe("loading the lists' cells", () => {
  test("a record naming only its tower gets the tower's place, drawn as a full circle", async () => {
    const shell = installMockShell();
    const cells = Array.from({ length: 256 }, (_, i) => sector(String(1106176 + i), (i * 120) % 360));
    fakeDatabase(shell, [{ id: 7, carrier: "tmobile", as_of: "2024-03", cells }]);
    const target = person("t", [record("r1", "2024-03-05T10:00:00Z", ["enb:4321"]), record("r2", "2024-03-05T11:00:00Z", ["1106177"])]);
    const loaded = await loadPlacementLists([target], FOLDER);
    expect(loaded.error).toBeUndefined();
    expect(loaded.lists[0]).toMatchObject({ id: "7", skipped_rows: 1, techs: {} });
    const [list] = loaded.byNetwork.get("tmobile")!;
    expect([...list.cells.keys()].sort()).toEqual(["1106177", "enb:4321"]);
    expect(list.cells.get("enb:4321")).toEqual({
      cell: "enb:4321",
      latitude: 40.0001,
      longitude: -75.0002,
      tech: "LTE",
      beamwidth: 360,
      tower: true,
      source: "tmobile 2024-03",
    });
    const [placed] = withPlaceLookups([target], loaded.byNetwork);
    const place = placed.lookup!("enb:4321", "2024-03-05T10:00:00Z") as ChosenPlace;
    expect(placeLabel(place)).toBe("March 2024 (tower only)");
    expect(place.azimuth).toBeUndefined();
  });

  test("a record cell missing from a list that names its tower is placed at the tower, tower only", async () => {
    const shell = installMockShell();
    const tower = { cell: "enb:4321", latitude: 40.5, longitude: -75.5, azimuth: 10, sector: "2" };
    fakeDatabase(shell, [{ id: 3, carrier: "tmobile", as_of: "2024-03", cells: [tower] }]);
    const loaded = await loadPlacementLists([person("t", [record("r", "2024-03-05T10:00:00Z", ["1106200"])])], FOLDER);
    const [list] = loaded.byNetwork.get("tmobile")!;
    expect([...list.cells]).toEqual([["1106200", { cell: "1106200", latitude: 40.5, longitude: -75.5, beamwidth: 360, tower: true, source: "tmobile 2024-03" }]]);
  });

  test("ids go 5,000 a request; the cells of the records' own networks, never a market-unknown 3G cell", async () => {
    const shell = installMockShell();
    fakeDatabase(shell, [
      { id: 1, carrier: "tmobile", as_of: "2024-03", cells: [sector("5", 0)] },
      { id: 2, carrier: "att", as_of: "2024-03", cells: [sector("9", 0)] },
      { id: 3, carrier: "verizon", as_of: "2024-03", cells: [sector("77", 0)] },
    ]);
    const many = Array.from({ length: 11_999 }, (_, i) => String(1000 + i));
    const target = person("t", [
      record("r1", "2024-03-05T10:00:00Z", [...many, "5"]),
      { ...record("r2", "2024-03-05T10:00:00Z", ["9"]), cells: [{ cell: "9", network: "att" }] },
      { ...record("r3", "2024-03-05T10:00:00Z", []), cells: [{ cell: "77", network: "verizon", unplaced: "market_unknown" }] },
    ]);
    const loaded = await loadPlacementLists([target], FOLDER);
    const lookups = shell.callsOf("cell_site_db").filter((call) => call.action === "lookup");
    const sizes = lookups.map((call) => [(call.args as { carrier: string }).carrier, (call.args as { cells: string[] }).cells.length]);
    // 12,000 cells and their 48 eNodeBs.
    expect(sizes).toEqual([
      ["tmobile", 5000],
      ["tmobile", 5000],
      ["tmobile", 2048],
      ["att", 1],
    ]);
    expect(shell.callsOf("cell_site_db").some((call) => call.action === "towers")).toBe(false);
    expect([...loaded.byNetwork.keys()]).toEqual(["tmobile", "att"]);
  });

  test("one refused request: the database's message and no lists at all", async () => {
    const shell = installMockShell();
    fakeDatabase(shell, [{ id: 1, carrier: "tmobile", as_of: "2024-03", cells: [sector("5", 0)] }], (call) => call === 3);
    const cells = Array.from({ length: 6000 }, (_, i) => String(i + 1));
    const loaded = await loadPlacementLists([person("t", [record("r", "2024-03-05T10:00:00Z", cells)])], FOLDER);
    expect(loaded).toEqual({ lists: [], byNetwork: new Map(), error: "The cell site database could not be read: database is locked" });
  });

  test("without a folder nothing is asked", async () => {
    const shell = installMockShell();
    expect(await loadPlacementLists([person("t", [record("r", "2024-03-05T10:00:00Z", ["5"])])], "  ")).toEqual({ lists: [], byNetwork: new Map() });
    expect(shell.callsOf("cell_site_db")).toEqual([]);
  });
});

describe("the per-person lookup", () => {
  const lists = [listOf("1", "2024-01", { "100": { latitude: 40, longitude: -75, azimuth: 90 } })];

  test("places come from the chosen list, keyed by tower, the same object for the same cell and time", () => {
    const target = person("t", [record("r", "2024-03-15T10:00:00Z", ["100", "101"])], [{ cell: "101", latitude: 40.00003, longitude: -75 }]);
    const [placed] = withPlaceLookups([target], new Map([["tmobile", lists]]));
    const first = placed.lookup!("100", "2024-03-15T10:00:00Z");
    expect(placed.lookup!("100", "2024-03-15T10:00:00Z")).toBe(first);
    expect(first).toMatchObject({ list: "January 2024", list_id: "1", azimuth: 90 });
    // The return's own place of 101 stands 3 m away: one tower.
    const second = placed.lookup!("101", "2024-03-15T10:00:00Z")!;
    expect(second.tower_key).toBe(first!.tower_key);
    expect(towerListValue(placed, placed.events[0])).toEqual({ value: "January 2024", after: false });
  });

  test("a pin on a cell chooses its list for every record", () => {
    const later = listOf("2", "2024-08", { "100": { latitude: 41, longitude: -75 } });
    const target = person("t", [record("r", "2024-03-15T10:00:00Z", ["100"])]);
    const [placed] = withPlaceLookups([target], new Map([["tmobile", [...lists, later]]]), { pins: new Map([["tmobile|100", "2"]]) });
    const place = placed.lookup!("100", "2024-03-15T10:00:00Z") as ChosenPlace;
    expect(placeLabel(place)).toBe("August 2024 (chosen)");
    expect(towerListValue(placed, placed.events[0])).toMatchObject({ after: true });
  });

  test("a cell no list holds is placed from another return of the network, the target's own number first", () => {
    const target = person("t", [record("r", "2024-03-15T10:00:00Z", ["555"])], [], { productionDate: "2024-03-20" });
    const other = (key: string, number: string, productionDate: string, latitude: number) =>
      person(key, [], [{ cell: "555", latitude, longitude: -75, source: "cells.xlsx" }], { number, productionDate });
    const people = [target, other("near", "5550000000", "2024-03-16", 1), other("same", "15551234567", "2023-01-01", 2), other("dish", "5551234567", "2024-03-15", 3)];
    people[3] = { ...people[3], carrier: "dish", network: "dish" };
    // Its only list is two years old, and Use Records for All is on.
    const old = listOf("1", "2022-01", { "555": { latitude: 9, longitude: 9 } });
    const [placed] = withPlaceLookups(people, new Map([["tmobile", [old]]]), { farUseRecords: true });
    const place = placed.lookup!("555", "2024-03-15T10:00:00Z") as ChosenPlace;
    expect(place).toMatchObject({ latitude: 2, records_from: { carrier: "tmobile", label: "same", source: "cells.xlsx", production: "2023-01-01" } });
    expect(placeLabel(place)).toBe("T-Mobile return same (far)");
    expect(borrowedNote(place)).toBe(
      "No T-Mobile cell site list from three months before this record to two months after holds this cell, and this record's own " +
        "return gives no place for it. Placed from the T-Mobile return for same (cells.xlsx), produced 2023-01-01: T-Mobile's own " +
        "location for the cell as of that production.",
    );
    expect(placeProvenance(place, "tmobile")).toBe("T-Mobile return for same's own locations, cells.xlsx, produced 2023-01-01; no T-Mobile list in the database holds it");
    expect(farNote(place)).toContain("placed from the return's own location, as Use Records for All");
  });

  test("a list far from the record is labelled so, and its note says why", () => {
    const target = person("t", [record("r", "2024-03-15T10:00:00Z", ["100"])], [{ cell: "100", latitude: 41, longitude: -75 }], {
      productionDate: "2024-06-13",
    });
    const yearBefore = new Map([["tmobile", [listOf("1", "2023-02"), listOf("2", "2023-03-20")]]]);
    const [placed] = withPlaceLookups([target], yearBefore);
    const place = placed.lookup!("100", "2024-03-15T10:00:00Z") as ChosenPlace;
    expect(placeLabel(place)).toBe("March 20, 2023 (far)");
    expect(farNote(place)).toBe(
      "No list from three months before this record to two months after holds this cell, and no return produced within 60 days " +
        "of it gives its place: placed from the nearest list in time. Cell Site Review lists these cells, with Use Records for All.",
    );
    const [nearer] = withPlaceLookups([{ ...target, productionDate: "2024-04-14" }], yearBefore);
    expect(placeLabel(nearer.lookup!("100", "2024-03-15T10:00:00Z") as ChosenPlace)).toBe("Records");
  });

  test("a person no list or other return covers reads its own places", () => {
    const alone = person("t", [record("r", "2024-03-15T10:00:00Z", ["100"])], [{ cell: "100", latitude: 1, longitude: 2 }]);
    const [placed] = withPlaceLookups([alone], new Map([["att", lists]]));
    expect(placed.lookup).toBeUndefined();
    expect(towerListValue(placed, placed.events[0])).toEqual({
      value: "Records",
      after: false,
      title: "The return's own locations: no list in the database holds this cell",
    });
    expect(towerListValue(placed, record("x", "2024-03-15T10:00:00Z", ["9"]))).toEqual({ value: "Not in any list", after: false });
  });
});

describe("the database setting and the returns' cells", () => {
  test("the folder and upkeep are read from the tool's setting, unreadable values as none", () => {
    writeSetting(CELL_SITE_DB_SETTING, JSON.stringify({ folder: FOLDER, archive: true }));
    expect(readCellSiteDbSettings()).toEqual({ folder: FOLDER, maintain: true, archive: "" });
    writeSetting(CELL_SITE_DB_SETTING, "{not json");
    expect(readCellSiteDbSettings()).toEqual({ folder: "", maintain: true, archive: "" });
    writeSetting(CELL_SITE_DB_SETTING, null);
  });

  test("a change announced by the tool calls back until unsubscribed", () => {
    const changed = vi.fn();
    const stop = watchCellSiteDb(changed);
    window.dispatchEvent(new Event(CELL_SITE_DB_CHANGED));
    stop();
    window.dispatchEvent(new Event(CELL_SITE_DB_CHANGED));
    expect(changed).toHaveBeenCalledTimes(1);
  });

  test("each contributing profile's cells are added once; a failure is passed over", async () => {
    const shell = installMockShell();
    shell.handle("cell_site_db", ({ args }) => {
      const { carrier } = args as { carrier: string };
      if (carrier === "verizon") throw "The cell site database is being compacted.";
      return JSON.stringify([
        { month: "2024-03", list_id: 4, created: true, new_places: 12, cells: 12, new_files: 1 },
        { month: "2024-04", list_id: 5, created: false, new_places: 0, cells: 3, new_files: 0 },
      ]);
    });
    const contribution = (carrier: string) => ({ raw: { cell_site_contribution: { carrier, label: "Return", months: [], files: [] } } });
    const profiles = [contribution("tmobile"), { raw: {} }, contribution("verizon")];
    expect(await contributeReturnCells(profiles, { folder: FOLDER, maintain: true })).toEqual({ lists: 2, created: 1, newPlaces: 12 });
    expect(shell.callsOf("cell_site_db").map((c) => [c.action, (c.args as { folder: string }).folder])).toEqual([
      ["add_return_cells", FOLDER],
      ["add_return_cells", FOLDER],
    ]);
    expect(await contributeReturnCells(profiles, { folder: FOLDER, maintain: false })).toEqual({ lists: 0, created: 0, newPlaces: 0 });
    expect(shell.callsOf("cell_site_db")).toHaveLength(2);
  });
});
