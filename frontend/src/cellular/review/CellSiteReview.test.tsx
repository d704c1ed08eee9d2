import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import type { ListCells } from "../model/cellPlacement";
import CellSiteReview from "./CellSiteReview";
import { reviewPerson } from "./cellSiteReview";

const call = (id: string, start: string, cell: string): CellEvent => ({ id, kind: "voice", start, cells: [{ cell }] });
const person: CellularPerson = {
  key: "p",
  label: "(555) 010-1111",
  carrier: "att",
  network: "att",
  color: "#000",
  number: "15550101111",
  productionDate: "2024-12-01",
  // A cell only a list two years before holds, which the return (produced months later) places too, and one no list holds.
  events: [call("a", "2024-06-10T10:00:00Z", "400"), call("b", "2024-06-11T10:00:00Z", "900")],
  places: new Map([
    ["400", { cell: "400", latitude: 44, longitude: -70 }],
    ["900", { cell: "900", latitude: 45.1234567, longitude: -70 }],
  ]),
};
const old: ListCells = {
  entry: { id: "old", carrier: "att", as_of: "2022-01", label: "Old list" },
  time: Date.UTC(2022, 0, 1),
  cells: new Map([["400", { cell: "400", latitude: 43, longitude: -75 }]]),
};

function show(farUseRecords: boolean) {
  const review = reviewPerson(person, new Map([["att", [old]]]), [old.entry], new Map(), farUseRecords);
  const calls = { onPin: vi.fn(), onFarUseRecords: vi.fn() };
  render(
    <CellSiteReview
      reviews={[review]}
      titleOf={(p) => p.label}
      acknowledged={() => false}
      pins={new Map()}
      farUseRecords={farUseRecords}
      formatTime={(iso) => iso.slice(0, 10)}
      onClearPins={() => {}}
      onAcknowledge={() => {}}
      onOpenLists={() => {}}
      onClose={() => {}}
      {...calls}
    />,
  );
  return calls;
}

const rows = (region: HTMLElement) =>
  within(region)
    .getAllByRole("row")
    .slice(1)
    .map((row) =>
      within(row)
        .getAllByRole("cell")
        .map((c) => c.textContent),
    );

describe("the review's cells far from any list and in no list", () => {
  test("placed from the nearest list: the note says so, one cell can take a list, all can take the return's place", () => {
    const calls = show(false);
    const far = screen.getByRole("region", { name: "Cells in no list near their records (1)" });
    expect(within(far).getByText(/^No list from three months/).textContent).toBe(
      "No list from three months before these records to two months after holds these cells, and no return produced within 60 days of them gives their place. " +
        "Each is placed from the nearest list in time, however far. Choose a list for one cell below, or set them all at once.",
    );
    const chooser = within(far).getByRole("combobox", { name: "Placed from: 400" });
    expect(
      within(chooser)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Automatic: January 2022", "January 2022 list", "The return's own location"]);
    fireEvent.change(chooser, { target: { value: "old" } });
    expect(calls.onPin).toHaveBeenCalledWith("att|400", "old");
    fireEvent.click(within(far).getByRole("button", { name: "Use Records for All 1 Cell" }));
    expect(calls.onFarUseRecords).toHaveBeenCalledWith(true);

    const none = screen.getByRole("region", { name: "Cells in no list (1)" });
    expect(within(none).getByText(/^No AT&T list/).textContent).toBe(
      "No AT&T list in the database holds these. Each is placed from the carrier's own locations in the return, as of its production date (2024-12-01), or not at all.",
    );
    expect(rows(none)).toEqual([["3-132", "900", "June 2024", "1", "45.123457, -70.000000"]]);
  });

  test("placed from the return as chosen: the note, the place beneath the chooser, and the way back", () => {
    const calls = show(true);
    const far = screen.getByRole("region", { name: "Cells in no list near their records (1)" });
    expect(within(far).getByText(/^No list from three months/).textContent).toContain(" They are placed from the return's own location, as you chose with Use Records for All.");
    const chooser = within(far).getByRole("combobox", { name: "Placed from: 400" });
    expect(within(chooser).getAllByRole("option")[0].textContent).toBe("Automatic: the return's own location");
    expect(chooser.nextElementSibling?.textContent).toBe("The return's own location");
    fireEvent.click(within(far).getByRole("button", { name: "Use the Nearest Lists Again" }));
    expect(calls.onFarUseRecords).toHaveBeenCalledWith(false);
  });
});
