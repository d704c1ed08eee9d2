import { describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { callFlows, contactFrequency, duplicatesText, flowNotes, flowText, inPeriod, matchesSearch, type Period } from "./contactFlows";

const A = "15550000001";
const B = "15550000002";
const C = "15550000003";

const person = (key: string, number: string, events: Array<Partial<CellEvent>>, extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: number,
  carrier: "att",
  network: "att",
  color: "#1d4ed8",
  events: events.map((e, i) => ({ id: `${key}-${i}`, kind: "voice", ...e })),
  places: new Map(),
  productionDate: "",
  number,
  ...extra,
});

const at = (clock: string) => `2024-05-01T${clock}Z`;
const call = (direction: "outgoing" | "incoming", other: string, clock: string, duration?: number, extra: Partial<CellEvent> = {}): Partial<CellEvent> => ({
  kind: "voice",
  direction,
  other,
  start: at(clock),
  ...(duration === undefined ? {} : { duration }),
  ...extra,
});
const ALL: Period = {};

describe("call flows", () => {
  // Each case: A's records, B's records, and what A → B then holds.
  test.each([
    {
      name: "both ends of one call (61 s and 63 s) count once, as the longer",
      a: [call("outgoing", B, "10:00:05", 61)],
      b: [call("incoming", A, "10:00:20", 63)],
      text: "1 call (1:03)",
      duplicates: 1,
    },
    {
      name: "ends that disagree by more than 5 s are still one call when nothing pairs better",
      a: [call("outgoing", B, "10:00:05", 61)],
      b: [call("incoming", A, "10:00:40", 70)],
      text: "1 call (1:10)",
      duplicates: 1,
    },
    {
      name: "a talk end pairs with the talk of the other return, not with the attempt beside it",
      a: [call("outgoing", B, "10:00:00", 60), call("outgoing", B, "10:00:30", 0)],
      b: [call("incoming", A, "10:00:05", 62)],
      text: "1 call (1:02), 1 attempt",
      duplicates: 1,
    },
    {
      name: "two calls in one return are never joined, however close",
      a: [call("outgoing", B, "10:00:00", 30), call("outgoing", B, "10:00:40", 20)],
      b: [],
      text: "2 calls (0:50)",
      duplicates: 0,
    },
    {
      name: "ends more than two minutes apart are two calls",
      a: [call("outgoing", B, "10:00:00", 30)],
      b: [call("incoming", A, "10:02:01", 30)],
      text: "2 calls (1:00)",
      duplicates: 0,
    },
    {
      name: "messages join their other end too, and the kinds are kept apart",
      a: [call("outgoing", B, "10:00:00", undefined, { kind: "sms" }), call("outgoing", B, "10:00:01", undefined, { kind: "mms" })],
      b: [call("incoming", A, "10:00:02", undefined, { kind: "sms" })],
      text: "1 SMS, 1 MMS",
      duplicates: 1,
    },
  ])("$name", ({ a, b, text, duplicates }) => {
    const summary = callFlows([person("a", A, a), person("b", B, b)], [A, B], ALL);
    const ab = summary.flows.find((f) => f.from === A && f.to === B)!;
    expect(flowText(ab)).toBe(text);
    expect(summary.flows.filter((f) => f !== ab)).toEqual([]);
    expect(summary.duplicates).toBe(duplicates);
    expect(summary.counted + summary.duplicates).toBe(a.length + b.length);
  });

  test("the other end's record is said to be counted once", () => {
    const summary = callFlows([person("a", A, [call("outgoing", B, "10:00:05", 61)]), person("b", B, [call("incoming", A, "10:00:20", 63)])], [A, B], ALL);
    expect(duplicatesText(summary.duplicates)).toBe("1 found in two returns (both ends of the same call or message) counted once.");
    expect(summary.first).toBe(at("10:00:05"));
  });

  test("an incoming call with no duration that ended abnormally is a possible call, marked and explained", () => {
    const abnormal = call("incoming", A, "11:00:00", undefined, { features: ["Abnormal release"] });
    const summary = callFlows([person("b", B, [abnormal, call("incoming", A, "12:00:00", 45)], { carrier: "tmobile", network: "tmobile" })], [A, B], ALL);
    expect(summary.flows.map(flowText)).toEqual(["2 calls* (0:45)"]);
    expect(flowNotes(summary)).toEqual(["* Includes 1 possible call: incoming, ended abnormally, with no duration (T-Mobile). It may or may not have connected."]);
    // Joined with a connected end in the caller's return, it was a call after all.
    const both = callFlows([person("b", B, [abnormal], { carrier: "tmobile" }), person("a", A, [call("outgoing", B, "10:59:50", 20)])], [A, B], ALL);
    expect(both.flows.map(flowText)).toEqual(["1 call (0:20)"]);
    expect(flowNotes(both)).toEqual([]);
  });

  test("only calls between the parties count, from targets among them, in the period, without IMS", () => {
    const a = person("a", A, [
      call("outgoing", C, "10:00:00", 30),
      call("outgoing", B, "10:10:00", 30, { ims: true }),
      call("outgoing", B, "09:00:00", 30),
      call("incoming", B, "10:20:00", 0),
      call("outgoing", A, "10:30:00", 5),
    ]);
    const c = person("c", C, [call("incoming", A, "10:00:00", 30)]);
    const summary = callFlows([a, c], [B, A], { fromUtc: at("10:00:00") });
    expect(summary.flows.map((f) => [f.from, f.to, flowText(f)])).toEqual([[B, A, "1 attempt"]]);
    expect(flowNotes(summary)).toEqual(["Attempt: a call with a duration of 0:00."]);
  });
});

