import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import type { CellEvent, CellPlace, CellularPerson } from "../model/cellularBase";
import type { SavedCellularMap } from "../model/cellularMapSettings";
import { withPlaceLookups, type ListCells, type ListEntry } from "../model/cellPlacement";
import {
  cellsToLocate,
  emptyLocated,
  locateCells,
  NO_FOLDER,
  peerReviewHtml,
  recordSource,
  reviewTitle,
  sourceText,
  type LocatedSources,
  type PeerReviewInput,
} from "./peerReview";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
});

const LIST: ListEntry = {
  id: "7",
  carrier: "att",
  as_of: "2024-03",
  label: "March <sites>",
  source: "Carrier portal",
  files: [
    { path: "/lists/a<b>.csv", member: "", sha256: "aa11", rows: 10 },
    { path: "/lists/other.csv", member: "", sha256: "bb22", rows: 4 },
  ],
};
// A list added without row counts cannot be searched again.
const UNCOUNTED: ListEntry = { id: "8", carrier: "att", as_of: "2024-02", label: "February", files: [{ path: "/lists/feb.csv", sha256: "cc33" }] };

const listCells = (entry: ListEntry, cells: Record<string, Partial<CellPlace>>): ListCells => {
  const [y, m] = entry.as_of.split("-");
  return { entry, time: Date.UTC(+y, +m - 1, 1), cells: new Map(Object.entries(cells).map(([cell, p]) => [cell, { cell, ...p }])) };
};

const voice = (id: string, start: string, cells: string[], extra: Partial<CellEvent> = {}): CellEvent => ({
  id,
  kind: "voice",
  direction: "outgoing",
  start,
  duration: 75,
  other: "15550109876",
  cells: cells.map((cell) => ({ cell })),
  ...extra,
});

function target(events: CellEvent[]): CellularPerson {
  return {
    key: "15550101111",
    label: "(555) 010-1111",
    carrier: "att",
    network: "att",
    color: "#2563eb",
    events,
    places: new Map(),
    productionDate: "",
    number: "15550101111",
  };
}

/** The target with its cells placed from the lists given: 100 and 101 in March, 300 in February. */
function placed(events: CellEvent[], lists: ListCells[]) {
  return withPlaceLookups([target(events)], new Map([["att", lists]]));
}

const map = (id: string, name: string, mapped: string[], extra: Partial<SavedCellularMap> = {}): SavedCellularMap => ({
  id,
  name,
  savedAt: "2024-04-02T15:00:00Z",
  center: [41.88, -87.63],
  zoom: 13,
  mapped,
  ...extra,
});

describe("cells to locate", () => {
  const lists = [
    listCells(LIST, {
      "100": { latitude: 41.88, longitude: -87.63 },
      "101": { latitude: 41.89, longitude: -87.6 },
      "enb:5": { latitude: 41.9, longitude: -87.7, tower: true },
      // A cell the list lacks, placed at its eNodeB's tower.
      "1290": { latitude: 41.9, longitude: -87.7, tower: true },
    }),
    listCells(UNCOUNTED, { "300": { latitude: 41.7, longitude: -87.5 } }),
  ];
  const people = placed(
    [
      voice("f1:voice:1", "2024-03-05T10:00:00Z", ["101", "100"]),
      voice("f1:voice:2", "2024-03-06T10:00:00Z", ["300"]),
      // Named by its tower only: the list holds a cell of eNodeB 5.
      voice("f1:voice:3", "2024-03-07T10:00:00Z", ["enb:5"]),
      voice("f1:voice:4", "2024-03-07T11:00:00Z", ["1290"]),
    ],
    lists,
  );
  const key = (n: number) => `15550101111|f1:voice:${n}`;

  test("every tower when any chosen map draws them; a list without row counts is not searched", () => {
    const views = [map("a", "A", [key(1), key(2)], { handovers: "start" }), map("b", "B", [key(1)], { handovers: "all" })];
    expect(cellsToLocate(views, people, [LIST, UNCOUNTED])).toEqual([{ id: "7", cells: ["100", "101"] }]);
  });

  test("start towers when every map draws only those; the first map's picks win", () => {
    expect(cellsToLocate([map("a", "A", [key(1)], { handovers: "start" })], people, [LIST])).toEqual([{ id: "7", cells: ["101"] }]);
    const picked = [map("a", "A", [key(1)], { cellPicks: { [key(1)]: [1] } }), map("b", "B", [key(1)], { cellPicks: { [key(1)]: [0] } })];
    expect(cellsToLocate(picked, people, [LIST])).toEqual([{ id: "7", cells: ["100"] }]);
  });

  test("a place known only by its tower is looked for by the node, whether the record named the tower or a cell of it", () => {
    expect(cellsToLocate([map("a", "A", [key(3)])], people, [LIST])).toEqual([{ id: "7", cells: ["enb:5"] }]);
    expect(cellsToLocate([map("a", "A", [key(3), key(4)])], people, [LIST])).toEqual([{ id: "7", cells: ["enb:5"] }]);
  });
});

