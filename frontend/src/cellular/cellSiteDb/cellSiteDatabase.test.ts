import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installMockShell, type MockShell } from "../../shell/mock";
import { reportFailure } from "../../shell/failures";
import { flush } from "../../test/flush";
import {
  dateExplanation,
  dateWarning,
  findCellSiteLists,
  formOf,
  groupDetected,
  inspectionOf,
  notTakenNote,
  pathsTaken,
  proposedLabel,
  runCellSiteJob,
  runningCellSiteJob,
  type ListInspection,
} from "./cellSiteDatabase";

vi.mock("../../shell/failures", async (original) => {
  const real = await original<typeof import("../../shell/failures")>();
  return { ...real, reportFailure: vi.fn(real.reportFailure) };
});

let shell: MockShell;
beforeEach(() => {
  shell = installMockShell();
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
});
afterEach(() => vi.mocked(reportFailure).mockClear());

describe("dropped paths", () => {
  test("the detection's files become lists: one per folder, one per carrier of loose files, one per unknown file", () => {
    const reply = [
      { path: "/d/2024-01/a.csv", carrier: "att", group: "/d/2024-01" },
      { path: "/x/t1.csv", carrier: "tmobile" },
      { path: "/x/u.csv", carrier: "" },
      { path: "/d/2024-01/b.csv", carrier: "tmobile", group: "/d/2024-01" },
      { path: "/x/t2.csv", carrier: "tmobile" },
      { path: "/x/v.csv", carrier: "" },
      { carrier: "att" },
    ];
    expect(groupDetected(reply)).toEqual([
      { key: "folder:/d/2024-01", carrier: "att", paths: ["/d/2024-01/a.csv", "/d/2024-01/b.csv"] },
      { key: "carrier:tmobile", carrier: "tmobile", paths: ["/x/t1.csv", "/x/t2.csv"] },
      { key: "unknown:/x/u.csv", carrier: "", paths: ["/x/u.csv"] },
      { key: "unknown:/x/v.csv", carrier: "", paths: ["/x/v.csv"] },
    ]);
    expect(groupDetected({ not: "an array" })).toEqual([]);
  });

  test("nothing is asked for no paths, and a failed detection is no lists, with a diagnostics line", async () => {
    expect(await findCellSiteLists(["", ""])).toEqual([]);
    expect(shell.callsOf("cell_site_db")).toEqual([]);
    shell.handle("cell_site_db", () => {
      throw "The program is busy.";
    });
    expect(await findCellSiteLists(["/a.csv", ""])).toEqual([]);
    expect(shell.callsOf("cell_site_db")).toEqual([{ action: "detect", args: { paths: ["/a.csv"] } }]);
    const line = JSON.parse(String(shell.callsOf("append_frontend_diagnostic")[0].line));
    expect(line).toMatchObject({ phase: "cellSiteDetectFailed", paths: 1, error: "The program is busy." });
  });

  test("a dropped path is taken when it is a list file or a folder one lies in, in any case and slash", () => {
    const lists = [
      { key: "a", carrier: "att", paths: ["/drop/Lists/2024-01/att.csv", "C:\\Returns\\Sites.CSV"] },
      { key: "b", carrier: "", paths: ["/drop/one.csv"] },
    ];
    const dropped = ["/drop/Lists", "/drop/Lists/", "/drop/List", "c:/returns/", "/drop/one.csv", "/drop/other.csv", "/drop/Lists/2024-01/att.csv"];
    expect([...pathsTaken(dropped, lists)].sort()).toEqual(["/drop/Lists", "/drop/Lists/", "/drop/Lists/2024-01/att.csv", "/drop/one.csv", "c:/returns/"].sort());
  });

  test("paths not taken are told why, each kind in its own sentence, by their last names", () => {
    expect(notTakenNote(["/a/Sites_processed.csv"])).toBe("Not added: Sites_processed.csv. A PROCESSED file is a return's records, and its towers stay out of the database.");
    expect(notTakenNote(["/a/b/Return 1/", "/a/db.ZarvoCells", "/a/x.pdf", "/a/T_PROCESSED.xlsx", "/a/Return 2", "/a/y.txt"])).toBe(
      [
        "db.ZarvoCells: an exported database. Use Import Database to bring it in.",
        "Not added: T_PROCESSED.xlsx. A PROCESSED file is a return's records, and its towers stay out of the database.",
        "Not added: Return 1, Return 2. Zarvo found no cell site lists in the folder, or found other files beside them (a return's records, say), so it was left to be read as a return.",
        "Not added: x.pdf, y.txt. Zarvo found no cell site list in it: a header row naming the cell and its latitude and longitude.",
      ].join(" "),
    );
    expect(notTakenNote([])).toBe("");
  });
});

const inspection = (over: Partial<ListInspection>): ListInspection => ({
  carrier: "att",
  cells: 10,
  skipped: 0,
  date: "",
  list_date: "",
  files: 1,
  named_files: 0,
  date_files: 0,
  files_skipped: [],
  ...over,
});

