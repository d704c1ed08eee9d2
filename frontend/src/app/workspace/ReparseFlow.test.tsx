import { act, cleanup, render, screen } from "@testing-library/react";
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile, Profile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { flush } from "../../test/flush";
import { profileOf } from "../../test-fixtures/profile";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { parseMode } from "./parseStatus";
import { useReparse, type ReparseStart } from "./ReparseFlow";
import { spaceNotice } from "./reparseTexts";
import { DASHBOARD } from "./views";

let shell: MockShell;
beforeEach(() => {
  localStorage.clear();
  shell = installMockShell();
});

const ALICE = profileOf({ id: "1", provider: "google", displayName: "Alice", sourceReturns: ["/cases/a.zip"], raw: { sources: ["/cases/a.zip!records.html"] } });
const BOB = profileOf({ id: "2", provider: "google", displayName: "Bob", sourceReturns: ["/cases/a.zip", "/cases/b"], raw: {} });
const CAROL = profileOf({ id: "3", provider: "google", displayName: "Carol", sourceReturns: ["/cases/b"], raw: {} });

function caseOf(profiles: Profile[], sourcePaths: string[]): CaseFile {
  const template = startCaseTemplate();
  return {
    ...template,
    sourcePaths,
    providers: template.providers.map((group) => ({ ...group, profiles: profiles.filter((p) => p.provider === group.key) })),
  };
}

async function startReparse(caseFile: CaseFile, from: ReparseStart) {
  const notices: Notice[] = [];
  let begin: (from: ReparseStart) => Promise<void> = async () => {};
  function Host() {
    const flow = useReparse({
      current: () => caseFile,
      setCaseFile: () => {},
      version: () => "1",
      view: () => DASHBOARD,
      setView: () => {},
      notify: (n) => notices.push(n),
      onStart: () => {},
      onSummary: () => {},
      dropViewState: () => {},
      save: async () => true,
      parse: { busy: () => false, parseReturn: async () => ({ kind: "cancelled" }), exclusive: async (work) => work() },
    });
    begin = flow.start;
    return <>{flow.ui}</>;
  }
  render(<Host />);
  await act(() => begin(from));
  await act(flush);
  return { notices, dialog: () => screen.getByRole("dialog") };
}

const existing = (paths: string[]) => (args: Record<string, unknown>) => paths.includes(String(args.path));