describe("locating through the database's job", () => {
  const lists = [{ id: "7", cells: ["100", "101"] }];
  const found = { cell: "100", path: "/lists/a<b>.csv", member: "", sha256: "aa11", sheet: "", row: 12 };

  test("a report before the job's number is kept, then the job's result fills the sources", async () => {
    const stages: string[] = [];
    let job: number | undefined;
    shell.handle("cell_site_db", ({ action, args }) => {
      expect({ action, args }).toEqual({ action: "locate_job", args: { folder: "/db", lists } });
      shell.emit("cell-site-db-progress", {
        job: 4,
        kind: "progress",
        progress: { stage: "Finding the cells in the list's files", list: "March", file: "a.csv", rows: 1200, cells: 0, bytes_done: 0, bytes_total: 0 },
      });
      setTimeout(
        () => shell.emit("cell-site-db-progress", { job: 4, kind: "done", result: [{ list_id: 7, found: [found], missing: ["101"], problems: [], cancelled: false }] }),
        0,
      );
      return { job: 4 };
    });
    const located = await locateCells("/db", lists, { onJob: (n) => (job = n), onStage: (s) => stages.push(s) });
    expect(job).toBe(4);
    expect(stages).toEqual(["March: a.csv, 1,200 rows read"]);
    expect(located?.cells.get("7|100")).toEqual(found);
    expect(located?.missing.get("7")).toEqual(["101"]);
    expect(located?.failed).toBe("");
  });

  test("a failure without text, no folder, a cancelled list and a stop", async () => {
    shell.handle("cell_site_db", () => {
      setTimeout(() => shell.emit("cell-site-db-progress", { job: 5, kind: "error" }), 0);
      return { job: 5 };
    });
    expect((await locateCells("/db", lists))?.failed).toBe("That could not be done.");
    // Stopped by the user: the error the stop brings is no reason to write a page.
    expect(await locateCells("/db", lists, { stopped: () => true })).toBeNull();

    shell.handle("cell_site_db", () => {
      setTimeout(() => shell.emit("cell-site-db-progress", { job: 6, kind: "done", result: [{ list_id: 7, found: [], missing: [], problems: [], cancelled: true }] }), 0);
      return { job: 6 };
    });
    expect(await locateCells("/db", lists)).toBeNull();

    const asked = shell.callsOf("cell_site_db").length;
    expect((await locateCells("", lists))?.failed).toBe(NO_FOLDER);
    expect(await locateCells("", [])).toEqual(emptyLocated());
    expect(shell.callsOf("cell_site_db").length).toBe(asked);
  });
});

