import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { caseStore } from "../../storage/caseStore";
import { flush } from "../../test/flush";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { dumpsInDrop, readingStage, useTowerDumpDrop, type Detection } from "./towerDumpDrop";
import { towerDumpOperations } from "./towerDumpOperations";

const detection: Detection = {
  files: [
    { name: "att-dump.csv", path: "/in/att-dump.csv", carrier: "att", kind: "tower", format: "csv" },
    { name: "tmobile-dump.xlsx", path: "/in/dumps/tmobile-dump.xlsx", carrier: "tmobile", kind: "tower", format: "xlsx" },
    { name: "nelos.csv", path: "/in/dumps/nelos.csv", carrier: "att", kind: "area", format: "csv" },
    // A report dropped without a dump beside it is a return like any other.
    { name: "alone.csv", path: "/in/alone.csv", carrier: "att", kind: "area", format: "csv" },
  ],
  paths: [
    { path: "/in/att-dump.csv", tower_files: 1, other_files: 0 },
    { path: "/in/dumps", tower_files: 1, other_files: 2 },
    { path: "/in/meta.zip", tower_files: 0, other_files: 1 },
    { path: "/in/alone.csv", tower_files: 0, other_files: 1 },
    // A folder whose name begins like a taken one is not inside it.
    { path: "/in/dumps-2", tower_files: 0, other_files: 3 },
  ],
};

test("a drop is split into the dumps, the reports read with them, and the paths left to parse", () => {
  const paths = ["/in/att-dump.csv", "/in/dumps", "/in/meta.zip", "/in/alone.csv", "/in/dumps-2"];
  const found = dumpsInDrop(paths, detection);
  expect(found.dumps.map((f) => f.path)).toEqual(["/in/att-dump.csv", "/in/dumps/tmobile-dump.xlsx"]);
  expect(found.reports.map((f) => f.path)).toEqual(["/in/dumps/nelos.csv"]);
  expect(found.rest).toEqual(["/in/meta.zip", "/in/alone.csv", "/in/dumps-2"]);
  expect(found.taken.map((p) => p.path)).toEqual(["/in/att-dump.csv", "/in/dumps"]);
});

test.each([
  [{ n: 0, total: 2, file: "a.csv" }, "File 1 of 2: a.csv"],
  [{ n: 2, total: 2, file: "b.csv" }, "File 2 of 2: b.csv"],
  [{ n: 5, total: 2, file: "c.csv" }, "File 2 of 2: c.csv"],
  [{ n: 3, total: 0, file: "d.csv" }, "d.csv"],
])("the reading stage of %j is %s", (reading, stage) => {
  expect(readingStage(reading)).toBe(stage);
});

let shell: MockShell;
let notices: Notice[];
let left: string[][];

function Harness({ paths }: { paths: string[] }) {
  const [, redraw] = useState(0);
  const drop = useTowerDumpDrop({ notify: (n) => notices.push(n), zone: () => "UTC" });
  return (
    <>
      <button type="button" onClick={() => void drop.take(paths).then((rest) => (left.push(rest), redraw((n) => n + 1)))}>
        drop
      </button>
      {drop.ui}
    </>
  );
}

beforeEach(() => {
  localStorage.clear();
  caseStore.clear();
  shell = installMockShell();
  notices = [];
  left = [];
});

const described = {
  files: [{ carrier: "att" }],
  sections: [{ carrier: "att", from_utc: "2024-03-01T14:00:00Z", to_utc: "2024-03-01T15:00:00Z" }],
  locations: [{ latitude: 33.7, longitude: -84.3 }],
  totals: { records: 5 },
};

