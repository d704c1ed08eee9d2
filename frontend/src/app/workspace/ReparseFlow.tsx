// Rebuilding profiles by parsing the returns they came from again from the
// beginning: the plan, the look for returns that moved, the dialog that shows
// it, and the run, which leaves the case as it was unless every return parsed.
import { useId, useRef, useState, type ReactNode } from "react";
import { profileKey, profileKeys } from "../../model/caseFile";
import { normaliseCaseFile } from "../../model/case/normaliseCase";
import { sameProfile } from "../../model/profile/profileIdentity";
import { liveMerge, removePlannedProfiles, restorePlannedIds } from "../../model/case/reparse";
import { attributeCase, filesToLookFor, liesInside, parentFolder, pathExists, reparsePlan, type CaseAttribution, type ReparsePlan } from "../../model/returnAttribution";
import type { CaseFile, Profile } from "../../model/types";
import { invokeJson, openDialog, sendDiagnostic } from "../../shell";
import { Modal } from "../../ui/dialogs/Modal";
import type { Notice } from "../../ui/dialogs/NoticeDialog";
import { errorText } from "../../util/errorText";
import { profileLabel } from "../../model/profile/profileList";
import { caseProfileNames } from "../../storage/profileNames";
import { forgetPendingParse, PENDING_PARSE_KEY } from "../../storage/pendingParse";
import { writeSetting } from "../../storage/settings";
import { addParsedReturn } from "./addReturn";
import { announceParseProgress, parseMode, parseStopwatch, type ParseMode } from "./parseStatus";
import type { ParsedReturn, ParseRequest } from "./AddReturnsFlow";
import { addedProfiles, lastPart, outcomeSummary } from "./parseOutcome";
import {
  closingText,
  coveredSentence,
  currentPath,
  dialogTitle,
  filesStatus,
  hasReturnFileExtension,
  isFound,
  missingText,
  NO_RETURNS_TEXT,
  notMadeAgainNotice,
  rebuildHeading,
  reparseButton,
  reparseFailedNotice,
  returnsSentence,
  skippedText,
  spaceNotice,
  UNSURE_TEXT,
  type Located,
  type ReparseDialogState,
  type ReturnState,
} from "./reparseTexts";
import { DASHBOARD, type View } from "./views";

export type ReparseStart = { groupKey: string; profile: Profile } | { paths: string[]; forced?: boolean };

interface FindReply {
  found?: unknown;
  root?: unknown;
  unopened?: unknown;
}

interface ReparseOptions {
  current: () => CaseFile;
  setCaseFile: (caseFile: CaseFile) => void;
  version: () => string;
  view: () => View;
  setView: (view: View) => void;
  notify: (notice: Notice) => void;
  /** The run starts (the outcome summary closes) and ends with its summary. */
  onStart: () => void;
  onSummary: (summary: string) => void;
  /** What the workspace keeps of how each rebuilt profile was last viewed is let go. */
  dropViewState: (keys: ReadonlySet<string>) => void;
  /** Saves the rebuilt case; true once it is saved. */
  save: () => Promise<boolean>;
  parse: {
    busy: () => boolean;
    parseReturn: (path: string, request?: ParseRequest) => Promise<ParsedReturn>;
    exclusive: <T>(work: () => Promise<T>) => Promise<T | undefined>;
  };
}

const nameOf = (profile: Profile) => caseProfileNames()[profileKey(profile)] || profileLabel(profile);

async function findReturnFiles(folder: string, lost: string, files: string[], bySelf: boolean): Promise<Located | null> {
  let reply: FindReply;
  try {
    reply = await invokeJson<FindReply>("find_return_files", { folder, lost, files });
  } catch {
    return null;
  }
  const found = files.map((_, i) => {
    const at = Array.isArray(reply.found) ? reply.found[i] : null;
    return typeof at === "string" && at !== "" ? at : null;
  });
  const root = typeof reply.root === "string" && reply.root !== "" ? reply.root : null;
  const unopened = typeof reply.unopened === "number" && reply.unopened > 0 ? Math.round(reply.unopened) : 0;
  return { folder, found, root, unopened, bySelf };
}

