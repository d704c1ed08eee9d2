// Saving the workspace's case: naming it once, saving it again as it changes,
// keeping unnamed work as the Unsaved Workspace, and the save button's state.
// One save runs at a time; a save begun for a case that was closed meanwhile
// changes nothing.
import { useCallback, useEffect, useId, useMemo, useRef, useState, type FormEvent, type ReactNode } from "react";
import { hasCaseWork } from "./caseWork";
import type { CaseFile } from "../../model/types";
import { invokeCommand, invokeJson } from "../../shell";
import { Modal } from "../../ui/dialogs/Modal";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { caseNameProblem, uniqueCaseName } from "../../storage/caseNames";
import { caseGeneration, openCaseState } from "../../storage/caseState";
import { CASE_STATE_CHANGED, caseStore, type CaseEntries } from "../../storage/caseStore";
import { caseTextFingerprint } from "../../model/caseJson";
import { writeCaseText } from "../../storage/caseText";
import { clearParseCheckpoint } from "./session";
import { writeSetting } from "../../storage/settings";
import type { SavedCaseState } from "../support/supportSummary";
import {
  comparedState,
  movedStores,
  noteSaveBegun,
  noteStoreMoves,
  OPEN_CASE_KEY,
  ownsByContent,
  projectValue,
  removeSupersededStoreCopies,
  replaceTexts,
  savedMetadata,
  storeTextsIn,
  UNSAVED_WORKSPACE_ID,
  UNSAVED_WORKSPACE_NAME,
  type SavedCaseMeta,
} from "../../storage/caseSave";
import { readListedCases, type ListedCase } from "./caseList";

/** How long the case stays unchanged before it is saved by itself. */
export const AUTOSAVE_QUIET_MS = 1500;
/** Stores a save moved are let go of once the screens reading them had time to follow. */
const RELEASE_DELAY_MS = 6000;

export const NO_CHANGES_TITLE = "No changes since last save.";

/** A save's outcome: null when it went through (or had nothing to do), else the error text. */
export type SaveOutcome = string | null;

/** The save button of the top bar and the dashboard. */
export interface SaveButton {
  label: string;
  title?: string;
  disabled: boolean;
  onClick: () => void;
}

export function SaveCaseButton({ button }: { button: SaveButton }) {
  return (
    <button type="button" title={button.title} disabled={button.disabled} onClick={button.onClick}>
      {button.label}
    </button>
  );
}

interface SaveFlowOptions {
  current: () => CaseFile;
  setCaseFile: (next: CaseFile | ((shown: CaseFile) => CaseFile)) => void;
  /** Shows a failed save that the user asked for. */
  notify: (notice: Notice) => void;
}

/** A case that is not the workspace's yet, saved in its place: the workspace takes it once the save went through. */
export interface ReplacingCase {
  caseFile: CaseFile;
  entries: CaseEntries;
}

/** The saved-case list as last read: null until read, with the failure when the last read failed. */
export interface SavedCaseList {
  cases: ListedCase[] | null;
  error: string | null;
}

export interface NameAsk {
  proposed: string;
  /** Resolves with the save's error text, or null once it went through. */
  submit: (name: string) => Promise<SaveOutcome>;
  cancel: () => void;
}

function sameEntries(a: CaseEntries, b: CaseEntries): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => b[key] === a[key]);
}

const named = (caseFile: CaseFile, name: string): CaseFile =>
  caseFile.caseDetails.caseName === name ? caseFile : { ...caseFile, caseDetails: { ...caseFile.caseDetails, caseName: name } };

