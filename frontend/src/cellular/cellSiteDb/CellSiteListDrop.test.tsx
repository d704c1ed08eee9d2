import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { installMockShell, type MockShell } from "../../shell/mock";
import { writeSetting } from "../../storage/settings";
import { flush } from "../../test/flush";
import CellSiteListDrop from "./CellSiteListDrop";
import { CELL_SITE_DB_SETTING } from "../model/cellPlacement";

const FOLDER = "/cases/cell sites";
const held = { id: 5, carrier: "att", as_of: "2024-03", label: "Old March", precision: "month", rows: 9, cells: 9, skipped: 0, files: [] };

let shell: MockShell;
let jobs: Array<{ action: string; args: Record<string, unknown>; job: number }>;

/** Answers the database command: the lists, job actions numbered from 1, and what a test adds. */
function database(extra: (action: string, args: Record<string, unknown>) => unknown = () => undefined) {
  jobs = [];
  shell.handle("cell_site_db", ({ action, args }) => {
    const own = extra(String(action), (args ?? {}) as Record<string, unknown>);
    if (own !== undefined) return own;
    if (action === "lists") return [held];
    if (action === "job_status") return null;
    if (action === "cancel") return true;
    if (["inspect_job", "import", "remove_job"].includes(String(action))) {
      const job = jobs.length + 1;
      jobs.push({ action: String(action), args: args as Record<string, unknown>, job });
      return { job };
    }
    return null;
  });
}

const end = (job: number, result: unknown) => act(() => shell.emit("cell-site-db-progress", { job, kind: "done", result }));
const list = (...paths: string[]) => ({ key: paths.join(), carrier: "", paths });

beforeEach(() => {
  localStorage.clear();
  writeSetting(CELL_SITE_DB_SETTING, JSON.stringify({ folder: FOLDER }));
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
});

test("dropped lists are looked at one at a time, the same files only once; a cancelled look adds nothing", async () => {
  database();
  render(<CellSiteListDrop drops={[list("/in/a.csv", "/in/b.csv"), list("/IN/b.csv", "\\in\\a.csv"), list("/in/c.csv")]} onOpenSettings={() => {}} onClose={() => {}} />);
  await act(flush);
  const looking = screen.getByRole("region", { name: "Looking at the list" });
  expect(looking.textContent).toContain("a.csv, b.csv");
  act(() =>
    shell.emit("cell-site-db-progress", {
      job: 1,
      kind: "progress",
      progress: { stage: "Opening", list: "", file: "b.csv", rows: 0, cells: 0, bytes_done: 0, bytes_total: 0 },
    }),
  );
  expect(within(looking).getByRole("status").textContent).toContain("b.csv");
  fireEvent.click(within(looking).getByRole("button", { name: "Cancel" }));
  await act(flush);
  expect(shell.callsOf("cell_site_db").filter((c) => c.action === "cancel")).toEqual([{ action: "cancel", args: { job: 1 } }]);
  await end(1, { cancelled: true });
  await act(flush);
  expect(screen.getByText("Canceled; nothing was added.")).toBeTruthy();
  expect(jobs.map((j) => j.args.paths)).toEqual([["/in/a.csv", "/in/b.csv"], ["/in/c.csv"]]);
});

test("the form offers the held lists of its carrier and date; replacing asks, and the import sends what it replaces", async () => {
  database();
  const onAdded = vi.fn();
  const asked: unknown[] = [];
  shell.handleShell("message_box", (options) => (asked.push(options), true));
  render(<CellSiteListDrop drops={[list("/in/March/sites.csv", "/in/March/more.csv")]} onAdded={onAdded} onOpenSettings={() => {}} onClose={() => {}} />);
  await act(flush);
  await end(1, { carrier: "att", cells: 3, skipped: 1, date: "2024-03", list_date: "2024-03-15", files: 2, named_files: 0, date_files: 0, files_skipped: [] });
  const form = screen.getByRole("form", { name: "What is this list?" });
  expect(within(form).getByLabelText<HTMLInputElement>("Name").value).toBe("March");
  // A month agrees with any of its days: no warning; another month warns.
  expect(form.textContent).not.toContain("The list itself says");
  fireEvent.change(within(form).getByLabelText("Month"), { target: { value: "04" } });
  expect(form.textContent).toContain("The list itself says it is from March 15, 2024.");
  expect(within(form).queryByRole("checkbox")).toBeNull();
  fireEvent.change(within(form).getByLabelText("Month"), { target: { value: "03" } });
  fireEvent.click(within(form).getByRole("checkbox", { name: "Old March" }));
  fireEvent.click(within(form).getByRole("button", { name: "Add" }));
  await act(flush);
  expect(asked).toEqual([expect.objectContaining({ title: "Replace Lists?", okLabel: "Replace" })]);
  expect(jobs[1]).toMatchObject({
    action: "import",
    args: { folder: FOLDER, spec: { carrier: "att", as_of: "2024-03", label: "March", files: ["/in/March/sites.csv", "/in/March/more.csv"] }, replaces: [5] },
  });
  expect(screen.getByRole("alertdialog", { name: "Adding the list" })).toBeTruthy();
  await end(2, [{ label: "March", outcome: { id: 6, already: false, cancelled: false, cells: 3, new_places: 2, note: "" }, replaced: [5] }]);
  await act(flush);
  expect(screen.getByText("Added March: 3 cells, 2 new places. It replaces 1 list.")).toBeTruthy();
  expect(onAdded).toHaveBeenCalledOnce();
});