/** Whether a return exists, else whether the program finds it in the folder it was in. */
async function checkReturn(path: string, files: string[]): Promise<ReturnState> {
  const state: ReturnState = { path, exists: await pathExists(path), files };
  if (state.exists || files.length === 0) return state;
  const parent = parentFolder(path);
  if (!parent || !(await pathExists(parent))) return state;
  const located = await findReturnFiles(parent, path, files, true);
  if (!located?.root) return state;
  const found = located.found.filter((f) => f !== null).length;
  if (found * 2 < files.length) return state;
  return { ...state, relocated: located.root, located };
}

/** The store files the planned profiles hold, which a reparse copies. */
function storesOf(plan: ReparsePlan): string[] {
  const paths = new Set<string>();
  for (const { profile } of plan.profiles) {
    for (const [key, value] of Object.entries(profile.raw)) {
      if (!key.endsWith("_store") || !value || typeof value !== "object") continue;
      const path = (value as { path?: unknown }).path;
      if (typeof path === "string" && path.trim()) paths.add(path);
    }
  }
  return [...paths];
}

/** The planned profiles the reparsed case no longer holds, by id or as the same account. */
function notMadeAgain(plan: ReparsePlan, reparsed: CaseFile): Profile[] {
  return plan.profiles
    .map(({ profile }) => profile)
    .filter((old) => !reparsed.providers.some((group) => group.profiles.some((p) => (p.provider === old.provider && p.id === old.id) || sameProfile(old, p))));
}