describe("the page", () => {
  const lists = [listCells(LIST, { "100": { latitude: 41.88, longitude: -87.63, azimuth: 120, site_name: "Lakeside" } })];
  const shared = voice("f1:voice:1", "2024-03-05T10:00:00Z", ["100"], { items: [14] });
  const onlyB = voice("f1:voice:2", "2024-03-05T11:00:00Z", ["100"], { items: [15] });
  const people = placed([shared, onlyB], lists);
  const key = (e: CellEvent) => `15550101111|${e.id}`;
  const maps = [map("a", "Morning & noon", [key(shared)]), map("b", 'The "late" map', [key(shared), key(onlyB)], { handovers: "start" })];
  const located: LocatedSources = {
    ...emptyLocated(),
    cells: new Map([["7|100", { cell: "100", path: "/lists/a<b>.csv", member: "", sha256: "aa11", sheet: "", row: 12 }]]),
  };
  const input = (extra: Partial<PeerReviewInput> = {}): PeerReviewInput => ({
    title: reviewTitle(maps, people),
    prepared: "April 3, 2024 at 9:00 AM",
    zoneLabel: "Central <CT>",
    maps,
    people,
    places: [],
    names: { "15550109876": "Bob & Co" },
    formatTime: (iso) => `at ${iso}`,
    lists: [LIST],
    located,
    ...extra,
  });
  const parse = (html: string) => new DOMParser().parseFromString(html, "text/html");
  const rowsOf = (root: Element) => [...root.querySelectorAll("tbody tr")].map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent ?? ""));

  test("a record in two maps: under each map with the other in Also in, once by target with both", () => {
    const doc = parse(peerReviewHtml(input()));
    const sections = [...doc.querySelectorAll(".map-section")];
    expect(sections.map((s) => s.querySelector("h2")?.textContent)).toEqual(["Map: Morning & noon", 'Map: The "late" map']);
    expect(rowsOf(sections[0]).map((r) => r[0])).toEqual(['The "late" map']);
    expect(rowsOf(sections[1]).map((r) => r[0])).toEqual(["Morning & noon", ""]);
    expect(sections[1].querySelector(".note")?.textContent).toBe("Saved at 2024-04-02T15:00:00Z. 2 records of the numbers in this review; each record's start tower drawn.");
    const byTarget = rowsOf(doc.querySelector("div.by-target")!);
    expect(byTarget.map((r) => r[0])).toEqual(['Morning & noon, The "late" map', 'The "late" map']);
    const [row] = byTarget;
    expect(row.slice(1)).toEqual([
      "at 2024-03-05T10:00:00Z2024-03-05 10:00:00 UTC",
      "VoiceOutgoing",
      "(555) 010-9876 (Bob & Co)",
      "1:15",
      "0-100 (AT&T list March 2024)a<b>.csv, line 12",
      "ReportAU_f1.txt (Voice)Item 14",
    ]);
    expect(doc.title).toBe("Peer Review: (555) 010-1111");
    expect(doc.querySelector("h4")?.textContent).toBe("Calls 1");
  });

  test("every text stays text: a list file named with markup, the list's label, the zone", () => {
    const html = peerReviewHtml(input());
    const doc = parse(html);
    expect(doc.querySelector("b > b, a, img, sites")).toBeNull();
    expect(doc.body.textContent).toContain("Times are shown in Central <CT>, with UTC beneath.");
    const [listRow] = rowsOf([...doc.querySelectorAll("table")].at(-1)!);
    expect(listRow).toEqual(["AT&T", "March 2024", "March <sites>Carrier portal", "a<b>.csv1 cell used · SHA-256 aa11The list's other 1 file placed none of these cells."]);
    // Attributes are double-quoted: no single-quoted or bare attribute value.
    expect(html).not.toMatch(/=\s*'|<[a-z]+ [a-z-]+=[^"\s>]/);
  });

  test("lists whose files were not looked in say why, in the failure's words or plainly", () => {
    const lastRow = (located: LocatedSources) => rowsOf([...parse(peerReviewHtml(input({ located }))).querySelectorAll("table")].at(-1)!)[0][3];
    expect(lastRow(emptyLocated(NO_FOLDER))).toBe(
      "a<b>.csvSHA-256 aa11other.csvSHA-256 bb22Which of these files the cells came from is not known: no cell site database folder is set.",
    );
    expect(lastRow(emptyLocated())).toMatch(/is not known: the files were not looked in\.$/);
    expect(lastRow({ ...emptyLocated(), problems: new Map([["7", ["other.csv is gone", "a<b>.csv changed"]]]) })).toMatch(/is not known: other\.csv is gone; a<b>\.csv changed\.$/);
  });

  test("a toll record's other party is explained once, found from either side", () => {
    const boost: CellularPerson = {
      ...target([]),
      key: "boost:15550101111",
      carrier: "boost",
      network: "dish",
      events: [
        voice("b1", "2024-03-05T12:00:00Z", [], {
          file: "usage.xlsx",
          items: [3],
          other: "15550104444",
          other_from: { carrier: "att", id: "t:toll:1", duration: 62 },
        }),
      ],
    };
    const toll = voice("t:toll:1", "2024-03-05T12:00:00Z", [], {
      duration: 62,
      other: "15550104444",
      unplaced: "toll_record",
      items: [9],
      names_other_for: [{ carrier: "boost", id: "b1" }],
    });
    const all = [boost, { ...target([toll]) }];
    const both = [map("a", "A", ["boost:15550101111|b1", `15550101111|${toll.id}`])];
    const doc = parse(peerReviewHtml(input({ maps: both, people: all, title: "T" })));
    const heading = [...doc.querySelectorAll("h2")].find((h) => h.textContent === "How records were combined")!;
    const table = heading.nextElementSibling!.nextElementSibling!;
    expect(rowsOf(table)).toEqual([
      [
        "Same call: other party taken",
        "Boost Mobile: usage.xlsx, Row 3at 2024-03-05T12:00:00Z; 75 s; Outgoing; cell on none",
        "AT&T: ReportAU_t.txt (Voice), Item 9at 2024-03-05T12:00:00Z; 62 s; Outgoing",
        "Same second",
        "(555) 010-4444",
      ],
    ]);
    expect(doc.body.textContent).toContain("Other party from AT&T's toll record: ReportAU_t.txt (Voice), Item 9. See How records were combined.");
  });
});

describe("where a record is in the carrier's files", () => {
  test.each([
    ["att", { id: "A12:voice:3", kind: "voice", items: [3, 4] }, "ReportAU_A12.txt (Voice), Items 3, 4"],
    ["att", { id: "A12:sms:1", kind: "sms", email: true, item: 8 }, "ReportAU_A12.txt (SMS-Email), Item 8"],
    ["att", { id: "A12:ta:1", kind: "ta", item: 2, also: [{ file: "toll records A9", item: 5, kind: "voice" }] }, "ReportTA_A12.txt, Item 2; also toll records A9 Item 5"],
    ["att", { id: "A12:nelos:4", kind: "location", item: 1 }, "ReportNelos_A12.txt, Item 1"],
    ["att", { id: "A12:location:4", kind: "location" }, "ReportLoc_A12.txt"],
    ["tmobile", { id: "r9", kind: "data", file: "usage.xlsx", items: [41] }, "usage.xlsx, Row 41"],
    ["boost", { id: "r10", kind: "voice" }, "r10"],
  ] as const)("%s %j", (carrier, event, text) => {
    expect(sourceText(recordSource({ carrier }, event as unknown as CellEvent))).toBe(text);
  });
});
