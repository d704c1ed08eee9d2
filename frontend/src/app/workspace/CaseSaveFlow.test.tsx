import { act, fireEvent, render, screen } from "@testing-library/react";
import { useCallback, useRef, useState } from "react";
import { startCaseTemplate } from "../../model/caseFile";
import type { CaseFile } from "../../model/types";
import { installMockShell, type MockShell } from "../../shell/mock";
import { profileOf } from "../../test-fixtures/profile";
import { flush } from "../../test/flush";
import { ConfirmHost } from "../../ui/dialogs/ConfirmHost";
import { closeCaseState } from "../../storage/caseState";
import { caseStore } from "../../storage/caseStore";
import { CLOSE_QUESTION, useCaseClose } from "./closeFlow";
import { AUTOSAVE_QUIET_MS, SaveCaseButton, useCaseSave } from "./CaseSaveFlow";
import { mayStartNewWork, UNSAVED_WORKSPACE_QUESTION } from "./unsavedWorkspace";

const STORE = "/data/parse-runs/run-1/message-stores/alice.sqlite";
const COPY = "/cases/Smith 2024.data/index-ab.sqlite";

function caseWithProfile(): CaseFile {
  const base = startCaseTemplate(new Date("2025-01-01T00:00:00Z"));
  const profile = profileOf({
    provider: "meta",
    id: "1",
    emailEvidenceStore: { path: STORE, count: 1, format: "sqlite", schemaVersion: 1, previewCount: 0, googleAccountIds: [], topDomains: [] },
  });
  return {
    ...base,
    sourcePaths: ["/returns/a.zip"],
    providers: base.providers.map((group) => (group.key === "meta" ? { ...group, profiles: [profile] } : group)),
  };
}

let live: { current: CaseFile };
let setLive: (next: CaseFile) => void;
let saverNow: ReturnType<typeof useCaseSave>;

function Frame({ initial }: { initial: CaseFile }) {
  const [, setShown] = useState(initial);
  const ref = useRef(initial);
  live = ref;
  const set = useCallback((next: CaseFile | ((shown: CaseFile) => CaseFile)) => {
    ref.current = typeof next === "function" ? next(ref.current) : next;
    setShown(ref.current);
  }, []);
  setLive = set;
  const [notice, setNotice] = useState<string | null>(null);
  const saver = useCaseSave({ current: () => ref.current, setCaseFile: set, notify: (n) => setNotice(n.message) });
  saverNow = saver;
  const closer = useCaseClose({
    saver,
    current: () => ref.current,
    notify: (n) => setNotice(n.message),
    clearWorkspace: () => {
      closeCaseState();
      set(startCaseTemplate());
    },
  });
  return (
    <>
      <SaveCaseButton button={saver.button} />
      <button type="button" onClick={closer.clearFiles}>
        Clear Files
      </button>
      {saver.ui}
      {closer.ui}
      {notice && <p role="status">{notice}</p>}
      <ConfirmHost />
    </>
  );
}

let shell: MockShell;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let written: Array<{ projectId: string; project: Record<string, any> }>;
let onDisk: Array<Record<string, unknown>>;
let refuse: string | null;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  localStorage.clear();
  caseStore.clear();
  shell = installMockShell();
  written = [];
  onDisk = [];
  refuse = null;
  shell.handle("list_saved_projects", () => JSON.stringify(onDisk));
  shell.handle("write_saved_project", ({ projectId, content }) => {
    if (refuse) throw refuse;
    const project = JSON.parse(content as string);
    written.push({ projectId: projectId as string, project });
    onDisk = [...onDisk.filter((m) => m.id !== projectId), project.metadata];
    return JSON.stringify({ path: `/cases/${projectId}.json`, stores: { [STORE]: COPY } });
  });
  shell.handle("delete_saved_project", ({ projectId }) => {
    onDisk = onDisk.filter((m) => m.id !== projectId);
  });
  shell.handle("remove_superseded_store_copies", () => JSON.stringify({ removed: 0 }));
  shell.handle("append_frontend_diagnostic", () => null);
  shell.handle("append_error_log", () => null);
  shell.handle("exit_app", () => new Promise(() => {}));
});
afterEach(() => vi.useRealTimers());

const button = () => screen.getByRole("button", { name: /Save Case|Progress Saved|Saving…/ });
const close = () => act(() => shell.emit("shell:close-requested", {}));
const click = (name: string | RegExp) =>
  act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await flush();
  });
const quiet = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(AUTOSAVE_QUIET_MS + 50);
    await flush();
  });

async function saveAs(name: string) {
  await click("Save Case");
  fireEvent.change(screen.getByRole("textbox", { name: "Case Name" }), { target: { value: name } });
  await click("Save");
  await flush();
}