export function useReparse(options: ReparseOptions) {
  const [dialog, setDialog] = useState<ReparseDialogState | null>(null);
  const [reparsing, setReparsing] = useState<ReadonlySet<string>>(new Set());
  const latest = useRef(options);
  latest.current = options;

  const start = async (from: ReparseStart): Promise<void> => {
    const flow = latest.current;
    if (flow.parse.busy()) return;
    const caseFile = flow.current();
    const attribution: CaseAttribution = await attributeCase(caseFile);
    const chosen = "profile" in from ? from.profile : null;
    const chosenKey = chosen ? profileKey(chosen) : undefined;
    const chosenPaths = "paths" in from ? from.paths : (attribution.returns.get(chosenKey!) ?? []);
    const planned = reparsePlan(caseFile, attribution, chosenPaths);
    // The chosen profile leads the list of those rebuilt.
    const plan: ReparsePlan = chosen
      ? {
          ...planned,
          profiles: [...planned.profiles].sort((a, b) => Number(profileKey(b.profile) === chosenKey) - Number(profileKey(a.profile) === chosenKey)),
        }
      : planned;
    const unsure = chosenKey ? attribution.unsure.has(chosenKey) : plan.profiles.some(({ profile }) => attribution.unsure.has(profileKey(profile)));
    const returns = await Promise.all(plan.returns.map((path) => checkReturn(path, filesToLookFor(plan, attribution, path))));
    const state: ReparseDialogState = { plan, subject: chosen ? nameOf(chosen) : undefined, subjectKey: chosenKey, unsure, returns };
    const forced = "forced" in from && from.forced === true;
    if (!chosen && !forced && returns.length === 1 && plan.covered.length === 0 && returns[0].exists) {
      await run(state);
      return;
    }
    setDialog(state);
  };

  const locate = async (index: number) => {
    const shown = dialog;
    if (!shown) return;
    const r = shown.returns[index];
    const name = lastPart(r.path);
    const known = r.files.length > 0;
    const picked = await openDialog({
      title: known ? `Where is ${name} now? Choose the folder it is in` : `Where is ${name} now?`,
      directory: known || !hasReturnFileExtension(r.path),
      multiple: false,
    });
    const chosen = Array.isArray(picked) ? picked[0] : picked;
    if (typeof chosen !== "string" || chosen === "") return;
    let next: ReturnState = { ...r, relocated: chosen, located: undefined };
    if (known) {
      const located = await findReturnFiles(chosen, r.path, r.files, false);
      if (located) next = { ...r, relocated: located.root ?? chosen, located };
    }
    setDialog((s) => (s === null ? s : { ...s, returns: s.returns.map((held, i) => (i === index ? next : held)) }));
  };

  const run = async (state: ReparseDialogState): Promise<void> => {
    const flow = latest.current;
    if (flow.parse.busy()) return;
    const { plan } = state;
    const paths = state.returns.map(currentPath);
    try {
      const space = await invokeJson<unknown>("parse_space", { stores: storesOf(plan) });
      const notice = spaceNotice(space, paths.length);
      if (notice) {
        setDialog(null);
        forgetPendingParse();
        flow.notify(notice);
        return;
      }
    } catch {
      // Without a figure the reparse goes on; the parse itself reports a full drive.
    }
    setDialog(null);
    flow.onStart();
    const keys = new Set(plan.profiles.map(({ profile }) => profileKey(profile)));
    setReparsing(keys);
    const shown = flow.view();
    if (shown.type === "profile" && keys.has(profileKey(shown.profile))) flow.setView(DASHBOARD);
    writeSetting(PENDING_PARSE_KEY, JSON.stringify({ paths, reparse: true, caseName: flow.current().caseDetails.caseName }));
    sendDiagnostic({ phase: "cleanReparseStarted", returns: paths.length, profiles: plan.profiles.length });
    const mode = parseMode(paths);
    announceParseProgress({ mode, stage: "Preparing...", current: 0, total: paths.length });
    try {
      await flow.parse.exclusive(() => reparseReturns(plan, paths, mode));
    } finally {
      setReparsing(new Set());
      forgetPendingParse();
    }
  };

  const reparseReturns = async (plan: ReparsePlan, paths: string[], mode: ParseMode): Promise<void> => {
    const flow = latest.current;
    const elapsed = parseStopwatch();
    const before = flow.current();
    const base = removePlannedProfiles(before, plan);
    let working = base;
    for (const [i, path] of paths.entries()) {
      announceParseProgress({ mode, stage: "Parsing", current: i, total: paths.length, currentPath: path });
      const parsed = await flow.parse.parseReturn(path, { fromBeginning: true });
      if (parsed.kind === "cancelled") return;
      if (parsed.kind === "skipped") {
        flow.notify(reparseFailedNotice(skippedText(path)));
        return;
      }
      if (parsed.kind === "failed") {
        flow.notify(reparseFailedNotice(parsed.error));
        return;
      }
      const added = await addParsedReturn(() => working, parsed.result, path, flow.version(), parsed.seconds);
      if (!added.ok) {
        flow.notify(reparseFailedNotice(added.error));
        return;
      }
      working = added.caseFile;
    }
    let next = restorePlannedIds(working, plan);
    const live = flow.current();
    if (live !== before) {
      // The case changed during the parse: the rebuilt profiles join it as it is now.
      const kept = profileKeys(base);
      const planned = new Set(plan.profiles.map(({ profile }) => profileKey(profile)));
      const heldNow = profileKeys(live);
      const touched = (p: Profile) => planned.has(profileKey(p)) || !kept.has(profileKey(p));
      const takenOut = (p: Profile) => profileKeys(before).has(profileKey(p)) && !heldNow.has(profileKey(p));
      next = liveMerge(next, live, touched, takenOut);
    }
    next = normaliseCaseFile(next);
    flow.setCaseFile(next);
    // Places kept in the old profiles' views point at records the rebuilt ones may lack.
    flow.dropViewState(new Set(plan.profiles.map(({ profile }) => profileKey(profile))));
    const lost = notMadeAgain(plan, next);
    const rebuilt = plan.profiles.length - lost.length;
    flow.onSummary(outcomeSummary(rebuilt, addedProfiles(before, next), elapsed()));
    const counts = { returns: paths.length, profiles: rebuilt };
    sendDiagnostic({ phase: "parseApplied", ...counts });
    // The save is not waited for: it follows any save under way, and other work may go on meanwhile.
    void flow.save().then(
      (saved) => saved && sendDiagnostic({ phase: "parseSaved", ...counts }),
      () => {},
    );
    const notice = notMadeAgainNotice(lost.map(nameOf));
    if (notice) flow.notify(notice);
  };

  const ui: ReactNode = dialog && (
    <ReparseDialog
      state={dialog}
      onLocate={(i) => void locate(i).catch((failure) => latest.current.notify({ title: "Unable to Locate the Return", message: errorText(failure) }))}
      onCancel={() => {
        // No reparse runs while the dialog is open: a pending one is the reparse it was asked to go on with.
        setDialog(null);
        forgetPendingParse();
      }}
      onReparse={() => void run(dialog)}
    />
  );

  return { start, ui, reparsing };
}

