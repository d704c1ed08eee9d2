// The saved cases' flows: opening one back into the workspace as it was left,
// opening the open case again after the page reloaded, renaming, removing and
// showing a case on disk, and merging several cases into a new one. A flow
// that fails changes nothing: the workspace, its case-scoped entries and the
// open case stay as they were, and no saved case is removed.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { hasProfiles } from "../../model/caseFile";
import { combineCaseFiles } from "../../model/case/combineCases";
import { combineProfileStores } from "../../model/case/combineStores";
import { normaliseCaseFile } from "../../model/case/normaliseCase";
import { attributeCase, samePath } from "../../model/returnAttribution";
import { combinationReports, combineSavedCases, unionReturnParses, type SavedCasesCombination } from "../../model/case/savedCases";
import type { CaseFile } from "../../model/types";
import { invokeCommand, invokeJson, sendDiagnostic } from "../../shell";
import { confirm } from "../../ui/confirm";
import { BusyOverlay, useBusyOverlay } from "../../ui/dialogs/BusyOverlay";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { uniqueCaseName } from "../../storage/caseNames";
import { openCaseState } from "../../storage/caseState";
import { readSetting } from "../../storage/settings";
import { parseRunningNotice } from "./AddReturnsFlow";
import { CaseNameDialog, type CaseSaveModel, type NameAsk } from "./CaseSaveFlow";
import { defaultMergeName, holdsOutdatedLyftParse, mergeCaseEntries, mergedDetails, mergedFromOf, mergedProcessingTime, openedCase, shownName, type MergeSide } from "./caseList";
import { OPEN_CASE_KEY, readSavedCases, removeSupersededStoreCopies, storeTextsIn, UNSAVED_WORKSPACE_ID, type SavedCaseMeta } from "../../storage/caseSave";
import { parseRunning } from "./parseStatus";
import { sendRelocations } from "../../model/case/sourceRelocation";
import type { PageScreen } from "./pageScreen";

export const REOPENED_TITLE = "Zarvo Reopened Your Case";
export const OUTDATED_LYFT = "This case holds Lyft returns parsed by an earlier version of Zarvo, whose records are incomplete. Parse its Lyft returns again to open them.";

type CaseRef = Pick<SavedCaseMeta, "id" | "name">;