/** What the page keeps to bring work back after a crash, as it asked for it to go. */
const recoveryCleared = () => ({
  checkpoint: shell.callsOf("clear_parse_checkpoint").length,
  snapshot: shell.callsOf("clear_session_snapshot").length,
  interrupted: shell.callsOf("clear_working_files"),
});

test("unnamed work is autosaved into the Unsaved Workspace, yet closing still asks, and leaving deletes it", async () => {
  render(<Frame initial={caseWithProfile()} />);
  await quiet();
  expect(written.map((w) => w.projectId)).toEqual(["__unsaved_workspace__"]);
  // The saved case holds the last parse's records now.
  expect(recoveryCleared()).toEqual({ checkpoint: 1, snapshot: 0, interrupted: [] });
  expect(written[0].project.snapshot.ownsUnsavedWorkspace).toBe(true);
  expect(live.current.providers.find((g) => g.key === "meta")!.profiles[0].emailEvidenceStore!.path).toBe(COPY);

  // Nothing changed since that save, but only the Unsaved Workspace holds the work.
  close();
  await flush();
  expect(screen.getByRole("alertdialog", { name: CLOSE_QUESTION }).textContent).toContain("Unsaved Workspace");
  await click("Keep Working");
  expect(shell.callsOf("exit_app")).toEqual([]);

  close();
  await flush();
  await click("Close Without Saving");
  expect(shell.callsOf("delete_saved_project")).toEqual([{ projectId: "__unsaved_workspace__" }]);
  expect(recoveryCleared()).toEqual({ checkpoint: 2, snapshot: 1, interrupted: [{ scopes: ["checkpoints"] }] });
  expect(shell.callsOf("exit_app")).toEqual([{}]);
});

test("Save Case names the case, writes the envelope, follows the moved stores and then reads Progress Saved until a change", async () => {
  caseStore.set("zarvodesk.profile-names.v1", JSON.stringify({ "meta:1": "Suspect" }));
  onDisk = [{ id: "Other", name: "Other", sourcePaths: [], profileCount: 0 }];
  render(<Frame initial={{ ...caseWithProfile(), caseDetails: { ...caseWithProfile().caseDetails, caseName: "Smith 2024" } }} />);
  await saveAs("Smith 2024");
  const named = written.find((w) => w.projectId === "Smith 2024")!;
  expect(named.project).toMatchObject({
    schemaVersion: 1,
    metadata: { id: "Smith 2024", name: "Smith 2024", sourcePaths: ["/returns/a.zip"], providerCount: 1, profileCount: 1, caseNumber: null },
    snapshot: { project: { id: "Smith 2024" } },
    communicationBookmarks: { "zarvodesk.profile-names.v1": JSON.stringify({ "meta:1": "Suspect" }) },
    mediaMode: "referenced",
    portable: false,
  });
  expect(JSON.parse(localStorage.getItem("zarvo.open-case.v1")!)).toEqual({ id: "Smith 2024", name: "Smith 2024" });
  expect(button().textContent).toBe("Progress Saved");
  expect((button() as HTMLButtonElement).disabled).toBe(true);
  expect(button().title).toBe("No changes since last save.");
  // After the save, the stores named in the case are let go of once the screens follow.
  await act(async () => {
    await vi.advanceTimersByTimeAsync(6100);
  });
  expect(shell.callsOf("remove_superseded_store_copies").at(-1)).toMatchObject({ released: [STORE], inUse: [COPY] });

  act(() => caseStore.set("zarvodesk.profile-names.v1", JSON.stringify({ "meta:1": "Suspect two" })));
  expect(button().textContent).toBe("Save Case");
  await quiet();
  const again = written.filter((w) => w.projectId === "Smith 2024");
  expect(again).toHaveLength(2);
  expect(again[1].project.communicationBookmarks["zarvodesk.profile-names.v1"]).toContain("Suspect two");
  expect(again[1].project.metadata.createdAt).toBe(again[0].project.metadata.createdAt);
  expect(button().textContent).toBe("Progress Saved");

  // Saved and unchanged: the window closes at once.
  close();
  await flush();
  expect(screen.queryByRole("alertdialog")).toBeNull();
  expect(shell.callsOf("exit_app")).toEqual([{}]);
});

test("a refused save keeps the name dialog with the refusal, marks nothing saved and leaves the live paths", async () => {
  render(<Frame initial={caseWithProfile()} />);
  onDisk = [{ id: "Smith 2024", name: "Smith 2024", sourcePaths: ["/x"], profileCount: 9 }];
  refuse = "A saved case is already named “Smith 2024”.";
  await saveAs("smith 2024 ");
  expect(shell.callsOf("write_saved_project")[0].projectId).toBe("smith 2024 (2)");
  expect(screen.getByRole("alert").textContent).toBe(refuse);
  expect(screen.getByRole("dialog", { name: "Save Case" })).toBeTruthy();
  expect(live.current.providers.find((g) => g.key === "meta")!.profiles[0].emailEvidenceStore!.path).toBe(STORE);
  expect(localStorage.getItem("zarvo.open-case.v1")).toBeNull();
});

