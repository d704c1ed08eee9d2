import { describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "./cellularBase";
import { recordNotes } from "./cellularRecords";
import { foldSubpoenaTolls, otherFromDetail, otherFromNote, otherPartyFootnote, pairTollRecords, possibleMatchText, subpoenaAndWarrant } from "./tollPairing";

const TARGET = "5551234567";

function person(key: string, carrier: string, events: CellEvent[], extra: Partial<CellularPerson> = {}): CellularPerson {
  return { key, label: key, carrier, network: carrier, color: "#000", events, places: new Map(), productionDate: "", number: TARGET, ...extra };
}

const call = (id: string, start: string, duration?: number, extra: Partial<CellEvent> = {}): CellEvent => ({
  id,
  kind: "voice",
  direction: "outgoing",
  start: `2024-05-01T${start}Z`,
  ...(duration === undefined ? {} : { duration }),
  ...extra,
});

const toll = (id: string, start: string, duration: number | undefined, other: string, extra: Partial<CellEvent> = {}) =>
  call(id, start, duration, { other, unplaced: "toll_record", ...extra });

const pair = (boost: CellEvent[], att: CellEvent[]) => {
  const [b, a] = pairTollRecords([person("boost", "boost", boost), person("att", "att", att)]);
  return { boost: b.events, att: a.events };
};

describe("pairing with toll records", () => {
  test("the same second and durations within 3 s: taken in the first pass, with no offset", () => {
    const { boost, att } = pair([call("b1", "12:00:00", 60)], [toll("a1", "12:00:00", 62, "15559876543")]);
    expect(boost[0]).toMatchObject({ other: "15559876543", other_from: { carrier: "att", id: "a1", duration: 62 } });
    expect(boost[0].other_from).not.toHaveProperty("offset");
    expect(att[0].names_other_for).toEqual([{ carrier: "boost", id: "b1" }]);
    expect(otherFromNote(boost[0])).toBe("Other party from AT&T's toll record");
    expect(otherFromDetail(boost[0], (t) => t)).toBe(
      "This carrier's record does not name the other party. AT&T's toll records hold the same call with the target's number - " +
        "outgoing, at 2024-05-01T12:00:00Z, lasting 60 s here and 62 s there - and name (555) 987-6543. AT&T's toll record: a1.",
    );
  });

  test("a second apart and ending the same second: taken in the second pass", () => {
    const { boost, att } = pair([call("b1", "12:00:00", 60)], [toll("a1", "12:00:01", 59, "15559876543")]);
    expect(boost[0].other_from).toEqual({ carrier: "att", id: "a1", duration: 59, offset: 1 });
    expect(att[0].names_other_for).toEqual([{ carrier: "boost", id: "b1", offset: -1 }]);
    expect(otherFromNote(boost[0])).toBe("Other party from AT&T's toll record (1 s apart)");
    expect(otherFromDetail(boost[0], (t) => t)).toContain(
      "outgoing, starting 1 s later there than here (2024-05-01T12:00:00Z here: the two carriers' clocks), and ending the same second (60 s here, 59 s there)",
    );
    expect(recordNotes(person("att", "att", att), att[0], (t) => t)).toContain("Names the other party for Boost Mobile's record of the same call (1 s apart)");
  });

  test.each([
    ["neither connected, a second apart", call("b1", "12:00:00", undefined, { direction: "incoming" }), toll("a1", "12:00:01", undefined, "1", { direction: "incoming" }), true],
    ["one connected, one not", call("b1", "12:00:00", 0), toll("a1", "12:00:01", 40, "1"), false],
    ["durations 4 s apart, same second", call("b1", "12:00:00", 60), toll("a1", "12:00:00", 64, "1"), false],
    ["ends a second apart", call("b1", "12:00:00", 60), toll("a1", "12:00:01", 60, "1"), false],
    ["another direction", call("b1", "12:00:00", 60), toll("a1", "12:00:00", 60, "1", { direction: "incoming" }), false],
    ["a text a second apart", call("b1", "12:00:00", undefined, { kind: "sms" }), toll("a1", "12:00:01", undefined, "1", { kind: "sms" }), true],
    ["a record that names its other party", call("b1", "12:00:00", 60, { other: "2" }), toll("a1", "12:00:00", 60, "1"), false],
  ])("%s: taken %s", (_, candidate, tollRecord, taken) => {
    const { boost } = pair([candidate], [tollRecord]);
    expect(boost[0].other_from !== undefined).toBe(taken);
  });

  test("a toll record in the target's own return is not another return's", () => {
    const own = person("boost", "boost", [call("b1", "12:00:00", 60), toll("b2", "12:00:00", 60, "1")]);
    expect(pairTollRecords([own])[0]).toBe(own);
  });

  test("two fitting toll records naming different numbers: neither taken; those within 2 s are possible matches", () => {
    const { boost, att } = pair(
      [call("b1", "12:00:00", 60)],
      [toll("a1", "12:00:00", 60, "15550000001"), toll("a2", "12:00:00", 60, "15550000002"), toll("a3", "12:00:02", 58, "15550000003"), toll("a4", "12:00:03", 57, "15550000004")],
    );
    expect(boost[0].other).toBeUndefined();
    expect(possibleMatchText(boost[0])).toBe(
      "Possible match: AT&T's toll record to (555) 000-0001, 0 s later, 60 s; not taken · " +
        "Possible match: AT&T's toll record to (555) 000-0002, 0 s later, 60 s; not taken · " +
        "Possible match: AT&T's toll record to (555) 000-0003, 2 s later, 58 s; not taken",
    );
    expect(possibleMatchText(att[2])).toBe("Possible match: Boost Mobile's record 2 s earlier, 60 s; its other party not taken from this");
    expect(att[3].possibly_for).toBeUndefined();
  });

  test("a toll record used once is offered to no other record, not even as a possible match", () => {
    const { boost } = pair([call("b1", "12:00:00", 60), call("b2", "12:00:00", 61), call("b3", "12:00:01", 61)], [toll("a1", "12:00:00", 60, "15550000001")]);
    expect(boost.map((e) => e.other_from?.id)).toEqual(["a1", undefined, undefined]);
    expect(boost[1].possible_others).toBeUndefined();
    expect(boost[2].possible_others).toBeUndefined();
  });

  test("of toll records a second either side naming one number, the earlier is taken", () => {
    const { boost, att } = pair(
      [call("b1", "12:00:01", undefined, { kind: "sms" })],
      [toll("a2", "12:00:02", undefined, "1", { kind: "sms" }), toll("a1", "12:00:00", undefined, "+1", { kind: "sms" })],
    );
    expect(boost[0].other_from).toEqual({ carrier: "att", id: "a1", offset: -1 });
    expect(att.map((e) => e.possibly_for)).toEqual([undefined, undefined]);
  });

  test("other location sources and unreadable times take no part; nothing to pair leaves the people as they were", () => {
    const people = [
      person("boost", "boost", [call("b1", "12:00:00", 60), { ...call("b2", "", 60), start: "soon" }]),
      person("src:x", "other", [toll("p1", "12:00:00", 60, "1")], { source: { profileKey: "x", provider: "flock", account: "", rated: false } }),
      person("att", "att", [{ ...toll("a1", "", 60, "1"), start: "later" }]),
    ];
    expect(pairTollRecords(people)).toBe(people);
  });

  test("footnotes for one or several carrier pairs", () => {
    expect(
      otherPartyFootnote([
        { from: "att", own: "boost" },
        { from: "att", own: "boost" },
      ]),
    ).toBe("* Other party from AT&T's toll records; Boost Mobile's record does not name it.");
    expect(
      otherPartyFootnote([
        { from: "att", own: "boost" },
        { from: "verizon", own: "tmobile" },
      ]),
    ).toBe("* Other party from another carrier's toll records (AT&T's, for Boost Mobile; Verizon's, for T-Mobile); the record's own carrier does not name it.");
  });
});

describe("subpoena copies", () => {
  const warrant = [
    call("warrant.csv:1", "12:00:00", 60, { other: "1" }),
    { id: "warrant.csv:2", kind: "data", start: "2024-05-01T12:00:00Z", duration: 30, apn: "vzw" },
    call("warrant.csv:3", "12:00:00", 60, { other: "1" }),
  ];

  test("a subpoena toll record repeating a warrant record folds into the first such record, once per file and item", () => {
    const events = foldSubpoenaTolls([
      ...warrant,
      call("sub.csv:9", "12:00:00", 0, { other: "1", unplaced: "subpoena_toll", items: [9, 10] }),
      call("sub.csv:9b", "12:00:00", 0, { other: "1", unplaced: "subpoena_toll", items: [9] }),
      { id: "sub.csv:4", kind: "data", start: "2024-05-01T12:00:00Z", duration: 30, apn: "vzw", unplaced: "subpoena_toll" },
      call("sub.csv:5", "12:00:05", 0, { other: "1", unplaced: "subpoena_toll", item: 5 }),
    ]);
    expect(events.map((e) => e.id)).toEqual(["warrant.csv:1", "warrant.csv:2", "warrant.csv:3", "sub.csv:5"]);
    expect(events[0].also).toEqual([{ file: "toll records sub.csv", item: 9, kind: "voice" }]);
    expect(events[1].also).toEqual([{ file: "toll records sub.csv", item: 0, kind: "data" }]);
    expect(events[2].also).toBeUndefined();
  });

  test("without subpoena records, or without repeats, the list is the same list", () => {
    expect(foldSubpoenaTolls(warrant)).toBe(warrant);
    const lone = [...warrant, call("sub.csv:5", "12:00:05", 0, { other: "1", unplaced: "subpoena_toll" })];
    expect(foldSubpoenaTolls(lone)).toBe(lone);
  });

  test.each([
    [[{ matter_id: "A", toll_records: 3 }, { matter_id: "B" }], [], true],
    [[{ matter_id: "A" }, { matter_id: "B" }], [{ id: "x", kind: "voice", unplaced: "subpoena_toll" }], true],
    [[{ matter_id: "A", toll_records: 3 }, { matter_id: "A" }], [], false],
    [[{ matter_id: "A" }, { matter_id: "B", toll_records: [] }], [], false],
  ])("returns %o with events %o: subpoena and warrant %s", (returns, events, expected) => {
    expect(subpoenaAndWarrant({ raw: { cellular_returns: returns, cell_events: events } })).toBe(expected);
  });
});
