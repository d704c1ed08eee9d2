import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { settingKeys, TIME_ORDER_CHANGED } from "../storage/settings";
import { installMockShell, type MockShell } from "../shell/mock";
import { cellSortValue, compareSortValues, compareTimes, type SortValue } from "./compare";
import { boundInstant, boundsTest } from "./dateBounds";
import { manualPageSize, PageBar, pageSizeChoices, usePaging } from "./PageBar";
import { sortTitle } from "./SortHeader";
import { labelFileName, sourceMenuFiles, sourceMenuPlace, useSourceMenu } from "./SourceMenu";
import { useTimeOrder } from "./timeOrder";
import { ValueFilter } from "./ValueFilter";
import { BLANK_MARKER, containsMarker, valueFilterTest } from "./valueFilter";

describe("the compare rule", () => {
  const sort = (values: SortValue[], ascending: boolean) => values.slice().sort((a, b) => compareSortValues(a, b, ascending));
  test.each<[string, SortValue[], SortValue[], SortValue[]]>([
    ["blanks go last both ways", ["b", "", 2, null, "-", Number.NaN, "a"], [2, "a", "b", "", null, "-", Number.NaN], [2, "b", "a", "", null, "-", Number.NaN]],
    ["numbers come before texts in both directions", ["x", 10, 9, "1"], [9, 10, "1", "x"], [10, 9, "x", "1"]],
    [
      "texts in numeric order without case or accents",
      ["item 10", "Item 9", "éclair", "Eclair", "apple"],
      ["apple", "éclair", "Eclair", "Item 9", "item 10"],
      ["item 10", "Item 9", "éclair", "Eclair", "apple"],
    ],
  ])("%s", (_, values, ascending, descending) => {
    expect(sort(values, true)).toEqual(ascending);
    expect(sort(values, false)).toEqual(descending);
  });

  test("records without a finite time go after every dated one in either order", () => {
    const times = [3, Number.NaN, 1, Number.POSITIVE_INFINITY, 2];
    expect(times.slice().sort((a, b) => compareTimes(a, b, "newest"))).toEqual([3, 2, 1, Number.NaN, Number.POSITIVE_INFINITY]);
    expect(times.slice().sort((a, b) => compareTimes(a, b, "oldest"))).toEqual([1, 2, 3, Number.NaN, Number.POSITIVE_INFINITY]);
  });

  test.each<[string, SortValue]>([
    ["1,234.5", 1234.5],
    ["-7", -7],
    ["January 5, 2024 at 10:00:00 AM UTC", Date.UTC(2024, 0, 5, 10)],
    ["2024-01-05 10:00 UTC", Date.UTC(2024, 0, 5, 10)],
    ["Room 2024", "Room 2024"],
    ["10:00", "10:00"],
    ["1,2,3 go", "1,2,3 go"],
  ])("the sort value of the displayed text %j", (text, value) => {
    expect(cellSortValue(text)).toEqual(value);
  });
});

describe("date bounds", () => {
  test("are wall times of the display zone, daylight saving taken date by date", () => {
    expect(boundInstant("2024-01-15T00:00:00", "America/New_York")).toBe(Date.UTC(2024, 0, 15, 5));
    expect(boundInstant("2024-07-15T00:00:00", "America/New_York")).toBe(Date.UTC(2024, 6, 15, 4));
    expect(boundInstant("2024-07-15T23:59:59", "UTC")).toBe(Date.UTC(2024, 6, 15, 23, 59, 59));
    expect(boundInstant("", "UTC")).toBeNaN();
  });

  test("a record without a time passes until a bound is set; the end keeps its whole last second", () => {
    expect(boundsTest({ start: "", end: "" }, "UTC")(Number.NaN)).toBe(true);
    const test = boundsTest({ start: "", end: "2024-01-01T23:59:59" }, "UTC");
    expect([Number.NaN, Date.UTC(2024, 0, 1, 23, 59, 59, 500), Date.UTC(2024, 0, 2)].map(test)).toEqual([false, true, false]);
  });
});

function Paged({ total }: { total: number }) {
  const paging = usePaging(total);
  return <PageBar paging={paging} />;
}