test("an Unsaved Workspace on disk that is not this work's own is never written over", async () => {
  onDisk = [{ id: "__unsaved_workspace__", name: "Unsaved Workspace", sourcePaths: ["/returns/other.zip"], profileCount: 4 }];
  render(<Frame initial={caseWithProfile()} />);
  await flush();
  await quiet();
  expect(written).toEqual([]);
});

test("new work in an empty workspace asks about an Unsaved Workspace of another session: kept, or discarded to go on", async () => {
  onDisk = [{ id: "__unsaved_workspace__", name: "Unsaved Workspace", sourcePaths: ["/returns/old.zip"], profileCount: 3 }];
  render(<Frame initial={startCaseTemplate()} />);
  await flush();
  const answer = async (button: string) => {
    let going: Promise<boolean> = Promise.resolve(false);
    await act(async () => {
      going = mayStartNewWork(() => live.current, saverNow);
      await flush();
    });
    expect(screen.getByRole("alertdialog", { name: UNSAVED_WORKSPACE_QUESTION }).textContent).toContain("3 profiles");
    await click(button);
    return going;
  };
  expect(await answer("Keep It")).toBe(false);
  expect(shell.callsOf("delete_saved_project")).toEqual([]);
  expect(await answer("Discard It and Add Returns")).toBe(true);
  expect(shell.callsOf("delete_saved_project")).toEqual([{ projectId: "__unsaved_workspace__" }]);

  // With it gone, or with profiles in the workspace, nothing is asked.
  expect(await mayStartNewWork(() => live.current, saverNow)).toBe(true);
  expect(await mayStartNewWork(caseWithProfile, saverNow)).toBe(true);
});

test("a save begun for a case that was closed meanwhile changes nothing", async () => {
  let release!: () => void;
  shell.handle("write_saved_project", () => new Promise((resolve) => (release = () => resolve(JSON.stringify({ stores: { [STORE]: COPY } })))));
  render(<Frame initial={caseWithProfile()} />);
  await quiet();
  act(() => {
    closeCaseState();
    setLive(caseWithProfile());
  });
  await act(async () => {
    release();
    await flush();
  });
  expect(live.current.providers.find((g) => g.key === "meta")!.profiles[0].emailEvidenceStore!.path).toBe(STORE);
});

test("Clear Files asks as closing does, then leaves an empty workspace", async () => {
  render(<Frame initial={caseWithProfile()} />);
  await click("Clear Files");
  await click("Clear Without Saving");
  expect(live.current.providers.every((g) => g.profiles.length === 0)).toBe(true);
  expect(recoveryCleared()).toEqual({ checkpoint: 1, snapshot: 1, interrupted: [{ scopes: ["checkpoints"] }] });
  expect(shell.callsOf("exit_app")).toEqual([]);
});

test("a workspace holding only a tower dump is work to save: Save Case writes it, the entry names the copy, and closing asks", async () => {
  const dump = "/data/tower-dump-stores/tower-dump-1.sqlite";
  const copy = "/cases/Dump Case.data/tower-dump-1.sqlite";
  caseStore.set("zarvodesk.tower-dump.v1", JSON.stringify({ store: dump }));
  caseStore.set("zarvodesk.tower-dump.v1:operations", JSON.stringify(["first"]));
  shell.handle("write_saved_project", ({ projectId, content }) => {
    written.push({ projectId: projectId as string, project: JSON.parse(content as string) });
    return JSON.stringify({ path: `/cases/${projectId}.json`, stores: { [dump]: copy } });
  });
  render(<Frame initial={startCaseTemplate(new Date("2025-01-01T00:00:00Z"))} />);
  expect((button() as HTMLButtonElement).disabled).toBe(false);
  await saveAs("Dump Case");
  expect(written.map((w) => w.projectId)).toEqual(["Dump Case"]);
  expect(JSON.parse(written[0].project.communicationBookmarks["zarvodesk.tower-dump.v1"]).store).toBe(dump);
  expect(JSON.parse(caseStore.get("zarvodesk.tower-dump.v1")!)).toEqual({ store: copy });
  expect(button().textContent).toBe("Progress Saved");

  caseStore.set("zarvodesk.tower-dump.v1:card", JSON.stringify({ carriers: ["att"] }));
  close();
  await flush();
  expect(screen.getByRole("alertdialog", { name: CLOSE_QUESTION })).toBeTruthy();
});
