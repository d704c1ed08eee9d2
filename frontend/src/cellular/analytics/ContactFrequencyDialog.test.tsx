import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { CommunicationSummaryDialog, summaryStart } from "./CommunicationSummaryDialog";
import { ContactFrequencyDialog } from "./ContactFrequencyDialog";

const A = "15550000001";
const B = "15550000002";
const C = "15550000003";

const person = (key: string, number: string, events: Array<Partial<CellEvent>>, extra: Partial<CellularPerson> = {}): CellularPerson => ({
  key,
  label: `target ${key}`,
  carrier: "att",
  network: "att",
  color: "#1d4ed8",
  events: events.map((e, i) => ({ id: `${key}${i}`, kind: "voice", direction: "outgoing", ...e })),
  places: new Map(),
  productionDate: "",
  number,
  ...extra,
});
const people = [
  person("a", A, [
    { other: B, start: "2024-05-01T10:00:00Z", duration: 30 },
    { other: C, start: "2024-05-01T11:00:00Z", kind: "sms" },
  ]),
  person("b", B, [{ other: A, start: "2024-05-01T10:00:10Z", duration: 31, direction: "incoming" }]),
];
const names = { [C]: "Bob" };

const columnOf = (name: string) =>
  screen
    .getAllByRole("columnheader")
    .map((h) => h.textContent)
    .indexOf(name);
const cells = (column: string) => {
  const index = columnOf(column);
  return screen
    .getAllByRole("row")
    .slice(1)
    .map((row) => within(row).getAllByRole("cell")[index].textContent);
};

describe("Contact Frequency", () => {
  test("one target or all, the associate searched by digits or name, and the empty text saying why", () => {
    render(<ContactFrequencyDialog people={people} names={names} zone="UTC" onClose={() => {}} />);
    expect(cells("Target")).toEqual(["target b (AT&T)", "target a (AT&T)", "target a (AT&T)"]);
    fireEvent.change(screen.getByLabelText("Target"), { target: { value: "b" } });
    expect(columnOf("Target")).toBe(-1);
    expect(cells("Associate")).toEqual(["(555) 000-0001"]);
    fireEvent.change(screen.getByLabelText("Target"), { target: { value: "" } });
    const search = screen.getByLabelText("Associate");
    fireEvent.change(search, { target: { value: "bob" } });
    expect(cells("Associate")).toEqual(["(555) 000-0003"]);
    fireEvent.change(search, { target: { value: "(555) 999" } });
    screen.getByText("No calls or messages with a number like that.");
    fireEvent.change(search, { target: { value: "" } });
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "2024-05-01T12:00" } });
    screen.getByText("No calls or messages in this period.");
    expect(screen.getByRole("button", { name: "Export CSV" })).toHaveProperty("disabled", true);
  });

  test("the footer counts the rows shown and those ticked", () => {
    render(<ContactFrequencyDialog people={people} names={names} zone="UTC" onClose={() => {}} />);
    screen.getByText("3 associates");
    fireEvent.click(screen.getByRole("checkbox", { name: "Tick (555) 000-0003" }));
    screen.getByText("3 associates, 1 ticked");
    expect(screen.getByRole("button", { name: "Create Graphic" }).title).toMatch(/^The ticked rows as a graphic/);
  });
});

describe("Communication Summary", () => {
  test("with fewer than two parties it asks for more and offers no picture", () => {
    render(<CommunicationSummaryDialog people={people} names={names} zone="UTC" start={{ parties: [A], period: { from: "", to: "" } }} onClose={() => {}} />);
    screen.getByText("Choose two or more parties.");
    expect(screen.getByRole("button", { name: "Save Picture (16:9)" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Copy Diagram (16:9)" })).toHaveProperty("disabled", true);
    // The targets' numbers are never offered again as numbers in contact.
    expect(screen.getAllByRole("checkbox").map((c) => c.parentElement!.textContent)).toEqual(["target a", "target b", "(555) 000-0003 (Bob) (1)"]);
    fireEvent.click(screen.getByRole("checkbox", { name: "target b" }));
    const lines = screen.getByRole("group", { name: "What passed between the parties" });
    expect([...lines.querySelectorAll("p")].map((p) => p.textContent)).toEqual([
      "(555) 000-0001 → (555) 000-0002: 1 call (0:31)",
      "1 found in two returns (both ends of the same call or message) counted once.",
    ]);
    fireEvent.change(screen.getByLabelText("Picture shape"), { target: { value: "4:3" } });
    screen.getByRole("button", { name: "Save Picture (4:3)" });
  });

  test("it opens over the mapped records' period, to the whole second around them, with the mapped targets or every target", () => {
    const mapped = new Set(["b|b0"]);
    const timed = [people[0], person("b", B, [{ other: A, start: "2024-05-01T15:00:10.400Z", direction: "incoming" }])];
    expect(summaryStart(timed, mapped, "America/Chicago", true)).toEqual({
      parties: [B],
      period: { from: "2024-05-01T10:00:10", to: "2024-05-01T10:00:11" },
      mapped: 1,
    });
    expect(summaryStart(timed, mapped, "UTC", false).parties).toEqual([A, B]);
    expect(summaryStart(timed, new Set(), "UTC", true)).toEqual({ parties: [A, B], period: { from: "", to: "" } });
  });
});