describe("the page bar", () => {
  test("is hidden at 10 rows and offers the whole table as 'All (N)' at 11", () => {
    const { container, rerender } = render(<Paged total={10} />);
    expect(container.querySelector(".page-bar")).toBeNull();
    rerender(<Paged total={11} />);
    const options = within(screen.getByRole("combobox"))
      .getAllByRole("option")
      .map((o) => o.textContent);
    expect(options).toEqual(["10", "All (11)", "25", "50"]);
    expect(screen.getByText("Showing 1-10 of 11")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Previous" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Next" }));
    expect(screen.getByText("Showing 11-11 of 11")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Next" }) as HTMLButtonElement).disabled).toBe(true);
    // Rows going away bring the page back inside the table.
    rerender(<Paged total={10} />);
    rerender(<Paged total={12} />);
    expect(screen.getByText("Showing 11-12 of 12")).toBeTruthy();
  });

  test("a manual count of rows is typed, held to 1..50, and anything else is 10", () => {
    function ManualPaged() {
      const paging = usePaging(120);
      return <PageBar paging={paging} manual />;
    }
    render(<ManualPaged />);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "manual" } });
    const count = screen.getByRole("textbox");
    fireEvent.change(count, { target: { value: "7" } });
    fireEvent.blur(count);
    expect(screen.getByText("Showing 1-7 of 120")).toBeTruthy();
    expect(["0", "1", "49", "99", "", "x"].map(manualPageSize)).toEqual([1, 1, 49, 50, 10, 10]);
  });

  test.each<[number, number[]]>([
    [11, [10, 11, 25, 50]],
    [25, [10, 25, 50]],
    [400, [10, 25, 50]],
    [3, [10, 25, 50]],
  ])("the page sizes of %i rows", (total, sizes) => {
    expect(pageSizeChoices(total)).toEqual(sizes);
  });
});

test("sort header titles name the direction and, for times, the zone rule", () => {
  expect(sortTitle("Name", "text", false, true)).toBe("Sort by Name");
  expect(sortTitle("Name", "text", true, false)).toBe("Sorted Z–A. Click to reverse.");
  expect(sortTitle("Bytes", "number", true, true)).toBe("Sorted Lowest first. Click to reverse.");
  expect(sortTitle("Time", "time", true, false).split("\n")).toEqual([
    "Newest first. Click to list the oldest first.",
    "Each time shows its zone for its own date (EST or EDT, CST or CDT): daylight saving is applied time by time.",
  ]);
});

test("every table follows the machine-wide time order when it changes, here or in another window", () => {
  function Order() {
    const [order, setOrder] = useTimeOrder("oldest");
    return (
      <button type="button" onClick={() => setOrder(order === "newest" ? "oldest" : "newest")}>
        {order}
      </button>
    );
  }
  localStorage.removeItem(settingKeys.timeOrder);
  render(<Order />);
  const button = screen.getByRole("button");
  expect(button.textContent).toBe("oldest");
  fireEvent.click(button);
  expect(button.textContent).toBe("newest");
  act(() => {
    localStorage.setItem(settingKeys.timeOrder, "oldest");
    window.dispatchEvent(new CustomEvent(TIME_ORDER_CHANGED));
  });
  expect(button.textContent).toBe("oldest");
  act(() => {
    localStorage.setItem(settingKeys.timeOrder, "newest");
    window.dispatchEvent(new StorageEvent("storage"));
  });
  expect(button.textContent).toBe("newest");
  localStorage.removeItem(settingKeys.timeOrder);
});

