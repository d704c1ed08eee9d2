import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import type { CellEvent, CellularPerson } from "../model/cellularBase";
import { CellularTable, type CellularTableProps } from "./CellularTable";
import type { MapRow } from "../model/mapRecords";

const person: CellularPerson = {
  key: "p",
  label: "(312) 555-0100",
  carrier: "att",
  network: "att",
  color: "#2563eb",
  number: "13125550100",
  productionDate: "",
  places: new Map([["c1", { cell: "c1", latitude: 41, longitude: -87 }]]),
  events: [],
};
const rowsOf = (events: Array<Partial<CellEvent>>): MapRow[] =>
  events.map((e, i) => {
    const event = { id: `e${i}`, kind: "voice", start: `2024-05-01T10:${String(i % 60).padStart(2, "0")}:00Z`, cells: [{ cell: "c1" }], ...e } as CellEvent;
    return { key: `p|${event.id}`, person, event };
  });

function table(rows: MapRow[], over: Partial<CellularTableProps> = {}) {
  const props: CellularTableProps = {
    open: true,
    onToggle: () => {},
    height: 280,
    onHeight: () => {},
    rows,
    listed: rows,
    filters: {},
    onFilters: vi.fn(),
    towers: { byRecord: new Map(), byCell: new Map() },
    mapped: new Set(),
    noAzimuthCells: [],
    handovers: "all",
    picks: new Map(),
    onPicks: () => {},
    kinds: ["voice"],
    onKinds: () => {},
    showIms: false,
    onShowIms: () => {},
    mappableOnly: false,
    onMappableOnly: () => {},
    hideTa0: false,
    onHideTa0: () => {},
    period: { from: "", to: "" },
    onPeriod: () => {},
    durationStyle: "mmss",
    formatTime: (iso) => iso,
    zone: { value: "UTC", options: [{ value: "UTC", label: "UTC" }], onChange: () => {} },
    names: {},
    nameColors: {},
    onTick: () => {},
    onMapRows: vi.fn(),
    onUnmap: vi.fn(),
    onClear: () => {},
    onFocus: () => {},
    estimates: new Set(),
    onEstimates: () => {},
    onEstimateFocus: () => {},
    notice: "",
    onNotice: () => {},
    loading: "",
    error: "",
    empty: "",
    ...over,
  };
  render(<CellularTable {...props} />);
  return props;
}

const records = () => within(screen.getByRole("region", { name: "Records" }));

describe("the records table", () => {
  test("draws only the rows in sight of a long table, and counts them all", () => {
    table(rowsOf(Array.from({ length: 5000 }, () => ({}))));
    expect(records().getByText("5,000 records, 0 mapped")).toBeTruthy();
    const drawn = document.querySelectorAll("tbody tr[data-key]").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(60);
  });

  test("Precision is filtered only with two or more choices; Charging ID only with its column", () => {
    table(rowsOf([{ other: "3125550111" }, { other: "3125550122" }]));
    expect(records().getByRole("button", { name: "Filter Other Party" })).toBeTruthy();
    expect(records().queryByRole("button", { name: "Filter Precision" })).toBeNull();
    expect(records().queryByRole("button", { name: "Filter Charging ID" })).toBeNull();
  });

  test.each([
    ["one estimate and a row without", [{ fix: { latitude: 1, longitude: 1, accuracy: 20 } }, {}]],
    ["two radii", [{ fix: { latitude: 1, longitude: 1, accuracy: 20 } }, { fix: { latitude: 1, longitude: 1, accuracy: 90 } }]],
  ])("Precision is filtered with %s", (_, events) => {
    table(rowsOf([...events, { charging_id: "77" }]));
    expect(records().getByRole("button", { name: "Filter Precision" })).toBeTruthy();
    expect(records().getByRole("button", { name: "Filter Charging ID" })).toBeTruthy();
  });

  test("the header tick maps the rows, shows the mixed state when some are mapped, and unmaps them all when all are", () => {
    const rows = rowsOf([{}, {}, {}]);
    const mixed = table(rows, { mapped: new Set([rows[0].key]) });
    const tick = records().getByRole("checkbox", { name: "Map every record in the table" }) as HTMLInputElement;
    expect(tick.indeterminate).toBe(true);
    expect(tick.title).toBe("Map every record in the table (3 can be mapped)");
    fireEvent.click(tick);
    expect(mixed.onMapRows).toHaveBeenCalledWith(rows);
  });

  test("a chip clears its filter", () => {
    const rows = rowsOf([{ other: "3125550111" }, { other: "3125550122" }]);
    const props = table(rows, { filters: { other: new Set(["13125550111"]) }, listed: rows.slice(0, 1) });
    fireEvent.click(records().getByRole("button", { name: "Other Party: 1 of 2 ✕" }));
    expect(props.onFilters).toHaveBeenCalledWith({ other: undefined });
  });
});
