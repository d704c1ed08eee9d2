import { describe, expect, test } from "vitest";
import { shownTime } from "../../../model/zones";
import { buildTowerSites, recordKey, type CellEvent, type CellPlace, type CellularPerson } from "../../model/cellularRecords";
import {
  calloutBlocks,
  calloutFootnote,
  calloutParts,
  calloutTitle,
  calloutValue,
  lineText,
  recordTowers,
  type CalloutActivity,
  type CalloutColumn,
  type CalloutOptions,
} from "./calloutLines";

const place = (cell: string, latitude: number, azimuth?: number): CellPlace => ({ cell, latitude, longitude: -87.6, azimuth, beamwidth: 120 });

function person(events: CellEvent[], extra: Partial<CellularPerson> = {}): CellularPerson {
  const places = new Map(["C1", "C2", "C3", "C4", "C5"].map((cell, i) => [cell, place(cell, 41.8 + i * 0.01, 90 * i)] as const));
  return { key: "p1", label: "(555) 010-1111", carrier: "att", network: "att", color: "#2563eb", events, places, productionDate: "", number: "15550101111", ...extra };
}

const options = (more: Partial<CalloutOptions> = {}): CalloutOptions => ({
  formatTime: (iso) => shownTime(iso, "UTC"),
  durationStyle: "mmss",
  overrides: {},
  tollMarks: true,
  ...more,
});

const activity = (p: CellularPerson, event: CellEvent, order = 0, cellPlace?: CellPlace): CalloutActivity => ({
  person: p,
  event,
  cell: cellPlace?.cell,
  place: cellPlace,
  order,
  carrier: p.carrier,
  at: event.start ?? "",
});

const LINE: CalloutColumn[] = ["time", "direction", "type", "other", "duration"];

describe("a callout line", () => {
  const call: CellEvent = { id: "v1", kind: "voice", direction: "outgoing", start: "2024-03-01T10:00:05Z", duration: 75, other: "5550109876", cells: [{ cell: "C1" }] };
  const p = person([call]);

  test("a direction and its type read as one part, joined by the chosen separator", () => {
    const parts = calloutParts(LINE, activity(p, call), options());
    expect(parts.map((part) => part.key)).toEqual(["time", "kind", "other", "duration"]);
    expect(lineText(parts, ",")).toBe("10:00:05 AM UTC, Outgoing Voice, (555) 010-9876, 1:15");
    expect(lineText(parts, ";")).toBe("10:00:05 AM UTC; Outgoing Voice; (555) 010-9876; 1:15");
  });

  test.each([
    ["a last distance ends with a period", ["type", "distance"], "Signaling, 0.42 mi."],
    ["a distance before other parts has none", ["distance", "type"], "0.42 mi, Signaling"],
    ["empty values are left out", ["direction", "other", "duration", "type", "azimuth", "distance"], "Signaling, 90°, 0.42 mi."],
  ] as const)("%s", (_name, columns, text) => {
    const signal: CellEvent = { id: "t1", kind: "ta", start: "2024-03-01T10:00:00Z", ta_metres: 676, cells: [{ cell: "C2" }] };
    const q = person([signal]);
    expect(lineText(calloutParts(columns, activity(q, signal, 0, q.places.get("C2")), options()), ",")).toBe(text);
  });

  test("an other party from a toll record is starred before its name, and only with the marks on", () => {
    const paired: CellEvent = { ...call, other_from: { carrier: "att", id: "toll:1", duration: 75 } };
    const names = new Map([["15550109876", "Bob"]]);
    expect(calloutValue("other", activity(p, paired), options({ names }))).toBe("(555) 010-9876* (Bob)");
    expect(calloutValue("other", activity(p, paired), options({ tollMarks: false }))).toBe("(555) 010-9876");
  });

  test("a handover's line has no duration; a seconds style and an override's azimuth are used", () => {
    const handed = activity(p, call, 1, place("C3", 41.9, 10));
    expect(calloutValue("duration", handed, options())).toBe("");
    expect(calloutValue("duration", activity(p, call), options({ durationStyle: "seconds" }))).toBe("75 s");
    expect(calloutValue("azimuth", handed, options({ overrides: { C3: { azimuth: 200 } } }))).toBe("200°");
  });

  test("a Verizon data session with an end reads as a span, with no duration", () => {
    const session: CellEvent = { id: "d1", kind: "data", start: "2024-03-01T23:59:00Z", duration: 120, charging_id: "77", cells: [{ cell: "C1" }] };
    const q = person([session], { carrier: "verizon", network: "verizon" });
    expect(calloutValue("time", activity(q, session), options())).toBe("Between 11:59:00 PM and March 2, 2024 12:01:00 AM UTC");
    expect(calloutValue("duration", activity(q, session), options())).toBe("");
  });
});

