import { expect, test } from "vitest";
import type { CellularPerson } from "../model/cellularBase";
import { mappedDatesText } from "./mapHeader";

const person = (starts: string[]): CellularPerson => ({
  key: "p",
  label: "p",
  carrier: "att",
  network: "att",
  color: "#000000",
  number: "",
  productionDate: "",
  places: new Map(),
  events: starts.map((start, i) => ({ id: `e${i}`, kind: "voice", start })),
});

test.each([
  ["nothing mapped", [], ""],
  ["one instant", ["e1"], "May 1, 2024 10:00:00 AM"],
  ["one date in the zone, though two in UTC", ["e1", "e2"], "May 1, 2024, 10:00:00 AM to 10:30:00 PM"],
  ["two dates", ["e0", "e2"], "April 30, 2024 11:00:00 PM to May 1, 2024 10:30:00 PM"],
])("the mapped dates in Chicago: %s", (_, ticked, text) => {
  const p = person(["2024-05-01T04:00:00Z", "2024-05-01T15:00:00Z", "2024-05-02T03:30:00Z"]);
  expect(mappedDatesText([p], new Set(ticked.map((id) => `p|${id}`)), "America/Chicago")).toBe(text);
});