interface CaseListOptions {
  saver: CaseSaveModel;
  /** The close question, and closing the case, of the close flow. */
  closer: { mayReplace: (discardLabel: string) => Promise<boolean>; closeCase: (discardLabel: string) => Promise<boolean> };
  current: () => CaseFile;
  /** The workspace takes an opened case: the case and the dashboard. */
  showCase: (caseFile: CaseFile) => void;
  /** The open case's details take the name it was renamed to. */
  renameShown: (name: string) => void;
  notify: (notice: Notice) => void;
  /** The opened case goes on to the check of its returns. */
  opened: (caseFile: CaseFile) => void;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

const quoted = (name: string) => `“${name}”`;

/** A saved case as read for opening or merging, under the id its name gives now. */
async function readCase(ref: CaseRef): Promise<MergeSide> {
  const opened = openedCase(await invokeJson("read_saved_project", { projectId: ref.id }));
  if (holdsOutdatedLyftParse(opened.caseFile)) throw new Error(OUTDATED_LYFT);
  return { meta: { ...opened.metadata, id: ref.id }, caseFile: normaliseCaseFile(opened.caseFile), entries: opened.entries };
}

/** The id a case's name gives among the other listed cases; the case's own when they agree. */
async function syncedId(meta: SavedCaseMeta, listed: readonly SavedCaseMeta[]): Promise<string> {
  if (meta.id === UNSAVED_WORKSPACE_ID) return meta.id;
  const wanted = uniqueCaseName(
    meta.name,
    listed.filter((other) => other.id !== meta.id).map((other) => other.id),
  );
  if (wanted === meta.id) return meta.id;
  try {
    const now = await invokeCommand<unknown>("sync_saved_project_file_name", { projectId: meta.id, newProjectId: wanted });
    return typeof now === "string" && now ? now : meta.id;
  } catch (failure) {
    sendDiagnostic({ phase: "caseFileNameNotSynced", projectId: meta.id, wanted, error: errorText(failure) });
    return meta.id;
  }
}

/** Paths of both lists, each once. */
const unionPaths = (a: readonly string[], b: readonly string[]) => [...a, ...b.filter((path) => !a.some((held) => samePath(held, path)))];

/** Two saved cases joined: the older parse of a shared return left out, the stores merged, the cases combined. */
async function joinCases(first: CaseFile, second: CaseFile): Promise<{ caseFile: CaseFile; combination: SavedCasesCombination }> {
  const combination = combineSavedCases({ caseFile: first, attribution: await attributeCase(first) }, { caseFile: second, attribution: await attributeCase(second) });
  const stored = await combineProfileStores(combination.first, combination.second);
  const combined = combineCaseFiles(combination.first, stored);
  return {
    combination,
    caseFile: {
      ...combined,
      sourcePaths: unionPaths(first.sourcePaths, second.sourcePaths),
      returnParses: unionReturnParses(first.returnParses, second.returnParses),
      sourceRelocations: [...first.sourceRelocations, ...second.sourceRelocations.filter((r) => !first.sourceRelocations.some((h) => samePath(h.from, r.from)))],
    },
  };
}

/**
 * The case a reloaded page should open again, if any: the saved case that was
 * open, else the Unsaved Workspace when the page had written it.
 */
export function caseToReopen(screen: PageScreen | null): CaseRef | null {
  if (!screen) return null;
  try {
    const value: unknown = JSON.parse(readSetting(OPEN_CASE_KEY) ?? "null");
    const [ref] = value ? readSavedCases([{ createdAt: "", updatedAt: "", sourcePaths: [], providerCount: 0, profileCount: 0, ...(value as object) }]) : [];
    if (ref && ref.id !== UNSAVED_WORKSPACE_ID) return { id: ref.id, name: ref.name };
  } catch {
    // No saved case was open.
  }
  return screen.ownsUnsaved ? { id: UNSAVED_WORKSPACE_ID, name: shownName({ id: UNSAVED_WORKSPACE_ID, name: "" }) } : null;
}

export function useCaseList(options: CaseListOptions) {
  const latest = useRef(options);
  latest.current = options;
  const busy = useBusyOverlay();
  const working = useRef(false);
  const [nameAsk, setNameAsk] = useState<{ ask: NameAsk; kind: "rename" | "merge"; note: string } | null>(null);

  /** One flow at a time; a flow asked for while another runs is dropped. */
  const exclusive = async <T,>(run: () => Promise<T>): Promise<T | undefined> => {
    if (working.current) return undefined;
    working.current = true;
    try {
      return await run();
    } finally {
      working.current = false;
    }
  };

  const listed = async () => (await latest.current.saver.refreshList()) ?? [];

  /** Reads and opens a saved case; true once it is the workspace's. Asks about unsaved work unless `ask` is false. */
  const openCase = (ref: CaseRef, ask = true) =>
    exclusive(async () => {
      const flow = latest.current;
      if (parseRunning()) {
        flow.notify(parseRunningNotice("Opening another case"));
        return false;
      }
      if (ask && !(await flow.closer.mayReplace("Open Without Saving"))) return false;
      busy.begin("open");
      busy.startPhase("Reading the saved case", `Zarvo is reading ${quoted(shownName(ref))} from disk.`);
      try {
        await nextFrame();
        const side = await readCase(ref);
        busy.startPhase("Rebuilding the workspace", "Zarvo is putting the case's profiles and work back in place.");
        await nextFrame();
        const id = await syncedId(side.meta, await listed());
        const meta = { ...side.meta, id };
        // Everything that can refuse the case has run: from here it replaces the workspace.
        // The entries first: a restore that refuses them has changed nothing.
        openCaseState(side.entries);
        const ownsOpened = meta.id === UNSAVED_WORKSPACE_ID;
        await flow.saver.closeSaved(!ownsOpened || !flow.saver.ownsUnsavedNow());
        flow.showCase(side.caseFile);
        flow.saver.adoptOpened(side.caseFile, meta);
        sendRelocations(side.caseFile.sourceRelocations);
        busy.startPhase("Building the dashboard", "Zarvo is drawing the case's dashboard.");
        await nextFrame();
        void removeSupersededStoreCopies(storeTextsIn(side.caseFile, meta));
        void flow.saver.refreshList();
        flow.opened(side.caseFile);
        return true;
      } catch (failure) {
        flow.notify({ title: "Unable to Open Saved Case", message: errorText(failure) });
        return false;
      } finally {
        busy.end();
      }
    });

  /** After a reload: the case that was open is opened again from its last save. */
  const reopen = useCallback(async (ref: CaseRef) => {
    sendDiagnostic({ phase: "caseReopenedAfterRestart", projectId: ref.id });
    const opened = await openCase(ref, false);
    if (opened && hasProfiles(latest.current.current()))
      latest.current.notify({
        title: REOPENED_TITLE,
        message: `The window had to restart, so ${quoted(ref.name)} was opened again from its last save. Anything done in the last few moments may need doing again.`,
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const askName = (kind: "rename" | "merge", proposed: string, note: string, submit: (name: string) => Promise<string | null>) =>
    setNameAsk({ kind, note, ask: { proposed, submit, cancel: () => setNameAsk(null) } });

  const rename = (meta: SavedCaseMeta) =>
    askName("rename", meta.name, `The case ${quoted(meta.name)} and its files take the new name.`, async (name) => {
      const flow = latest.current;
      const isOpen = () => flow.saver.openSavedNow()?.id === meta.id;
      try {
        // The rename moves the case's last save: the open case's changes go into it first.
        if (isOpen() && flow.saver.changedNow()) {
          const outcome = await flow.saver.save("before renaming");
          if (outcome !== null) return outcome;
        }
        const others = (await listed()).filter((other) => other.id !== meta.id).map((other) => other.id);
        const reply = await invokeJson<unknown>("rename_saved_project", {
          projectId: meta.id,
          newProjectId: uniqueCaseName(name, others),
          newName: name,
        });
        if (isOpen()) {
          // Its stores moved with it: the open case reads them at their new places.
          const renamed = openedCase(reply);
          const caseFile = normaliseCaseFile(renamed.caseFile);
          openCaseState(renamed.entries);
          flow.showCase(caseFile);
          flow.saver.adoptOpened(caseFile, renamed.metadata);
          flow.renameShown(renamed.metadata.name);
        }
      } catch (failure) {
        return errorText(failure);
      } finally {
        void flow.saver.refreshList();
      }
      setNameAsk(null);
      return null;
    });

  const remove = (meta: SavedCaseMeta) =>
    exclusive(async () => {
      const flow = latest.current;
      const name = shownName(meta);
      const agreed = await confirm(`${quoted(name)} and the copies of its records are deleted from disk. The returns it was parsed from are not touched.`, {
        title: "Remove Saved Case?",
        okLabel: "Remove",
        cancelLabel: "Keep It",
        tone: "danger",
      });
      if (!agreed) return;
      const isOpen = flow.saver.openSavedNow()?.id === meta.id || (meta.id === UNSAVED_WORKSPACE_ID && flow.saver.ownsUnsavedNow());
      if (isOpen && !(await flow.closer.closeCase("Close Without Saving"))) return;
      try {
        await invokeCommand("delete_saved_project", { projectId: meta.id });
      } catch (failure) {
        flow.notify({ title: "Unable to Remove the Case", message: errorText(failure) });
      } finally {
        void flow.saver.refreshList();
      }
    });

  const reveal = async (meta: SavedCaseMeta) => {
    try {
      await invokeCommand("reveal_saved_project", { projectId: meta.id });
    } catch (failure) {
      latest.current.notify({ title: "Unable to Show the Case", message: errorText(failure) });
    }
  };

  /** Reads, joins and saves the cases as one new case; the merged cases are removed once it is saved. */
  const mergeInto = async (chosen: readonly SavedCaseMeta[], name: string): Promise<string | null> => {
    const flow = latest.current;
    busy.begin("merge");
    let sides: MergeSide[];
    let merged: CaseFile;
    let combinations: SavedCasesCombination[];
    try {
      sides = [];
      for (const [n, meta] of chosen.entries()) {
        busy.startPhase("Reading the saved cases", `Reading ${quoted(shownName(meta))} (${n + 1} of ${chosen.length}).`);
        await nextFrame();
        sides.push(await readCase(meta));
      }
      busy.startPhase("Merging the cases", "Zarvo is joining the accounts the cases share and merging their records.");
      combinations = [];
      let joined = sides[0].caseFile;
      for (const side of sides.slice(1)) {
        const next = await joinCases(joined, side.caseFile);
        combinations.push(next.combination);
        joined = next.caseFile;
      }
      merged = normaliseCaseFile({
        ...joined,
        caseDetails: mergedDetails(
          sides.map((side) => side.caseFile.caseDetails),
          name,
        ),
        dashboardSummary: { processingTimeSeconds: mergedProcessingTime(sides.map((side) => side.caseFile)) },
        mergedFrom: mergedFromOf(sides),
        mergedAt: new Date().toISOString(),
      });
    } catch (failure) {
      busy.end();
      return `The cases were not merged: ${errorText(failure)}`;
    }
    const entries = sides.map((side) => side.entries).reduce(mergeCaseEntries);
    busy.startPhase("Saving the merged case", `Zarvo is saving ${quoted(name)} with copies of its records.`);
    const outcome = await flow.saver.save("merge cases", name, { caseFile: merged, entries });
    if (outcome !== null) {
      busy.end();
      return outcome;
    }
    // Only now are the merged store copies in the new case: the cases they came from may go.
    const kept = flow.saver.openSavedNow()?.id;
    const notRemoved: string[] = [];
    for (const side of sides) {
      if (side.meta.id === kept) continue;
      try {
        await invokeCommand("delete_saved_project", { projectId: side.meta.id });
      } catch (failure) {
        notRemoved.push(`${quoted(shownName(side.meta))}: ${errorText(failure)}`);
      }
    }
    busy.startPhase("Building the dashboard", "Zarvo is drawing the merged case's dashboard.");
    flow.showCase(flow.current());
    await nextFrame();
    busy.end();
    void flow.saver.refreshList();
    const reports = combinationReports(combinations);
    if (notRemoved.length > 0) reports.push(`These merged cases could not be removed and are still listed: ${notRemoved.join("; ")}`);
    if (reports.length > 0) flow.notify({ title: "Cases Merged", message: reports.join("\n\n") });
    return null;
  };

  const merge = (chosen: readonly SavedCaseMeta[]) =>
    exclusive(async () => {
      const flow = latest.current;
      if (chosen.length < 2) return;
      if (parseRunning()) {
        flow.notify(parseRunningNotice("Merging cases"));
        return;
      }
      if (!(await flow.closer.mayReplace("Merge Without Saving"))) return;
      const names = chosen.map(shownName);
      const listedNames = names.map(quoted);
      const note =
        `${listedNames.slice(0, -1).join(", ")} and ${listedNames[listedNames.length - 1]} are merged into one new case, which opens here. ` +
        "Once it is saved, the merged cases are removed from the list.";
      askName("merge", defaultMergeName(names), note, async (name) => {
        const ran = await exclusive(() => mergeInto(chosen, name));
        const outcome = ran === undefined ? "Another saved case is being opened or merged." : ran;
        if (outcome === null) setNameAsk(null);
        return outcome;
      });
    });

  const ui: ReactNode = (
    <>
      {nameAsk && (
        <CaseNameDialog
          key={nameAsk.kind}
          ask={nameAsk.ask}
          title={nameAsk.kind === "rename" ? "Rename Case" : "Merge Cases"}
          note={nameAsk.note}
          submitLabel={nameAsk.kind === "rename" ? "Rename" : "Merge"}
          busyLabel={nameAsk.kind === "rename" ? "Renaming…" : "Merging…"}
        />
      )}
      {busy.state && <BusyOverlay state={busy.state} />}
    </>
  );

  return {
    open: (meta: SavedCaseMeta) => void openCase(meta),
    reopen,
    rename,
    remove: (meta: SavedCaseMeta) => void remove(meta),
    reveal: (meta: SavedCaseMeta) => void reveal(meta),
    merge: (chosen: readonly SavedCaseMeta[]) => void merge(chosen),
    busy: () => working.current || busy.state !== null,
    ui,
  };
}
