import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { registerConfirmHost } from "../ui/confirm";
import { settingKeys } from "../storage/settings";
import { installMockShell, type MockShell } from "../shell/mock";
import { AssociationTable } from "./AssociationTable";
import { RecordSection, type RecordSectionProps, type SectionRow } from "./RecordSection";
import { RecordTable, type RecordTableColumn } from "./RecordTable";
import { pillHue, unresolvedZoneNote } from "./recordValues";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  localStorage.removeItem(settingKeys.timeOrder);
});

interface Visit {
  time?: string;
  ip: string;
  app: string;
}

const visits = (n: number, extra: Partial<Visit> = {}): Visit[] =>
  Array.from({ length: n }, (_, i) => ({ time: `2024-01-${String(i + 1).padStart(2, "0")}T12:00:00Z`, ip: `10.0.0.${i}`, app: i % 2 ? "Maps" : "Chat", ...extra }));

const visitColumns: RecordTableColumn<Visit>[] = [
  { label: "Time", value: (row) => row.time ?? "" },
  { label: "IP Address", value: (row) => row.ip },
  { label: "App", value: (row) => row.app },
];

const bodyColumn = (index: number) => [...document.querySelectorAll("tbody tr")].map((row) => row.children[index]?.textContent);

async function setBound(group: HTMLElement, side: "Start" | "End", date: string) {
  fireEvent.click(within(group).getByRole("button", { name: new RegExp(`^${side}: `) }));
  const dialog = screen.getByRole("dialog", { name: `${side} date and time` });
  fireEvent.change(within(dialog).getByLabelText(`${side} date and time: date`), { target: { value: date } });
  fireEvent.click(within(dialog).getByRole("button", { name: "OK" }));
}