describe("the add form", () => {
  test("the form takes the inspection's carrier and date, and says where the date came from", () => {
    const cases: Array<[Partial<ListInspection>, string, object, string]> = [
      [{ date: "2024-01-15", list_date: "2024-01-15" }, "", { carrier: "att", year: "2024", month: "01", day: "15", source: "list" }, "Filled in from the dates inside the list. "],
      [{ date: "2024-02", list_date: "2024-01-15" }, "", { year: "2024", month: "02", day: "", source: "name" }, "Filled in from the file's name. "],
      [
        { date: "2024-01", files: 7, named_files: 3, date_files: 2 },
        "",
        { source: "name" },
        "Filled in from the files' names: 2 of 7 files are dated January 2024, and 1 name another date. ",
      ],
      [{ date: "2024-01", files: 3, named_files: 3, date_files: 3 }, "", { source: "name" }, "Filled in from the files' names: 3 of 3 files are dated January 2024. "],
      [{ carrier: "", date: "" }, "verizon", { carrier: "verizon", year: "", source: "" }, "Zarvo could not tell. "],
    ];
    for (const [over, only, form, opening] of cases) {
      const inspected = inspection(over);
      const filled = formOf(inspected, ["/l/Sites.csv"], only);
      expect(filled).toMatchObject(form);
      const chosen = inspected.date;
      expect(dateExplanation(inspected, filled.source, chosen)).toBe(
        `${opening}The date the carrier made this list: a record uses the list of its own month first, then the nearest months. With no day, it counts from the 1st.`,
      );
    }
  });

  test("the list's own date warns only when it is not the date chosen; a month agrees with its days", () => {
    const warning = "The list itself says it is from January 15, 2024. Zarvo uses the date given here and flags the list, so the difference stays on record.";
    expect(dateWarning("2024-01-15", "2024-01-16")).toBe(warning);
    expect(dateWarning("2024-01-15", "2024-02")).toBe(warning);
    expect(dateWarning("2024-01-15", "2024-01")).toBe("");
    expect(dateWarning("2024-01-15", "2024-01-15")).toBe("");
    expect(dateWarning("", "2024-01-15")).toBe("");
  });

  test("a list is named after the folder its files share, else after its first file", () => {
    expect(proposedLabel(["/lists/2024-01 Nationwide/a.csv", "/lists/2024-01 Nationwide/b/c.csv"])).toBe("2024-01 Nationwide");
    expect(proposedLabel(["/lists/sites.march.csv"])).toBe("sites.march");
    expect(proposedLabel(["C:\\a.csv", "C:\\b.csv"])).toBe("a");
    expect(proposedLabel(["/x/a.csv", "/y/b.csv"])).toBe("a");
  });

  test("a cancelled inspection fills no form; missing counts read as none, files as the paths given", () => {
    expect(inspectionOf({ cancelled: true }, 2)).toBeNull();
    expect(inspectionOf({ carrier: "att" }, 2)).toMatchObject({ carrier: "att", cells: 0, files: 2, files_skipped: [] });
  });
});

describe("jobs", () => {
  const progress = { stage: "Reading", list: "March", file: "a.csv", rows: 10, cells: 4, bytes_done: 5, bytes_total: 9 };

  test("events that come before the job's number are held; another job's are not taken", async () => {
    shell.handle("cell_site_db", () => {
      shell.emit("cell-site-db-progress", { job: 6, kind: "done", result: "not ours" });
      shell.emit("cell-site-db-progress", { job: 7, kind: "progress", progress });
      shell.emit("cell-site-db-progress", { job: 7, kind: "done", result: [{ label: "March" }] });
      return { job: 7 };
    });
    const seen: unknown[] = [];
    const onJob = vi.fn();
    const result = await runCellSiteJob("import", { folder: "/db" }, { onJob, onProgress: (p) => seen.push(p) });
    expect(result).toEqual([{ label: "March" }]);
    expect(onJob).toHaveBeenCalledWith(7);
    expect(seen).toEqual([progress]);
  });

  test("an error ends the job with its text, else with a text of its own; a stop is not logged", async () => {
    for (const [error, text, logged] of [
      ["The list could not be saved: disk full", "The list could not be saved: disk full", true],
      [undefined, "That could not be done.", true],
      ["Canceled.", "Canceled.", false],
    ] as const) {
      vi.mocked(reportFailure).mockClear();
      const before = shell.callsOf("append_error_log").length;
      shell.handle("cell_site_db", () => {
        setTimeout(() => shell.emit("cell-site-db-progress", { job: 3, kind: "error", error }), 0);
        return { job: 3 };
      });
      await expect(runCellSiteJob("remove_job", {})).rejects.toBe(text);
      expect(vi.mocked(reportFailure)).toHaveBeenCalledWith("command", "cell_site_db", text);
      await flush();
      expect(shell.callsOf("append_error_log").length - before).toBe(logged ? 1 : 0);
    }
  });

  test("a job still running is found through its status and followed to its end; none when the last has ended", async () => {
    shell.handle("cell_site_db", ({ action }) => (action === "job_status" ? { job: 4, action: "import", running: true, progress, results: [], error: null } : null));
    const running = await runningCellSiteJob();
    expect(running).toMatchObject({ job: 4, action: "import", progress });
    shell.emit("cell-site-db-progress", { job: 4, kind: "done", result: ["ended"] });
    expect(await running?.ended).toEqual(["ended"]);

    shell.handle("cell_site_db", () => ({ job: 4, action: "import", running: false }));
    expect(await runningCellSiteJob()).toBeNull();
  });
});