describe("contact frequency", () => {
  test("counts each target's associates by kind and direction, most contacted first", () => {
    const a = person("a", A, [
      call("outgoing", "(555) 000-0003", "10:00:00", 90),
      call("incoming", C, "09:00:00", 30),
      call("incoming", C, "11:00:00", -4),
      call("incoming", C, "12:00:00", undefined, { kind: "sms" }),
      call("outgoing", C, "13:00:00", undefined, { kind: "mms" }),
      call("outgoing", B, "10:00:00", 10),
      call("outgoing", "555-000-0001", "10:00:00", 10),
      call("outgoing", B, "10:05:00", 10, { ims: true }),
      call("outgoing", B, "10:06:00", undefined, { kind: "data" }),
      call("outgoing", " Unknown ", "10:07:00", 10),
      call("outgoing", "", "10:08:00", 10),
    ]);
    const source = person("src", "-", [call("outgoing", C, "10:00:00", 10)], { source: { profileKey: "x", provider: "google", account: "x", rated: false } });
    const rows = contactFrequency([a, source], ALL);
    expect(rows.map((r) => [r.associate, r.total])).toEqual([
      [C, 5],
      [B, 1],
      ["Unknown", 1],
    ]);
    expect(rows[0]).toMatchObject({
      targetKey: "a",
      targetNumber: A,
      callsIn: 2,
      callsOut: 1,
      talkIn: 30,
      talkOut: 90,
      talkSeconds: 120,
      smsIn: 1,
      smsOut: 0,
      mmsIn: 0,
      mmsOut: 1,
      first: at("09:00:00"),
      last: at("13:00:00"),
    });
  });

  test("a period leaves out records outside it and records whose time cannot be read", () => {
    const a = person("a", A, [
      call("outgoing", B, "09:59:59", 1),
      call("outgoing", B, "10:00:00", 1),
      call("outgoing", B, "11:00:00", 1),
      { kind: "voice", direction: "outgoing", other: B },
    ]);
    expect(contactFrequency([a], { fromUtc: at("10:00:00"), toUtc: at("11:00:00") })[0].total).toBe(2);
    expect(inPeriod("2024-05-01T10:00:00.000+00:00", { toUtc: at("10:00:00") })).toBe(true);
  });
});

test.each([
  ["000-0003", true],
  ["(555) 000", true],
  ["5550009", false],
  ["bob", true],
  ["BOB", true],
  ["000-0003 x", false],
  ["  ", true],
])("the search %j matches the number or the name: %s", (query, matches) => {
  expect(matchesSearch(query, C, "Bob Smith", "(555) 000-0003")).toBe(matches);
});