export function useCaseSave({ current, setCaseFile, notify }: SaveFlowOptions) {
  const latest = useRef({ current, setCaseFile, notify });
  latest.current = { current, setCaseFile, notify };
  const [openSaved, setOpenSavedState] = useState<SavedCaseMeta | null>(null);
  const openSavedRef = useRef<SavedCaseMeta | null>(null);
  const [savedFingerprint, setSavedFingerprintState] = useState<string | null>(null);
  const savedFingerprintRef = useRef<string | null>(null);
  const ownsUnsaved = useRef(false);
  const savedCases = useRef<ListedCase[] | null>(null);
  const [list, setList] = useState<SavedCaseList>({ cases: null, error: null });
  const [saving, setSaving] = useState(false);
  const [lastError, setLastError] = useState<string | null>(null);
  const [nameAsk, setNameAsk] = useState<NameAsk | null>(null);
  const [entriesRevision, setEntriesRevision] = useState(0);
  const chain = useRef<Promise<unknown>>(Promise.resolve());

  const setOpenSaved = (meta: SavedCaseMeta | null) => {
    openSavedRef.current = meta;
    setOpenSavedState(meta);
    writeSetting(OPEN_CASE_KEY, meta ? JSON.stringify({ id: meta.id, name: meta.name }) : null);
  };
  const setSavedFingerprint = (fingerprint: string | null) => {
    savedFingerprintRef.current = fingerprint;
    setSavedFingerprintState(fingerprint);
  };

  useEffect(() => {
    const bump = () => setEntriesRevision((n) => n + 1);
    window.addEventListener(CASE_STATE_CHANGED, bump);
    window.addEventListener("storage", bump);
    return () => {
      window.removeEventListener(CASE_STATE_CHANGED, bump);
      window.removeEventListener("storage", bump);
    };
  }, []);

  const refreshList = useCallback(async (): Promise<ListedCase[] | null> => {
    try {
      savedCases.current = readListedCases(await invokeJson("list_saved_projects"));
      setList({ cases: savedCases.current, error: null });
    } catch (failure) {
      // The failure is in the error log too; the list keeps what it last read.
      setList({ cases: savedCases.current, error: errorText(failure) });
    }
    return savedCases.current;
  }, []);

  useEffect(() => {
    void refreshList();
  }, [refreshList]);

  const unsavedOnDisk = () => savedCases.current?.find((meta) => meta.id === UNSAVED_WORKSPACE_ID) ?? null;

  /** Unnamed work may go into the Unsaved Workspace when it is this workspace's own or none is on disk. */
  const mayUseUnsaved = () => {
    if (ownsUnsaved.current) return true;
    const onDisk = unsavedOnDisk();
    if (!onDisk) return true;
    if (ownsByContent(latest.current.current(), onDisk)) ownsUnsaved.current = true;
    return ownsUnsaved.current;
  };

  const fingerprintNow = (caseFile: CaseFile) => caseTextFingerprint(comparedState(caseFile, caseStore.collectForSave()));
  // The case as saved, and its entries: a case model is never changed in place,
  // so the same object with the same entries is unchanged without reading its text.
  const savedState = useRef<{ caseFile: CaseFile; entries: CaseEntries } | null>(null);
  const sameAsSaved = (caseFile: CaseFile) => {
    const saved = savedState.current;
    return saved !== null && saved.caseFile === caseFile && sameEntries(saved.entries, caseStore.collectForSave());
  };

  const writeSave = async (reason: string, naming: string | null, replacing?: ReplacingCase): Promise<SaveOutcome> => {
    const generation = caseGeneration();
    const start = replacing?.caseFile ?? latest.current.current();
    const caseFile = naming === null ? start : named(start, naming.trim());
    let target: { id: string; name: string; createdAt?: string };
    if (naming !== null) {
      const listed = (await refreshList()) ?? [];
      target = {
        id: uniqueCaseName(
          naming,
          listed.map((meta) => meta.id),
        ),
        name: naming.trim(),
      };
    } else if (openSavedRef.current) target = openSavedRef.current;
    else if (hasCaseWork(caseFile) && mayUseUnsaved()) {
      target = { id: UNSAVED_WORKSPACE_ID, name: UNSAVED_WORKSPACE_NAME, createdAt: unsavedOnDisk()?.createdAt };
    } else return null;
    if (generation !== caseGeneration()) return null;

    const metadata = savedMetadata(caseFile, target.id, target.name, target.createdAt, new Date());
    const owns = target.id === UNSAVED_WORKSPACE_ID || (!replacing && ownsUnsaved.current);
    setSaving(true);
    let reply: unknown;
    try {
      const entries = replacing?.entries ?? caseStore.collectForSave();
      reply = await writeCaseText(target.id, projectValue(caseFile, metadata, entries, owns), reason);
    } catch (failure) {
      if (generation !== caseGeneration()) return null;
      const text = errorText(failure);
      setLastError(text);
      return text;
    } finally {
      setSaving(false);
    }
    if (generation !== caseGeneration()) return null;

    const moved = movedStores(reply);
    noteStoreMoves(moved);
    const savedCase = replaceTexts(caseFile, moved);
    const live = latest.current.current();
    if (replacing) {
      // Checked before the save; the autosave of the case it replaces is dropped.
      openCaseState(replacing.entries);
      latest.current.setCaseFile(savedCase);
    } else {
      const next = live === start ? savedCase : replaceTexts(naming === null ? live : named(live, target.name), moved);
      if (next !== live) latest.current.setCaseFile(next);
    }
    if (moved.size > 0) caseStore.remapStorePaths(Object.fromEntries(moved), false);
    savedState.current = { caseFile: savedCase, entries: caseStore.collectForSave() };
    setSavedFingerprint(fingerprintNow(savedCase));
    setLastError(null);
    if (target.id === UNSAVED_WORKSPACE_ID) {
      ownsUnsaved.current = true;
    } else {
      setOpenSaved(metadata);
      if (ownsUnsaved.current) {
        // The work is in the named case now; the Unsaved Workspace it came from would only ask again.
        ownsUnsaved.current = false;
        await invokeCommand("delete_saved_project", { projectId: UNSAVED_WORKSPACE_ID }).catch(() => {});
      }
    }
    void refreshList();
    void clearParseCheckpoint();
    const inUse = () => storeTextsIn(latest.current.current(), openSavedRef.current);
    void removeSupersededStoreCopies(inUse());
    if (moved.size > 0) {
      const released = [...moved.keys()];
      setTimeout(() => void removeSupersededStoreCopies(inUse(), { released }), RELEASE_DELAY_MS);
    }
    return null;
  };

  /** Saves in turn after any save under way. With `naming`, the case takes that name. */
  const save = useCallback((reason: string, naming: string | null = null, replacing?: ReplacingCase): Promise<SaveOutcome> => {
    const run = chain.current.then(() => writeSave(reason, naming, replacing));
    chain.current = run.catch(() => {});
    noteSaveBegun(run);
    return run;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /**
   * Save Case: a case without a name is named first, and the name asked again
   * while the program refuses it. False when the user stepped back or the save failed.
   */
  const saveCase = useCallback(
    async (reason = "save case"): Promise<boolean> => {
      if (openSavedRef.current) {
        const outcome = await save(reason);
        if (outcome !== null) latest.current.notify({ title: "Unable to Save the Case", message: outcome });
        return outcome === null;
      }
      return new Promise<boolean>((resolve) =>
        setNameAsk({
          proposed: latest.current.current().caseDetails.caseName.trim(),
          submit: async (name) => {
            const outcome = await save(reason, name);
            if (outcome === null) {
              setNameAsk(null);
              resolve(true);
            }
            return outcome;
          },
          cancel: () => {
            setNameAsk(null);
            resolve(false);
          },
        }),
      );
    },
    [save],
  );

  const caseFile = current();
  const changed = useMemo(
    // Reading the whole text of a large case on every change would hold up the
    // page: any new case value counts as a change here, and the autosave follows.
    () => (savedFingerprint === null ? hasCaseWork(caseFile) : !sameAsSaved(caseFile)),
    // The entries are read through the store; their revision says when to read again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [caseFile, savedFingerprint, entriesRevision],
  );

  // Named work, and unnamed work the Unsaved Workspace may take, is saved after a quiet moment.
  // A failed autosave is tried again at the next change, not in a loop.
  useEffect(() => {
    if (!changed) return;
    if (!openSavedRef.current && !hasCaseWork(caseFile)) return;
    const timer = setTimeout(() => void save("case changed"), AUTOSAVE_QUIET_MS);
    return () => clearTimeout(timer);
  }, [caseFile, changed, entriesRevision, save]);

  /** Changed since its last save, read now rather than as last drawn. */
  const changedNow = () => {
    const saved = savedFingerprintRef.current;
    const live = latest.current.current();
    if (saved === null) return hasCaseWork(live);
    return !sameAsSaved(live) && fingerprintNow(live) !== saved;
  };

  const saveState: SavedCaseState | null = openSaved ? { id: openSaved.id, name: openSaved.name, changed } : null;

  /** Forgets the open case, as closing it does; the Unsaved Workspace this workspace owns is deleted with it. */
  const closeSaved = useCallback(async (deleteOwnedUnsaved: boolean) => {
    if (deleteOwnedUnsaved && ownsUnsaved.current && !openSavedRef.current) await invokeCommand("delete_saved_project", { projectId: UNSAVED_WORKSPACE_ID }).catch(() => {});
    ownsUnsaved.current = false;
    setOpenSaved(null);
    setSavedFingerprint(null);
    savedState.current = null;
    setLastError(null);
    void refreshList();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  /**
   * A saved case read from disk becomes the workspace's: what it holds is its
   * saved state. The Unsaved Workspace opened is owned from then on.
   */
  const adoptOpened = useCallback((caseFile: CaseFile, meta: SavedCaseMeta) => {
    const unsaved = meta.id === UNSAVED_WORKSPACE_ID;
    ownsUnsaved.current = unsaved;
    setOpenSaved(unsaved ? null : meta);
    savedState.current = { caseFile, entries: caseStore.collectForSave() };
    setSavedFingerprint(fingerprintNow(caseFile));
    setLastError(null);
  }, []);

  /** The open saved case takes another name; the next save writes it. */
  const renameOpen = (name: string) => {
    const open = openSavedRef.current;
    if (open && open.name !== name) setOpenSaved({ ...open, name });
  };

  const button: SaveButton = {
    label: saving ? "Saving…" : openSaved && !changed ? "Progress Saved" : "Save Case",
    title: openSaved && !changed ? NO_CHANGES_TITLE : (lastError ?? undefined),
    disabled: saving || (openSaved !== null && !changed),
    onClick: () => void saveCase(),
  };

  const ui: ReactNode = nameAsk && (
    <CaseNameDialog ask={nameAsk} title="Save Case" note="Give the case a name. What you do from then on is saved into it as you work." submitLabel="Save" busyLabel="Saving…" />
  );

  return {
    save,
    saveCase,
    saving,
    lastError,
    openSaved,
    saveState,
    changedNow,
    openSavedNow: () => openSavedRef.current,
    ownsUnsavedNow: () => ownsUnsaved.current,
    unsavedOnDisk: () => (ownsUnsaved.current ? null : unsavedOnDisk()),
    /** Whether the saved-case list was asked for once (a failed read counts). */
    listRead: list.cases !== null || list.error !== null,
    refreshList,
    list,
    adoptOpened,
    closeSaved,
    renameOpen,
    savedAndUnchanged: openSaved && !changed ? openSaved.name : null,
    button,
    ui,
  };
}

export type CaseSaveModel = ReturnType<typeof useCaseSave>;

interface CaseNameDialogProps {
  ask: NameAsk;
  title: string;
  note: string;
  submitLabel: string;
  busyLabel: string;
}

/** Asks for a case name under the case-name rules; a name the program refuses is shown with its reason. */
export function CaseNameDialog({ ask, title, note, submitLabel, busyLabel }: CaseNameDialogProps) {
  const titleId = useId();
  const problemId = useId();
  const [name, setName] = useState(ask.proposed);
  const [refused, setRefused] = useState<{ name: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const problem = caseNameProblem(name) ?? (refused && refused.name === name ? refused.text : null);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const chosen = name;
    if (busy || !chosen.trim() || caseNameProblem(chosen)) return;
    setBusy(true);
    const outcome = await ask.submit(chosen.trim());
    setBusy(false);
    if (outcome !== null) setRefused({ name: chosen, text: outcome });
  };
  return (
    <Modal labelledBy={titleId} className="name-dialog" onEscape={busy ? "stays open" : ask.cancel}>
      <form onSubmit={submit}>
        <h2 id={titleId}>{title}</h2>
        <p className="dialog-note">{note}</p>
        <input aria-label="Case Name" aria-describedby={problemId} autoFocus value={name} placeholder="Case name" onChange={(event) => setName(event.target.value)} />
        <p id={problemId} className={problem ? "dialog-error" : "dialog-note"} role={problem ? "alert" : undefined}>
          {problem ?? "The name this case is saved under."}
        </p>
        <div className="dialog-buttons">
          <button type="button" onClick={ask.cancel} disabled={busy}>
            Cancel
          </button>
          <button type="submit" className="primary" disabled={busy || !name.trim() || caseNameProblem(name) !== null}>
            {busy ? busyLabel : submitLabel}
          </button>
        </div>
      </form>
    </Modal>
  );
}