function ReturnItem({ r, onLocate }: { r: ReturnState; onLocate: () => void }) {
  const shownFiles = r.files.slice(0, 12);
  return (
    <li className="reparse-return">
      <div className="reparse-return-path">{currentPath(r)}</div>
      {r.relocated !== undefined && <div className="dialog-note">{`Was at ${r.path}`}</div>}
      {!isFound(r) && (
        <div>
          <span className="warning-text">Not found here.</span>{" "}
          <button type="button" className="link-button" onClick={onLocate}>
            Locate…
          </button>
        </div>
      )}
      {r.relocated !== undefined && (
        <button type="button" className="link-button" onClick={onLocate}>
          Choose another folder…
        </button>
      )}
      {r.files.length > 0 && (
        <>
          <p className="reparse-status">{filesStatus(r)}</p>
          <ul className="reparse-files">
            {shownFiles.map((file, i) => {
              const found = r.located?.found[i] != null || (r.exists && !r.located);
              return (
                <li key={file} title={file.replaceAll("!", " › ")} className={found ? "found" : "looking"}>
                  <span aria-hidden="true">{found ? "✓" : "•"}</span> {lastPart(file)}
                </li>
              );
            })}
          </ul>
          {r.files.length > 12 && <p className="dialog-note">{`and ${r.files.length - 12} more`}</p>}
        </>
      )}
    </li>
  );
}

function ReparseDialog({ state, onLocate, onCancel, onReparse }: { state: ReparseDialogState; onLocate: (index: number) => void; onCancel: () => void; onReparse: () => void }) {
  const titleId = useId();
  const { plan, returns } = state;
  const heading = rebuildHeading(state);
  const missing = returns.filter((r) => !isFound(r)).length;
  const names = plan.profiles.map(({ profile }) => ({ key: profileKey(profile), name: nameOf(profile) }));
  return (
    <Modal labelledBy={titleId} className="reparse-dialog" onEscape={onCancel}>
      <h2 id={titleId}>{dialogTitle(state)}</h2>
      {returns.length === 0 ? (
        <p>{NO_RETURNS_TEXT}</p>
      ) : (
        <>
          {heading && (
            <div className="reparse-profiles">
              <p>{heading}</p>
              <ul>
                {names.slice(0, 8).map(({ key, name }) => (
                  <li key={key}>{key === state.subjectKey ? `${name} (the one you chose)` : name}</li>
                ))}
              </ul>
              {names.length > 8 && <p className="dialog-note">{`and ${names.length - 8} more`}</p>}
            </div>
          )}
          <p>{returnsSentence(state)}</p>
          <ol className="reparse-returns">
            {returns.map((r, i) => (
              <ReturnItem key={r.path} r={r} onLocate={() => onLocate(i)} />
            ))}
          </ol>
          {plan.covered.map((covered) => (
            <p key={covered}>{coveredSentence(covered, plan.returns.find((r) => liesInside(covered, r)) ?? plan.returns[0])}</p>
          ))}
          {state.unsure && <p>{UNSURE_TEXT}</p>}
          <p>{closingText(returns.length, plan.profiles.length)}</p>
          {missing > 0 && <p className="warning-text">{missingText(missing)}</p>}
        </>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        {returns.length > 0 && (
          <button type="button" className="primary" disabled={missing > 0} onClick={onReparse}>
            {reparseButton(state)}
          </button>
        )}
      </div>
    </Modal>
  );
}
