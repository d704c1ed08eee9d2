import { beforeEach, describe, expect, test } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import {
  ARCHIVE_IMPORT_SETTING,
  currentArchiveRun,
  dismissArchiveRun,
  listResultOf,
  readArchiveCarriers,
  runSummary,
  startArchiveRun,
  stopArchiveRun,
  writeArchiveCarriers,
  type PlannedList,
} from "./archiveImport";
import { ARCHIVE_IMPORT_RUN_CHANGED } from "./cellSiteOpener";
import { CELL_SITE_DB_CHANGED as DB_CHANGED } from "./cellSiteDatabase";

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
  localStorage.clear();
});

const planned = (label: string): PlannedList => ({
  carrier: "att",
  as_of: "2026-03",
  label,
  folder: `/archive/ATT/${label}`,
  files: [{ path: `/archive/ATT/${label}/Sites.csv`, size: 10, online_only: false }],
  skipped: [],
  bytes: 10,
  online_bytes: 0,
  in_database: false,
});

describe("the archive run", () => {
  test("list reports fill result rows in order while the notice says which list of how many runs; the end is announced, then the database's change", async () => {
    const events: string[] = [];
    const record = (event: Event) => events.push(event.type === ARCHIVE_IMPORT_RUN_CHANGED ? `run:${(event as CustomEvent<{ running: boolean }>).detail.running}` : event.type);
    window.addEventListener(ARCHIVE_IMPORT_RUN_CHANGED, record);
    window.addEventListener(DB_CHANGED, record);
    shell.handle("cell_site_db", () => ({ job: 9 }));
    const lists = [planned("2026.03"), planned("2026.04")];
    startArchiveRun("/db", lists);
    await flush();
    expect(shell.callsOf("cell_site_db")).toEqual([{ action: "import_plan", args: { folder: "/db", lists } }]);
    expect(runSummary(currentArchiveRun()!)).toBe("Adding list 1 of 2: 2026.03");
    // A second run is not started while one goes on.
    startArchiveRun("/db", lists);
    expect(shell.callsOf("cell_site_db")).toHaveLength(1);

    const emit = (payload: Record<string, unknown>) => shell.emit("cell-site-db-progress", { job: 9, ...payload });
    emit({ kind: "progress", index: 0, total: 2, progress: { stage: "Reading" } });
    emit({ kind: "list", index: 0, total: 2, result: { label: "2026.03", outcome: { cells: 5, new_places: 4, list_date: "2026-02", date_differs: true } } });
    emit({ kind: "progress", index: 1, total: 2, progress: { stage: "Saving" } });
    await flush();
    expect(runSummary(currentArchiveRun()!)).toBe("Adding list 2 of 2: 2026.04");
    expect(currentArchiveRun()?.progress?.stage).toBe("Saving");
    emit({ kind: "list", index: 1, total: 2, result: { label: "2026.04", error: "Sites.csv could not be read." } });
    emit({ kind: "done", result: [] });
    await flush();

    const run = currentArchiveRun()!;
    expect(run.results).toEqual([
      { label: "2026.03", text: "Added: 5 cells, 4 new places. The list itself says it is from 2026-02; it is flagged.", error: false },
      { label: "2026.04", text: "Sites.csv could not be read.", error: true },
    ]);
    expect(runSummary(run)).toBe("Done: 1 list added or held, 1 list failed.");
    expect(events).toEqual(["run:true", "run:false", DB_CHANGED]);
    dismissArchiveRun();
    expect(currentArchiveRun()).toBeNull();
    window.removeEventListener(ARCHIVE_IMPORT_RUN_CHANGED, record);
    window.removeEventListener(DB_CHANGED, record);
  });

  test("cancelling stops the job once; a run cancelled after its first list says where it stopped", async () => {
    shell.handle("cell_site_db", ({ action }) => (action === "import_plan" ? { job: 3 } : null));
    startArchiveRun("/db", [planned("a"), planned("b"), planned("c")]);
    await flush();
    stopArchiveRun();
    stopArchiveRun();
    expect(shell.callsOf("cell_site_db").filter((c) => (c as { action: string }).action === "cancel")).toEqual([{ action: "cancel", args: { job: 3 } }]);
    shell.emit("cell-site-db-progress", { job: 3, kind: "list", index: 0, total: 3, result: { label: "a", outcome: { already: true } } });
    shell.emit("cell-site-db-progress", { job: 3, kind: "list", index: 1, total: 3, result: { label: "b", outcome: { cancelled: true } } });
    shell.emit("cell-site-db-progress", { job: 3, kind: "done", result: [] });
    await flush();
    const run = currentArchiveRun()!;
    expect(run.results.map((r) => r.text)).toEqual(["Already in the database.", "Canceled; nothing was added."]);
    expect(runSummary(run)).toBe("Done: 2 lists added or held. Stopped after 2 lists of 3.");
    dismissArchiveRun();
  });

  test("a result that is neither an outcome nor an error reads as added with nothing counted", () => {
    expect(listResultOf(null)).toEqual({ label: "", text: "Added: 0 cells, 0 new places.", error: false });
  });
});

describe("the carriers to take", () => {
  test("every carrier until a choice is kept; the kept choice in the form's order, unknown keys dropped", () => {
    expect(readArchiveCarriers()).toEqual(["att", "tmobile", "verizon", "sprint", "dish", "uscellular", "digicel", "flow"]);
    writeArchiveCarriers(["verizon", "att", "nobody"]);
    expect(JSON.parse(localStorage.getItem(ARCHIVE_IMPORT_SETTING)!)).toEqual({ carriers: ["att", "verizon"] });
    expect(readArchiveCarriers()).toEqual(["att", "verizon"]);
    writeArchiveCarriers([]);
    expect(readArchiveCarriers()).toEqual([]);
    localStorage.setItem(ARCHIVE_IMPORT_SETTING, "{not json");
    expect(readArchiveCarriers()).toHaveLength(8);
  });
});
