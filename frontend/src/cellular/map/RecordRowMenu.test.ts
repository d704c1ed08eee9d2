import { describe, expect, test, vi } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { rowMenuItems } from "./RecordRowMenu";

const person = (over: Partial<CellularPerson> = {}): CellularPerson => ({
  key: "att:15550101111",
  label: "(555) 010-1111",
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "15550101111",
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41, longitude: -87 }]]),
  events: [],
  ...over,
});
const row = (event: Partial<CellEvent>, who = person()) => {
  const e = { id: "e1", kind: "voice", cells: [{ cell: "c1" }], ...event };
  return { key: `${who.key}|e1`, person: who, event: e };
};
const shape = (menu: ReturnType<typeof rowMenuItems>) => menu.map((g) => [g.heading, ...g.items.map((i) => i.label)]);
const source = person({ key: "src:google:1", number: "", source: { profileKey: "google:1", provider: "Google", account: "a", rated: false } });

describe("a record's row menu", () => {
  const names = new Map([["15550109876", "Bob"]]);
  const noop = { name: () => {}, hold: () => {} };

  test.each([
    [
      "a named other party and a drawable record",
      row({ other: "15550109876" }),
      [],
      [
        ["Names", "Name (555) 010-9876 (Bob)…", "Name (555) 010-1111…"],
        ["Not Mapped", "Add to Not Mapped"],
      ],
    ],
    [
      "a short code is not offered for a name",
      row({ other: "72345" }),
      [],
      [
        ["Names", "Name (555) 010-1111…"],
        ["Not Mapped", "Add to Not Mapped"],
      ],
    ],
    [
      "a record in Not Mapped goes back on its tower",
      row({}),
      ["att:15550101111|e1"],
      [
        ["Names", "Name (555) 010-1111…"],
        ["Not Mapped", "Map on Its Tower"],
      ],
    ],
    ["a record without a placed cell has no Not Mapped choice", row({ cells: [{ cell: "gone" }] }), [], [["Names", "Name (555) 010-1111…"]]],
    ["a source's point has nothing to name and no tower", row({ kind: "point", fix: { latitude: 1, longitude: 2 } }, source), [], []],
  ])("%s", (_, given, held, expected) => expect(shape(rowMenuItems(given, new Set(held), names, noop))).toEqual(expected));

  test("naming asks for the number's digits; Add to Not Mapped holds the record", () => {
    const act = { name: vi.fn(), hold: vi.fn() };
    const [naming, notMapped] = rowMenuItems(row({ other: "+1 (555) 010-9876" }), new Set(), names, act);
    naming.items[0].run();
    notMapped.items[0].run();
    expect(act.name).toHaveBeenCalledWith("15550109876");
    expect(act.hold).toHaveBeenCalledWith("att:15550101111|e1", true);
  });
});