test("a list's use on the map is shown; a removal the database refuses is shown as it comes; without a folder the window sends to Settings", async () => {
  const refusal = "The cell site database is being compacted. Wait for that to finish, or cancel it, before changing its lists.";
  database((action) => {
    if (action === "remove_job") throw refusal;
  });
  shell.handleShell("message_box", () => true);
  const { unmount } = render(<CellSiteListDrop carriers={["att"]} listUsage={{ "5": { records: 12, cells: 3 } }} onOpenSettings={() => {}} onClose={() => {}} />);
  await act(flush);
  expect(screen.getByRole("row", { name: /Old March/ }).textContent).toContain("12 records, 3 cells");
  fireEvent.click(within(screen.getByRole("table", { name: "Cell site lists" })).getByRole("button", { name: "Remove" }));
  await act(flush);
  expect(screen.getByText(refusal)).toBeTruthy();
  expect(screen.queryByRole("alertdialog")).toBeNull();
  unmount();

  writeSetting(CELL_SITE_DB_SETTING, null);
  const onOpenSettings = vi.fn();
  render(<CellSiteListDrop onOpenSettings={onOpenSettings} onClose={() => {}} />);
  await act(flush);
  fireEvent.click(screen.getByRole("button", { name: "Open Settings" }));
  expect(onOpenSettings).toHaveBeenCalledOnce();
  expect(screen.getByRole<HTMLButtonElement>("button", { name: "Import a Cell Site List" }).disabled).toBe(true);
});

test("only the ticked lists the window shows are exported; a file's preview ticks what is not held, and the ticks chosen are imported", async () => {
  const tmobile = { ...held, id: 6, carrier: "tmobile", label: "T-Mobile March" };
  database((action, args) => {
    if (action === "lists") return [held, tmobile];
    if (action === "share_preview")
      return {
        lists: [
          { index: 0, status: "held", held_label: "Old March", carrier: "att", as_of: "2024-03", label: "Old March", cells: 9 },
          { index: 1, status: "same_date", held_label: "Old March", carrier: "att", as_of: "2024-03", label: "Other March", cells: 4 },
          { index: 2, status: "new", held_label: "", carrier: "att", as_of: "2024-04", label: "April", cells: 3 },
        ],
      };
    if (action === "export" || action === "import_share") {
      const job = jobs.length + 1;
      jobs.push({ action, args, job });
      return { job };
    }
    return undefined;
  });
  shell.handleShell("dialog_save", () => "/out/moved");
  shell.handle("path_exists", () => false);
  shell.handleShell("dialog_open", () => "/in/moved.zarvocells");
  const { rerender } = render(<CellSiteListDrop onOpenSettings={() => {}} onClose={() => {}} />);
  await act(flush);
  fireEvent.click(screen.getByRole("checkbox", { name: "Export Old March" }));
  fireEvent.click(screen.getByRole("checkbox", { name: "Export T-Mobile March" }));
  // Opened again for AT&T's records alone: the T-Mobile list is out of sight, and out of the export.
  rerender(<CellSiteListDrop carriers={["att"]} onOpenSettings={() => {}} onClose={() => {}} />);
  fireEvent.click(screen.getByRole("button", { name: "Export 1 List…" }));
  await act(flush);
  expect(jobs).toEqual([{ action: "export", args: { folder: FOLDER, ids: [5], path: "/out/moved.zarvocells" }, job: 1 }]);
  await end(1, { cancelled: false, lists: 1, cells: 9, size: 2048, path: "/out/moved.zarvocells" });
  await act(flush);
  screen.getByText("Exported 1 list with 9 cells to /out/moved.zarvocells (2.0 KB).");

  fireEvent.click(screen.getByRole("button", { name: "Import Database" }));
  await act(flush);
  const panel = screen.getByRole("region", { name: "Import Database" });
  expect(
    within(panel)
      .getAllByRole("checkbox")
      .map((box) => (box as HTMLInputElement).checked),
  ).toEqual([false, true, true]);
  expect(within(panel).getByText("The database holds Old March for this date")).toBeTruthy();
  fireEvent.click(within(panel).getByRole("checkbox", { name: "Import Other March" }));
  fireEvent.click(within(panel).getByRole("button", { name: "Import" }));
  await act(flush);
  expect(jobs[1]).toEqual({ action: "import_share", args: { folder: FOLDER, path: "/in/moved.zarvocells", chosen: [2] }, job: 2 });
  await end(2, { cancelled: false, added: ["April"], already: 0, cells: 3, new_places: 2 });
  await act(flush);
  screen.getByText("Added 1 list (April): 3 cells, 2 new places.");
});