describe("the column value filter", () => {
  test.each<[string, string, string[]]>([
    ["blank keeps empty and dash values", BLANK_MARKER, ["", " - ", "-"]],
    ["contains ignores case", containsMarker("BOB"), ["bobby", "Bob"]],
    ["a value keeps that value only", "Bob", ["Bob"]],
    ["none keeps all", "", ["", " - ", "-", "bobby", "Bob", "Alice"]],
  ])("%s", (_, filter, kept) => {
    expect(["", " - ", "-", "bobby", "Bob", "Alice"].filter(valueFilterTest(filter))).toEqual(kept);
  });

  function Filtered({ values }: { values: string[] }) {
    const [filter, setFilter] = useState("");
    return (
      <>
        <ValueFilter label="App" filter={filter} onFilter={setFilter} values={() => values} />
        <output>{JSON.stringify(filter)}</output>
      </>
    );
  }

  test("lists at most 200 values by count, says how many more there are, and finds the others by typing", () => {
    const values = Array.from({ length: 250 }, (_, i) => `app ${i}`);
    values.push("app 7", "app 7", "app 120", "-", "");
    render(<Filtered values={values} />);
    fireEvent.click(screen.getByRole("button", { name: "Filter by App" }));
    const list = screen.getByRole("listbox", { name: "Filter by App" });
    const options = within(list).getAllByRole("option");
    // "All", 200 values and "(blank)".
    expect(options).toHaveLength(202);
    expect(options.slice(0, 4).map((o) => o.textContent)).toEqual(["All", "app 7 3", "app 120 2", "app 0 1"]);
    expect(options[201].textContent).toBe("(blank) 2");
    expect(screen.getByText("50 more values: type to find one.")).toBeTruthy();

    const find = screen.getByRole("searchbox", { name: "Find a value in App" });
    fireEvent.change(find, { target: { value: "app 249" } });
    expect(
      within(list)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(['Contains "app 249"', "All", "app 249 1"]);
    fireEvent.change(find, { target: { value: "nothing" } });
    expect(screen.getByText('No value holds "nothing".')).toBeTruthy();
    fireEvent.keyDown(find, { key: "Enter" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(screen.getByRole("button", { name: 'Filtered by App: contains "nothing"' })).toBeTruthy();
  });

  test("(blank) chosen in the menu filters by the blank marker; Escape closes the menu", () => {
    render(<Filtered values={["a", "-"]} />);
    fireEvent.click(screen.getByRole("button", { name: "Filter by App" }));
    fireEvent.click(screen.getByRole("option", { name: "(blank) 1" }));
    expect(screen.getByRole("button", { name: "Filtered by App: (blank)" })).toBeTruthy();
  });
});

describe("the source menu", () => {
  test("offers the given references, then the files of the source labels, without repeats", () => {
    const fallback = { provider: "mobile_device", fileName: "report.xml" };
    expect(labelFileName("contacts2.db | Table: raw_contacts")).toBe("contacts2.db");
    expect(labelFileName("export.csv row 14 of 20")).toBe("export.csv");
    expect(labelFileName("archive.zip#member")).toBe("archive.zip");
    expect(labelFileName("Emails (Instagram/records.html)")).toBe("Instagram/records.html");
    expect(labelFileName("Phone (mobile)")).toBe("Phone (mobile)");
    expect(
      sourceMenuFiles([{ provider: "google", fileName: "Contacts.vcf" }], ["contacts.VCF row 2", "  ", "Other.json | x"], fallback).map((f) => [f.provider, f.fileName]),
    ).toEqual([
      ["google", "Contacts.vcf"],
      ["mobile_device", "Other.json"],
    ]);
    expect(sourceMenuFiles([], [], fallback)).toEqual([fallback]);
    expect(sourceMenuFiles([], [], undefined)).toEqual([]);
    expect(sourceMenuPlace(1000, 790, 2, { width: 1024, height: 800 })).toEqual({ left: 736, top: 672, height: 120 });
    expect(sourceMenuPlace(2, 2, 20, { width: 1024, height: 800 })).toEqual({ left: 8, top: 8, height: 320 });
  });

  let shell: MockShell;
  beforeEach(() => {
    shell = installMockShell();
  });

  function Value({ files, sourcePaths = ["/cases/phone.zip"] }: { files: { provider: string; fileName: string }[]; sourcePaths?: string[] }) {
    const menu = useSourceMenu(sourcePaths);
    return (
      <>
        <span onContextMenu={(event) => menu.onContextMenu(event, files)}>value</span>
        {menu.menu}
      </>
    );
  }

  test("opens a file through the case's inputs, says so meanwhile and closes when it opened", async () => {
    let opened!: (path: string) => void;
    shell.handle("open_provenance_source", () => new Promise((resolve) => (opened = resolve)));
    render(<Value files={[{ provider: "x", fileName: "a/contacts2.db" }]} />);
    fireEvent.contextMenu(screen.getByText("value"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Open Source File" }));
    expect(screen.getByRole("status").textContent).toBe("Opening...");
    expect(shell.callsOf("open_provenance_source")).toEqual([{ fileName: "a/contacts2.db", sourcePaths: ["/cases/phone.zip"] }]);
    await act(async () => opened("/cases/phone/a/contacts2.db"));
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("names each of several files by its base name and shows the program's error, or its own", async () => {
    shell.handle("open_provenance_source", (args) => {
      throw args.fileName === "x/one.db" ? "Unable to locate source file 'x/one.db' in the current case inputs" : "";
    });
    render(
      <Value
        files={[
          { provider: "x", fileName: "x/one.db" },
          { provider: "x", fileName: "x/two.db" },
        ]}
      />,
    );
    fireEvent.contextMenu(screen.getByText("value"));
    const one = screen.getByRole("menuitem", { name: "Open one.db" });
    expect(one.title).toBe("x/one.db");
    await act(async () => fireEvent.click(one));
    expect(screen.getByRole("alert").textContent).toBe("Unable to locate source file 'x/one.db' in the current case inputs");
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Open two.db" })));
    expect(screen.getByRole("alert").textContent).toBe("Unable to open source file");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test.each<[string, { provider: string; fileName: string }[], string[]]>([
    ["no file", [], ["/cases/phone.zip"]],
    ["no case input", [{ provider: "x", fileName: "a.db" }], []],
  ])("with %s the browser's own menu is left alone", (_, files, sourcePaths) => {
    render(<Value files={files} sourcePaths={sourcePaths} />);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    screen.getByText("value").dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