describe("handover marks between towers", () => {
  // Towers are numbered by first use: C1, C2, C3 at 08:00-08:20, C4 at 08:30 and C5 when the third record reached it.
  const events: CellEvent[] = [
    { id: "r1", kind: "voice", direction: "outgoing", start: "2024-03-01T08:00:00Z", cells: [{ cell: "C1" }] },
    { id: "r2", kind: "voice", direction: "outgoing", start: "2024-03-01T08:10:00Z", cells: [{ cell: "C2" }] },
    { id: "r3", kind: "voice", direction: "outgoing", start: "2024-03-01T08:20:00Z", duration: 1500, cells: [{ cell: "C3" }, { cell: "C5", at: "2024-03-01T08:40:00Z" }] },
    { id: "r4", kind: "voice", direction: "incoming", start: "2024-03-01T08:30:00Z", cells: [{ cell: "C4" }, { cell: "C4" }] },
  ];
  const p = person(events);
  const sites = buildTowerSites([p], new Set(events.map((e) => recordKey(p, e))), "all");
  const towers = recordTowers(sites);
  const handover = (tower: number, id: string) => {
    const a = sites[tower - 1].activities.find((x) => x.event.id === id)!;
    return calloutValue("handover", a, options({ towers }));
  };

  test("the starting tower names where the record went, the handover's tower where it began", () => {
    expect(sites.map((s) => s.cells[0])).toEqual(["C1", "C2", "C3", "C4", "C5"]);
    expect(handover(3, "r3")).toBe("H1 → T5");
    expect(handover(5, "r3")).toBe("H1 ← T3");
  });

  test("a record that stayed on one tower has no arrows, and its start has no handover value", () => {
    const onFour = sites[3].activities.filter((a) => a.event.id === "r4").map((a) => calloutValue("handover", a, options({ towers })));
    expect(onFour).toEqual(["", "H1"]);
    expect(handover(1, "r1")).toBe("");
  });

  test("the title names the site's cells", () => {
    expect(calloutTitle(sites[0])).toBe("CID C1");
    expect(calloutTitle({ ...sites[0], cells: ["12345", "C1"] })).toBe("CIDs 48-57, C1");
  });
});

describe("the callout's views", () => {
  const signal = (id: string, start: string, metres: number, cell = "C2"): CellEvent => ({ id, kind: "ta", start, ta_metres: metres, cells: [{ cell }] });
  const input = (p: CellularPerson, view: 1 | 2 | 3, places: Record<string, CellPlace> = {}) => ({
    activities: p.events.map((e) => activity(p, e, 0, places[e.id] ?? p.places.get(e.cells?.[0]?.cell ?? ""))),
    view,
    columns: LINE,
    options: options(),
    separator: "," as const,
    basis: () => undefined,
  });

  test("view 2 of only signaling is just the signaling summary", () => {
    const p = person([signal("t1", "2024-03-01T10:00:00Z", 676)]);
    expect(calloutBlocks(input(p, 2))).toEqual([
      { kind: "heading", text: "Signaling" },
      { kind: "summary", key: "p1|90", lines: ["At 10:00:00 AM UTC, 1 signaling event", "Range 0.42 mi."], color: "#2563eb", title: p.label },
    ]);
  });

  test("view 2 heads the calls and texts by kind and sums the signaling per azimuth, naming it when there are several", () => {
    const p = person([
      { id: "s1", kind: "sms", direction: "incoming", start: "2024-03-01T09:00:00Z", other: "5550109876", cells: [{ cell: "C2" }] },
      { id: "v1", kind: "voice", direction: "outgoing", start: "2024-03-01T09:30:00Z", other: "5550109876", cells: [{ cell: "C2" }] },
      signal("t1", "2024-03-01T10:00:00Z", 676),
      signal("t2", "2024-03-01T10:05:00Z", 900),
      signal("t3", "2024-03-01T10:10:00Z", 400, "C3"),
    ]);
    const blocks = calloutBlocks(input(p, 2));
    expect(blocks.filter((b) => b.kind === "heading").map((b) => b.kind === "heading" && b.text)).toEqual(["Voice and SMS", "Signaling"]);
    expect(blocks.flatMap((b) => (b.kind === "summary" ? [b.lines] : []))).toEqual([
      ["Between 10:00:00 AM UTC and 10:05:00 AM UTC, 2 signaling events on 90°", "Range 0.42 mi. - 0.56 mi."],
      ["At 10:10:00 AM UTC, 1 signaling event on 180°", "Range 0.25 mi."],
    ]);
  });

  test("view 3 counts each record once and gives the range per azimuth", () => {
    const call: CellEvent = { id: "v1", kind: "voice", direction: "outgoing", start: "2024-03-01T09:30:00Z", cells: [{ cell: "C2" }, { cell: "C2" }] };
    const p = person([call, signal("t1", "2024-03-01T10:00:00Z", 676), signal("t2", "2024-03-01T10:05:00Z", 400, "C3")]);
    const activities = [
      activity(p, call, 0, p.places.get("C2")),
      activity(p, call, 1, p.places.get("C2")),
      ...p.events.slice(1).map((e) => activity(p, e, 0, p.places.get(e.cells![0].cell))),
    ];
    const blocks = calloutBlocks({ ...input(p, 3), activities });
    expect(blocks[0]).toEqual({ kind: "date", text: "March 1, 2024" });
    expect(blocks[1].kind === "summary" && blocks[1].lines).toEqual([
      "From 9:30:00 AM UTC to 10:05:00 AM UTC, 1 voice call and 2 signaling events",
      "Range on 90°: 0.42 mi.",
      "Range on 180°: 0.25 mi.",
    ]);
  });

  test("the toll footnote covers the listed records, and not the signaling summed up in view 2", () => {
    const paired = { carrier: "att", id: "toll:1" };
    const p = person([], { carrier: "boost" });
    const call = activity(p, { id: "v1", kind: "voice", start: "2024-03-01T09:00:00Z", other: "1", other_from: paired });
    const odd = activity(p, { id: "t1", kind: "ta", start: "2024-03-01T09:00:00Z", other: "1", other_from: paired });
    expect(calloutFootnote([call], 1, LINE, true)).toBe("* Other party from AT&T's toll records; Boost Mobile's record does not name it.");
    expect(calloutFootnote([odd], 2, LINE, true)).toBe("");
    expect(calloutFootnote([call], 3, LINE, true)).toBe("");
    expect(calloutFootnote([call], 1, ["time"], true)).toBe("");
  });
});