test("dumps read into a new operation behind the notice, counted by the progress events, then described into its card", async () => {
  let finish!: (answer: unknown) => void;
  shell.handle("tower_dump", ({ action }) => {
    if (action === "detect") return detection;
    if (action === "new_store") return "/data/tower-dump-stores/tower-dump-1.sqlite";
    if (action === "read") return new Promise((resolve) => (finish = resolve));
    return described;
  });
  render(<Harness paths={["/in/att-dump.csv", "/in/dumps", "/in/meta.zip"]} />);
  fireEvent.click(screen.getByRole("button", { name: "drop" }));
  const choice = await screen.findByRole("dialog", { name: "Tower Dumps Found" });
  const rows = within(choice)
    .getAllByRole("row")
    .slice(1)
    .map((r) => [...r.children].map((c) => c.textContent));
  expect(rows).toEqual([
    ["att-dump.csv", "AT&T", "Tower dump", "csv"],
    ["tmobile-dump.xlsx", "T-Mobile", "Tower dump", "xlsx"],
    ["nelos.csv", "AT&T", "Location report", "csv"],
  ]);
  expect(choice.textContent).toContain("/in/dumps holds 1 tower dump and 2 other files");
  expect(choice.textContent).toContain("The other file is added as a return.");
  fireEvent.click(within(choice).getByRole("button", { name: "Read into a New Tower Dump" }));
  await act(flush);
  // The returns go on at once while the dumps are read.
  expect(left).toEqual([["/in/meta.zip"]]);
  const notice = screen.getByRole("alertdialog", { name: "Reading tower dumps into Tower Dump & Area Search" });
  expect(notice.textContent).toContain("File 1 of 3: att-dump.csv");
  expect(notice.textContent).toContain("A large tower dump can take a few minutes. Zarvo is working, not frozen.");
  act(() => shell.emit("tower-dump-progress", { file: "att-dump.csv" }));
  act(() => shell.emit("tower-dump-progress", { file: "tmobile-dump.xlsx" }));
  expect(notice.textContent).toContain("File 2 of 3: tmobile-dump.xlsx");
  expect(shell.callsOf("tower_dump").find((c) => c.action === "read")).toEqual({
    action: "read",
    args: { store: "/data/tower-dump-stores/tower-dump-1.sqlite", paths: ["/in/att-dump.csv", "/in/dumps/tmobile-dump.xlsx"], returns: ["/in/dumps/nelos.csv"] },
  });
  // Until the reading tells, the card counts nothing.
  expect(towerDumpOperations()).toEqual([{ id: "first", store: "/data/tower-dump-stores/tower-dump-1.sqlite", card: null }]);
  await act(async () => finish({ read: [], skipped: [] }));
  await act(flush);
  expect(screen.queryByRole("alertdialog")).toBeNull();
  expect(notices).toEqual([]);
  expect(towerDumpOperations()[0].card).toEqual({ carriers: ["att"], from: "2024-03-01T14:00:00Z", to: "2024-03-01T15:00:00Z", files: 1, records: 5, locations: 1 });
});

test("dumps read again into the operation say they were already read; a failed read keeps the operation", async () => {
  caseStore.set("zarvodesk.tower-dump.v1", JSON.stringify({ store: "/d/a.sqlite" }));
  caseStore.set("zarvodesk.tower-dump.v1:card", JSON.stringify({ carriers: ["att"], from: "2024-03-01T14:00:00Z", to: "", files: 1, records: 5, locations: 0 }));
  let read: () => unknown = () => ({
    skipped: [
      { file: "att-dump.csv", why: "already read" },
      { file: "tmobile-dump.xlsx", why: "already read" },
    ],
  });
  shell.handle("tower_dump", ({ action }) => (action === "detect" ? detection : action === "read" ? read() : described));
  render(<Harness paths={["/in/att-dump.csv", "/in/dumps"]} />);
  for (const expected of [
    { title: "Already Read", message: "att-dump.csv and tmobile-dump.xlsx were already read into this tower dump, so they were not read again." },
    { title: "Unable to Read the Tower Dumps", message: "The store is locked.\n\nThe tower dump keeps the files read before." },
  ]) {
    notices = [];
    fireEvent.click(screen.getByRole("button", { name: "drop" }));
    const choice = await screen.findByRole("dialog", { name: "Tower Dumps Found" });
    fireEvent.click(within(choice).getByRole("button", { name: "Add to AT&T, from 03/01/2024 2:00 PM UTC" }));
    await act(flush);
    expect(notices).toEqual([expected]);
    read = () => {
      throw "The store is locked.";
    };
  }
  expect(towerDumpOperations().map((o) => o.store)).toEqual(["/d/a.sqlite"]);
  expect(shell.callsOf("tower_dump").filter((c) => c.action === "new_store")).toEqual([]);
});

test("a drop without dumps goes to the returns whole, with no question", async () => {
  shell.handle("tower_dump", () => detection);
  render(<Harness paths={["/in/meta.zip"]} />);
  fireEvent.click(screen.getByRole("button", { name: "drop" }));
  await act(flush);
  expect(left).toEqual([["/in/meta.zip"]]);
  expect(screen.queryByRole("dialog")).toBeNull();
});

test.each([
  ["Parse as Returns", ["/in/att-dump.csv", "/in/meta.zip"]],
  ["Cancel", ["/in/meta.zip"]],
])("%s hands on %j", async (button, rest) => {
  shell.handle("tower_dump", () => detection);
  render(<Harness paths={["/in/att-dump.csv", "/in/meta.zip"]} />);
  fireEvent.click(screen.getByRole("button", { name: "drop" }));
  fireEvent.click(within(await screen.findByRole("dialog", { name: "Tower Dumps Found" })).getByRole("button", { name: button }));
  await act(flush);
  expect(left).toEqual([rest]);
  expect(shell.callsOf("tower_dump").map((c) => c.action)).toEqual(["detect"]);
});
