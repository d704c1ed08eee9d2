import { describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "./cellularBase";
import { cleanNames, colorNamedNumbers, NAME_PALETTE, nameColorAt, otherNumberRows, otherNumbers, personTitle } from "./cellularNames";

const person = (number: string, others: Array<[string, CellEvent["kind"]]>): CellularPerson => ({
  key: `att:${number}`,
  label: number,
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number,
  productionDate: "",
  places: new Map(),
  events: others.map(([other, kind], i) => ({ id: `e${i}`, kind, other, start: "2024-03-01T10:00:00Z" })),
});

describe("colours of named numbers", () => {
  test("each named number without a colour takes the first unused colour; given colours stay", () => {
    const colors = colorNamedNumbers({ "15550100001": "Ann", "15550100002": "Bo", "15550100003": "Cy", "15550100004": "  " }, { "15550100002": NAME_PALETTE[0].toUpperCase() });
    expect(colors).toEqual({ "15550100001": NAME_PALETTE[1], "15550100002": NAME_PALETTE[0].toUpperCase(), "15550100003": NAME_PALETTE[2] });
  });

  test("after the palette, hues step by the golden angle at 70% saturation and 50% lightness", () => {
    expect(NAME_PALETTE).toHaveLength(30);
    expect(new Set(NAME_PALETTE).size).toBe(30);
    expect(nameColorAt(30)).toBe("#d92626"); // hue 0
    expect(nameColorAt(31)).toBe("#26d95a"); // hue 137.508
    const many = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`1555010${String(i).padStart(4, "0")}`, `n${i}`]));
    expect(new Set(Object.values(colorNamedNumbers(many, {}))).size).toBe(40);
  });

  test("Save keeps names trimmed without the empty ones, and colours only as six-digit hex", () => {
    expect(cleanNames({ a: " Ann ", b: "", c: "   " }, { a: "#12ab9F", b: "#abc", c: "red" })).toEqual({ names: { a: "Ann" }, nameColors: { a: "#12ab9F" } });
  });

  test("a named number is titled with its name before its label, whatever form the number is kept in", () => {
    expect(personTitle({ number: "(555) 010-1111", label: "(555) 010-1111" }, { "15550101111": "Ann" })).toBe("Ann (555) 010-1111");
    expect(personTitle({ number: "5550101111", label: "x" }, {})).toBe("x");
  });
});

describe("the other numbers offered for naming", () => {
  const people = [
    person("15550101111", [
      ["5550109999", "voice"],
      ["15550109999", "sms"],
      ["15550108888", "voice"],
      ["15550102222", "voice"], // the other target
      ["611", "voice"], // too short
      ["15550107777", "data"], // not a call or text
    ]),
    person("15550102222", [
      ["15550108888", "mms"],
      ["15550109999", "voice"],
    ]),
  ];
  const numbers = otherNumbers(people);

  test("numbers of 7 digits or more from calls and texts, the most frequent first, targets left out", () => {
    expect(numbers).toEqual([
      { number: "15550109999", count: 3 },
      { number: "15550108888", count: 2 },
    ]);
  });

  test.each([
    ["no search: the number asked for, the named ones, then the frequent", "", ["15550100000", "15550106666", "15550109999", "15550108888"], 0],
    ["a part of a number", "8888", ["15550108888"], 0],
    ["a part of a name", "uncl", ["15550106666"], 0],
    ["a typed number in no record is offered first", "(555) 010-4444", ["15550104444"], 0],
    ["nothing matches", "zzz", [], 0],
  ])("%s", (_, search, listed, more) => {
    const { rows, more: left } = otherNumberRows(numbers, { "15550106666": "Uncle" }, search, "15550100000");
    expect(rows.map((r) => r.number)).toEqual(listed);
    expect(left).toBe(more);
    if (search.startsWith("(")) expect(rows[0].notInRecords).toBe(true);
  });

  test("a search lists a hundred matches and counts the rest", () => {
    const lots = Array.from({ length: 130 }, (_, i) => ({ number: `1555020${String(i).padStart(4, "0")}`, count: 1 }));
    const { rows, more } = otherNumberRows(lots, {}, "5550");
    expect(rows).toHaveLength(100);
    expect(more).toBe(30);
  });
});