describe("the reparse dialog", () => {
  test("a profile alone with one return, and one that brings others and two returns", async () => {
    shell.handle("path_exists", existing(["/cases/a.zip", "/cases/b"]));
    const alone = await startReparse(caseOf([ALICE, CAROL], ["/cases/a.zip", "/cases/b"]), { groupKey: "google", profile: ALICE });
    const text = alone.dialog().textContent ?? "";
    expect(screen.getByRole("heading").textContent).toBe("Reparse Alice?");
    expect(text).toContain("This profile contains one return:");
    expect(text).toContain(
      "The return is parsed from the beginning and the profile is rebuilt from it. Bookmarks and review marks stay with their profile. Nothing in the case changes until the return has been parsed.",
    );
    expect(screen.getByRole("button", { name: "Reparse" })).toBeTruthy();
    cleanup();

    const together = await startReparse(caseOf([ALICE, BOB, CAROL], ["/cases/a.zip", "/cases/b"]), { groupKey: "google", profile: ALICE });
    const all = together.dialog().textContent ?? "";
    expect(screen.getByRole("heading").textContent).toBe("Reparse 3 Profiles?");
    expect(all).toContain("This rebuilds 3 profiles, not only the one you chose:");
    expect(screen.getAllByRole("listitem")[0].textContent).toBe("Alice (the one you chose)");
    expect(all).toContain("They came from 2 returns, which are parsed again:");
    expect(all).toContain(", in the order shown, and the profiles are rebuilt from them. A record that more than one return holds is kept once.");
    expect(screen.getByRole("button", { name: "Reparse 3 Profiles" })).toBeTruthy();
  });

  test("paths given by a record: a covered return, unsure attribution, and a missing one that blocks the button", async () => {
    const unsure = profileOf({ id: "9", provider: "google", displayName: "Dan", raw: { sources: ["records.html"] } });
    shell.handle("returns_holding_files", () => {
      throw "no";
    });
    shell.handle("path_exists", existing(["/cases/b", "/cases/b/inner.zip"]));
    const { dialog } = await startReparse(caseOf([unsure], ["/cases/b", "/cases/b/inner.zip", "/cases/gone.zip"]), {
      paths: ["/cases/b/inner.zip"],
    });
    const text = dialog().textContent ?? "";
    expect(screen.getByRole("heading").textContent).toBe("Parse Again From the Beginning?");
    expect(text).toContain("This rebuilds one profile:");
    expect(text).toContain("The case already holds these, and a profile built from more than one return needs all of them parsed again. That makes 2 returns:");
    expect(text).toContain("inner.zip is inside b and is read as part of it.");
    expect(text).toContain("so every return in the case is listed.");
    expect(text).toContain("Not found here.");
    expect(text).toContain("Locate the return marked “Not found” to continue.");
    expect((screen.getByRole("button", { name: "Reparse All" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a missing return found in the folder it was in counts as found; fewer than half of its files do not", async () => {
    const moved = profileOf({
      id: "1",
      provider: "google",
      displayName: "Alice",
      sourceReturns: ["/cases/a"],
      raw: { sources: ["/cases/a/one.html", "/cases/a/two.html"] },
    });
    const lookups: unknown[] = [];
    shell.handle("path_exists", existing(["/cases"]));
    shell.handle("find_return_files", (args) => {
      lookups.push(args);
      return { found: ["/cases/old/a.zip!one.html", null], root: "/cases/old/a.zip", unopened: 2 };
    });
    const found = await startReparse(caseOf([moved], ["/cases/a"]), { groupKey: "google", profile: moved });
    expect(lookups).toEqual([{ folder: "/cases", lost: "/cases/a", files: ["/cases/a/one.html", "/cases/a/two.html"] }]);
    const text = found.dialog().textContent ?? "";
    expect(text).toContain("Was at /cases/a");
    expect(text).toContain(
      "Zarvo looked in the folder it was in and found 1 of its 2 files, in the archive a.zip. Only the archive is parsed. The ones still amber are not there. 2 zips there are online-only",
    );
    expect((screen.getByRole("button", { name: "Reparse" }) as HTMLButtonElement).disabled).toBe(false);
    cleanup();

    shell.handle("find_return_files", () => ({ found: [null, null], root: "/cases/old/a.zip", unopened: 0 }));
    await startReparse(caseOf([moved], ["/cases/a"]), { groupKey: "google", profile: moved });
    expect(screen.getByRole("dialog").textContent).toContain("Zarvo is looking for these 2 files:");
    expect((screen.getByRole("button", { name: "Reparse" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a profile with no recorded return can only be cancelled", async () => {
    const lost = profileOf({ id: "5", provider: "google", displayName: "Eve", sourceReturns: [], raw: {} });
    shell.handle("returns_holding_files", () => [[]]);
    await startReparse(caseOf([lost], []), { groupKey: "google", profile: lost });
    expect(screen.getByRole("dialog").textContent).toContain("Zarvo has no record of the returns this profile came from");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Cancel"]);
  });
});

describe("the space check", () => {
  const GIB = 1024 ** 3;
  test.each([
    [{ free: 2 * GIB, needed: 1.5 * GIB }, 2, "these returns", "about 2.5 GB free", "and 2.0 GB is free"],
    [{ free: 0, needed: 0 }, 1, "this return", "about 1.0 GB free", "and 0 bytes is free"],
  ])("free below needed + 1 GiB refuses: %j", (space, returns, which, need, free) => {
    const notice = spaceNotice(space, returns);
    expect(notice?.title).toBe("Not enough room to parse again");
    expect(notice?.message).toBe(
      `Parsing ${which} again writes new records beside the ones the case has, and keeps both until it finishes. That needs ${need} on the drive Zarvo keeps its data on, ${free}. Nothing has been changed.`,
    );
  });
  // However near the line, the two figures read apart: the need rounded up, the free space down.
  test.each([
    [2 * GIB - 2, GIB, "2.0 GB", "1.9 GB"],
    [1.96 * GIB, GIB, "2.0 GB", "1.9 GB"],
    [1.25 * GIB, 0.3 * GIB, "1.3 GB", "1.2 GB"],
    [2048 * GIB - 1, 2047 * GIB + 1, "2048.1 GB", "2047.9 GB"],
    [GIB - 1, 0, "1.0 GB", "1023.9 MB"],
    [512, 0, "1.0 GB", "512 bytes"],
  ])("%d bytes free against %d needed read as needing %s with %s free", (free, needed, need, have) => {
    expect(spaceNotice({ free, needed }, 1)?.message).toContain(`That needs about ${need} free on the drive Zarvo keeps its data on, and ${have} is free.`);
  });
  test.each([[{ free: 3 * GIB, needed: 2 * GIB }], [{ free: null, needed: 5 }], ["not json"], [null]])("room enough or no figure: %j", (space) => {
    expect(spaceNotice(space, 1)).toBeNull();
  });
});

test.each<[string[], string]>([
  [["/cases/a.zip", "/cases/b"], "batch"],
  [["/cases/a.ZIP"], "file"],
  [["/cases/export.mbox"], "file"],
  [["/cases/b"], "folder"],
  [["/cases/records.zip.d"], "folder"],
])("%j is parsed in the mode %s", (paths, mode) => {
  expect(parseMode(paths)).toBe(mode);
});

describe("the reparse run", () => {
  const META = "/returns/meta/records.zip";

  async function metaCase(): Promise<CaseFile> {
    const { addParsedReturn } = await import("./addReturn");
    const meta = (await import("../../test-fixtures/parse-results/meta.json")).default;
    const added = await addParsedReturn(startCaseTemplate, structuredClone(meta), META, "1", 1);
    if (!added.ok) throw new Error(added.error);
    return added.caseFile;
  }

  async function runWith(parsed: () => Promise<unknown>, saves = true) {
    const meta = (await import("../../test-fixtures/parse-results/meta.json")).default;
    let caseFile = await metaCase();
    const before = caseFile;
    const notices: Notice[] = [];
    const summaries: string[] = [];
    const parses: unknown[] = [];
    const dropped: string[][] = [];
    const progress: unknown[] = [];
    const { onParseProgressAnnounced, announcedParseProgress } = await import("./parseStatus");
    const stopListening = onParseProgressAnnounced((p) => progress.push(p));
    let begin: (from: ReparseStart) => Promise<void> = async () => {};
    function Host() {
      const flow = useReparse({
        current: () => caseFile,
        setCaseFile: (next) => (caseFile = next),
        version: () => "2",
        view: () => DASHBOARD,
        setView: () => {},
        notify: (n) => notices.push(n),
        onStart: () => {},
        onSummary: (s) => summaries.push(s),
        dropViewState: (keys) => dropped.push([...keys].sort()),
        save: async () => saves,
        parse: {
          busy: () => false,
          parseReturn: async (path, request) => {
            parses.push([path, request]);
            progress.push(announcedParseProgress());
            return (await parsed()) as never;
          },
          exclusive: async (work) => work(),
        },
      });
      begin = flow.start;
      return <>{flow.ui}</>;
    }
    render(<Host />);
    // Started from the returns' record (one return, found, nothing covered): it runs without the dialog.
    await act(() => begin({ paths: [META] }));
    await act(flush);
    stopListening();
    const phases = shell
      .callsOf("append_frontend_diagnostic")
      .map((c) => JSON.parse(c.line as string))
      .filter((line) => line.phase !== undefined)
      .map(({ at: _at, ...line }) => line);
    return { notices, summaries, parses, dropped, progress, phases, changed: caseFile !== before, before, caseFile, meta };
  }

  beforeEach(() => {
    shell.handle("path_exists", () => true);
    shell.handle("parse_space", () => JSON.stringify({ free: 1e12, needed: 10 }));
  });

  test("all profiles made again: one summary, the ids kept, their view state dropped, saved, the pending record gone", async () => {
    const meta = (await import("../../test-fixtures/parse-results/meta.json")).default;
    let pendingWhileParsing: unknown = null;
    const run = await runWith(async () => {
      pendingWhileParsing = JSON.parse(localStorage.getItem("zarvo.pending-parse.v1") ?? "null");
      return { kind: "parsed", result: structuredClone(meta), seconds: 2 };
    });
    expect(run.parses).toEqual([[META, { fromBeginning: true }]]);
    expect(pendingWhileParsing).toEqual({ paths: [META], reparse: true, caseName: "" });
    expect(run.progress).toEqual([
      { mode: "file", stage: "Preparing...", current: 0, total: 1 },
      { mode: "file", stage: "Parsing", current: 0, total: 1, currentPath: META },
      { mode: "file", stage: "Parsing", current: 0, total: 1, currentPath: META },
    ]);
    expect(run.summaries).toEqual([expect.stringMatching(/^3 profiles rebuilt in \d+s\.$/)]);
    expect(run.notices).toEqual([]);
    const { profileKeys } = await import("../../model/caseFile");
    expect(run.dropped).toEqual([[...profileKeys(run.before)].sort()]);
    expect(run.phases).toEqual([
      { phase: "cleanReparseStarted", returns: 1, profiles: 3 },
      { phase: "parseApplied", returns: 1, profiles: 3 },
      { phase: "parseSaved", returns: 1, profiles: 3 },
    ]);
    expect(localStorage.getItem("zarvo.pending-parse.v1")).toBeNull();
  });

  test("a rebuilt case that was not saved writes no parseSaved", async () => {
    const meta = (await import("../../test-fixtures/parse-results/meta.json")).default;
    const run = await runWith(async () => ({ kind: "parsed", result: structuredClone(meta), seconds: 2 }), false);
    expect(run.phases.map((line) => line.phase)).toEqual(["cleanReparseStarted", "parseApplied"]);
  });

  test("a profile the returns no longer produce is named", async () => {
    const meta = (await import("../../test-fixtures/parse-results/meta.json")).default;
    const fewer = { ...structuredClone(meta), profiles: structuredClone(meta).profiles.slice(0, 2) };
    const run = await runWith(async () => ({ kind: "parsed", result: fewer, seconds: 2 }));
    expect(run.notices.map((n) => n.title)).toEqual(["One profile was not made again"]);
    expect(run.notices[0].message).toMatch(
      /^Parsed from the beginning, the returns no longer produce: .+\. Their records, where the returns hold any, are in the profiles they belong to\.$/,
    );
  });

  test.each([
    ["a cancelled parse ends quietly", { kind: "cancelled" }, []],
    [
      "a failed parse says so",
      { kind: "failed", error: "The back end stopped." },
      ["The returns could not be parsed again, and the case has been left as it was.\n\nThe back end stopped."],
    ],
    [
      "a skipped return ends the run",
      { kind: "skipped" },
      ["The returns could not be parsed again, and the case has been left as it was.\n\nrecords.zip was skipped, so its profiles could not be rebuilt."],
    ],
  ])("%s, and the case is left as it was", async (_what, outcome, messages) => {
    const run = await runWith(async () => outcome);
    expect(run.notices.map((n) => n.message)).toEqual(messages);
    expect(run.changed).toBe(false);
    expect(run.summaries).toEqual([]);
    expect(run.dropped).toEqual([]);
    expect(run.phases.map((line) => line.phase)).toEqual(["cleanReparseStarted"]);
    expect(localStorage.getItem("zarvo.pending-parse.v1")).toBeNull();
  });

  test("too little room refuses before anything is parsed; a failed check is ignored", async () => {
    shell.handle("parse_space", () => JSON.stringify({ free: 100, needed: 10 }));
    const short = await runWith(async () => ({ kind: "cancelled" }));
    expect(short.parses).toEqual([]);
    expect(short.notices.map((n) => n.title)).toEqual(["Not enough room to parse again"]);
    cleanup();
    shell.handle("parse_space", () => {
      throw "no figure";
    });
    const unknown = await runWith(async () => ({ kind: "cancelled" }));
    expect(unknown.parses).toHaveLength(1);
  });
});