describe("RecordTable", () => {
  test("pages only past 10 rows", () => {
    const { rerender } = render(<RecordTable title="Visits" rows={visits(10)} columns={visitColumns} />);
    expect(screen.queryAllByRole("group", { name: "Visits pages" })).toHaveLength(0);
    rerender(<RecordTable title="Visits" rows={visits(11)} columns={visitColumns} />);
    const bars = screen.getAllByRole("group", { name: "Visits pages" });
    expect(bars).toHaveLength(2);
    expect(within(bars[0]).getByRole("option", { name: "All (11)" })).toBeTruthy();
    expect(screen.getByRole("heading", { level: 4 }).textContent).toBe("Visits 11");
  });

  test("sorts by time newest first; a header click reverses it, another column takes over ascending, time comes back", () => {
    render(<RecordTable title="Visits" rows={visits(3)} columns={visitColumns} />);
    const time = () => screen.getByRole("columnheader", { name: /^Time/ });
    expect(time().getAttribute("aria-sort")).toBe("descending");
    expect(bodyColumn(1)).toEqual(["10.0.0.2", "10.0.0.1", "10.0.0.0"]);
    fireEvent.click(within(time()).getByRole("button", { name: /^Time/ }));
    expect(bodyColumn(1)).toEqual(["10.0.0.0", "10.0.0.1", "10.0.0.2"]);
    const app = within(screen.getByRole("columnheader", { name: /^App/ })).getByRole("button", { name: /^App/ });
    fireEvent.click(app);
    expect(app.textContent).toBe("App ↑ A–Z");
    expect(bodyColumn(2)).toEqual(["Chat", "Chat", "Maps"]);
    fireEvent.click(app);
    expect(bodyColumn(2)).toEqual(["Maps", "Chat", "Chat"]);
    fireEvent.click(within(time()).getByRole("button", { name: /^Time/ }));
    expect(time().getAttribute("aria-sort")).toBe("ascending");
    expect(screen.getByRole("columnheader", { name: /^App/ }).getAttribute("aria-sort")).toBe("none");
  });

  test("a record without a time stays until a date bound is set", async () => {
    const rows = [...visits(11), { ip: "192.0.2.9", app: "Undated" }];
    render(<RecordTable title="Visits" rows={rows} columns={visitColumns} zone="UTC" />);
    const select = screen.getAllByRole("combobox")[0];
    fireEvent.change(select, { target: { value: "25" } });
    expect(bodyColumn(2)).toContain("Undated");
    expect(bodyColumn(2).at(-1)).toBe("Undated");
    await setBound(screen.getByRole("group", { name: "Visits date and time filter" }), "End", "2024-01-05");
    expect(bodyColumn(2)).not.toContain("Undated");
    expect(bodyColumn(1)).toEqual(["10.0.0.4", "10.0.0.3", "10.0.0.2", "10.0.0.1", "10.0.0.0"]);
  });

  test("the date range's calendars open on the rows' first and last month, in the table's zone, and offer only their days", () => {
    // In New York the first row falls on January 31 and the last on March 13.
    const rows = Array.from({ length: 11 }, (_, i) => ({ time: new Date(Date.UTC(2024, 1, 1, 3) + i * 4.2 * 86_400_000).toISOString(), ip: `10.0.0.${i}`, app: "Chat" }));
    render(<RecordTable title="Visits" rows={rows} columns={visitColumns} zone="America/New_York" />);
    const group = screen.getByRole("group", { name: "Visits date and time filter" });
    const calendar = (side: "Start" | "End") => {
      fireEvent.click(within(group).getByRole("button", { name: new RegExp(`^${side}: `) }));
      const popover = screen.getByRole("dialog", { name: `${side} date and time` });
      fireEvent.click(within(popover).getByRole("button", { name: "Calendar" }));
      return { popover, days: screen.getByRole("table", { name: /^.* date and time: date: / }) };
    };

    const start = calendar("Start");
    expect(start.days.getAttribute("aria-label")).toBe("Start date and time: date: January 2024");
    const day = (name: string) => within(start.days).getByRole("button", { name }) as HTMLButtonElement;
    expect([day("January 30, 2024").disabled, day("January 31, 2024").disabled]).toEqual([true, false]);
    expect((screen.getByRole("button", { name: "Previous month" }) as HTMLButtonElement).disabled).toBe(true);
    // Enter on a day is the calendar's own: the popover stays open with its date unset.
    fireEvent.keyDown(day("January 31, 2024"), { key: "Enter" });
    expect(screen.getByRole("dialog", { name: "Start date and time" })).toBe(start.popover);
    fireEvent.click(day("January 31, 2024"));
    expect((within(start.popover).getByLabelText("Start date and time: date") as HTMLInputElement).value).toBe("01/31/2024");
    fireEvent.click(within(start.popover).getByRole("button", { name: "OK" }));
    expect(within(group).getByRole("button", { name: /^Start: / }).textContent).toBe("01/31/2024 12:00:00 AM");

    const end = calendar("End");
    expect(end.days.getAttribute("aria-label")).toBe("End date and time: date: March 2024");
    const endDay = (name: string) => (within(end.days).getByRole("button", { name }) as HTMLButtonElement).disabled;
    expect([endDay("March 13, 2024"), endDay("March 14, 2024")]).toEqual([false, true]);
    expect((screen.getByRole("button", { name: "Next month" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("an IP column filters by address, an IPv4-mapped IPv6 address of it included", () => {
    const rows = [...visits(2), { time: "2024-02-01T00:00:00Z", ip: "::ffff:10.1.2.3", app: "Mapped" }, { time: "2024-02-02T00:00:00Z", ip: "10.1.2.30", app: "Near" }];
    render(<RecordTable title="Visits" rows={rows} columns={visitColumns} />);
    fireEvent.click(screen.getByRole("button", { name: "Filter by IP Address" }));
    const panel = screen.getByRole("dialog", { name: "Filter by IP Address" });
    expect(within(panel).getByRole("radiogroup", { name: "IP version" }).textContent).toBe("AllIPv4 3IPv6 1");
    fireEvent.change(within(panel).getByRole("searchbox", { name: "IP Address contains" }), { target: { value: "10.1.2.3" } });
    expect(bodyColumn(2)).toEqual(["Mapped"]);
    fireEvent.click(within(panel).getByRole("radio", { name: "IPv4 3" }));
    expect(bodyColumn(2)).toEqual([]);
    expect(screen.getByRole("button", { name: 'Filtered: IPv4 only, "10.1.2.3"' })).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Clear filter" }));
    expect(bodyColumn(2)).toHaveLength(4);
  });

  test("filtering by (blank) keeps the rows whose value is '-', and other columns' menus count only the rows left", () => {
    const rows = [...visits(3), { time: "2024-03-01T00:00:00Z", ip: "10.9.9.9", app: "-" }, { time: "2024-03-02T00:00:00Z", ip: "10.9.9.8", app: "" }];
    const columns: RecordTableColumn<Visit>[] = [...visitColumns, { label: "Kind", value: (row) => (row.app === "Maps" ? "map" : "chat") }];
    render(<RecordTable title="Visits" rows={rows} columns={columns} />);
    fireEvent.click(screen.getByRole("button", { name: "Filter by App" }));
    fireEvent.click(screen.getByRole("option", { name: "(blank) 2" }));
    expect(bodyColumn(1)).toEqual(["10.9.9.8", "10.9.9.9"]);
    expect(bodyColumn(2)).toEqual(["-", "-"]);
    fireEvent.click(screen.getByRole("button", { name: "Filter by Kind" }));
    expect(
      within(screen.getByRole("listbox"))
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All", "chat 2"]);
  });

  test("an expandable row opens under itself by its button or a click on the row", () => {
    const open = new Set<Visit>();
    const rows = visits(2);
    const view = () => (
      <RecordTable
        title="Visits"
        rows={rows}
        columns={visitColumns}
        expansion={{
          isOpen: (row) => open.has(row),
          toggle: (row) => (open.has(row) ? open.delete(row) : open.add(row), rerender(view())),
          label: (row) => row.ip,
          render: (row) => `Details of ${row.ip}`,
        }}
      />
    );
    const { rerender } = render(view());
    fireEvent.click(screen.getByRole("button", { name: "Expand 10.0.0.1" }));
    expect(screen.getByText("Details of 10.0.0.1")).toBeTruthy();
    fireEvent.click(screen.getAllByText("10.0.0.1")[0]);
    expect(screen.queryByText("Details of 10.0.0.1")).toBeNull();
  });
});

const sectionColumns: [string, string][] = [
  ["time", "Time"],
  ["app", "App"],
  ["url", "URL"],
  ["size", "Size"],
  ["unused", "Never Set"],
];

function section(rows: SectionRow[], props: Partial<RecordSectionProps> = {}) {
  return <RecordSection title="Web History" rows={rows} columns={sectionColumns} zone="UTC" {...props} />;
}

describe("RecordSection", () => {
  test("a section with no rows yet draws nothing, with or without a default sort", () => {
    const { container, rerender } = render(section([]));
    expect(container.innerHTML).toBe("");
    rerender(section([], { defaultSort: { key: "app", ascending: true } }));
    expect(container.innerHTML).toBe("");
  });

  test("a store-backed section counts its whole store and shows the rows it has", () => {
    const rows = Array.from({ length: 3000 }, (_, i) => ({ time: `2024-01-01T00:00:${String(i % 60).padStart(2, "0")}Z`, app: `app ${i % 7}` }));
    render(section(rows, { total: 120_000 }));
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe("Web History 120,000");
    expect(screen.getByText("3,000 matching records")).toBeTruthy();
    expect(screen.getAllByRole("columnheader").map((h) => /^\w+/.exec(h.textContent ?? "")?.[0])).toEqual(["Time", "App"]);
  });

  test("a header filter over more than 200 values is not offered; one of 200 is, with its counts", () => {
    const rows = (n: number) => Array.from({ length: n }, (_, i) => ({ app: `app ${i}`, url: i === 0 ? "" : "kind" }));
    const { rerender } = render(
      section(rows(201), {
        headerFilters: [
          { key: "app", label: "App" },
          { key: "url", label: "Kind" },
        ],
      }),
    );
    expect(screen.queryByRole("combobox", { name: "App" })).toBeNull();
    const kind = screen.getByRole("combobox", { name: "Kind" });
    expect(
      within(kind)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["All (201)", "kind (200)", "(blank) (1)"]);
    rerender(
      section(rows(200), {
        headerFilters: [
          { key: "app", label: "App" },
          { key: "url", label: "Kind" },
        ],
      }),
    );
    const app = screen.getByRole("combobox", { name: "App" });
    expect(within(app).getAllByRole("option")).toHaveLength(201);
    fireEvent.change(screen.getByRole("combobox", { name: "Kind" }), { target: { value: "\u0000empty" } });
    expect(screen.getByText("1 matching records")).toBeTruthy();
    expect(within(screen.getByRole("combobox", { name: "App" })).getAllByRole("option")[0].textContent).toBe("All (1)");
    fireEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(screen.getByText("200 matching records")).toBeTruthy();
  });

  test("searches the records' text, the date range drops undated records only once a bound is set", async () => {
    const rows = [...Array.from({ length: 11 }, (_, i) => ({ time: `2024-01-${String(i + 1).padStart(2, "0")}T08:00:00Z`, app: `Browser ${i}` })), { app: "Undated Notes" }];
    render(section(rows));
    fireEvent.change(screen.getByRole("searchbox", { name: "Search Web History" }), { target: { value: "NOTES" } });
    expect(screen.getByText("1 matching records")).toBeTruthy();
    await setBound(screen.getByRole("group", { name: "Web History date and time filter" }), "Start", "2024-01-10");
    expect(screen.getByText("No matching records.")).toBeTruthy();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search Web History" }), { target: { value: "" } });
    expect(screen.getByText("2 matching records")).toBeTruthy();
  });

  test("time keys sort newest first with empty values last; sizes sort as numbers", () => {
    const rows = [
      { time: "2024-01-02T00:00:00Z", size: "9" },
      { time: "", size: "10" },
      { time: "2024-01-03T00:00:00Z", size: "" },
      { time: "not a time", size: "100" },
    ];
    render(section(rows));
    expect(bodyColumn(1)).toEqual(["—", "9", "100", "10"]);
    const size = within(screen.getByRole("columnheader", { name: /^Size/ })).getByRole("button", { name: /^Size/ });
    expect(
      within(screen.getByRole("columnheader", { name: /^Time/ }))
        .getByRole("button", { name: /^Time/ })
        .title.split("\n")[0],
    ).toBe("Newest first. Click to list the oldest first.");
    fireEvent.click(size);
    expect(bodyColumn(1)).toEqual(["9", "10", "100", "—"]);
    fireEvent.click(size);
    expect(bodyColumn(1)).toEqual(["100", "10", "9", "—"]);
  });

  test("cells: web links open through the link check, other schemes stay text; pills; times in the zone with their source", async () => {
    const asked: string[] = [];
    shell.handle("open_with_system", () => null);
    const unregister = registerConfirmHost((request) => {
      asked.push(request.options.url ?? "");
      request.answer(true);
    });
    const rows = [
      { time: "2024-01-05T10:00:00Z", url: "https://example.org/a/page", app: "Chat", evidence_sources: ["History.db | Table: urls"], source_timezone: "UTC" },
      { time: "2024-01-04 09:30:00", url: "javascript:alert(1)", app: "Maps", timestamp_issues: { time: "no zone" } },
    ];
    render(section(rows, { linkKeys: ["url"], pillKeys: ["app"], formatTimestamp: (value) => (String(value).endsWith("Z") ? "Jan 5, 2024, 5:00:00 AM EST" : String(value)) }));
    const link = screen.getByRole("link", { name: "example.org/a/page" });
    expect(link.title).toBe("https://example.org/a/page\nOpens in your browser");
    await act(async () => fireEvent.click(link));
    expect(asked).toEqual(["https://example.org/a/page"]);
    expect(shell.callsOf("open_with_system")).toEqual([{ target: "https://example.org/a/page" }]);
    expect(screen.queryByRole("link", { name: /javascript/ })).toBeNull();
    expect(screen.getByText("javascript:alert(1)").tagName).toBe("SPAN");
    expect(screen.getByText("Chat").className).toBe("pill");
    const shown = screen.getByText("Jan 5, 2024, 5:00:00 AM EST");
    expect(shown.title.split("\n")).toEqual(["Source time: 2024-01-05T10:00:00Z", "History.db | Table: urls", "Source zone: UTC"]);
    const unresolved = screen.getByText(/2024-01-04 09:30:00/);
    expect(unresolved.textContent).toBe("2024-01-04 09:30:00 (source time; zone unresolved)");
    expect(unresolved.title).toBe("time: no zone");
    unregister();
  });

  test("Export CSV hands over every record the search leaves, sorted, with the shown columns", () => {
    const onExport = vi.fn();
    const rows = Array.from({ length: 12 }, (_, i) => ({ time: `2024-01-${String(i + 1).padStart(2, "0")}T00:00:00Z`, app: i < 11 ? "Chat" : "Maps" }));
    render(section(rows, { exportCsv: { onExport } }));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "chat" } });
    fireEvent.click(screen.getByRole("button", { name: "Export CSV" }));
    const [exported, columns] = onExport.mock.calls[0];
    expect(exported.map((row: SectionRow) => row.time)).toEqual(
      rows
        .slice(0, 11)
        .reverse()
        .map((row) => row.time),
    );
    expect(columns).toEqual([
      ["time", "Time"],
      ["app", "App"],
    ]);
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: "nothing" } });
    expect((screen.getByRole("button", { name: "Export CSV" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a compact row opens on a click or Enter, but not while text in it is selected", () => {
    const long = "a value much longer than forty characters, kept whole in its title";
    render(section([{ app: long }, { app: "short" }], { compact: true }));
    const row = screen.getByText(long).closest("tr")!;
    expect(screen.getByText(long).title).toBe(long);
    const selection = window.getSelection()!;
    selection.selectAllChildren(screen.getByText(long));
    fireEvent.click(screen.getByText(long));
    expect(row.className).toBe("compact-row");
    selection.removeAllRanges();
    fireEvent.click(screen.getByText(long));
    expect(row.className).toBe("compact-row expanded");
    fireEvent.keyDown(row, { key: "Enter" });
    expect(row.className).toBe("compact-row");
  });

  test("a value's right-click opens its source file among the case's inputs", async () => {
    shell.handle("open_provenance_source", () => "/cases/phone/History.db");
    render(
      section([{ app: "Chat", evidence_sources: ["History.db row 4"] }], { sourcePaths: ["/cases/phone"], fallbackSource: { provider: "mobile_device", fileName: "report.xml" } }),
    );
    fireEvent.contextMenu(screen.getByText("Chat"));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Open Source File" })));
    expect(shell.callsOf("open_provenance_source")).toEqual([{ fileName: "History.db", sourcePaths: ["/cases/phone"] }]);
  });
});

test("pill hues and the unresolved-zone note", () => {
  expect([pillHue(""), pillHue("a"), pillHue("Chat")]).toEqual([0, 97, (((67 * 31 + 104) * 31 + 97) * 31 + 116) % 360]);
  expect(pillHue("a much longer text that overflows thirty-two bits")).toBeLessThan(360);
  expect(unresolvedZoneNote("2024-01-04 09:30", "2024-01-04 09:30")).not.toBe("");
  for (const [raw, shown] of [
    ["2024-01-04 09:30 EST", "2024-01-04 09:30 EST"],
    ["2024-01-04T09:30:00Z", "2024-01-04T09:30:00Z"],
    ["2024-01-04 09:30 +02:00", "2024-01-04 09:30 +02:00"],
    ["2024-01-04", "2024-01-04"],
    ["2024-01-04 09:30", "Jan 4, 2024, 9:30 AM"],
    ["09:30 (zone unresolved)", "09:30 (zone unresolved)"],
  ])
    expect(unresolvedZoneNote(raw, shown)).toBe("");
});

describe("AssociationTable", () => {
  const rows = Array.from({ length: 12 }, (_, i) => ({ time: `2024-01-${String(12 - i).padStart(2, "0")}T00:00:00Z`, account: i % 3 ? `user${i}` : "" }));
  test("shows its anchor, pages past 10 rows and sorts time oldest first on the first click, empty values last", () => {
    render(
      <AssociationTable
        title="Shared Devices"
        anchor={{ label: "Device", value: "IMEI 356938035643809", isTarget: true, note: "seen on two accounts" }}
        rows={rows}
        columns={[
          ["time", "Time"],
          ["account", "Account"],
        ]}
        formatTimestamp={(value) => `shown ${value}`}
      />,
    );
    expect(screen.getByText("target account")).toBeTruthy();
    expect(screen.getByRole("heading", { level: 4 }).textContent).toBe("Shared Devices 12");
    expect(screen.getAllByRole("group", { name: "Shared Devices pages" })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: /^Time/ }));
    expect(bodyColumn(0)[0]).toBe("shown 2024-01-01T00:00:00Z");
    expect(screen.getByText("shown 2024-01-01T00:00:00Z").title).toBe("Source time: 2024-01-01T00:00:00Z");
    fireEvent.click(screen.getByRole("button", { name: /^Account/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Account/ }));
    expect(bodyColumn(1).slice(0, 3)).toEqual(["user11", "user10", "user8"]);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(bodyColumn(1)).toEqual(["—", "—"]);
  });
});
